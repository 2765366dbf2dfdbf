#pragma once
// The text channel between one device object and the kernel driver: the die's
// interface files (by opcode), the two files of the device's layout node and
// the debugfs register file. It moves text only; the services parse it.
//
// Tests inject their own channel into a device with IQvDevice::SetDriverDataHandler
// (a gmock of this interface, or a subclass of the Linux channel).

#include <string>

#include "qvsml/return.h"
#include "sml/core/driver_interface_manager.h"

namespace qvsml {

class IQvDevice;

class IQvDriverDataHandler {
public:
    virtual ~IQvDriverDataHandler() = default;

    // The whole content of the opcode's interface file of the die (die 0: "smi/",
    // any other die: "smi1/"). 3 when the file is absent, 4 when it does not open
    // or a read of it fails (text then unchanged).
    virtual QvSmlReturn FetchData(unsigned die, selvo_smi_opcode opcode, std::string& text) = 0;
    // Writes text and "\n" to the opcode's interface file of the die. 3 absent,
    // 4 not openable, 5 write rejected.
    virtual QvSmlReturn SetData(unsigned die, selvo_smi_opcode opcode, const std::string& text) = 0;
    // The integer in the layout node's "active" file.
    virtual QvSmlReturn FetchNodeDataActive(int& active) = 0;
    // The whole content of the node's "inactive_reason" file (die 0) or
    // "inactive_reason<die>" (other dies). 3 absent, 4 not openable.
    virtual QvSmlReturn FetchNodeDataInactiveReason(unsigned die, std::string& text) = 0;
    // Takes the device's interface directories and node path (called once, when
    // the channel is attached to the device).
    virtual void UpdateDeviceProperties(IQvDevice* device) = 0;
    // Writes one 32-bit register through the debugfs register file.
    virtual QvSmlReturn WriteRegister(unsigned die, unsigned long address, unsigned value) = 0;
    // Asks the debugfs register file for one register; text receives the file's
    // whole answer (a line "val <hex>" among others).
    virtual QvSmlReturn ReadRegister(unsigned die, unsigned long address, std::string& text) = 0;
};

}  // namespace qvsml
