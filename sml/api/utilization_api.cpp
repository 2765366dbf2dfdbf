// C API: memory figures, IP usage, per-AP xcore usage and the AP usage switch
// of a device or of one die. The toggle setters take an int: any non-zero
// value switches the statistics on. The internal forms: per-core usage, the
// usage summary, the usage-statistics switches, XPU and Ethernet usage.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/utilization.h"
#include "sml/services/utilization_internal.h"

using qvsml::QvUtilization;
using qvsml::QvUtilizationInternal;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

QvSmlReturn qvSmlGetMemoryInfo(unsigned int id, QvSmlMemoryInfo* memory) {
    return Shielded([&] {
        // The null test comes before the lookup, so a bad pointer is reported even when the id is
        // unknown.
        if (!memory) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvUtilization>()->GetMemoryInfo(*dev, memory);
    });
}

QvSmlReturn qvSmlGetDieMemoryInfo(unsigned int id, unsigned int die, QvSmlMemoryInfo* memory) {
    return Shielded([&] {
        if (!memory) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Bounded by the device's own die count: with 2 dies, only 0 and 1 reach GetDieMemoryInfo.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvUtilization>()->GetDieMemoryInfo(*dev, die, memory);
    });
}

QvSmlReturn qvSmlGetDeviceIpUsage(unsigned int id, QvSmlUsageIp ip, int* usage) {
    return Shielded([&] {
        // Here the lookup precedes the pointer test, so an unknown id is reported even when usage
        // is null.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!usage) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvUtilization>()->GetDeviceUsage(*dev, ip, usage);
    });
}

QvSmlReturn qvSmlGetDieIpUsage(unsigned int id, unsigned int die, QvSmlUsageIp ip, int* usage) {
    return Shielded([&] {
        // Checks run as lookup, then pointer, then die. A null pointer is therefore reported ahead
        // of a bad die.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!usage) return QV_SML_INVALID_INPUT;
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvUtilization>()->GetDieUsage(*dev, die, ip, usage);
    });
}

QvSmlReturn qvSmlGetXcoreApUsage(unsigned int id, unsigned int* usage, unsigned int* count, unsigned int* dpcCount) {
    return Shielded([&] {
        // All three output pointers are handed to the service, so any null among them is refused
        // before the device lookup.
        if (!dpcCount || !count || !usage) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvUtilization>()->GetXcoreApUsageInfo(*dev, usage, count, dpcCount);
    });
}

QvSmlReturn qvSmlGetDieXcoreApUsage(unsigned int id, unsigned int die, unsigned int* usage, unsigned int* count,
                                    unsigned int* dpcCount) {
    return Shielded([&] {
        if (!dpcCount || !count || !usage) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Uses the same pointer rule as the device-wide form, plus the die bound, which must
        // follow the lookup.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvUtilization>()->GetDieXcoreApUsageInfo(*dev, die, usage, count, dpcCount);
    });
}

QvSmlReturn qvSmlGetApUsageToggle(unsigned int id, unsigned int* on) {
    return Shielded([&] {
        // The lookup comes before the pointer test, as in the IP usage getter.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!on) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvUtilization>()->GetApUsageToggle(*dev, on);
    });
}

QvSmlReturn qvSmlSetApUsageToggle(unsigned int id, int on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The int is narrowed to bool: 1, 2 and -1 all switch the statistics on, and only 0
        // switches them off.
        return Services()->Get<QvUtilization>()->SetApUsageToggle(*dev, on != 0);
    });
}

QvSmlReturn qvSmlGetDieApUsageToggle(unsigned int id, unsigned int die, unsigned int* on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!on) return QV_SML_INVALID_INPUT;
        // The die is checked last, after both the device and the output pointer.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvUtilization>()->GetDieApUsageToggle(*dev, die, on);
    });
}

QvSmlReturn qvSmlSetDieApUsageToggle(unsigned int id, unsigned int die, int on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die is bounded first, and only then is on narrowed to bool the same way as in the
        // device-wide setter.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvUtilization>()->SetDieApUsageToggle(*dev, die, on != 0);
    });
}

// The internal forms call QvUtilizationInternal rather than QvUtilization. Here the null test
// precedes the lookup.
QvSmlReturn qvSmlGetCoreUsage(unsigned int id, QvSmlCoreUsageForAll* usage) {
    return Shielded([&] {
        if (!usage) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvUtilizationInternal>()->GetCoreUsage(*dev, usage);
    });
}

QvSmlReturn qvSmlGetDeviceUsage(unsigned int id, QvSmlUsage* usage) {
    return Shielded([&] {
        if (!usage) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The whole usage summary of the device is filled through one QvSmlUsage struct.
        return Services()->Get<QvUtilizationInternal>()->GetUsageInfo(*dev, usage);
    });
}

QvSmlReturn qvSmlGetUsageToggle(unsigned int id, QvSmlUsageToggle* toggle) {
    return Shielded([&] {
        if (!toggle) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Reads every usage-statistics switch at once into *toggle. Unlike the setter, this takes
        // no type.
        return Services()->Get<QvUtilizationInternal>()->GetUsageToggle(*dev, toggle);
    });
}

QvSmlReturn qvSmlGetXpuUse(unsigned int id, QvSmlXpuUseForAll* use) {
    return Shielded([&] {
        if (!use) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // XPU use for the whole device is written into *use.
        return Services()->Get<QvUtilizationInternal>()->GetXpuUse(*dev, use);
    });
}

QvSmlReturn qvSmlGetXpuUseMax(unsigned int id, QvSmlXpuUseMaxForAll* max) {
    return Shielded([&] {
        if (!max) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The maximum counterpart of qvSmlGetXpuUse, with the same pointer-then-lookup order.
        return Services()->Get<QvUtilizationInternal>()->GetXpuUseMax(*dev, max);
    });
}

QvSmlReturn qvSmlSetUsageToggle(unsigned int id, QvSmlUsageToggleType type, bool on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Already takes a bool, so no narrowing is needed. type picks which statistics switch is
        // changed, and it is forwarded unchecked.
        return Services()->Get<QvUtilizationInternal>()->SetUsageToggle(*dev, type, on);
    });
}

QvSmlReturn qvSmlGetEthUsage(unsigned int id, QvSmlEthUsage* usage) {
    return Shielded([&] {
        // The Ethernet readings look the device up before testing the pointer, so an unknown id
        // wins over a null usage.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!usage) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvUtilizationInternal>()->GetEthUsage(*dev, usage);
    });
}

QvSmlReturn qvSmlGetEthXpuUse(unsigned int id, QvSmlEthXpuUse* use) {
    return Shielded([&] {
        // Follows the same lookup-then-pointer order as qvSmlGetEthUsage.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!use) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvUtilizationInternal>()->GetEthXpuUse(*dev, use);
    });
}

QvSmlReturn qvSmlGetEthXpuUseMax(unsigned int id, QvSmlEthXpuUse* max) {
    return Shielded([&] {
        // Takes the same QvSmlEthXpuUse struct as the non-max reading. The lookup again comes
        // first.
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        if (!max) return QV_SML_INVALID_INPUT;
        return Services()->Get<QvUtilizationInternal>()->GetEthXpuUseMax(*dev, max);
    });
}

QvSmlReturn qvSmlGetDieCoreUsage(unsigned int id, unsigned int die, QvSmlCoreUsageForAll* usage) {
    return Shielded([&] {
        if (!usage) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The die bound follows the lookup. A null usage has already been refused before either
        // check.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvUtilizationInternal>()->GetDieCoreUsage(*dev, die, usage);
    });
}

QvSmlReturn qvSmlGetDieUsage(unsigned int id, unsigned int die, QvSmlUsage* usage) {
    return Shielded([&] {
        if (!usage) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Gives the per-die usage summary, with pointer, device and die checked in that order.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvUtilizationInternal>()->GetDieUsageInfo(*dev, die, usage);
    });
}

QvSmlReturn qvSmlGetDieUsageToggle(unsigned int id, unsigned int die, QvSmlUsageToggle* toggle) {
    return Shielded([&] {
        if (!toggle) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Reads one die's usage switches once the die is within GetDieCount().
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvUtilizationInternal>()->GetDieUsageToggle(*dev, die, toggle);
    });
}

QvSmlReturn qvSmlGetDieXpuUse(unsigned int id, unsigned int die, QvSmlXpuUseForAll* use) {
    return Shielded([&] {
        if (!use) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // Gives the per-die XPU use, bounded the same way as the other die readings.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvUtilizationInternal>()->GetDieXpuUse(*dev, die, use);
    });
}

QvSmlReturn qvSmlGetDieXpuUseMax(unsigned int id, unsigned int die, QvSmlXpuUseMaxForAll* max) {
    return Shielded([&] {
        if (!max) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // The per-die maximum, with the same checks as qvSmlGetDieXpuUse.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvUtilizationInternal>()->GetDieXpuUseMax(*dev, die, max);
    });
}

QvSmlReturn qvSmlSetDieUsageToggle(unsigned int id, unsigned int die, QvSmlUsageToggleType type, bool on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        // on is already a bool. Only the die is checked before type and on reach
        // SetDieUsageToggle.
        if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
        return Services()->Get<QvUtilizationInternal>()->SetDieUsageToggle(*dev, die, type, on);
    });
}
