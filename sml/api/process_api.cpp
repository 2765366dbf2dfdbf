// C API: the processes that use the GPUs (the registry's process list).
//
// The listing functions take a capacity and do not report how many records
// they filled: callers size the array with the count functions first. The
// engineering forms (qvSmlGetAll...) set the include-idle flag, so that with
// all GPUs they also list processes that only hold the driver's control node.

#include <cstdint>
#include <memory>

#include "qvsml.h"
#include "sml/api/api_frame.h"
#include "sml/services/slice_gpu.h"

using qvsml::QvSliceGpu;
using qvsml::api::FindDevice;
using qvsml::api::Registry;
using qvsml::api::Services;
using qvsml::api::Shielded;

namespace {

constexpr int c_allGpus = -1;

}  // namespace

QvSmlReturn qvSmlGetNumberOfProcess(unsigned int* count) {
    return Shielded([&] {
        if (!count) return QV_SML_INVALID_INPUT;
        return Registry().GetProcessInfo_v3(nullptr, 0, count, c_allGpus, false);
    });
}

QvSmlReturn qvSmlGetProcessInfo(unsigned int capacity, QvSmlProcessInfo* records) {
    return Shielded([&] {
        if (!records) return QV_SML_INVALID_INPUT;
        unsigned int count = 0;
        return Registry().GetProcessInfo(records, capacity, &count, c_allGpus, false);
    });
}

QvSmlReturn qvSmlGetProcessInfo_v2(unsigned int capacity, QvSmlProcessInfo_v2* records) {
    return Shielded([&] {
        if (!records) return QV_SML_INVALID_INPUT;
        unsigned int count = 0;
        return Registry().GetProcessInfo_v2(records, capacity, &count, c_allGpus, false, false);
    });
}

QvSmlReturn qvSmlGetProcessInfo_v3(unsigned int capacity, QvSmlProcessInfo_v3* records) {
    return Shielded([&] {
        if (!records) return QV_SML_INVALID_INPUT;
        unsigned int count = 0;
        return Registry().GetProcessInfo_v3(records, capacity, &count, c_allGpus, false);
    });
}

QvSmlReturn qvSmlGetSingleGpuProcess(unsigned int id, unsigned int* count, QvSmlProcessInfo* records) {
    return Shielded([&] {
        if (!records || !count) return QV_SML_INVALID_INPUT;
        const int gpuId = Registry().GetGpuIdByDeviceId(id);
        if (gpuId == 0) return QV_SML_DEVICE_NOT_AVAILABLE;
        unsigned int found = 0;
        QvSmlReturn ret = Registry().GetProcessInfo(records, *count, &found, gpuId, false);
        *count = found;  // whatever the code
        return ret;
    });
}

QvSmlReturn qvSmlGetSingleGpuProcess_v2(unsigned int id, unsigned int* count, QvSmlProcessInfo_v2* records) {
    return Shielded([&] {
        if (!records || !count) return QV_SML_INVALID_INPUT;
        const int gpuId = Registry().GetGpuIdByDeviceId(id);
        if (gpuId == 0) return QV_SML_DEVICE_NOT_AVAILABLE;
        unsigned int found = 0;
        // Unlike qvSmlGetProcessInfo_v2, processes invisible to the caller are listed.
        QvSmlReturn ret = Registry().GetProcessInfo_v2(records, *count, &found, gpuId, false, true);
        *count = found;
        return ret;
    });
}

QvSmlReturn qvSmlGetSingleGpuProcess_v3(unsigned int id, unsigned int* count, QvSmlProcessInfo_v3* records) {
    return Shielded([&] {
        if (!count || !records) return QV_SML_INVALID_INPUT;
        const int gpuId = Registry().GetGpuIdByDeviceId(id);
        if (gpuId != 0) {
            unsigned int found = 0;
            QvSmlReturn ret = Registry().GetProcessInfo_v3(records, *count, &found, gpuId, false);
            *count = found;
            return ret;
        }
        // No layout-node GPU id: a device in GPU-slicing mode lists the processes of
        // its slices (those whose first entry names the device).
        auto dev = FindDevice(id);
        if (!dev) return QV_SML_DEVICE_NOT_AVAILABLE;
        auto slicing = Services()->Get<QvSliceGpu>();
        uint32_t toggle = 0;
        slicing->ShowSgpuToggle(*dev, &toggle);  // a device without slicing control stays at 0
        if (toggle == 0) return QV_SML_DEVICE_NOT_AVAILABLE;
        return Registry().GetSgpuParentProcess(id, count, records);
    });
}

// ---- Engineering forms ----

QvSmlReturn qvSmlKillAllPorcess(void) { return Shielded([&] { return Registry().KillAllProcess(); }); }

QvSmlReturn qvSmlGetNumberOfAllProcess(unsigned int* count) {
    return Shielded([&] {
        if (!count) return QV_SML_INVALID_INPUT;
        return Registry().GetProcessInfo(nullptr, 0, count, c_allGpus, true);
    });
}

QvSmlReturn qvSmlGetAllProcessInfo(unsigned int capacity, QvSmlProcessInfo* records) {
    return Shielded([&] {
        if (!records) return QV_SML_INVALID_INPUT;
        unsigned int count = 0;
        return Registry().GetProcessInfo(records, capacity, &count, c_allGpus, true);
    });
}

QvSmlReturn qvSmlGetAllProcessInfo_v2(unsigned int capacity, QvSmlProcessInfo_v2* records) {
    return Shielded([&] {
        if (!records) return QV_SML_INVALID_INPUT;
        unsigned int count = 0;
        return Registry().GetProcessInfo_v2(records, capacity, &count, c_allGpus, true, false);
    });
}

QvSmlReturn qvSmlGetAllProcessInfo_v3(unsigned int capacity, QvSmlProcessInfo_v3* records) {
    return Shielded([&] {
        if (!records) return QV_SML_INVALID_INPUT;
        unsigned int count = 0;
        return Registry().GetProcessInfo_v3(records, capacity, &count, c_allGpus, true);
    });
}
