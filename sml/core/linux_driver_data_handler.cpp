#include "sml/core/linux_driver_data_handler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "qvsml/host_root.h"
#include "sml/core/constants.h"
#include "sml/core/device_interface.h"
#include "sml/core/sysfs_utils.h"

namespace qvsml {
namespace {

// A file descriptor closed when it goes out of scope.
class QvFd {
public:
    explicit QvFd(int fd) : m_fd(fd) {}
    ~QvFd() {
        if (m_fd >= 0) close(m_fd);
    }
    QvFd(const QvFd&) = delete;
    QvFd& operator=(const QvFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// The whole content of a host file into text: 4 when it does not open, or when
// it opens but a read fails (the driver refused the reading, e.g. EIO from its
// show function), text then left as it was. A directory reads as "": an opcode
// without a file names the interface directory itself.
QvSmlReturn ReadWholeFile(const std::string& path, std::string& text) {
    const QvFd fd(open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return QV_SML_SYSFS_ERROR;
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EISDIR) {
            content.clear();
            break;
        } else {
            return QV_SML_SYSFS_ERROR;
        }
    }
    text = std::move(content);
    return QV_SML_SUCCESS;
}

std::string RegisterFile() { return GetEnv(c_regDumpRootEnv, c_regDumpSuffix, c_regDumpDefaultRoot); }

std::string Hex8(unsigned long value) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%08lx", value);
    return buf;
}

}  // namespace

std::string QvLinuxDriverDataHandler::InterfaceFile(unsigned die, selvo_smi_opcode opcode) const {
    // Any die but 0 is the second die's directory.
    return (die != 0 ? m_smi1Path : m_smiPath) + QvDriverInterfaceManager::GetDriverInterface(opcode);
}

QvSmlReturn QvLinuxDriverDataHandler::FetchData(unsigned die, selvo_smi_opcode opcode, std::string& text) {
    const std::string path = InterfaceFile(die, opcode);
    if (!CheckIfFileExist(path)) return QV_SML_NOT_SUPPORTED;
    return ReadWholeFile(path, text);
}

QvSmlReturn QvLinuxDriverDataHandler::SetData(unsigned die, selvo_smi_opcode opcode, const std::string& text) {
    const std::string path = InterfaceFile(die, opcode);
    if (!CheckIfFileExist(path)) return QV_SML_NOT_SUPPORTED;
    return WriteSysfs(path, text);
}

QvSmlReturn QvLinuxDriverDataHandler::FetchNodeDataActive(int& active) {
    return ReadSysfs(m_nodePath + "/active", ExtractRawValueStr, active);
}

QvSmlReturn QvLinuxDriverDataHandler::FetchNodeDataInactiveReason(unsigned die, std::string& text) {
    std::string path = m_nodePath + "/inactive_reason";
    if (die != 0) path += std::to_string(die);
    if (!CheckIfFileExist(path)) return QV_SML_NOT_SUPPORTED;
    return ReadWholeFile(path, text);
}

void QvLinuxDriverDataHandler::UpdateDeviceProperties(IQvDevice* device) {
    if (!device) return;
    m_smiPath = device->GetSmiPath(0);
    m_smi1Path = device->GetSmiPath(1);
    m_nodePath = device->GetNodePath();
}

QvSmlReturn QvLinuxDriverDataHandler::WriteRegister(unsigned /*die*/, unsigned long address, unsigned value) {
    // One token: the value's eight digits, then the address's (at least eight).
    return WriteSysfs(RegisterFile(), "0x" + Hex8(value) + Hex8(address));
}

QvSmlReturn QvLinuxDriverDataHandler::ReadRegister(unsigned /*die*/, unsigned long address, std::string& text) {
    const std::string file = RegisterFile();
    const QvSmlReturn rc = WriteSysfs(file, "0x" + Hex8(address));
    if (rc != QV_SML_SUCCESS) return rc;
    return ReadWholeFile(file, text);
}

}  // namespace qvsml
