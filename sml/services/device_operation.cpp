#include "sml/services/device_operation.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "qvsml/host_root.h"
#include "sml/core/every_die.h"
#include "sml/core/sysfs_utils.h"

namespace qvsml {

namespace {

// Counter types as the driver's interfaces take them.
enum QvCounterKind : int {
    c_counterCtf = 0,     // "ctfctrl"
    c_counterFirst = 1,   // types 1 to 4 share "counterctl"
    c_counterLast = 4,
    c_counterLp2 = 5,     // "lp2counter"
};

// The query of the CTF interface: "2 <index>".
constexpr const char* c_ctfQuery = "2 ";

constexpr const char* c_qvcdDevice = "/dev/qvcd";

}  // namespace

QvSmlReturn QvDeviceOperation::ReadCounterD(IQvDevice& device, unsigned die, selvo_smi_opcode opcode, unsigned index,
                                            unsigned long* value) {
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

QvSmlReturn QvDeviceOperation::OpenQvcd(int* fd) {
    *fd = ::open(HostPath(c_qvcdDevice).c_str(), O_RDWR | O_CLOEXEC);
    return *fd < 0 ? QV_SML_OPEN_DEVICE_FAILED : QV_SML_SUCCESS;
}

QvSmlReturn QvDeviceOperation::CloseQvcd(int fd) {
    return ::close(fd) == 0 ? QV_SML_SUCCESS : QV_SML_CLOSE_DEVICE_FAILED;
}

}  // namespace qvsml
