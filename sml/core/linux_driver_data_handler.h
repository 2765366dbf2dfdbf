#pragma once
// The driver channel of a device on Linux: plain files under the PCI device
// directory, the layout node and debugfs, opened and closed within each call.

#include <string>

#include "sml/core/driver_data_handler.h"

namespace qvsml {

class QvLinuxDriverDataHandler : public IQvDriverDataHandler {
public:
    QvLinuxDriverDataHandler() = default;
    ~QvLinuxDriverDataHandler() override = default;

    QvSmlReturn FetchData(unsigned die, selvo_smi_opcode opcode, std::string& text) override;
    QvSmlReturn SetData(unsigned die, selvo_smi_opcode opcode, const std::string& text) override;
    QvSmlReturn FetchNodeDataActive(int& active) override;
    QvSmlReturn FetchNodeDataInactiveReason(unsigned die, std::string& text) override;
    void UpdateDeviceProperties(IQvDevice* device) override;
    QvSmlReturn WriteRegister(unsigned die, unsigned long address, unsigned value) override;
    QvSmlReturn ReadRegister(unsigned die, unsigned long address, std::string& text) override;

private:
    const std::string& InterfaceDir(unsigned die) const;
    std::string InterfaceFile(unsigned die, selvo_smi_opcode opcode) const;

    std::string m_smiPath;   // die 0 interface directory, ends in "/smi/"
    std::string m_smi1Path;  // die 1 interface directory, ends in "/smi1/"
    std::string m_nodePath;  // the device's layout node, no trailing slash
};

}  // namespace qvsml
