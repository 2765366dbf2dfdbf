// C API: memory figures, IP usage, per-AP xcore usage and the AP usage switch
// of a device or of one die. The toggle setters take an int: any non-zero
// value switches the statistics on.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/utilization.h"

using qvsml::QvUtilization;
using qvsml::api::FindDevice;
using qvsml::api::Services;

QvSmlReturn qvSmlGetMemoryInfo(unsigned int id, QvSmlMemoryInfo* memory) {
    if (!memory) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvUtilization>()->GetMemoryInfo(*dev, memory);
}

QvSmlReturn qvSmlGetDieMemoryInfo(unsigned int id, unsigned int die, QvSmlMemoryInfo* memory) {
    if (!memory) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    return Services()->Get<QvUtilization>()->GetDieMemoryInfo(*dev, die, memory);
}

QvSmlReturn qvSmlGetDeviceIpUsage(unsigned int id, QvSmlUsageIp ip, int* usage) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!usage) return QV_SML_INVALID_INPUT;
    return Services()->Get<QvUtilization>()->GetDeviceUsage(*dev, ip, usage);
}

QvSmlReturn qvSmlGetDieIpUsage(unsigned int id, unsigned int die, QvSmlUsageIp ip, int* usage) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!usage) return QV_SML_INVALID_INPUT;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    return Services()->Get<QvUtilization>()->GetDieUsage(*dev, die, ip, usage);
}

QvSmlReturn qvSmlGetXcoreApUsage(unsigned int id, unsigned int* usage, unsigned int* count, unsigned int* dpcCount) {
    if (!dpcCount || !count || !usage) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvUtilization>()->GetXcoreApUsageInfo(*dev, usage, count, dpcCount);
}

QvSmlReturn qvSmlGetDieXcoreApUsage(unsigned int id, unsigned int die, unsigned int* usage, unsigned int* count,
                                    unsigned int* dpcCount) {
    if (!dpcCount || !count || !usage) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    return Services()->Get<QvUtilization>()->GetDieXcoreApUsageInfo(*dev, die, usage, count, dpcCount);
}

QvSmlReturn qvSmlGetApUsageToggle(unsigned int id, unsigned int* on) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!on) return QV_SML_INVALID_INPUT;
    return Services()->Get<QvUtilization>()->GetApUsageToggle(*dev, on);
}

QvSmlReturn qvSmlSetApUsageToggle(unsigned int id, int on) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvUtilization>()->SetApUsageToggle(*dev, on != 0);
}

QvSmlReturn qvSmlGetDieApUsageToggle(unsigned int id, unsigned int die, unsigned int* on) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (!on) return QV_SML_INVALID_INPUT;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    return Services()->Get<QvUtilization>()->GetDieApUsageToggle(*dev, die, on);
}

QvSmlReturn qvSmlSetDieApUsageToggle(unsigned int id, unsigned int die, int on) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    if (die >= dev->GetDieCount()) return QV_SML_INVALID_DIE_ID;
    return Services()->Get<QvUtilization>()->SetDieApUsageToggle(*dev, die, on != 0);
}
