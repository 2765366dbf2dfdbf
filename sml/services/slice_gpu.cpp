/*
 * Manages GPU slices through the driver's attribute files. A mode file switches a device between
 * "sgpu" and "native", and most operations first call CheckSgpuMode, which passes only when the
 * mode reads "sgpu" on a device that is not a VF. CreateSgpu predicts the new slice's number as
 * the lowest free sgpuN folder number, writes the create file, then sets the compute quota,
 * removing the slice again if that fails. Per-slice settings live in sgpu/sgpuN/ under the device
 * directory. Runtime readings come from the die-0 interface directory, and state and UUID come
 * from the layout node named by the slice's node_id.
 */
#include "sml/services/slice_gpu.h"

#include <cstring>
#include <set>
#include <vector>

#include "sml/core/attributes.h"
#include "sml/core/constants.h"
#include "sml/core/host_listing.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/system_manager.h"
#include "sml/core/text_copy.h"

namespace qvsml {
namespace {

// ShowSgpuToggle reports on only for an exact match with this word. Any other word, including
// "native", counts as off.
constexpr const char* c_sgpuModeOn = "sgpu";
constexpr const char* c_sgpuModeOff = "native";
// Both SliceName and ParseFolderName build and parse folder names with this prefix, so the two
// must agree.
constexpr const char* c_sgpuFolderPrefix = "sgpu";

// Attributes of the device directory.
constexpr const char* c_modeFile = "model";
constexpr const char* c_sgpuDir = "sgpu";
// The create file takes CreateSgpu's createValue. The remove file takes the number of the slice to
// remove.
constexpr const char* c_createFile = "sgpu/create";
constexpr const char* c_removeFile = "sgpu/remove";
// GetSgpuCount subtracts this number from c_maxSgpuCount to bound its folder scan.
constexpr const char* c_availableCountFile = "sgpu/available_devcnt";
constexpr const char* c_availableComputeQuotaFile = "sgpu/available_sched_quota";
constexpr const char* c_availableVramQuotaFile = "sgpu/available_vram_quota";
constexpr const char* c_totalVramQuotaFile = "sgpu/total_vram_quota";
constexpr const char* c_timesliceFile = "sgpu/sched_timeslice";
constexpr const char* c_schedClassFile = "sgpu/sched_class";
// Files of one slice folder ("sgpu/sgpuN/").
constexpr const char* c_computeQuotaFile = "sched_quota";
constexpr const char* c_vramQuotaFile = "vram_quota";
constexpr const char* c_aliasFile = "alias";
constexpr const char* c_annotationsFile = "annotations";
constexpr const char* c_onlineFile = "online";
// A slice's node_id names its layout node, which GetSgpuInfo and GetSgpuState read for the UUID
// and the active state.
constexpr const char* c_nodeIdFile = "node_id";
constexpr const char* c_gpuIdFile = "gpu_id";
constexpr const char* c_schedPriorityFile = "sched_priority";
constexpr const char* c_minorFile = "minor";
// Readings of one slice folder of the die-0 interface directory ("smi/sgpuN/").
constexpr const char* c_overrunFile = "overrun";
constexpr const char* c_utilizationFile = "utilization";
constexpr const char* c_meminfoFile = "meminfo";
// The annotations item that names the slice.
constexpr const char* c_annotationsIdItem = "id=";

// One number of a whole-line file; *out written only on success.
template <typename Number>
QvSmlReturn ReadNumber(const QvAttributes& dir, std::string_view name, Number* out) {
    // Parses into a local, so a failed read or parse leaves the caller's value untouched.
    Number value = 0;
    const QvSmlReturn rc = dir.Read(name, ExtractRawValueStr, value);
    if (rc == QV_SML_SUCCESS) *out = value;
    return rc;
}

// The node number is appended directly to the system manager's layout node path.
QvAttributes LayoutNode(uint32_t nodeId) {
    return QvAttributes(QvSystemManager::GetInstance()->GetLayoutNodePath() + std::to_string(nodeId));
}

// A slice's folder below the device directory.
QvAttributes SliceFolder(const IQvDevice& device, uint32_t sgpuId) {
    return QvAttributes::OfDevice(device).Below(QvSliceGpu::SliceName(sgpuId));
}

// The position of the item "id=" in an annotations line: at the line start or
// after a separator, so that "uuid=..." or "grid=..." is not taken for it.
size_t FindIdItem(std::string_view line) {
    // Each search starts one past the last hit, so later occurrences are also checked. For
    // "uuid=7;id=3" the hit at 2 follows 'u' and is skipped, and the hit at 7 follows ';' and is
    // returned.
    for (size_t pos = line.find(c_annotationsIdItem); pos != std::string_view::npos;
         pos = line.find(c_annotationsIdItem, pos + 1)) {
        if (pos == 0 || line[pos - 1] == ';' || line[pos - 1] == ' ' || line[pos - 1] == '\t') return pos;
    }
    return std::string_view::npos;
}

}  // namespace

// For example, SliceName(3) gives "sgpu/sgpu3/". The trailing slash makes existence checks on it
// ask for a directory.
std::string QvSliceGpu::SliceName(uint32_t sgpuId) {
    return std::string(c_sgpuDir) + "/" + c_sgpuFolderPrefix + std::to_string(sgpuId) + "/";
}

QvSmlReturn QvSliceGpu::ReadReading(const IQvDevice& device, uint32_t sgpuId, std::string_view name,
                                     std::string& text) {
    const QvSmlReturn mode = CheckSgpuMode(device);
    if (mode != QV_SML_SUCCESS) return mode;
    // The slash makes the existence check ask for a directory.
    const std::string folder = c_sgpuFolderPrefix + std::to_string(sgpuId) + "/";
    // Readings are looked up only under die 0's interface directory, whatever the die count. A
    // missing slice folder there is reported as not supported.
    const QvAttributes smi = QvAttributes::OfDie(device, 0);
    if (!smi.Exists(folder)) return QV_SML_NOT_SUPPORTED;
    return smi.Below(folder).Read(name, text);
}

// Returns -1 for any name that is not the prefix followed by a number. "sgpu12" gives 12; "sgpu",
// "sgpux" and "create" all give -1.
int QvSliceGpu::ParseFolderName(const std::string& name) {
    const size_t prefix = std::strlen(c_sgpuFolderPrefix);
    if (name.size() <= prefix || name.compare(0, prefix, c_sgpuFolderPrefix) != 0) return -1;
    const std::string number = name.substr(prefix);
    int id = -1;
    if (!IsNumber(number) || !stoi_nt(number, id, 10)) return -1;
    return id;
}

// Returns the lowest non-negative number with no slice folder. For folders sgpu0, sgpu1 and sgpu3,
// taken is {0,1,3} and the result is 2. Non-slice entries are ignored. A failed listing also gives
// 0, which CreateSgpu guards against.
uint32_t QvSliceGpu::GetExpectedSgpuId(const std::string& folder) {
    std::vector<std::string> names;
    if (!ListDirEntries(folder, names)) return 0;
    std::set<int> taken;
    for (const std::string& name : names) {
        const int id = ParseFolderName(name);
        if (id >= 0) taken.insert(id);
    }
    uint32_t next = 0;
    while (taken.count(static_cast<int>(next))) ++next;
    return next;
}

// A device without the mode file, and every VF, gives NOT_SUPPORTED. *mode is written only after a
// successful read.
QvSmlReturn QvSliceGpu::ShowSgpuToggle(const IQvDevice& device, uint32_t* mode) {
    const QvAttributes dir = QvAttributes::OfDevice(device);
    if (!dir.Exists(c_modeFile) || device.IsVf()) return QV_SML_NOT_SUPPORTED;
    std::string word;
    const QvSmlReturn rc = dir.Read(c_modeFile, ExtractRawValueStr, word);
    if (rc != QV_SML_SUCCESS) return rc;
    *mode = word == c_sgpuModeOn ? 1 : 0;
    return QV_SML_SUCCESS;
}

// Any non-zero value writes "sgpu"; zero writes "native".
QvSmlReturn QvSliceGpu::SetSgpuToggle(const IQvDevice& device, uint32_t on) {
    const QvAttributes dir = QvAttributes::OfDevice(device);
    if (!dir.Exists(c_modeFile) || device.IsVf()) return QV_SML_NOT_SUPPORTED;
    return dir.Write(c_modeFile, std::string(on ? c_sgpuModeOn : c_sgpuModeOff));
}

// Gives NOT_SUPPORTED both when the feature is absent and when the mode is "native", so callers
// cannot tell these two apart.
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
    const QvAttributes dir = QvAttributes::OfDevice(device);
    // The number must be predicted before the create write. Afterwards the new folder would
    // already exist and the prediction would skip past it.
    const uint32_t next = GetExpectedSgpuId(device.GetDeviceDir() + "/" + c_sgpuDir);
    // A folder of the predicted number before the create means the slices could
    // not be listed: the new slice could not be told from one that is there
    // already, and a failed quota would set or remove someone else's slice.
    if (dir.Exists(SliceName(next))) return QV_SML_SYSFS_ERROR;
    rc = dir.Write(c_createFile, createValue);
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
    return QvAttributes::OfDevice(device).Write(c_removeFile, sgpuId);
}

QvSmlReturn QvSliceGpu::SetSgpuVramQuota(const IQvDevice& device, uint32_t sgpuId, uint32_t quota) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return SliceFolder(device, sgpuId).Write(c_vramQuotaFile, quota);
}

QvSmlReturn QvSliceGpu::SetSgpuComputeQuota(const IQvDevice& device, uint32_t sgpuId, uint32_t quota) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return SliceFolder(device, sgpuId).Write(c_computeQuotaFile, quota);
}

// Does not check the mode. It returns 0 when the available-count file is missing or unreadable.
uint32_t QvSliceGpu::GetSgpuCount(const IQvDevice& device) {
    const QvAttributes dir = QvAttributes::OfDevice(device);
    uint32_t available = 0;
    if (!dir.Exists(c_availableCountFile) || ReadNumber(dir, c_availableCountFile, &available) != QV_SML_SUCCESS)
        return 0;
    // Unsigned on purpose: more than 16 available wraps to a large bound, and
    // then every folder is looked at.
    const uint32_t expected = c_maxSgpuCount - available;
    uint32_t seen = 0, count = 0;
    // Folders without gpu_id are skipped without adding to seen, so gaps in the numbering are
    // tolerated. If available is two below c_maxSgpuCount, the scan stops after the second folder
    // that has gpu_id. Only folders whose gpu_id parses are counted.
    for (uint32_t n = 0; n < c_maxSgpuCount && seen < expected; ++n) {
        const QvAttributes slice = dir.Below(SliceName(n));
        if (!slice.Exists(c_gpuIdFile)) continue;
        ++seen;
        uint32_t gpuId = 0;
        if (ReadNumber(slice, c_gpuIdFile, &gpuId) == QV_SML_SUCCESS) ++count;
    }
    return count;
}

QvSmlReturn QvSliceGpu::GetAvailableQuota(const IQvDevice& device, QvSmlSgpuAvailableQuota* quota) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    const QvAttributes dir = QvAttributes::OfDevice(device);
    // Each field is written as soon as its own read succeeds, so a later failure leaves earlier
    // fields filled. Any failure is reported as SYSFS_ERROR rather than the read's own code.
    if (ReadNumber(dir, c_availableVramQuotaFile, &quota->availableVramQuota) != QV_SML_SUCCESS ||
        ReadNumber(dir, c_availableComputeQuotaFile, &quota->availableComputeQuota) != QV_SML_SUCCESS ||
        ReadNumber(dir, c_totalVramQuotaFile, &quota->totalVramQuota) != QV_SML_SUCCESS) {
        return QV_SML_SYSFS_ERROR;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSliceGpu::GetTimeslice(const IQvDevice& device, uint32_t* value) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReadNumber(QvAttributes::OfDevice(device), c_timesliceFile, value);
}

QvSmlReturn QvSliceGpu::SetTimeslice(const IQvDevice& device, uint32_t value) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return QvAttributes::OfDevice(device).Write(c_timesliceFile, value);
}

QvSmlReturn QvSliceGpu::GetSchedClass(const IQvDevice& device, QvSmlSchedClass* value) {
    QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    uint32_t number = 0;
    rc = ReadNumber(QvAttributes::OfDevice(device), c_schedClassFile, &number);
    // The class numbers are the driver's: stored as the 32-bit value they are.
    if (rc == QV_SML_SUCCESS) std::memcpy(value, &number, sizeof number);
    return rc;
}

QvSmlReturn QvSliceGpu::SetSchedClass(const IQvDevice& device, QvSmlSchedClass value) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    uint32_t number = 0;
    // Copies the enum's bytes into a 32-bit number, the inverse of GetSchedClass.
    std::memcpy(&number, &value, sizeof number);
    return QvAttributes::OfDevice(device).Write(c_schedClassFile, number);
}

QvSmlReturn QvSliceGpu::GetSgpuInfo(const IQvDevice& device, uint32_t sgpuId, QvSmlSgpuInfo* info) {
    QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    const QvAttributes slice = SliceFolder(device, sgpuId);
    uint32_t nodeId = 0;
    // Reading node_id doubles as the existence check. Elsewhere a failed read means SYSFS_ERROR,
    // but here it means the slice is not supported.
    if (ReadNumber(slice, c_nodeIdFile, &nodeId) != QV_SML_SUCCESS) {
        return QV_SML_NOT_SUPPORTED;  // no such slice
    }
    // Each row pairs a slice file with the unsigned int field of QvSmlSgpuInfo it fills, in read
    // order. A new field needs only a new row.
    static constexpr struct {
        const char* file;
        unsigned int QvSmlSgpuInfo::*field;
    } c_fields[] = {
        {c_vramQuotaFile, &QvSmlSgpuInfo::vramQuota},
        {c_computeQuotaFile, &QvSmlSgpuInfo::computeQuota},
        {c_schedPriorityFile, &QvSmlSgpuInfo::schedPriority},
        {c_minorFile, &QvSmlSgpuInfo::minor},
        {c_onlineFile, &QvSmlSgpuInfo::online},
    };
    for (const auto& f : c_fields) {
        if (ReadNumber(slice, f.file, &(info->*f.field)) != QV_SML_SUCCESS) {
            return QV_SML_SYSFS_ERROR;
        }
    }
    info->deviceId = device.GetDeviceId();
    info->sgpuId = sgpuId;
    // The UUID is best effort. Its failure leaves info->uuid as it was and does not change the
    // SUCCESS result.
    GetGpuUuid(LayoutNode(nodeId), info->uuid);
    return QV_SML_SUCCESS;
}

// Uses only the first line of unique_id, prefixed with "GPU-" and truncated to the array. For
// example, "1a2b" becomes "GPU-1a2b". A failed read or an empty first line leaves uuid unchanged.
void QvSliceGpu::GetGpuUuid(const QvAttributes& node, char (&uuid)[QV_SML_DEVICE_UUID_SIZE]) {
    std::string text;
    if (node.Read("unique_id", text) != QV_SML_SUCCESS) return;
    QvLines lines(text);
    const std::string_view* line = lines.Next();
    if (!line || line->empty()) return;
    CopyTruncated(uuid, "GPU-" + std::string(*line));
}

QvSmlReturn QvSliceGpu::SetSgpuDeviceQueuePriority(const IQvDevice& device, uint32_t sgpuId, uint32_t priority) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return SliceFolder(device, sgpuId).Write(c_onlineFile, priority);
}

QvSmlReturn QvSliceGpu::GetSgpuState(const IQvDevice& device, uint32_t sgpuId, int32_t* state) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    uint32_t nodeId = 0;
    // Unlike GetSgpuInfo, a missing node_id here gives SYSFS_ERROR. The state itself is the layout
    // node's "active" value.
    if (ReadNumber(SliceFolder(device, sgpuId), c_nodeIdFile, &nodeId) != QV_SML_SUCCESS) {
        return QV_SML_SYSFS_ERROR;
    }
    return ReadNumber(LayoutNode(nodeId), "active", state);
}

QvSmlReturn QvSliceGpu::GetSgpuGpuId(const IQvDevice& device, uint32_t sgpuId, uint32_t* gpuId) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    return ReadNumber(SliceFolder(device, sgpuId), c_gpuIdFile, gpuId);
}

QvSmlReturn QvSliceGpu::SetSgpuAlias(const IQvDevice& device, uint32_t sgpuId, const char* alias) {
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    // alias must not be null, since it is turned into a std::string. The text is written as given.
    return SliceFolder(device, sgpuId).Write(c_aliasFile, std::string(alias));
}

QvSmlReturn QvSliceGpu::GetSgpuAlias(const IQvDevice& device, uint32_t sgpuId, char* buffer, uint32_t* length) {
    QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    std::string word;
    rc = SliceFolder(device, sgpuId).Read(c_aliasFile, ExtractRawValueStr, word);
    // A failed read continues with an empty word, so the caller still gets a length and an empty
    // string, but the read's error is returned.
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
    // Cleared before the mode check, so every failure after this point leaves an empty string.
    buffer[0] = '\0';
    const QvSmlReturn rc = CheckSgpuMode(device);
    if (rc != QV_SML_SUCCESS) return rc;
    std::string text;
    const QvSmlReturn read = SliceFolder(device, sgpuId).Read(c_annotationsFile, text);
    if (read != QV_SML_SUCCESS) return read;
    QvLines lines(text);
    while (const std::string_view* line = lines.Next()) {
        const size_t pos = FindIdItem(*line);
        if (pos == std::string_view::npos) continue;
        // The value runs from after "id=" to the next ';' or the line end. For "id=ab12;x=1" it is
        // "ab12", with length 5.
        std::string_view item = line->substr(pos + std::strlen(c_annotationsIdItem));
        const std::string id(item.substr(0, item.find(';')));
        const uint32_t room = *length;
        CopyTruncated(buffer, room, id);
        *length = static_cast<uint32_t>(id.size() + 1);
        // Even when the buffer is too small, a truncated copy is written and the needed length
        // reported. Only the first line holding an id item counts.
        return id.size() + 1 > room ? QV_SML_INPUT_TOO_SMALL : QV_SML_SUCCESS;
    }
    // Annotations without an id item succeed with an empty buffer and leave *length unchanged.
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSliceGpu::GetSchedulingLatency(const IQvDevice& device, uint32_t sgpuId, int32_t* values,
                                             uint32_t* count) {
    std::string text;
    const QvSmlReturn read = ReadReading(device, sgpuId, c_overrunFile, text);
    if (read != QV_SML_SUCCESS) return read;
    QvLines lines(text);
    // Each line gives one value, parsed from its text after the colon in base 10. *count is only
    // read as the room and is never set to the number of lines read.
    for (uint32_t i = 0; const std::string_view* line = lines.Next(); ++i) {
        if (i >= *count) return QV_SML_INPUT_TOO_SMALL;
        try {
            values[i] = qvsml::stoi(std::string(AfterColon(*line)), 10);
        } catch (QvSmlReturn error) {
            return error;
        }
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvSliceGpu::GetSgpuUtilization(const IQvDevice& device, uint32_t sgpuId, int32_t* value) {
    std::string text;
    const QvSmlReturn read = ReadReading(device, sgpuId, c_utilizationFile, text);
    if (read != QV_SML_SUCCESS) return read;
    int32_t number = 0;
    // *value is written only when the reading parses.
    const QvSmlReturn parsed = ParseLines(text, ExtractRawValueStr, number);
    if (parsed == QV_SML_SUCCESS) *value = number;
    return parsed;
}

QvSmlReturn QvSliceGpu::GetSgpuMemory(const IQvDevice& device, uint32_t sgpuId, QvSmlSgpuMemoryInfo* memory) {
    std::string text;
    const QvSmlReturn read = ReadReading(device, sgpuId, c_meminfoFile, text);
    if (read != QV_SML_SUCCESS) return read;
    QvLines lines(text);
    // Fills memory->values in order, one line each, and ignores extra lines. Too few lines give
    // SYSFS_ERROR, with earlier entries already written.
    for (auto& value : memory->values) {
        const std::string_view* line = lines.Next();
        if (!line) return QV_SML_SYSFS_ERROR;
        const std::string part = ExtractValueStrSeparatedBySpace(std::string(*line));
        long long number = 0;
        if (!detail::ExtractOne(part, number)) {
            // A value text marked "not support" maps to NOT_SUPPORTED; any other unparsable text
            // maps to SYSFS_ERROR.
            return detail::ContainsNotSupport(part) ? QV_SML_NOT_SUPPORTED : QV_SML_SYSFS_ERROR;
        }
        value = number;
    }
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
