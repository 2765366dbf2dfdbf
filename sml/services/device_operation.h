#pragma once
// QvDeviceOperation: operations on a device that belong to no other feature.
// Here: the driver's per-die event counters, the critical-temperature-fault
// (CTF) information, raw SMBus and PMBus transfers, the test mode, the
// security policy, the number of SR-IOV virtual functions and the driver's
// control node. Every read first writes a request to a driver interface and
// then reads the same interface back.

#include "qvsml/device_operation.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvDeviceOperation {
public:
    virtual ~QvDeviceOperation() = default;

    // CTF information of die 0 / of one die: the two numbers the driver
    // answers to the query "2 <index>".
    virtual QvSmlReturn GetCtfInfo(IQvDevice& device, int index, QvSmlCtfInfo* info);
    virtual QvSmlReturn GetDieCtfInfo(IQvDevice& device, unsigned die, int index, QvSmlCtfInfo* info);
    // One counter of die 0 / of one die; 1 for a type outside 0-5.
    virtual QvSmlReturn GetCounter(IQvDevice& device, QvSmlCounterType type, unsigned long* value);
    virtual QvSmlReturn GetDieCounter(IQvDevice& device, unsigned die, QvSmlCounterType type, unsigned long* value);
    // Clearing a device clears every die: the last non-zero code of the dies.
    virtual QvSmlReturn ClearCounter(IQvDevice& device, QvSmlCounterType type);
    virtual QvSmlReturn ClearDieCounter(IQvDevice& device, unsigned die, QvSmlCounterType type);
    // Writes the index to the interface and reads back a bare number.
    virtual QvSmlReturn ReadCounterD(IQvDevice& device, unsigned die, selvo_smi_opcode opcode, unsigned index,
                                     unsigned long* value);
    // Writes "<type> 0" to "counterctl" and reads back the number after the colon.
    virtual QvSmlReturn ReadCounter(IQvDevice& device, unsigned die, unsigned type, unsigned long* value);

    // Raw bus transfers of die 0 / of one die: the request line goes to the
    // die's "readsmbus", "readpmbus", "writesmbus" or "writepmbus" file; a read
    // then takes the first word after the colon of the file's answer into
    // info->data (at most 8 characters). 3 on a VF; 9 for a text field given
    // without its NUL (9 bytes of characters), a slave id shorter than 2
    // characters or a text that holds a blank (it would shift the driver's
    // fields); nothing is written then.
    virtual QvSmlReturn ReadSmbus(IQvDevice& device, QvSmlIicInfo* info);
    virtual QvSmlReturn ReadDieSmbus(IQvDevice& device, unsigned die, QvSmlIicInfo* info);
    virtual QvSmlReturn ReadPmbus(IQvDevice& device, QvSmlIicInfo* info);
    virtual QvSmlReturn ReadDiePmbus(IQvDevice& device, unsigned die, QvSmlIicInfo* info);
    virtual QvSmlReturn WriteSmbus(IQvDevice& device, QvSmlIicInfo* info);
    virtual QvSmlReturn WriteDieSmbus(IQvDevice& device, unsigned die, QvSmlIicInfo* info);
    virtual QvSmlReturn WritePmbus(IQvDevice& device, QvSmlIicInfo* info);
    virtual QvSmlReturn WriteDiePmbus(IQvDevice& device, unsigned die, QvSmlIicInfo* info);
    // Every die (last non-zero code) / one die; 3 on a VF, 9 for a text with a blank.
    virtual QvSmlReturn SetTestMode(IQvDevice& device, QvSmlTestMode* mode);
    virtual QvSmlReturn SetDieTestMode(IQvDevice& device, unsigned die, QvSmlTestMode* mode);
    // Brands 2 and 4, not on a VF.
    virtual QvSmlReturn SetSecurityPolicy(IQvDevice& device, bool enable);
    virtual QvSmlReturn SetDieSecurityPolicy(IQvDevice& device, unsigned die, bool enable);
    // A PF with VFs only (else 3): checks that the GPU is idle (23), unbinds
    // every VF, then writes the count to the PF's "vf_num".
    virtual QvSmlReturn SetVfNumber(IQvDevice& device, unsigned count);
    // 23 when a process holds the driver without a GPU or uses one of the
    // device's VFs.
    virtual QvSmlReturn CheckGpuIsIdle(IQvDevice& device);
    // Writes each VF's address to its driver's "unbind"; 18 (nothing unbound)
    // when the registry does not know one of the VF ids.
    virtual QvSmlReturn UnbindAllVf(IQvDevice& device);

    // The driver's control node for the event requests, opened read-write and
    // closed on exec: *fd gets the descriptor, -1 and 21 when it does not open.
    virtual QvSmlReturn OpenQvcd(int* fd);
    // 22 when closing the descriptor fails.
    virtual QvSmlReturn CloseQvcd(int fd);
};

}  // namespace qvsml
