/*
 * Carries out single device operations through the driver. Counter and CTF reads write a request
 * with SetDriverData and then fetch the answer for the same opcode, so the two calls must stay in
 * that order. SMBus and PMBus transfers check the caller's fixed-size text fields before turning
 * them into one request line in a die's interface file. Get and read operations use die 0; clears,
 * test mode and security policy hand a per-die lambda to EveryDie. Changing the VF count first
 * requires an idle GPU, then unbinds every VF, and only then writes the new count.
 */
#include "sml/services/device_operation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qvsml/host_root.h"
#include "sml/core/attributes.h"
#include "sml/core/device.h"
#include "sml/core/every_die.h"
#include "sml/core/identity.h"
#include "sml/core/process_management_factory.h"
#include "sml/core/line_values.h"
#include "sml/core/number_text.h"
#include "sml/core/system_manager.h"
#include "sml/core/text_copy.h"

namespace qvsml {

namespace {

// Counter types as the driver's interfaces take them.
enum QvCounterKind : int {
    // These values are compared with QvSmlCounterType after it is converted to int. Any value
    // outside 0 to 5 makes the get and clear methods return QV_SML_UNEXPECTED_FAILURE.
    c_counterCtf = 0,     // "ctfctrl"
    c_counterFirst = 1,   // types 1 to 4 share "counterctl"
    c_counterLast = 4,
    c_counterLp2 = 5,     // "lp2counter"
};

// The query of the CTF interface: "2 <index>".
constexpr const char* c_ctfQuery = "2 ";

constexpr const char* c_qvcdDevice = "/dev/qvcd";

// Files of a die's interface directory.
constexpr const char* c_sysfsReadSmbus = "readsmbus";
constexpr const char* c_sysfsReadPmbus = "readpmbus";
constexpr const char* c_sysfsWriteSmbus = "writesmbus";
constexpr const char* c_sysfsWritePmbus = "writepmbus";
constexpr const char* c_sysfsSetTestMode = "testmode";
constexpr const char* c_sysfsSecurityCtl = "securityctl";
// Of the PF's PCI directory, and of each VF's.
constexpr const char* c_sysfsVfNumber = "vf_num";
constexpr const char* c_sysfsVfUnbind = "driver/unbind";

// A text of a caller's fixed field, read up to its NUL and never past the field.
template <std::size_t N>
std::string_view FieldText(const char (&field)[N]) {
    // strnlen stops at N, so a field with no NUL gives a view of all N bytes rather than reading
    // past the field. For example, a char[4] holding "abcd" gives a size of 4.
    return {field, ::strnlen(field, N)};
}

// A field that holds its NUL: a text of at most N - 1 characters. One filled to
// its last byte was not written as a text, or holds one that does not fit.
template <std::size_t N>
bool HoldsItsEnd(const char (&field)[N]) {
    // For a char[4] field, "abc" gives a size of 3, which passes. "abcd" with no NUL gives a size
    // of 4, which fails.
    return FieldText(field).size() < N;
}

// A caller's text becomes one field of a driver request line: an empty text,
// or a blank or a line end in it, would shift the fields (the driver would take
// the next field for this one) or start another request.
bool FitsOneField(std::string_view text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), IsBlank);
}

// GetSlaveId: at least two characters.
bool IsSlaveId(std::string_view text) { return text.size() >= 2; }

// One SMBus or PMBus transfer: the request line, then (for a read) the answer.
struct QvIicTransfer {
    const char* file;
    bool page;   // PMBus: the page in hexadecimal after the number
    bool write;  // the data as the last field; nothing read back
};

// The checks run in a fixed order: VFs are rejected first, then the fields are checked, and
// nothing is written to the die before all of them pass. The request fields are written in this
// order: slave, command, length, then the page for PMBus, then the data for a write.
QvSmlReturn Transfer(IQvDevice& device, unsigned die, const QvIicTransfer& kind, QvSmlIicInfo* info) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // The data of a read is where the answer goes, not a text given.
    if (!HoldsItsEnd(info->slaveId) || !HoldsItsEnd(info->command) || (kind.write && !HoldsItsEnd(info->data)))
        return QV_SML_INVALID_INPUT;
    const std::string_view slave = FieldText(info->slaveId);
    const std::string_view command = FieldText(info->command);
    const std::string_view data = FieldText(info->data);
    if (!IsSlaveId(slave) || !FitsOneField(slave) || !FitsOneField(command)) return QV_SML_INVALID_INPUT;
    if (kind.write && !FitsOneField(data)) return QV_SML_INVALID_INPUT;

    const QvAttributes dir = QvAttributes::OfDie(device, die);
    // The page is formatted as hexadecimal text. It is used only by the two PMBus variants.
    const std::string page = IntToHexString(info->page);
    QvSmlReturn ret;
    if (kind.page && kind.write) ret = dir.Write(kind.file, slave, command, info->length, page, data);
    else if (kind.page) ret = dir.Write(kind.file, slave, command, info->length, page);
    else if (kind.write) ret = dir.Write(kind.file, slave, command, info->length, data);
    else ret = dir.Write(kind.file, slave, command, info->length);
    // A write is complete once its request line is accepted. A read goes on to read the same file
    // back, because the answer is only there after the request.
    if (ret != QV_SML_SUCCESS || kind.write) return ret;

    // ReadIicValue: the first word after the colon of the answer's first line.
    std::string word;
    ret = dir.Read(kind.file, ExtractValueStrByColon, word);
    // The data field is filled only when the answer is read successfully. On a failure it is left
    // as it was.
    if (ret == QV_SML_SUCCESS) CopyTruncated(info->data, word);
    return ret;
}

constexpr QvIicTransfer c_readSmbus{c_sysfsReadSmbus, false, false};
constexpr QvIicTransfer c_readPmbus{c_sysfsReadPmbus, true, false};
constexpr QvIicTransfer c_writeSmbus{c_sysfsWriteSmbus, false, true};
constexpr QvIicTransfer c_writePmbus{c_sysfsWritePmbus, true, true};

}  // namespace

QvSmlReturn QvDeviceOperation::ReadCounterD(IQvDevice& device, unsigned die, selvo_smi_opcode opcode, unsigned index,
                                            unsigned long* value) {
    // The index is sent as decimal text. The whole answer is then parsed as one unsigned number.
    // qvsml::stoul reports a parse failure by throwing a QvSmlReturn, and that code is returned as
    // it is.
    QvSmlReturn ret = device.SetDriverData(die, opcode, std::to_string(index));
    if (ret != QV_SML_SUCCESS) return ret;
    std::string answer;
    ret = device.FetchDriverData(die, opcode, answer);
    if (ret != QV_SML_SUCCESS) return ret;
    try {
        *value = qvsml::stoul(answer);
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceOperation::ReadCounter(IQvDevice& device, unsigned die, unsigned type, unsigned long* value) {
    // Writing "<type> 0" asks for the counter's value, while ClearDieCounter writes "<type> 1" to
    // the same file. For example, type 3 sends "3 0", and the number after the colon of the answer
    // becomes *value.
    QvSmlReturn ret = device.SetDriverData(die, SELVO_SMI_COUNTERCTL, std::to_string(type) + " 0");
    if (ret != QV_SML_SUCCESS) return ret;
    std::string answer;
    ret = device.FetchDriverData(die, SELVO_SMI_COUNTERCTL, answer);
    if (ret != QV_SML_SUCCESS) return ret;
    try {
        *value = qvsml::stoul(ExtractValueStrByColon(answer));
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceOperation::GetDieCounter(IQvDevice& device, unsigned die, QvSmlCounterType type,
                                             unsigned long* value) {
    const int kind = type;
    // The CTF and LP2 counters are read as index 1 of their own interfaces. Types 1 to 4 share the
    // counter-control interface.
    if (kind == c_counterCtf) return ReadCounterD(device, die, SELVO_SMI_CTFCTRL, 1, value);
    if (kind >= c_counterFirst && kind <= c_counterLast)
        return ReadCounter(device, die, static_cast<unsigned>(kind), value);
    if (kind == c_counterLp2) return ReadCounterD(device, die, SELVO_SMI_LP2COUNTER, 1, value);
    return QV_SML_UNEXPECTED_FAILURE;
}

QvSmlReturn QvDeviceOperation::GetCounter(IQvDevice& device, QvSmlCounterType type, unsigned long* value) {
    return GetDieCounter(device, 0, type, value);
}

QvSmlReturn QvDeviceOperation::ClearDieCounter(IQvDevice& device, unsigned die, QvSmlCounterType type) {
    const int kind = type;
    // The CTF and LP2 counters are cleared by writing "0". The shared counter-control interface is
    // cleared by writing "<type> 1".
    if (kind == c_counterCtf) return device.SetDriverData(die, SELVO_SMI_CTFCTRL, "0");
    if (kind >= c_counterFirst && kind <= c_counterLast)
        return device.SetDriverData(die, SELVO_SMI_COUNTERCTL, std::to_string(kind) + " 1");
    if (kind == c_counterLp2) return device.SetDriverData(die, SELVO_SMI_LP2COUNTER, "0");
    return QV_SML_UNEXPECTED_FAILURE;
}

QvSmlReturn QvDeviceOperation::ClearCounter(IQvDevice& device, QvSmlCounterType type) {
    return EveryDie(device, [&](unsigned die) { return ClearDieCounter(device, die, type); });
}

QvSmlReturn QvDeviceOperation::GetDieCtfInfo(IQvDevice& device, unsigned die, int index, QvSmlCtfInfo* info) {
    // For example, index 7 sends "2 7". The answer must hold two numbers separated by a blank: the
    // first becomes value and the text from the blank onward becomes data. If the answer has no
    // blank, the method returns QV_SML_SYSFS_ERROR, but info->value has already been set by then.
    QvSmlReturn ret = device.SetDriverData(die, SELVO_SMI_CTFCTRL, c_ctfQuery + std::to_string(index));
    if (ret != QV_SML_SUCCESS) return ret;
    std::string answer;
    ret = device.FetchDriverData(die, SELVO_SMI_CTFCTRL, answer);
    if (ret != QV_SML_SUCCESS) return ret;
    try {
        info->value = qvsml::stoul(answer);
        const auto blank = answer.find(' ');
        if (blank == std::string::npos) return QV_SML_SYSFS_ERROR;
        info->data = qvsml::stoi(answer.substr(blank));
    } catch (QvSmlReturn error) {
        return error;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceOperation::GetCtfInfo(IQvDevice& device, int index, QvSmlCtfInfo* info) {
    return GetDieCtfInfo(device, 0, index, info);
}

QvSmlReturn QvDeviceOperation::ReadDieSmbus(IQvDevice& device, unsigned die, QvSmlIicInfo* info) {
    return Transfer(device, die, c_readSmbus, info);
}

QvSmlReturn QvDeviceOperation::ReadSmbus(IQvDevice& device, QvSmlIicInfo* info) {
    return ReadDieSmbus(device, 0, info);
}

QvSmlReturn QvDeviceOperation::ReadDiePmbus(IQvDevice& device, unsigned die, QvSmlIicInfo* info) {
    return Transfer(device, die, c_readPmbus, info);
}

QvSmlReturn QvDeviceOperation::ReadPmbus(IQvDevice& device, QvSmlIicInfo* info) {
    return ReadDiePmbus(device, 0, info);
}

QvSmlReturn QvDeviceOperation::WriteDieSmbus(IQvDevice& device, unsigned die, QvSmlIicInfo* info) {
    return Transfer(device, die, c_writeSmbus, info);
}

QvSmlReturn QvDeviceOperation::WriteSmbus(IQvDevice& device, QvSmlIicInfo* info) {
    return WriteDieSmbus(device, 0, info);
}

QvSmlReturn QvDeviceOperation::WriteDiePmbus(IQvDevice& device, unsigned die, QvSmlIicInfo* info) {
    return Transfer(device, die, c_writePmbus, info);
}

QvSmlReturn QvDeviceOperation::WritePmbus(IQvDevice& device, QvSmlIicInfo* info) {
    return WriteDiePmbus(device, 0, info);
}

QvSmlReturn QvDeviceOperation::SetDieTestMode(IQvDevice& device, unsigned die, QvSmlTestMode* mode) {
    if (device.IsVf()) return QV_SML_NOT_SUPPORTED;
    // Unlike Transfer, this does not check the field for its NUL. FieldText still stops at the end
    // of the field, so at most the whole field is sent.
    const std::string_view text = FieldText(mode->text);
    if (!FitsOneField(text)) return QV_SML_INVALID_INPUT;
    // The request line is the enable value followed by the text, written to one die's test-mode
    // file.
    return QvAttributes::OfDie(device, die).Write(c_sysfsSetTestMode, mode->enable, text);
}

QvSmlReturn QvDeviceOperation::SetTestMode(IQvDevice& device, QvSmlTestMode* mode) {
    return EveryDie(device, [&](unsigned die) { return SetDieTestMode(device, die, mode); });
}

QvSmlReturn QvDeviceOperation::SetDieSecurityPolicy(IQvDevice& device, unsigned die, bool enable) {
    // This is refused for a VF, and for any brand that IsBrandTwoOrFour does not accept, before
    // anything is written.
    if (device.IsVf() || !IsBrandTwoOrFour(device.GetDeviceBrand())) return QV_SML_NOT_SUPPORTED;
    return QvAttributes::OfDie(device, die).Write(c_sysfsSecurityCtl, enable);
}

QvSmlReturn QvDeviceOperation::SetSecurityPolicy(IQvDevice& device, bool enable) {
    return EveryDie(device, [&](unsigned die) { return SetDieSecurityPolicy(device, die, enable); });
}

QvSmlReturn QvDeviceOperation::CheckGpuIsIdle(IQvDevice& device) {
    auto processes = QvProcessManagementFactory().CreateProcessManagement(0, QvSystemManager::GetInstance()->GetQvcdPath());
    unsigned count = 0;
    // The first call, with no buffer and a size of 0, only reports the record count. The second
    // call fills a buffer of that size. Its filled count is capped by records.size() in the loop
    // below, in case the number of processes changes between the two calls.
    QvSmlReturn ret = processes->GetProcessInfo_v3(nullptr, 0, &count, -1, true);
    if (ret != QV_SML_SUCCESS) return ret;
    std::vector<QvSmlProcessInfo_v3> records(count);
    unsigned filled = 0;
    ret = processes->GetProcessInfo_v3(records.data(), count, &filled, -1, true);
    if (ret != QV_SML_SUCCESS) return ret;

    std::set<unsigned> usedIds;
    for (unsigned i = 0; i < std::min<std::size_t>(filled, records.size()); ++i) {
        // A process that holds the driver's node open without using a GPU.
        if (records[i].entryCount == 0) return QV_SML_DEVICE_BUSY;
        // The entry count is capped at the array size, so an over-large count cannot index past
        // entries.
        const unsigned entries = std::min<unsigned>(records[i].entryCount, QV_SML_MAX_PROCESS_ENTRIES);
        for (unsigned e = 0; e < entries; ++e) usedIds.insert(records[i].entries[e].deviceId);
    }
    QvSmlVirtualDeviceIds vfs{};
    device.GetVirtualDevices(&vfs);
    // A negative VF count is treated as 0, and the count is capped at the id array size. The GPU
    // counts as busy only if one of these VF ids is used by a process.
    const unsigned vfCount = std::min<unsigned>(static_cast<unsigned>(std::max(vfs.count, 0)), QV_SML_MAX_VIRTUAL_DEVICES);
    for (unsigned i = 0; i < vfCount; ++i)
        if (usedIds.count(vfs.ids[i])) return QV_SML_DEVICE_BUSY;
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceOperation::UnbindAllVf(IQvDevice& device) {
    QvSmlVirtualDeviceIds ids{};
    device.GetVirtualDevices(&ids);
    const unsigned count = std::min<unsigned>(static_cast<unsigned>(std::max(ids.count, 0)), QV_SML_MAX_VIRTUAL_DEVICES);
    // Every VF must be a device the registry knows before any is unbound.
    std::vector<std::shared_ptr<QvDevice>> vfs;
    for (unsigned i = 0; i < count; ++i) {
        auto vf = QvSystemManager::GetInstance()->GetDeviceById(ids.ids[i]);
        if (!vf) return QV_SML_VF_NOT_FOUND;
        vfs.push_back(std::move(vf));
    }
    for (const auto& vf : vfs) {
        // Each VF's own BDF is written to its own driver/unbind file.
        const QvSmlReturn ret = QvAttributes::OfDevice(*vf).Write(c_sysfsVfUnbind, vf->GetBdfId());
        if (ret != QV_SML_SUCCESS) return ret;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceOperation::SetVfNumber(IQvDevice& device, unsigned count) {
    if (!device.IsPf()) return QV_SML_NOT_SUPPORTED;
    // The steps run in this order, and each one stops the operation if it fails: the idle check,
    // then unbinding every VF, then writing the count to the PF's vf_num. The first failure means
    // vf_num is never written.
    QvSmlReturn ret = CheckGpuIsIdle(device);
    if (ret != QV_SML_SUCCESS) return ret;
    ret = UnbindAllVf(device);
    if (ret != QV_SML_SUCCESS) return ret;
    return QvAttributes::OfDevice(device).Write(c_sysfsVfNumber, count);
}

QvSmlReturn QvDeviceOperation::OpenQvcd(int* fd) {
    *fd = ::open(HostPath(c_qvcdDevice).c_str(), O_RDWR | O_CLOEXEC);
    // On failure, *fd holds open's negative result. On success, the caller owns the descriptor and
    // releases it with CloseQvcd.
    return *fd < 0 ? QV_SML_OPEN_DEVICE_FAILED : QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceOperation::CloseQvcd(int fd) {
    // This returns QV_SML_CLOSE_DEVICE_FAILED whenever close reports an error.
    return ::close(fd) == 0 ? QV_SML_SUCCESS : QV_SML_CLOSE_DEVICE_FAILED;
}

}  // namespace qvsml
