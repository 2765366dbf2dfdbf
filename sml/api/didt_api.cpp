// C API: DIDT status, switch, limit, event counter switch, exit configuration
// and counts, and the DDC values of a device (getters die 0, setters every die)
// or of one die.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/didt.h"

using qvsml::QvDidt;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Reads the device's DIDT status into the caller's record; only the pointer and the lookup are
// checked.
QvSmlReturn qvSmlGetDidtStatus(unsigned int id, QvSmlDidt* status) {
    return Shielded([&] {
        if (!status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDidt>()->GetDidtStatus(*dev, status);
    });
}

// on is forwarded as an unsigned int, with no reduction to 0 or 1 here.
QvSmlReturn qvSmlSetDidtToggle(unsigned int id, unsigned int on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDidt>()->SetDidtToggle(*dev, on);
    });
}

// limit is written by the service; a null pointer fails before the lookup.
QvSmlReturn qvSmlGetDidtLimit(unsigned int id, unsigned int* limit) {
    return Shielded([&] {
        if (!limit) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDidt>()->GetDidtLimit(*dev, limit);
    });
}

// The new limit goes to the service without a range check.
QvSmlReturn qvSmlSetDidtLimit(unsigned int id, unsigned int limit) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDidt>()->SetDidtLimit(*dev, limit);
    });
}

// Same as the DIDT switch, but for the event counter, through SetDidtCounter.
QvSmlReturn qvSmlSetDidtCounterToggle(unsigned int id, unsigned int on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDidt>()->SetDidtCounter(*dev, on);
    });
}

// Reads the whole DDC record and hands out its fourth value, only on success.
QvSmlReturn qvSmlGetDdcValue(unsigned int id, int* value) {
    return Shielded([&] {
        if (!value) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        auto service = Services()->Get<QvDidt>();
        // The local record is zero-filled by the empty braces, so any entry the service leaves
        // unwritten reads as 0.
        QvSmlDdc ddc{};
        // The service's code is kept so that it can be returned after the copy, whatever that code
        // is.
        const QvSmlReturn ret = service->GetDdcValue(*dev, &ddc);
        if (ret == QV_SML_SUCCESS) *value = ddc.values[3];
        return ret;
    });
}

// Gives the caller the whole record that qvSmlGetDdcValue reduces to one entry; both use
// GetDdcValue.
QvSmlReturn qvSmlGetDdc(unsigned int id, QvSmlDdc* ddc) {
    return Shielded([&] {
        if (!ddc) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDidt>()->GetDdcValue(*dev, ddc);
    });
}

// The record is const, so the caller's DDC values are only read on the way to SetDdcValue.
QvSmlReturn qvSmlSetDdc(unsigned int id, const QvSmlDdc* ddc) {
    return Shielded([&] {
        if (!ddc) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDidt>()->SetDdcValue(*dev, ddc);
    });
}

// The exit configuration comes as one record; the set form takes the same type const.
QvSmlReturn qvSmlGetDidtExitConfig(unsigned int id, QvSmlDidtExitConfig* config) {
    return Shielded([&] {
        if (!config) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDidt>()->GetDidtExitConfig(*dev, config);
    });
}

// Nothing is written back to the caller's record.
QvSmlReturn qvSmlSetDidtExitConfig(unsigned int id, const QvSmlDidtExitConfig* config) {
    return Shielded([&] {
        if (!config) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDidt>()->SetDidtExitConfig(*dev, config);
    });
}

// Counts are read into a QvSmlDidtCount; the setter below takes the same type const.
QvSmlReturn qvSmlGetDidtCount(unsigned int id, QvSmlDidtCount* count) {
    return Shielded([&] {
        if (!count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDidt>()->GetDidtCount(*dev, count);
    });
}

QvSmlReturn qvSmlSetDidtCount(unsigned int id, const QvSmlDidtCount* count) {
    return Shielded([&] {
        if (!count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvDidt>()->SetDidtCount(*dev, count);
    });
}

// Die forms check pointer, device, then die, so on a 2-die device die 2 returns
// QV_SML_INVALID_DIE_ID.
QvSmlReturn qvSmlGetDieDidtStatus(unsigned int id, unsigned int die, QvSmlDidt* status) {
    return Shielded([&] {
        if (!status) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDidt>()->GetDieDidtStatus(*dev, die, status);
    });
}

// on is forwarded unchecked once the die index passes.
QvSmlReturn qvSmlSetDieDidtToggle(unsigned int id, unsigned int die, unsigned int on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDidt>()->SetDieDidtToggle(*dev, die, on);
    });
}

// Counter switch for one die; on goes through as given, after the die check.
QvSmlReturn qvSmlSetDieDidtCounterToggle(unsigned int id, unsigned int die, unsigned int on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDidt>()->SetDieDidtCounter(*dev, die, on);
    });
}

QvSmlReturn qvSmlGetDieDidtLimit(unsigned int id, unsigned int die, unsigned int* limit) {
    return Shielded([&] {
        if (!limit) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDidt>()->GetDieDidtLimit(*dev, die, limit);
    });
}

// The limit is unchecked; only the device and the die are validated.
QvSmlReturn qvSmlSetDieDidtLimit(unsigned int id, unsigned int die, unsigned int limit) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDidt>()->SetDieDidtLimit(*dev, die, limit);
    });
}

// No die check: the index goes to the DIDT service as given.
QvSmlReturn qvSmlGetDieDdcValue(unsigned int id, unsigned int die, int* value) {
    return Shielded([&] {
        if (!value) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        auto service = Services()->Get<QvDidt>();
        // Same local-record pattern as qvSmlGetDdcValue, read per die through GetDieDdcValue.
        QvSmlDdc ddc{};
        const QvSmlReturn ret = service->GetDieDdcValue(*dev, die, &ddc);
        if (ret == QV_SML_SUCCESS) *value = ddc.values[3];
        return ret;
    });
}

// Unlike qvSmlGetDieDdcValue, this form checks the die: die 3 on a 2-die device is rejected here,
// whereas the value form passes it to the service.
QvSmlReturn qvSmlGetDieDdc(unsigned int id, unsigned int die, QvSmlDdc* ddc) {
    return Shielded([&] {
        if (!ddc) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDidt>()->GetDieDdcValue(*dev, die, ddc);
    });
}

// The die index is bounded before the const record reaches SetDieDdcValue.
QvSmlReturn qvSmlSetDieDdc(unsigned int id, unsigned int die, const QvSmlDdc* ddc) {
    return Shielded([&] {
        if (!ddc) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDidt>()->SetDieDdcValue(*dev, die, ddc);
    });
}

// Per-die read of the exit configuration, after the usual three checks.
QvSmlReturn qvSmlGetDieDidtExitConfig(unsigned int id, unsigned int die, QvSmlDidtExitConfig* config) {
    return Shielded([&] {
        if (!config) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDidt>()->GetDieDidtExitConfig(*dev, die, config);
    });
}

// The die's own exit configuration is set from the const record once the die index passes.
QvSmlReturn qvSmlSetDieDidtExitConfig(unsigned int id, unsigned int die, const QvSmlDidtExitConfig* config) {
    return Shielded([&] {
        if (!config) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDidt>()->SetDieDidtExitConfig(*dev, die, config);
    });
}

// Counts of one die; the die index is bounded by GetDieCount.
QvSmlReturn qvSmlGetDieDidtCount(unsigned int id, unsigned int die, QvSmlDidtCount* count) {
    return Shielded([&] {
        if (!count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDidt>()->GetDieDidtCount(*dev, die, count);
    });
}

// The const count record goes to SetDieDidtCount only after the pointer, the device and the die
// all pass.
QvSmlReturn qvSmlSetDieDidtCount(unsigned int id, unsigned int die, const QvSmlDidtCount* count) {
    return Shielded([&] {
        if (!count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvDidt>()->SetDieDidtCount(*dev, die, count);
    });
}
