#include "sml/services/slice_gpu.h"

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>

#include "qvsml/host_root.h"
#include "sml/core/constants.h"
#include "sml/core/sysfs_utils.h"
#include "sml/core/system_manager.h"
#include "sml/core/text_copy.h"

namespace qvsml {
namespace {

constexpr const char* c_sgpuModeOn = "sgpu";
constexpr const char* c_sgpuModeOff = "native";
constexpr const char* c_sgpuFolderPrefix = "sgpu";
// Files of one slice folder besides the constants' names.
constexpr const char* c_sgpuNodeId = "node_id";
constexpr const char* c_sgpuGpuId = "gpu_id";
constexpr const char* c_sgpuSchedPriority = "sched_priority";
constexpr const char* c_sgpuMinor = "minor";
// The annotations item that names the slice.
constexpr const char* c_annotationsIdItem = "id=";

struct QvDirCloser {
    void operator()(DIR* dir) const {
        if (dir) closedir(dir);
    }
};

// One number of a whole-line file; *out written only on success.
template <typename Number>
QvSmlReturn ReadNumber(const std::string& path, Number* out) {
    Number value = 0;
    const QvSmlReturn rc = ReadSysfs(path, ExtractRawValueStr, value);
    if (rc == QV_SML_SUCCESS) *out = value;
    return rc;
}

std::string LayoutNodeFile(uint32_t nodeId, const std::string& file) {
    return QvSystemManager::GetInstance()->GetLayoutNodePath() + std::to_string(nodeId) + "/" + file;
}

// The position of the item "id=" in an annotations line: at the line start or
// after a separator, so that "uuid=..." or "grid=..." is not taken for it.
size_t FindIdItem(const std::string& line) {
    for (size_t pos = line.find(c_annotationsIdItem); pos != std::string::npos;
         pos = line.find(c_annotationsIdItem, pos + 1)) {
        if (pos == 0 || line[pos - 1] == ';' || line[pos - 1] == ' ' || line[pos - 1] == '\t') return pos;
    }
    return std::string::npos;
}

}  // namespace

std::string QvSliceGpu::MakeSgpuFile(const std::string& deviceDir, uint32_t sgpuId, const std::string& attribute) {
    return deviceDir + "/sgpu/" + c_sgpuFolderPrefix + std::to_string(sgpuId) + "/" + attribute;
}

std::string QvSliceGpu::ReadingFolder(const IQvDevice& device, uint32_t sgpuId) {
    return device.GetSmiPath(0) + "/" + c_sgpuFolderPrefix + std::to_string(sgpuId) + "/";
}

int QvSliceGpu::ParseFolderName(const std::string& name) {
    const size_t prefix = std::strlen(c_sgpuFolderPrefix);
    if (name.size() <= prefix || name.compare(0, prefix, c_sgpuFolderPrefix) != 0) return -1;
    const std::string number = name.substr(prefix);
    int id = -1;
    if (!IsNumber(number) || !stoi_nt(number, id, 10)) return -1;
    return id;
}

uint32_t QvSliceGpu::GetExpectedSgpuId(const std::string& folder) {
    std::set<int> taken;
    {
        std::unique_ptr<DIR, QvDirCloser> dir(opendir(HostPath(folder).c_str()));
        if (!dir) return 0;
        while (const dirent* entry = readdir(dir.get())) {
            const int id = ParseFolderName(entry->d_name);
            if (id >= 0) taken.insert(id);
        }
    }
    uint32_t next = 0;
    while (taken.count(static_cast<int>(next))) ++next;
    return next;
}

QvSmlReturn QvSliceGpu::ShowSgpuToggle(const IQvDevice& device, uint32_t* mode) {
    const std::string path = device.GetDeviceDir() + "/" + c_sysfsSgpuMode;
    if (!CheckIfFileExist(path) || device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string word;
    const QvSmlReturn rc = ReadSysfs(path, ExtractRawValueStr, word);
    if (rc != QV_SML_SUCCESS) return rc;
    *mode = word == c_sgpuModeOn ? 1 : 0;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSliceGpu::SetSgpuToggle(const IQvDevice& device, uint32_t on) {
    const std::string path = device.GetDeviceDir() + "/" + c_sysfsSgpuMode;
    if (!CheckIfFileExist(path) || device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return WriteSysfs(path, std::string(on ? c_sgpuModeOn : c_sgpuModeOff));
}

QvSmlReturn QvSliceGpu::CheckSgpuMode(const IQvDevice& device) {
    uint32_t mode = 0;
    const QvSmlReturn rc = ShowSgpuToggle(device, &mode);
    if (rc != QV_SML_SUCCESS) return rc;
    return mode == 1 ? QV_SML_SUCCESS : QV_SML_NOT_SUPPORTED;
}

QvSmlReturn QvSliceGpu::CreateSgpu(const IQvDevice& device, uint32_t createValue, uint32_t computeQuota,
                                   uint32_t* sgpuId) {
    QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    const std::string& dir = device.GetDeviceDir();
    const uint32_t next = GetExpectedSgpuId(dir + "/sgpu");
    // A folder of the predicted number before the create means the slices could
    // not be listed: the new slice could not be told from one that is there
    // already, and a failed quota would set or remove someone else's slice.
    if (CheckIfFileExist(MakeSgpuFile(dir, next, ""))) return QV_SML_SYSFS_ERROR;
    rc = WriteSysfs(dir + c_sysfsCreateSgpu, createValue);
    if (rc != QV_SML_SUCCESS) return rc;
    rc = SetSgpuComputeQuota(device, next, computeQuota);
    if (rc != QV_SML_SUCCESS) {
        RemoveSgpu(device, next);  // its own result does not change the answer
        return rc;
    }
    *sgpuId = next;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSliceGpu::RemoveSgpu(const IQvDevice& device, uint32_t sgpuId) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return WriteSysfs(device.GetDeviceDir() + c_sysfsRemoveSgpu, sgpuId);
}

QvSmlReturn QvSliceGpu::SetSgpuVramQuota(const IQvDevice& device, uint32_t sgpuId, uint32_t quota) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return WriteSysfs(MakeSgpuFile(device.GetDeviceDir(), sgpuId, c_sysfsSgpuVramQuota), quota);
}

QvSmlReturn QvSliceGpu::SetSgpuComputeQuota(const IQvDevice& device, uint32_t sgpuId, uint32_t quota) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return WriteSysfs(MakeSgpuFile(device.GetDeviceDir(), sgpuId, c_sysfsSgpuComputeQuota), quota);
}

uint32_t QvSliceGpu::GetSgpuCount(const IQvDevice& device) {
    const std::string& dir = device.GetDeviceDir();
    const std::string availablePath = dir + c_sysfsSgpuCount;
    uint32_t available = 0;
    if (!CheckIfFileExist(availablePath) || ReadNumber(availablePath, &available) != QV_SML_SUCCESS) return 0;
    // Unsigned on purpose: more than 16 available wraps to a large bound, and
    // then every folder is looked at.
    const uint32_t expected = c_maxSgpuCount - available;
    uint32_t seen = 0, count = 0;
    for (uint32_t n = 0; n < c_maxSgpuCount && seen < expected; ++n) {
        const std::string gpuIdPath = MakeSgpuFile(dir, n, c_sgpuGpuId);
        if (!CheckIfFileExist(gpuIdPath)) continue;
        ++seen;
        uint32_t gpuId = 0;
        if (ReadNumber(gpuIdPath, &gpuId) == QV_SML_SUCCESS) ++count;
    }
    return count;
}

QvSmlReturn QvSliceGpu::GetAvailableQuota(const IQvDevice& device, QvSmlSgpuAvailableQuota* quota) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    const std::string& dir = device.GetDeviceDir();
    if (ReadNumber(dir + c_sysfsAvailableVramQuota, &quota->availableVramQuota) != QV_SML_SUCCESS ||
        ReadNumber(dir + c_sysfsAvailableComputeQuota, &quota->availableComputeQuota) != QV_SML_SUCCESS ||
        ReadNumber(dir + c_sysfsTotalVramQuota, &quota->totalVramQuota) != QV_SML_SUCCESS) {
        return QV_SML_SYSFS_ERROR;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSliceGpu::GetTimeslice(const IQvDevice& device, uint32_t* value) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReadNumber(device.GetDeviceDir() + c_sysfsTimeslice, value);
}

QvSmlReturn QvSliceGpu::SetTimeslice(const IQvDevice& device, uint32_t value) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return WriteSysfs(device.GetDeviceDir() + c_sysfsTimeslice, value);
}

QvSmlReturn QvSliceGpu::GetSchedClass(const IQvDevice& device, QvSmlSchedClass* value) {
    QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    uint32_t number = 0;
    rc = ReadNumber(device.GetDeviceDir() + c_sysfsSchedClass, &number);
    // The class numbers are the driver's: stored as the 32-bit value they are.
    if (rc == QV_SML_SUCCESS) std::memcpy(value, &number, sizeof number);
    return rc;
}

QvSmlReturn QvSliceGpu::SetSchedClass(const IQvDevice& device, QvSmlSchedClass value) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    uint32_t number = 0;
    std::memcpy(&number, &value, sizeof number);
    return WriteSysfs(device.GetDeviceDir() + c_sysfsSchedClass, number);
}

QvSmlReturn QvSliceGpu::GetSgpuInfo(const IQvDevice& device, uint32_t sgpuId, QvSmlSgpuInfo* info) {
    QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    const std::string& dir = device.GetDeviceDir();
    uint32_t nodeId = 0;
    if (ReadNumber(MakeSgpuFile(dir, sgpuId, c_sgpuNodeId), &nodeId) != QV_SML_SUCCESS) {
        return QV_SML_NOT_SUPPORTED;  // no such slice
    }
    const struct {
        const char* file;
        unsigned int QvSmlSgpuInfo::*field;
    } fields[] = {
        {c_sysfsSgpuVramQuota.c_str(), &QvSmlSgpuInfo::vramQuota},
        {c_sysfsSgpuComputeQuota.c_str(), &QvSmlSgpuInfo::computeQuota},
        {c_sgpuSchedPriority, &QvSmlSgpuInfo::schedPriority},
        {c_sgpuMinor, &QvSmlSgpuInfo::minor},
        {c_sysfsSgpuOnline.c_str(), &QvSmlSgpuInfo::online},
    };
    for (const auto& f : fields) {
        if (ReadNumber(MakeSgpuFile(dir, sgpuId, f.file), &(info->*f.field)) != QV_SML_SUCCESS) {
            return QV_SML_SYSFS_ERROR;
        }
    }
    info->deviceId = device.GetDeviceId();
    info->sgpuId = sgpuId;
    GetGpuUuid(LayoutNodeFile(nodeId, "unique_id"), info->uuid);
    return QV_SML_SUCCESS;
}

void QvSliceGpu::GetGpuUuid(const std::string& path, char (&uuid)[QV_SML_DEVICE_UUID_SIZE]) {
    std::ifstream file(HostPath(path));
    std::string line;
    if (!file.is_open() || !std::getline(file, line) || line.empty()) return;
    CopyTruncated(uuid, "GPU-" + line);
}

QvSmlReturn QvSliceGpu::SetSgpuDeviceQueuePriority(const IQvDevice& device, uint32_t sgpuId, uint32_t priority) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return WriteSysfs(MakeSgpuFile(device.GetDeviceDir(), sgpuId, c_sysfsSgpuOnline), priority);
}

QvSmlReturn QvSliceGpu::GetSgpuState(const IQvDevice& device, uint32_t sgpuId, int32_t* state) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    uint32_t nodeId = 0;
    if (ReadNumber(MakeSgpuFile(device.GetDeviceDir(), sgpuId, c_sgpuNodeId), &nodeId) != QV_SML_SUCCESS) {
        return QV_SML_SYSFS_ERROR;
    }
    return ReadNumber(LayoutNodeFile(nodeId, "active"), state);
}

QvSmlReturn QvSliceGpu::GetSgpuGpuId(const IQvDevice& device, uint32_t sgpuId, uint32_t* gpuId) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReadNumber(MakeSgpuFile(device.GetDeviceDir(), sgpuId, c_sgpuGpuId), gpuId);
}

QvSmlReturn QvSliceGpu::SetSgpuAlias(const IQvDevice& device, uint32_t sgpuId, const char* alias) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return WriteSysfs(MakeSgpuFile(device.GetDeviceDir(), sgpuId, c_sysfsSgpuAlias), std::string(alias));
}

QvSmlReturn QvSliceGpu::GetSgpuAlias(const IQvDevice& device, uint32_t sgpuId, char* buffer, uint32_t* length) {
    QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    std::string word;
    rc = ReadSysfs(MakeSgpuFile(device.GetDeviceDir(), sgpuId, c_sysfsSgpuAlias), ExtractRawValueStr, word);
    if (rc != QV_SML_SUCCESS) word.clear();
    const uint32_t room = *length;
    *length = static_cast<uint32_t>(word.size() + 1);
    if (word.size() >= room) return QV_SML_INPUT_TOO_SMALL;
    CopyTruncated(buffer, room, word);
    return rc;
}

QvSmlReturn QvSliceGpu::GetAnnotationsId(const IQvDevice& device, uint32_t sgpuId, char* buffer, uint32_t* length) {
    // No room: nothing may be written, not even the terminating NUL.
    if (*length == 0) return QV_SML_INVALID_INPUT;
    buffer[0] = '\0';
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    std::ifstream file(HostPath(MakeSgpuFile(device.GetDeviceDir(), sgpuId, c_sysfsSgpuAnnotations)));
    if (!file.is_open()) return QV_SML_SYSFS_ERROR;
    std::string line;
    while (std::getline(file, line)) {
        const size_t pos = FindIdItem(line);
        if (pos == std::string::npos) continue;
        std::string id = line.substr(pos + std::strlen(c_annotationsIdItem));
        id = id.substr(0, id.find(';'));
        const uint32_t room = *length;
        CopyTruncated(buffer, room, id);
        *length = static_cast<uint32_t>(id.size() + 1);
        return id.size() + 1 > room ? QV_SML_INPUT_TOO_SMALL : QV_SML_SUCCESS;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSliceGpu::GetSchedulingLatency(const IQvDevice& device, uint32_t sgpuId, int32_t* values,
                                             uint32_t* count) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    const std::string folder = ReadingFolder(device, sgpuId);
    if (!CheckIfFileExist(folder)) return QV_SML_NOT_SUPPORTED;
    std::ifstream file(HostPath(folder + c_sysfsSgpuOverrun));
    if (!file.is_open()) return QV_SML_SYSFS_ERROR;
    std::string line;
    for (uint32_t i = 0; std::getline(file, line); ++i) {
        if (i >= *count) return QV_SML_INPUT_TOO_SMALL;
        try {
            values[i] = qvsml::stoi(ExtractValueStrByColon(line), 10);
        } catch (QvSmlReturn error) {
            return error;
        }
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSliceGpu::GetSgpuUtilization(const IQvDevice& device, uint32_t sgpuId, int32_t* value) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    const std::string folder = ReadingFolder(device, sgpuId);
    if (!CheckIfFileExist(folder)) return QV_SML_NOT_SUPPORTED;
    return ReadNumber(folder + c_sysfsSgpuUtilization, value);
}

QvSmlReturn QvSliceGpu::GetSgpuMemory(const IQvDevice& device, uint32_t sgpuId, QvSmlSgpuMemoryInfo* memory) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    const std::string folder = ReadingFolder(device, sgpuId);
    if (!CheckIfFileExist(folder)) return QV_SML_NOT_SUPPORTED;
    std::ifstream file(HostPath(folder + c_sysfsSgpuMeminfo));
    if (!file.is_open()) return QV_SML_SYSFS_ERROR;
    for (auto& value : memory->values) {
        std::string line;
        if (!std::getline(file, line)) return QV_SML_SYSFS_ERROR;
        const std::string text = ExtractValueStrSeparatedBySpace(line);
        long long number = 0;
        if (!detail::ExtractOne(text, number)) {
            return text.find(c_notSupportStr) != std::string::npos ? QV_SML_NOT_SUPPORTED : QV_SML_SYSFS_ERROR;
        }
        value = number;
    }
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
