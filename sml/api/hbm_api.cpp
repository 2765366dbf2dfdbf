// C API: the HBM of a device (die 0, or one die) and its controller, and the
// memory controllers' AC registers and back pressure.

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/hbm.h"
#include "sml/services/memory_controller.h"

using qvsml::QvHbm;
using qvsml::QvMemoryController;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Each function looks the device up by id and calls either the HBM service or the
// memory-controller service, returning its code; all run inside Shielded. Reads check their output
// pointers before the lookup, so a null record takes precedence over an unknown id, and the die
// forms then reject a die at or past the device's die count. Setters and triggers take only plain
// values, so the lookup is their only check here. Controller indexes and counter values reach the
// service unchecked.
QvSmlReturn qvSmlGetHbmBandWidth(unsigned int id, QvSmlHbmBandwidth* bandwidth) {
    return Shielded([&] {
        if (!bandwidth) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->GetHbmBandWidth(*dev, bandwidth);
    });
}

QvSmlReturn qvSmlGetDieHbmBandWidth(unsigned int id, unsigned int die, QvSmlHbmBandwidth* bandwidth) {
    return Shielded([&] {
        if (!bandwidth) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // For a device of 4 dies, dies 0 to 3 reach the service; die 4 returns the invalid die
        // code.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvHbm>()->GetDieHbmBandWidth(*dev, die, bandwidth);
    });
}

QvSmlReturn qvSmlGetHbmMonitorRatio(unsigned int id, QvSmlHbmMonitorRatio* ratio) {
    return Shielded([&] {
        if (!ratio) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->GetHbmMonitorRatio(*dev, ratio);
    });
}

QvSmlReturn qvSmlGetHbmTrainStatus(unsigned int id, QvSmlHbmTrainStatus* status) {
    // Device-wide train status; the die form that follows applies the die bound after the lookup.
    return Shielded([&] {
        if (!status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->GetHbmTrainStatus(*dev, status);
    });
}

QvSmlReturn qvSmlGetDieHbmTrainStatus(unsigned int id, unsigned int die, QvSmlHbmTrainStatus* status) {
    return Shielded([&] {
        if (!status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvHbm>()->GetDieHbmTrainStatus(*dev, die, status);
    });
}

QvSmlReturn qvSmlDumpHbmAcTiming(unsigned int id, QvSmlHbmAcTimingData* timing) {
    // Timing dump for the device; the die form below adds the same die bound.
    return Shielded([&] {
        if (!timing) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->DumpHbmAcTiming(*dev, timing);
    });
}

QvSmlReturn qvSmlDumpDieHbmAcTiming(unsigned int id, unsigned int die, QvSmlHbmAcTimingData* timing) {
    return Shielded([&] {
        if (!timing) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvHbm>()->DumpDieHbmAcTiming(*dev, die, timing);
    });
}

QvSmlReturn qvSmlGetHbmTemp(unsigned int id, QvSmlHbmTemp* temp) {
    // Takes no die argument, so only the record pointer and the device are checked.
    return Shielded([&] {
        if (!temp) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->GetHbmTemp(*dev, temp);
    });
}

QvSmlReturn qvSmlGetMemoryType(unsigned int id, QvSmlMemoryType* type) {
    return Shielded([&] {
        if (!type) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->GetMemoryType(*dev, type);
    });
}

QvSmlReturn qvSmlGetHbmCtrlInfo(unsigned int id, QvSmlHbmCtrlInfo* info) {
    // Controller info, ECS log and self-repair status each read one record; a null one stops the
    // call before the lookup.
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->GetHbmCtrlInfo(*dev, info);
    });
}

QvSmlReturn qvSmlGetHbmCtrlEcsLog(unsigned int id, QvSmlHbmCtrlEcsLog* log) {
    return Shielded([&] {
        if (!log) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->GetHbmCtrlEcsLog(*dev, log);
    });
}

QvSmlReturn qvSmlGetHbmCtrlRwCounter(unsigned int id, QvSmlHbmCtrlRwCounterForMc* records, unsigned int* count) {
    return Shielded([&] {
        // Both records and count must be non-null; the count is passed on, not read, at this
        // layer.
        if (!records || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->GetHbmCtrlRwCounter(*dev, records, count);
    });
}

QvSmlReturn qvSmlSetHbmCtrlRwCounter(unsigned int id, int controller, unsigned long value) {
    return Shielded([&] {
        // controller is signed and value is an unsigned long; neither is bounded here.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->SetHbmCtrlRwCounter(*dev, controller, value);
    });
}

QvSmlReturn qvSmlClearHbmCtrlRwCounter(unsigned int id) {
    return Shielded([&] {
        // Takes only the id, so a missing device is the only error this layer returns.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->ClearHbmCtrlRwCounter(*dev);
    });
}

QvSmlReturn qvSmlGetHbmCtrlSeflRepairStatus(unsigned int id, QvSmlSelfRepairStatus* status) {
    return Shielded([&] {
        if (!status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->GetHbmCtrlSeflRepairStatus(*dev, status);
    });
}

QvSmlReturn qvSmlTriggerHbmCtrlSeflRepair(unsigned int id, int controller) {
    return Shielded([&] {
        // controller goes to the self-repair trigger unchecked; only the device is looked up
        // first.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvHbm>()->TriggerHbmCtrlSeflRepair(*dev, controller);
    });
}

QvSmlReturn qvSmlGetMcAcRegisterData(unsigned int id, QvSmlMcAcRegisterData* data) {
    return Shielded([&] {
        // From here on the memory-controller service is used instead of the HBM service, with the
        // same checks.
        if (!data) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvMemoryController>()->GetMcAcRegisterData(*dev, data);
    });
}

QvSmlReturn qvSmlGetDieMcAcRegisterData(unsigned int id, unsigned int die, QvSmlMcAcRegisterData* data) {
    return Shielded([&] {
        if (!data) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvMemoryController>()->GetDieMcAcRegisterData(*dev, die, data);
    });
}

QvSmlReturn qvSmlSetBackPressure(unsigned int id, bool on) {
    return Shielded([&] {
        // on is passed straight through; switching on and off go through the same call.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvMemoryController>()->SetMcBackPressure(*dev, on);
    });
}

QvSmlReturn qvSmlSetDieBackPressure(unsigned int id, unsigned int die, bool on) {
    return Shielded([&] {
        // The die is bounded before back pressure is set on it; with no pointer argument, an
        // unknown device is the first thing checked.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvMemoryController>()->SetDieMcBackPressure(*dev, die, on);
    });
}
