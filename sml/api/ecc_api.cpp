// C API: memory ECC state, error counts and scrub settings of a device (see
// each function for the dies it reaches) or of one die, and the PCIe AER
// counters of a device.

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/ecc.h"

using qvsml::QvEcc;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

namespace {

// The range values with which the scrub setters switch scrubbing off.
constexpr int c_scrubOffValue = 15;

}  // namespace

// For a null state and an unknown id, this returns QV_SML_DEVICE_NOT_AVAILABLE. In the same case,
// qvSmlGetDieEccState returns QV_SML_INVALID_INPUT, because it checks the pointer first.
QvSmlReturn qvSmlGetEccState(unsigned int id, unsigned int* state) {
    return Shielded([&] {
        auto dev = FindDevice(id);  // the device before the pointer
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!state) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvEcc>()->GetEccState(*dev, state);
    });
}

// The state is forwarded to the service with no range check. Only an unknown id is rejected here.
QvSmlReturn qvSmlSetEccState(unsigned int id, unsigned int state) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEcc>()->SetEccState(*dev, state);
    });
}

// Reads the error counts into one QvSmlEccErrorCount record. A null counts returns
// QV_SML_INVALID_INPUT before the lookup.
QvSmlReturn qvSmlGetTotalEccErrors(unsigned int id, QvSmlEccErrorCount* counts) {
    return Shielded([&] {
        if (!counts) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEcc>()->GetTotalEccErrors(*dev, counts);
    });
}

// The selector goes to the service unchecked, together with the records array and count. Both
// pointers must be non-null.
QvSmlReturn qvSmlGetEccScrub(unsigned int id, unsigned int selector, QvSmlEccScrub* records, unsigned int* count) {
    return Shielded([&] {
        if (!records || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEcc>()->GetEccScrub(*dev, selector, records, count);
    });
}

// Disabling and enabling share one service setter and differ in the second argument: 0 here and 1
// in qvSmlEnableEccScrub. Here all three value slots get c_scrubOffValue, which is 15.
QvSmlReturn qvSmlDisableEccScrub(unsigned int id) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEcc>()->SetEccScrub(*dev, 0, c_scrubOffValue, c_scrubOffValue, c_scrubOffValue);
    });
}

// Passes 1 and the caller's three values unchanged. No range check is made here, so any int
// reaches SetEccScrub.
QvSmlReturn qvSmlEnableEccScrub(unsigned int id, int first, int second, int third) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEcc>()->SetEccScrub(*dev, 1, first, second, third);
    });
}

// The AER counters are read for the whole device only; no die form of this call exists in this
// file.
QvSmlReturn qvSmlGetAer(unsigned int id, QvSmlAer* aer) {
    return Shielded([&] {
        if (!aer) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvEcc>()->GetAer(*dev, aer);
    });
}

// Checks in this order: pointer, then device, then die. So a null state with a bad die returns
// QV_SML_INVALID_INPUT.
QvSmlReturn qvSmlGetDieEccState(unsigned int id, unsigned int die, unsigned int* state) {
    return Shielded([&] {
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvEcc>()->GetDieEccState(*dev, die, state);
    });
}

// Sets the ECC state of one die. The state is forwarded unchecked once the die index is below
// GetDieCount().
QvSmlReturn qvSmlSetDieEccState(unsigned int id, unsigned int die, unsigned int state) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvEcc>()->SetDieEccState(*dev, die, state);
    });
}

// Reads the error counts of one die into a QvSmlEccErrorCount record.
QvSmlReturn qvSmlGetDieTotalEccErrors(unsigned int id, unsigned int die, QvSmlEccErrorCount* counts) {
    return Shielded([&] {
        if (!counts) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvEcc>()->GetDieTotalEccErrors(*dev, die, counts);
    });
}

// Die form of the scrub reader. The selector is forwarded unchecked, as in the device form.
QvSmlReturn qvSmlGetDieEccScrub(unsigned int id, unsigned int die, unsigned int selector, QvSmlEccScrub* records,
                                unsigned int* count) {
    return Shielded([&] {
        if (!records || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvEcc>()->GetDieEccScrub(*dev, die, selector, records, count);
    });
}

// Sends the same off arguments as qvSmlDisableEccScrub, that is 0 and three times c_scrubOffValue,
// but to a single die.
QvSmlReturn qvSmlDisableDieEccScrub(unsigned int id, unsigned int die) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvEcc>()->SetDieEccScrub(*dev, die, 0, c_scrubOffValue, c_scrubOffValue, c_scrubOffValue);
    });
}

// Sends 1 and the caller's three values to one die, after the die index is checked against
// GetDieCount().
QvSmlReturn qvSmlEnableDieEccScrub(unsigned int id, unsigned int die, int first, int second, int third) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvEcc>()->SetDieEccScrub(*dev, die, 1, first, second, third);
    });
}
