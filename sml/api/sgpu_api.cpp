// C API: GPU slicing (sGPU): the slicing mode, slices with their quotas,
// names and readings, and the device-wide scheduling settings.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/service_manager.h"
#include "sml/services/slice_gpu.h"

using qvsml::api::FindDevice;

namespace {

std::shared_ptr<qvsml::QvSliceGpu> Slices() { return qvsml::QvServiceManager::GetInstance()->Get<qvsml::QvSliceGpu>(); }

}  // namespace

QvSmlReturn qvSmlGetSgpuToggle(unsigned int id, unsigned int* on) {
    if (!on) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->ShowSgpuToggle(*dev, on);
}

QvSmlReturn qvSmlSetSgpuToggle(unsigned int id, unsigned int on) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->SetSgpuToggle(*dev, on);
}

QvSmlReturn qvSmlCreateSgpu(unsigned int id, unsigned int createValue, unsigned int computeQuota,
                            unsigned int* sgpuId) {
    if (!sgpuId) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->CreateSgpu(*dev, createValue, computeQuota, sgpuId);
}

QvSmlReturn qvSmlRemoveSgpu(unsigned int id, unsigned int sgpuId) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->RemoveSgpu(*dev, sgpuId);
}

unsigned int qvSmlGetSgpuCount(unsigned int id) {
    auto dev = FindDevice(id);
    if (!dev) return 0;  // a count, not a code
    auto slices = Slices();
    if (!slices) return 0;
    return slices->GetSgpuCount(*dev);
}

QvSmlReturn qvSmlGetSgpuInfo(unsigned int id, unsigned int sgpuId, QvSmlSgpuInfo* info) {
    if (!info) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->GetSgpuInfo(*dev, sgpuId, info);
}

QvSmlReturn qvSmlSetSgpuDeviceQueuePriority(unsigned int id, unsigned int sgpuId, unsigned int priority) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->SetSgpuDeviceQueuePriority(*dev, sgpuId, priority);
}

QvSmlReturn qvSmlGetSgpuState(unsigned int id, unsigned int sgpuId, int* state) {
    if (!state) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->GetSgpuState(*dev, sgpuId, state);
}

QvSmlReturn qvSmlSetSgpuVramQuota(unsigned int id, unsigned int sgpuId, unsigned int quota) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->SetSgpuVramQuota(*dev, sgpuId, quota);
}

QvSmlReturn qvSmlSetSgpuComputeQuota(unsigned int id, unsigned int sgpuId, unsigned int quota) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->SetSgpuComputeQuota(*dev, sgpuId, quota);
}

QvSmlReturn qvSmlGetSgpuAvailableQuota(unsigned int id, QvSmlSgpuAvailableQuota* quota) {
    if (!quota) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->GetAvailableQuota(*dev, quota);
}

QvSmlReturn qvSmlGetSgpuUsage(unsigned int id, unsigned int sgpuId, int* usage) {
    if (!usage) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->GetSgpuUtilization(*dev, sgpuId, usage);
}

QvSmlReturn qvSmlGetSgpuMemory(unsigned int id, unsigned int sgpuId, QvSmlSgpuMemoryInfo* memory) {
    if (!memory) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->GetSgpuMemory(*dev, sgpuId, memory);
}

QvSmlReturn qvSmlGetDeviceTimeslice(unsigned int id, unsigned int* timeslice) {
    if (!timeslice) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->GetTimeslice(*dev, timeslice);
}

QvSmlReturn qvSmlSetDeviceTimeslice(unsigned int id, unsigned int timeslice) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->SetTimeslice(*dev, timeslice);
}

QvSmlReturn qvSmlGetDeviceSchedClass(unsigned int id, QvSmlSchedClass* schedClass) {
    if (!schedClass) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->GetSchedClass(*dev, schedClass);
}

QvSmlReturn qvSmlSetDeviceSchedClass(unsigned int id, QvSmlSchedClass schedClass) {
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->SetSchedClass(*dev, schedClass);
}

QvSmlReturn qvSmlGetSgpuAlias(unsigned int id, unsigned int sgpuId, char* alias, unsigned int* length) {
    if (!alias || !length) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->GetSgpuAlias(*dev, sgpuId, alias, length);
}

QvSmlReturn qvSmlSetSgpuAlias(unsigned int id, unsigned int sgpuId, char* alias) {
    if (!alias) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->SetSgpuAlias(*dev, sgpuId, alias);
}

QvSmlReturn qvSmlGetSgpuAnnotationsId(unsigned int id, unsigned int sgpuId, char* text, unsigned int* length) {
    if (!text || !length) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->GetAnnotationsId(*dev, sgpuId, text, length);  // 9 for a room of 0
}

QvSmlReturn qvSmlGetSgpuGpuId(unsigned int id, unsigned int sgpuId, unsigned int* gpuId) {
    if (!gpuId) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->GetSgpuGpuId(*dev, sgpuId, gpuId);
}

QvSmlReturn qvSmlGetSgpuSchedulingLatency(unsigned int id, unsigned int sgpuId, int* values, unsigned int* count) {
    if (!values || !count) return QV_SML_INVALID_INPUT;
    auto dev = FindDevice(id);
    if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
    auto slices = Slices();
    if (!slices) return QV_SML_NO_DEVICES;
    return slices->GetSchedulingLatency(*dev, sgpuId, values, count);
}
