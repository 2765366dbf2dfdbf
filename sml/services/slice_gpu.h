#pragma once
// QvSliceGpu: GPU slicing. The kernel driver divides one physical GPU into up
// to 16 slices (sGPUs) with their own compute and memory quotas; it exposes a
// mode file ("model": "sgpu" or "native") and a tree of files under the PCI
// device directory: "sgpu/" with the device-wide files and one folder
// "sgpuN/" per slice, plus per-slice readings under the die-0 interface
// directory. This service drives those files.
//
// Every operation but the mode switch and the slice count first checks that
// the device is in slicing mode (3 otherwise). Stateless: the slices live in
// the driver.

#include <cstdint>
#include <string>

#include "qvsml/return.h"
#include "qvsml/sgpu.h"
#include "sml/core/attributes.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvSliceGpu {
public:
    virtual ~QvSliceGpu() = default;

    // ---- Mode, creation, removal, quotas -------------------------------------

    // 1 in slicing mode (first word of "model" is "sgpu"), 0 otherwise; 3 when
    // the device has no mode file or is a VF (*mode untouched).
    virtual QvSmlReturn ShowSgpuToggle(const IQvDevice& device, uint32_t* mode);
    // Writes "sgpu" (on non-zero) or "native".
    virtual QvSmlReturn SetSgpuToggle(const IQvDevice& device, uint32_t on);
    // Writes createValue to "sgpu/create" and computeQuota to the new slice,
    // whose number is the smallest free one; *sgpuId receives it. A failed quota
    // removes the slice again, but only a slice this call created.
    virtual QvSmlReturn CreateSgpu(const IQvDevice& device, uint32_t createValue, uint32_t computeQuota,
                                   uint32_t* sgpuId);
    virtual QvSmlReturn RemoveSgpu(const IQvDevice& device, uint32_t sgpuId);
    virtual QvSmlReturn SetSgpuVramQuota(const IQvDevice& device, uint32_t sgpuId, uint32_t quota);
    virtual QvSmlReturn SetSgpuComputeQuota(const IQvDevice& device, uint32_t sgpuId, uint32_t quota);

    // ---- One slice ------------------------------------------------------------

    // 3 when the slice has no readable "node_id"; 4 when a field does not read.
    virtual QvSmlReturn GetSgpuInfo(const IQvDevice& device, uint32_t sgpuId, QvSmlSgpuInfo* info);
    // Writes priority to the slice's "online" file.
    virtual QvSmlReturn SetSgpuDeviceQueuePriority(const IQvDevice& device, uint32_t sgpuId, uint32_t priority);
    // The "active" value of the slice's layout node; 4 when the node id does not read.
    virtual QvSmlReturn GetSgpuState(const IQvDevice& device, uint32_t sgpuId, int32_t* state);

    // ---- Device-wide ---------------------------------------------------------------

    // Slices in use (a count, not a code); 0 when it cannot be told.
    virtual uint32_t GetSgpuCount(const IQvDevice& device);
    // Every failure is 4; fields read before it keep their values.
    virtual QvSmlReturn GetAvailableQuota(const IQvDevice& device, QvSmlSgpuAvailableQuota* quota);

    // ---- Readings of one slice under the die-0 interface directory ----------------

    virtual QvSmlReturn GetSgpuUtilization(const IQvDevice& device, uint32_t sgpuId, int32_t* value);
    virtual QvSmlReturn GetSgpuMemory(const IQvDevice& device, uint32_t sgpuId, QvSmlSgpuMemoryInfo* memory);

    virtual QvSmlReturn GetTimeslice(const IQvDevice& device, uint32_t* value);
    virtual QvSmlReturn SetTimeslice(const IQvDevice& device, uint32_t value);
    virtual QvSmlReturn GetSchedClass(const IQvDevice& device, QvSmlSchedClass* value);
    virtual QvSmlReturn SetSchedClass(const IQvDevice& device, QvSmlSchedClass value);

    // The first word of the slice's "alias"; *length receives its length + 1.
    virtual QvSmlReturn GetSgpuAlias(const IQvDevice& device, uint32_t sgpuId, char* buffer, uint32_t* length);
    virtual QvSmlReturn SetSgpuAlias(const IQvDevice& device, uint32_t sgpuId, const char* alias);
    // The "id=" item of the slice's "annotations" (up to ";" or the line end).
    // A room of 0 is refused with 9 before anything is written.
    virtual QvSmlReturn GetAnnotationsId(const IQvDevice& device, uint32_t sgpuId, char* buffer, uint32_t* length);
    // One value per line of the slice's "overrun"; 10 when *count is short.
    virtual QvSmlReturn GetSchedulingLatency(const IQvDevice& device, uint32_t sgpuId, int32_t* values,
                                             uint32_t* count);
    virtual QvSmlReturn GetSgpuGpuId(const IQvDevice& device, uint32_t sgpuId, uint32_t* gpuId);

    // 0 in slicing mode; ShowSgpuToggle's error, or 3 in native mode.
    QvSmlReturn CheckSgpuMode(const IQvDevice& device);
    // "sgpuN" (N all decimal digits) gives N; any other name -1.
    static int ParseFolderName(const std::string& name);
    // The smallest slice number not taken in folder (0 when it cannot be listed).
    static uint32_t GetExpectedSgpuId(const std::string& folder);
    // The slice's folder below the device directory: "sgpu/sgpu" + N + "/" (the
    // slash makes an existence check ask for a directory).
    static std::string SliceName(uint32_t sgpuId);

    // A device holds at most this many slices (folders sgpu0 to sgpu15).
    static constexpr uint32_t c_maxSgpuCount = 16;

private:
    // "GPU-" and the first line of the node's "unique_id", at most 95
    // characters; uuid left unchanged when the file does not read or its first
    // line is empty.
    static void GetGpuUuid(const QvAttributes& node, char (&uuid)[QV_SML_DEVICE_UUID_SIZE]);
    // The whole text of a reading of the slice's folder in the die-0 interface
    // directory ("sgpuN/"), once the device is found in slicing mode (else the
    // mode check's code): 3 when the slice has no such folder, 4 when the file
    // does not read.
    QvSmlReturn ReadReading(const IQvDevice& device, uint32_t sgpuId, std::string_view name, std::string& text);
};

}  // namespace qvsml
