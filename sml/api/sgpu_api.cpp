// C API: GPU slicing (sGPU): the slicing mode, slices with their quotas,
// names and readings, and the device-wide scheduling settings.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/slice_gpu.h"

using qvsml::QvSliceGpu;
using qvsml::api::FindDevice;
using qvsml::api::Services;

QvSmlReturn qvSmlGetSgpuToggle(unsigned int id, unsigned int* on) {
    if (!on) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->ShowSgpuToggle(*dev, on);
}

QvSmlReturn qvSmlSetSgpuToggle(unsigned int id, unsigned int on) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->SetSgpuToggle(*dev, on);
}

QvSmlReturn qvSmlCreateSgpu(unsigned int id, unsigned int createValue, unsigned int computeQuota,
                            unsigned int* sgpuId) {
    if (!sgpuId) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->CreateSgpu(*dev, createValue, computeQuota, sgpuId);
}

QvSmlReturn qvSmlRemoveSgpu(unsigned int id, unsigned int sgpuId) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->RemoveSgpu(*dev, sgpuId);
}

unsigned int qvSmlGetSgpuCount(unsigned int id) {
    auto dev = FindDevice(id);
    if (!dev) return 0;  // a count, not a code
    return Services()->Get<QvSliceGpu>()->GetSgpuCount(*dev);
}

QvSmlReturn qvSmlGetSgpuInfo(unsigned int id, unsigned int sgpuId, QvSmlSgpuInfo* info) {
    if (!info) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->GetSgpuInfo(*dev, sgpuId, info);
}

QvSmlReturn qvSmlSetSgpuDeviceQueuePriority(unsigned int id, unsigned int sgpuId, unsigned int priority) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->SetSgpuDeviceQueuePriority(*dev, sgpuId, priority);
}

QvSmlReturn qvSmlGetSgpuState(unsigned int id, unsigned int sgpuId, int* state) {
    if (!state) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->GetSgpuState(*dev, sgpuId, state);
}

QvSmlReturn qvSmlSetSgpuVramQuota(unsigned int id, unsigned int sgpuId, unsigned int quota) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->SetSgpuVramQuota(*dev, sgpuId, quota);
}

QvSmlReturn qvSmlSetSgpuComputeQuota(unsigned int id, unsigned int sgpuId, unsigned int quota) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->SetSgpuComputeQuota(*dev, sgpuId, quota);
}

QvSmlReturn qvSmlGetSgpuAvailableQuota(unsigned int id, QvSmlSgpuAvailableQuota* quota) {
    if (!quota) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->GetAvailableQuota(*dev, quota);
}

QvSmlReturn qvSmlGetSgpuUsage(unsigned int id, unsigned int sgpuId, int* usage) {
    if (!usage) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->GetSgpuUtilization(*dev, sgpuId, usage);
}

QvSmlReturn qvSmlGetSgpuMemory(unsigned int id, unsigned int sgpuId, QvSmlSgpuMemoryInfo* memory) {
    if (!memory) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->GetSgpuMemory(*dev, sgpuId, memory);
}

QvSmlReturn qvSmlGetDeviceTimeslice(unsigned int id, unsigned int* timeslice) {
    if (!timeslice) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->GetTimeslice(*dev, timeslice);
}

QvSmlReturn qvSmlSetDeviceTimeslice(unsigned int id, unsigned int timeslice) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->SetTimeslice(*dev, timeslice);
}

QvSmlReturn qvSmlGetDeviceSchedClass(unsigned int id, QvSmlSchedClass* schedClass) {
    if (!schedClass) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->GetSchedClass(*dev, schedClass);
}

QvSmlReturn qvSmlSetDeviceSchedClass(unsigned int id, QvSmlSchedClass schedClass) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->SetSchedClass(*dev, schedClass);
}

QvSmlReturn qvSmlGetSgpuAlias(unsigned int id, unsigned int sgpuId, char* alias, unsigned int* length) {
    if (!alias || !length) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->GetSgpuAlias(*dev, sgpuId, alias, length);
}

QvSmlReturn qvSmlSetSgpuAlias(unsigned int id, unsigned int sgpuId, char* alias) {
    if (!alias) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->SetSgpuAlias(*dev, sgpuId, alias);
}

QvSmlReturn qvSmlGetSgpuAnnotationsId(unsigned int id, unsigned int sgpuId, char* text, unsigned int* length) {
    if (!text || !length) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->GetAnnotationsId(*dev, sgpuId, text, length);  // 9 for a room of 0
}

QvSmlReturn qvSmlGetSgpuGpuId(unsigned int id, unsigned int sgpuId, unsigned int* gpuId) {
    if (!gpuId) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->GetSgpuGpuId(*dev, sgpuId, gpuId);
}

QvSmlReturn qvSmlGetSgpuSchedulingLatency(unsigned int id, unsigned int sgpuId, int* values, unsigned int* count) {
    if (!values || !count) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    return Services()->Get<QvSliceGpu>()->GetSchedulingLatency(*dev, sgpuId, values, count);
}
