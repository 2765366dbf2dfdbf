#include "sml/core/linux_driver_data_handler.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "qvsml/host_root.h"
#include "sml/core/constants.h"
#include "sml/core/device_interface.h"
#include "sml/core/host_file.h"
#include "sml/core/host_listing.h"
#include "sml/core/line_values.h"

namespace qvsml {
namespace {

// The code of an interface file that would not open: 3 when it is not there
// (asked only after the open failed: a reading costs one open), 4 otherwise.
QvSmlReturn OpenFailure(const std::string& hostPath, int error) {
    if (error == ENOENT || error == ENOTDIR) return QV_SML_NOT_SUPPORTED;
    return CheckIfFileExist(hostPath) ? QV_SML_SYSFS_ERROR : QV_SML_NOT_SUPPORTED;
}

// The whole content of an interface file: 3 absent, 4 when it does not open or
// a read fails (the driver refused the reading, e.g. EIO from its show
// function), text then left as it was. A directory reads as "": an opcode
// without a file names the interface directory itself.
// The file is name in the host directory dir.
QvSmlReturn ReadInterfaceFile(std::string_view dir, std::string_view name, std::string& text) {
    int error = 0;
    // Each thread builds its readings' paths in one buffer: a reading costs
    // no allocation for its path.
    thread_local std::string path;
    AssignHostPath(path, dir, name);
    switch (ReadWholeFile(path, text, true, &error)) {
        case QvReadFailure::None: return QV_SML_SUCCESS;
        case QvReadFailure::Open: return OpenFailure(std::string(dir).append(name), error);
        case QvReadFailure::Read: break;
    }
    return QV_SML_SYSFS_ERROR;
}

std::string RegisterFile() { return GetEnv(c_regDumpRootEnv, c_regDumpSuffix, c_regDumpDefaultRoot); }

std::string Hex8(unsigned long value) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%08lx", value);
    return buf;
}

}  // namespace

const std::string& QvLinuxDriverDataHandler::InterfaceDir(unsigned die) const {
    // Any die but 0 is the second die's directory.
    return die != 0 ? m_smi1Path : m_smiPath;
}

std::string QvLinuxDriverDataHandler::InterfaceFile(unsigned die, selvo_smi_opcode opcode) const {
    return std::string(InterfaceDir(die)).append(QvDriverInterfaceManager::InterfaceName(opcode));
}

QvSmlReturn QvLinuxDriverDataHandler::FetchData(unsigned die, selvo_smi_opcode opcode, std::string& text) {
    return ReadInterfaceFile(InterfaceDir(die), QvDriverInterfaceManager::InterfaceName(opcode), text);
}

QvSmlReturn QvLinuxDriverDataHandler::SetData(unsigned die, selvo_smi_opcode opcode, const std::string& text) {
    // One open, no probe first: a setting costs one driver round trip, and an
    // interface file that is not there is never created.
    const std::string path = InterfaceFile(die, opcode);
    int error = 0;
    const QvSmlReturn rc = WriteWholeFile(HostPath(path), FormatLine(text), QvWriteOpen::ExistingOnly, &error);
    return rc == QV_SML_SYSFS_ERROR && error != 0 ? OpenFailure(path, error) : rc;
}

QvSmlReturn QvLinuxDriverDataHandler::FetchNodeDataActive(int& active) {
    return ReadSysfs(m_nodePath + "/active", ExtractRawValueStr, active);
}

QvSmlReturn QvLinuxDriverDataHandler::FetchNodeDataInactiveReason(unsigned die, std::string& text) {
    std::string name = "/inactive_reason";
    if (die != 0) name += std::to_string(die);
    return ReadInterfaceFile(m_nodePath, name, text);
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
    return ReadHostFile(file, text);
}

}  // namespace qvsml
