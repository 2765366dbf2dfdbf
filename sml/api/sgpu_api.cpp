// C API: GPU slicing (sGPU): the slicing mode, slices with their quotas,
// names and readings, and the device-wide scheduling settings.

#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/slice_gpu.h"

using qvsml::QvSliceGpu;
using qvsml::api::FindDevice;
using qvsml::api::Services;
using qvsml::api::Shielded;

// The output pointer is tested before the device lookup, so a null on gets QV_SML_INVALID_INPUT
// even when id names no device FindDevice knows. Only after both checks pass does the slicing
// service read the toggle for *dev.
QvSmlReturn qvSmlGetSgpuToggle(unsigned int id, unsigned int* on) {
    return Shielded([&] {
        if (!on) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->ShowSgpuToggle(*dev, on);
    });
}

// A setter has no pointer to test, so an unknown id is the only error the frame raises itself. The
// value of on goes to SetSgpuToggle as given and is not narrowed to 0 or 1, unlike the AP usage
// setters.
QvSmlReturn qvSmlSetSgpuToggle(unsigned int id, unsigned int on) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->SetSgpuToggle(*dev, on);
    });
}

// createValue and computeQuota reach CreateSgpu unchecked, so any range rule on them belongs to
// the service. Only the new slice's id comes back, written through sgpuId.
QvSmlReturn qvSmlCreateSgpu(unsigned int id, unsigned int createValue, unsigned int computeQuota,
                            unsigned int* sgpuId) {
    return Shielded([&] {
        if (!sgpuId) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->CreateSgpu(*dev, createValue, computeQuota, sgpuId);
    });
}

// sgpuId is not checked against the device's slices here. RemoveSgpu decides what an unknown or
// already removed slice id returns.
QvSmlReturn qvSmlRemoveSgpu(unsigned int id, unsigned int sgpuId) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->RemoveSgpu(*dev, sgpuId);
    });
}

// The result is a bare count, not a QvSmlReturn, so Shielded is handed 0u to match the unsigned
// result type. A missing device and a device with no slices both come out as 0.
unsigned int qvSmlGetSgpuCount(unsigned int id) {
    return Shielded(0u, [&]() -> unsigned {
        auto dev = FindDevice(id);
        if (!dev) return 0;  // a count, not a code
        return Services()->Get<QvSliceGpu>()->GetSgpuCount(*dev);
    });
}

// The null test on info comes first, so a bad pointer is reported even for an unknown id. The
// slice id is resolved by GetSgpuInfo against *dev, not here.
QvSmlReturn qvSmlGetSgpuInfo(unsigned int id, unsigned int sgpuId, QvSmlSgpuInfo* info) {
    return Shielded([&] {
        if (!info) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->GetSgpuInfo(*dev, sgpuId, info);
    });
}

// priority passes to the service untouched. After the device lookup the frame adds nothing, so
// every priority or slice-id error comes from SetSgpuDeviceQueuePriority.
QvSmlReturn qvSmlSetSgpuDeviceQueuePriority(unsigned int id, unsigned int sgpuId, unsigned int priority) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->SetSgpuDeviceQueuePriority(*dev, sgpuId, priority);
    });
}

// As with the other slice readings, the pointer is checked before the lookup. The slice id is left
// for the service to judge.
QvSmlReturn qvSmlGetSgpuState(unsigned int id, unsigned int sgpuId, int* state) {
    return Shielded([&] {
        if (!state) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->GetSgpuState(*dev, sgpuId, state);
    });
}

// The quota is forwarded as given. Any limit on it, such as what qvSmlGetSgpuAvailableQuota
// reports, is left to SetSgpuVramQuota.
QvSmlReturn qvSmlSetSgpuVramQuota(unsigned int id, unsigned int sgpuId, unsigned int quota) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->SetSgpuVramQuota(*dev, sgpuId, quota);
    });
}

// Same shape as the VRAM quota setter: a device lookup, then the service call with the quota
// untouched.
QvSmlReturn qvSmlSetSgpuComputeQuota(unsigned int id, unsigned int sgpuId, unsigned int quota) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->SetSgpuComputeQuota(*dev, sgpuId, quota);
    });
}

// Takes no slice id. The reading covers the whole device and is written into *quota by
// GetAvailableQuota.
QvSmlReturn qvSmlGetSgpuAvailableQuota(unsigned int id, QvSmlSgpuAvailableQuota* quota) {
    return Shielded([&] {
        if (!quota) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->GetAvailableQuota(*dev, quota);
    });
}

// The public name says usage, but the value comes from GetSgpuUtilization, which writes it through
// the int pointer.
QvSmlReturn qvSmlGetSgpuUsage(unsigned int id, unsigned int sgpuId, int* usage) {
    return Shielded([&] {
        if (!usage) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->GetSgpuUtilization(*dev, sgpuId, usage);
    });
}

// The memory figures belong to one slice, picked by sgpuId on the found device.
QvSmlReturn qvSmlGetSgpuMemory(unsigned int id, unsigned int sgpuId, QvSmlSgpuMemoryInfo* memory) {
    return Shielded([&] {
        if (!memory) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->GetSgpuMemory(*dev, sgpuId, memory);
    });
}

// The timeslice is a device-wide setting, so no slice id is involved. The null test precedes the
// lookup.
QvSmlReturn qvSmlGetDeviceTimeslice(unsigned int id, unsigned int* timeslice) {
    return Shielded([&] {
        if (!timeslice) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->GetTimeslice(*dev, timeslice);
    });
}

// The timeslice value is passed on unchecked. The service decides which values it accepts.
QvSmlReturn qvSmlSetDeviceTimeslice(unsigned int id, unsigned int timeslice) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->SetTimeslice(*dev, timeslice);
    });
}

// Reads the device-wide scheduling class into *schedClass once both the pointer and the device
// check out.
QvSmlReturn qvSmlGetDeviceSchedClass(unsigned int id, QvSmlSchedClass* schedClass) {
    return Shielded([&] {
        if (!schedClass) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->GetSchedClass(*dev, schedClass);
    });
}

// The class enum is forwarded as given. An out-of-range value is left to SetSchedClass to refuse.
QvSmlReturn qvSmlSetDeviceSchedClass(unsigned int id, QvSmlSchedClass schedClass) {
    return Shielded([&] {
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->SetSchedClass(*dev, schedClass);
    });
}

// Both the buffer and its length pointer are required. length is a non-const pointer, so the
// service can both read the room from it and write to it.
QvSmlReturn qvSmlGetSgpuAlias(unsigned int id, unsigned int sgpuId, char* alias, unsigned int* length) {
    return Shielded([&] {
        if (!alias || !length) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->GetSgpuAlias(*dev, sgpuId, alias, length);
    });
}

// The service receives the caller's alias pointer itself, so the string must stay valid for the
// whole call.
QvSmlReturn qvSmlSetSgpuAlias(unsigned int id, unsigned int sgpuId, char* alias) {
    return Shielded([&] {
        if (!alias) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->SetSgpuAlias(*dev, sgpuId, alias);
    });
}

// Same buffer-and-length shape as the alias getter. Both pointers must be non-null before the
// lookup.
QvSmlReturn qvSmlGetSgpuAnnotationsId(unsigned int id, unsigned int sgpuId, char* text, unsigned int* length) {
    return Shielded([&] {
        if (!text || !length) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->GetAnnotationsId(*dev, sgpuId, text, length);  // 9 for a room of 0
    });
}

// The slice's GPU id, as GetSgpuGpuId reports it, is written through gpuId.
QvSmlReturn qvSmlGetSgpuGpuId(unsigned int id, unsigned int sgpuId, unsigned int* gpuId) {
    return Shielded([&] {
        if (!gpuId) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->GetSgpuGpuId(*dev, sgpuId, gpuId);
    });
}

// values is an array and count travels with it. Both must be non-null, and how values is sized
// against *count is left to the service.
QvSmlReturn qvSmlGetSgpuSchedulingLatency(unsigned int id, unsigned int sgpuId, int* values, unsigned int* count) {
    return Shielded([&] {
        if (!values || !count) return QV_SML_INVALID_INPUT;
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Services()->Get<QvSliceGpu>()->GetSchedulingLatency(*dev, sgpuId, values, count);
    });
}
