// C API: the firmware log levels and log modules of a device (see each
// function for the dies it reaches) or of one die.

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/log.h"

using qvsml::QvLog;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Each function looks the device up by id and calls the log service for firmware log levels or log
// module states. Every call has a die form that checks the die against the device's die count.
// Most getters check their pointer before the lookup. The per-IP level getters look the device up
// first, so a null level with an unknown id gives the not-available code. Setters pass their IP,
// level, module and value through unchecked.
QvSmlReturn qvSmlGetFwLoglevel(unsigned int id, QvSmlFwLoglevel* levels) {
    return Shielded([&] {
        if (!levels) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvLog>()->GetFwLoglevel(*dev, levels);
    });
}

QvSmlReturn qvSmlGetDieFwLoglevel(unsigned int id, unsigned int die, QvSmlFwLoglevel* levels) {
    return Shielded([&] {
        if (!levels) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // A die equal to the die count is already out of range: with 2 dies, only 0 and 1 pass.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvLog>()->GetDieFwLoglevel(*dev, die, levels);
    });
}

QvSmlReturn qvSmlGetFwLoglevel_v2(unsigned int id, QvSmlFwLoglevel_v2* levels) {
    return Shielded([&] {
        // The v2 read fills the v2 levels record; its checks are the same as in the first form.
        if (!levels) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvLog>()->GetFwLoglevel_v2(*dev, levels);
    });
}

QvSmlReturn qvSmlGetDieFwLoglevel_v2(unsigned int id, unsigned int die, QvSmlFwLoglevel_v2* levels) {
    return Shielded([&] {
        if (!levels) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The v2 die form uses the same die bound.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvLog>()->GetDieFwLoglevel_v2(*dev, die, levels);
    });
}

QvSmlReturn qvSmlSetFwLoglevel(unsigned int id, QvSmlFwIpName ip, QvSmlLoglevel level) {
    return Shielded([&] {
        // No pointers: the IP name and level go to the service without a range check here.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvLog>()->SetFwLoglevel(*dev, ip, level);
    });
}

QvSmlReturn qvSmlSetDieFwLoglevel(unsigned int id, unsigned int die, QvSmlFwIpName ip, QvSmlLoglevel level) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // For setters the die bound is the only check besides the lookup.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvLog>()->SetDieFwLoglevel(*dev, die, ip, level);
    });
}

QvSmlReturn qvSmlGetFwIpLoglevel(unsigned int id, QvSmlFwIpName ip, QvSmlLoglevel* level) {
    return Shielded([&] {
        auto dev = FindDevice(id);  // the device before the pointer
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!level) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvLog>()->GetFwIpLoglevel(*dev, ip, level);
    });
}

QvSmlReturn qvSmlGetDieFwIpLoglevel(unsigned int id, unsigned int die, QvSmlFwIpName ip, QvSmlLoglevel* level) {
    return Shielded([&] {
        auto dev = FindDevice(id);  // the device, the pointer, then the die
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!level) return QV_SML_INVALID_INPUT;
        // The die is checked last, so a null level takes precedence over a bad die.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvLog>()->GetDieFwIpLoglevel(*dev, die, ip, level);
    });
}

QvSmlReturn qvSmlGetLogModuleState(unsigned int id, QvSmlLogModuleState* state) {
    return Shielded([&] {
        // Module state reads one record for the device; the die form below adds the die bound.
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvLog>()->GetLogModuleState(*dev, state);
    });
}

QvSmlReturn qvSmlGetDieLogModuleState(unsigned int id, unsigned int die, QvSmlLogModuleState* state) {
    return Shielded([&] {
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvLog>()->GetDieLogModuleState(*dev, die, state);
    });
}

QvSmlReturn qvSmlSetLogModuleState(unsigned int id, QvSmlLogModuleIp module, long value) {
    return Shielded([&] {
        // value is a signed long handed on as is, and module is not checked here.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvLog>()->SetLogModuleState(*dev, module, value);
    });
}

QvSmlReturn qvSmlSetDieLogModuleState(unsigned int id, unsigned int die, QvSmlLogModuleIp module, long value) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // A bad die is reported only after the device is found; value stays unchecked.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvLog>()->SetDieLogModuleState(*dev, die, module, value);
    });
}
