// C API: the engineering power controls (clock gating, PMBus rails, IP power
// states, board electric readings, PCI power switch, PD, DRM, RAVS, DPM
// features and usage toggles, voltage margins, persistent mode, board power
// range) of a device and of one die. The service refuses unsupported devices
// itself; the device-level forms leave the choice of dies to it.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/power_internal.h"

using qvsml::QvPowerInternal;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

QvSmlReturn qvSmlSetPmbusUnitVoltage(unsigned int id, QvSmlPmbusUnit rail, unsigned int voltage) {
    return Shielded([&] {
        // This device-level form lets the caller name any rail. The die form further down fixes
        // the core rail.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The rail and voltage are forwarded as given, with no range check in this layer.
        return Services()->Get<QvPowerInternal>()->SetPmbusVoltage(*dev, rail, voltage);
    });
}

QvSmlReturn qvSmlGetPd(unsigned int id, QvSmlPdOpt* option, unsigned int* value) {
    return Shielded([&] {
        // Both option and value must be non-null. Either one missing gives QV_SML_INVALID_INPUT
        // even for an unknown id.
        if (!option || !value) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->GetPd(*dev, option, value);
    });
}

QvSmlReturn qvSmlGetDrm(unsigned int id, QvSmlDrm* drm) {
    return Shielded([&] {
        // The drm record is checked before the lookup and filled by the service.
        if (!drm) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->GetDrm(*dev, drm);
    });
}

QvSmlReturn qvSmlGetRavs(unsigned int id, QvSmlRavsOpt* option, QvSmlRavs* ravs) {
    return Shielded([&] {
        // Both option and ravs are required before the device is looked up.
        if (!option || !ravs) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->GetRavs(*dev, option, ravs);
    });
}

QvSmlReturn qvSmlGetDpmFeature(unsigned int id, QvSmlDpmFeature* feature) {
    return Shielded([&] {
        // A null feature record is refused first.
        if (!feature) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->GetDpmFeature(*dev, feature);
    });
}

QvSmlReturn qvSmlSetDpmFeature(unsigned int id, QvSmlDpmFeatureType type, QvSmlDpmIp ip, QvSmlDpmFeatureState state) {
    return Shielded([&] {
        // The type, ip and state enums are forwarded without a range check here.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->SetDpmFeature(*dev, type, ip, state);
    });
}

QvSmlReturn qvSmlSetPciPowerState(unsigned int id, QvSmlPciPowerSwitchState state) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        // The lookup runs before the state check, so an unknown id with an invalid state reports
        // QV_SML_DEVICE_NOT_AVAILABLE.
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The service writes the state's number as it is: off or on, nothing else.
        if (state != QV_SML_PCI_POWER_SWITCH_OFF && state != QV_SML_PCI_POWER_SWITCH_ON) return QV_SML_INVALID_INPUT;
        // Only the two switch values reach this call.
        return Services()->Get<QvPowerInternal>()->SetPciPowerState(*dev, state);
    });
}

QvSmlReturn qvSmlSetMgcgPowerState(unsigned int id, QvSmlMgcgIp ip, int state) {
    return Shielded([&] {
        // The gating state is a plain int passed through unchanged; this layer gives it no
        // meaning.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->SetMgcgPowerState(*dev, ip, state);
    });
}

QvSmlReturn qvSmlGetCgcgPowerState(unsigned int id, QvSmlCgcgState* state) {
    return Shielded([&] {
        // The state pointer is checked before lookup.
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->GetCgcgPowerState(*dev, state);
    });
}

QvSmlReturn qvSmlSetCgcgPowerState(unsigned int id, QvSmlCgcgIp ip, int first, int second) {
    return Shielded([&] {
        // This setter has no pointer to check, so lookup is its only guard.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The two ints are forwarded in the order given, first then second. Swapping them at a
        // call site changes what the service receives.
        return Services()->Get<QvPowerInternal>()->SetCgcgPowerState(*dev, ip, first, second);
    });
}

QvSmlReturn qvSmlGetPmbusElectricInfo(unsigned int id, QvSmlPmbusElectricInfo* info) {
    return Shielded([&] {
        // The info record is required before lookup.
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->GetPmbusElectricInfo(*dev, info);
    });
}

QvSmlReturn qvSmlGetPowerState(unsigned int id, QvSmlPowerState* state) {
    return Shielded([&] {
        // The state record must be non-null before the device is found.
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->GetPowerState(*dev, state);
    });
}

QvSmlReturn qvSmlGetBoardElectricInfo(unsigned int id, QvSmlBoardElectricInfo* info) {
    return Shielded([&] {
        // The record is checked for null first.
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->GetBoardElectricInfo(*dev, info);
    });
}

QvSmlReturn qvSmlGetBoardElectricInfo_C(unsigned int id, QvSmlBoardElectricInfo_C* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // This calls the same service name as the plain form, but the _C record type selects the
        // matching overload. Both entry points therefore share one check-and-lookup path.
        return Services()->Get<QvPowerInternal>()->GetBoardElectricInfo(*dev, info);
    });
}

QvSmlReturn qvSmlGetDpmByUsageToggle(unsigned int id, QvSmlDpmByUsageToggle* toggle) {
    return Shielded([&] {
        // The toggle record is checked before lookup.
        if (!toggle) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->GetDpmByUsageToggle(*dev, toggle);
    });
}

QvSmlReturn qvSmlSetDpmByUsageToggle(unsigned int id, QvSmlDpmIp ip, unsigned int toggle) {
    return Shielded([&] {
        // The toggle is an unsigned value forwarded as given, with no check that it is 0 or 1.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->SetDpmByUsageToggle(*dev, ip, toggle);
    });
}

QvSmlReturn qvSmlGetVoltageMarginInfo(unsigned int id, QvSmlVoltageMarginInfo* info) {
    return Shielded([&] {
        // A null info record is refused before any device work.
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->GetVoltageMarginInfo(*dev, info);
    });
}

QvSmlReturn qvSmlSetVoltageMarginStatus(unsigned int id, QvSmlDpmIp ip, unsigned int status) {
    return Shielded([&] {
        // The status is forwarded without a range check.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->SetVoltageMarginStatus(*dev, ip, status);
    });
}

QvSmlReturn qvSmlSetVoltageMarginValue(unsigned int id, QvSmlDpmIp ip, unsigned int value) {
    return Shielded([&] {
        // The margin value reaches the service unchanged; any range limit is not enforced here.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->SetVoltageMarginValue(*dev, ip, value);
    });
}

QvSmlReturn qvSmlGetPersistentMode(unsigned int id, unsigned int* mode) {
    return Shielded([&] {
        // The mode pointer is checked before lookup.
        if (!mode) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->GetPersistentMode(*dev, mode);
    });
}

QvSmlReturn qvSmlSetPersistentMode(unsigned int id, unsigned int mode) {
    return Shielded([&] {
        // The mode is forwarded as given.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->SetPersistentMode(*dev, mode);
    });
}

QvSmlReturn qvSmlSetBoardPowerRange(unsigned int id, QvSmlBoardPowerLimitType type, unsigned int value) {
    return Shielded([&] {
        // The limit type and value pass through unchecked; only an unknown id stops the call here.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvPowerInternal>()->SetBoardPowerRange(*dev, type, value);
    });
}

QvSmlReturn qvSmlGetDiePmbusElectricInfo(unsigned int id, unsigned int die, QvSmlPmbusElectricInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die count comes from the device, so this check must follow the lookup. A single-die
        // device accepts only die 0.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->GetDiePmbusElectricInfo(*dev, die, info);
    });
}

QvSmlReturn qvSmlGetDieDpmByUsageToggle(unsigned int id, unsigned int die, QvSmlDpmByUsageToggle* toggle) {
    return Shielded([&] {
        if (!toggle) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // An invalid die returns before the service call, so toggle is not written.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->GetDieDpmByUsageToggle(*dev, die, toggle);
    });
}

QvSmlReturn qvSmlSetDieDpmByUsageToggle(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int state) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die is checked before the write, so an out-of-range index changes nothing.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->SetDieDpmByUsageToggle(*dev, die, ip, state);
    });
}

QvSmlReturn qvSmlGetDieDpmFeature(unsigned int id, unsigned int die, QvSmlDpmFeature* feature) {
    return Shielded([&] {
        if (!feature) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The feature record is checked first, the device second and the die third; the first
        // failing check decides the return code.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->GetDieDpmFeature(*dev, die, feature);
    });
}

QvSmlReturn qvSmlSetDieDpmFeature(unsigned int id, unsigned int die, QvSmlDpmFeatureType type, QvSmlDpmIp ip, QvSmlDpmFeatureState state) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The enums are forwarded unchecked once the die passes.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->SetDieDpmFeature(*dev, die, type, ip, state);
    });
}

QvSmlReturn qvSmlSetDieCgcgPowerState(unsigned int id, unsigned int die, QvSmlCgcgIp ip, int first, int second) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die check precedes the gating write, so nothing is changed when the die is out of
        // range.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->SetDieCgcgPowerState(*dev, die, ip, first, second);
    });
}

QvSmlReturn qvSmlGetDieCgcgPowerState(unsigned int id, unsigned int die, QvSmlCgcgState* state) {
    return Shielded([&] {
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The state record is left untouched when the die check fails.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->GetDieCgcgPowerState(*dev, die, state);
    });
}

QvSmlReturn qvSmlSetDiePmbusCoreVoltage(unsigned int id, unsigned int die, unsigned int voltage) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // This is checked like the other die forms, after lookup.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        // The rail is fixed to the core unit, so this entry cannot set any other rail of a die.
        // The voltage itself is not range-checked here.
        return Services()->Get<QvPowerInternal>()->SetDiePmbusVoltage(*dev, die, QV_SML_PMBUS_UNIT_CORE, voltage);
    });
}

QvSmlReturn qvSmlGetDiePowerState(unsigned int id, unsigned int die, QvSmlPowerState* state) {
    return Shielded([&] {
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // A die index equal to the die count is already out of range.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->GetDiePowerState(*dev, die, state);
    });
}

QvSmlReturn qvSmlSetDieMgcgPowerState(unsigned int id, unsigned int die, QvSmlMgcgIp ip, int state) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The gating state int is passed through unchanged.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->SetDieMgcgPowerState(*dev, die, ip, state);
    });
}

QvSmlReturn qvSmlGetDiePd(unsigned int id, unsigned int die, QvSmlPdOpt* option, unsigned int* value) {
    return Shielded([&] {
        if (!option || !value) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Both outputs are checked before lookup and the die after it.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->GetDiePd(*dev, die, option, value);
    });
}

QvSmlReturn qvSmlGetDieDrm(unsigned int id, unsigned int die, QvSmlDrm* drm) {
    return Shielded([&] {
        if (!drm) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // An invalid die leaves drm untouched.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->GetDieDrm(*dev, die, drm);
    });
}

QvSmlReturn qvSmlGetDieRavs(unsigned int id, unsigned int die, QvSmlRavsOpt* option, QvSmlRavs* ravs) {
    return Shielded([&] {
        if (!option || !ravs) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Both option and ravs must be non-null before the die is even considered.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->GetDieRavs(*dev, die, option, ravs);
    });
}

QvSmlReturn qvSmlGetDieVoltageMarginInfo(unsigned int id, unsigned int die, QvSmlVoltageMarginInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die check runs before the read.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->GetDieVoltageMarginInfo(*dev, die, info);
    });
}

QvSmlReturn qvSmlSetDieVoltageMarginStatus(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int status) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // An out-of-range die returns before any status is written.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->SetDieVoltageMarginStatus(*dev, die, ip, status);
    });
}

QvSmlReturn qvSmlSetDieVoltageMarginValue(unsigned int id, unsigned int die, QvSmlDpmIp ip, unsigned int value) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The margin value passes through unchecked once the die is valid.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->SetDieVoltageMarginValue(*dev, die, ip, value);
    });
}

QvSmlReturn qvSmlGetDiePersistentMode(unsigned int id, unsigned int die, unsigned int* mode) {
    return Shielded([&] {
        if (!mode) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The mode pointer is checked first, then the device, then the die.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->GetDiePersistentMode(*dev, die, mode);
    });
}

QvSmlReturn qvSmlSetDiePersistentMode(unsigned int id, unsigned int die, unsigned int mode) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die check guards the write, so an invalid index leaves every die's mode unchanged.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvPowerInternal>()->SetDiePersistentMode(*dev, die, mode);
    });
}
