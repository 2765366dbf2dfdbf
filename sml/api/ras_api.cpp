// C API: RAS error counts and status registers of a device (die 0) or of one
// die, and RAS error injection.

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/ras.h"

using qvsml::QvRas;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// Checks run in a fixed order: a null data pointer reports QV_SML_INVALID_INPUT before the id is
// looked up, so an id that matches no device still gets QV_SML_INVALID_INPUT when data is null.
QvSmlReturn qvSmlGetRasErrorData(unsigned int id, QvSmlRasErrorData* data) {
    return Shielded([&] {
        if (!data) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        // When FindDevice finds no device for the id, the call ends here and the RAS service is
        // never reached.
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The RAS service is fetched from Services() on each call and receives the device by
        // reference, so it is only reached with a device that was found.
        return Services()->Get<QvRas>()->GetRasErrorData(*dev, data);
    });
}

// Same checks in the same order as qvSmlGetRasErrorData; only the output struct type and the
// service method differ.
QvSmlReturn qvSmlGetRasErrorData_v2(unsigned int id, QvSmlRasErrorData_v2* data) {
    return Shielded([&] {
        if (!data) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvRas>()->GetRasErrorData_v2(*dev, data);
    });
}

// Status registers use the same guard sequence: data first, then the device lookup.
QvSmlReturn qvSmlGetRasStatusData(unsigned int id, QvSmlRasStatusData* data) {
    return Shielded([&] {
        if (!data) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvRas>()->GetRasStatusData(*dev, data);
    });
}

// Both the entries array and count must be non-null, and either one being null yields
// QV_SML_INVALID_INPUT. Neither the array length nor the value behind count is examined here; both
// are forwarded to the service unchanged.
QvSmlReturn qvSmlGetRasErrorData_v3(unsigned int id, QvSmlRasErrorData_v3* entries, unsigned int* count) {
    return Shielded([&] {
        if (!entries || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvRas>()->GetRasErrorData_v3(*dev, entries, count);
    });
}

QvSmlReturn qvSmlGetRasStatus_v3(unsigned int id, QvSmlRasStatus_v3* entries, unsigned int* count) {
    return Shielded([&] {
        if (!entries || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvRas>()->GetRasStatus_v3(*dev, entries, count);
    });
}

// Only a null text is rejected. An empty string or any other content is passed to InjectRas as is,
// so interpreting the text is left entirely to the service.
QvSmlReturn qvSmlInjectRas(unsigned int id, const char* text) {
    return Shielded([&] {
        if (!text) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvRas>()->InjectRas(*dev, text);
    });
}

// Per-die form: after the device is found, die must be below its die count. With GetDieCount()
// returning 2, dies 0 and 1 pass and die 2 returns QV_SML_INVALID_DIE_ID.
QvSmlReturn qvSmlGetDieRasErrorData(unsigned int id, unsigned int die, QvSmlRasErrorData* data) {
    return Shielded([&] {
        if (!data) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // This test needs the device, so it comes after the lookup. A bad die on an unknown id
        // therefore reports QV_SML_DEVICE_NOT_AVAILABLE rather than QV_SML_INVALID_DIE_ID.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvRas>()->GetDieRasErrorData(*dev, die, data);
    });
}

QvSmlReturn qvSmlGetDieRasStatusData(unsigned int id, unsigned int die, QvSmlRasStatusData* data) {
    return Shielded([&] {
        if (!data) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvRas>()->GetDieRasStatusData(*dev, die, data);
    });
}

// Combines the two-pointer check of the v3 form with the die bound check, in that order.
QvSmlReturn qvSmlGetDieRasErrorData_v3(unsigned int id, unsigned int die, QvSmlRasErrorData_v3* entries,
                                       unsigned int* count) {
    return Shielded([&] {
        if (!entries || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvRas>()->GetDieRasErrorData_v3(*dev, die, entries, count);
    });
}

QvSmlReturn qvSmlGetDieRasStatus_v3(unsigned int id, unsigned int die, QvSmlRasStatus_v3* entries,
                                    unsigned int* count) {
    return Shielded([&] {
        if (!entries || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvRas>()->GetDieRasStatus_v3(*dev, die, entries, count);
    });
}

// Null text, an unknown id and an out-of-range die are rejected in that order before anything is
// injected.
QvSmlReturn qvSmlInjectDieRas(unsigned int id, unsigned int die, const char* text) {
    return Shielded([&] {
        if (!text) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvRas>()->InjectDieRas(*dev, die, text);
    });
}
