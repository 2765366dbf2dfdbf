#pragma once
// QvDeviceOperation: operations on a device that belong to no other feature.
// Here: the driver's per-die event counters, the critical-temperature-fault
// (CTF) information and the driver's control node. Every read first writes a request to a driver interface
// and then reads the same interface back.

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

    // The driver's control node for the event requests, opened read-write and
    // closed on exec: *fd gets the descriptor, -1 and 21 when it does not open.
    virtual QvSmlReturn OpenQvcd(int* fd);
    // 22 when closing the descriptor fails.
    virtual QvSmlReturn CloseQvcd(int fd);
};

}  // namespace qvsml
