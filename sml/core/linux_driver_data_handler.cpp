#include "sml/core/linux_driver_data_handler.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sml/core/constants.h"
#include "sml/core/device_interface.h"
#include "sml/core/host_root.h"
#include "sml/core/sysfs_utils.h"

namespace qvsml {
namespace {

// The whole content of an open file; "" for a directory (an opcode without a
// file names the interface directory itself), whose reads fail.
std::string Slurp(std::ifstream& in) {
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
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
    std::ifstream in(HostPath(path));
    if (!in.is_open()) return QV_SML_SYSFS_ERROR;
    text = Slurp(in);
    return QV_SML_SUCCESS;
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
    std::ifstream in(HostPath(path));
    if (!in.is_open()) return QV_SML_SYSFS_ERROR;
    text = Slurp(in);
    return QV_SML_SUCCESS;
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
    std::ifstream in(HostPath(file));
    if (!in.is_open()) return QV_SML_SYSFS_ERROR;
    text = Slurp(in);
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
