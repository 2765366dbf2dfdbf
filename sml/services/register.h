#pragma once
// QvRegister: 32-bit register reads and writes of one die through the driver's
// debugfs register file. Before each access it tells the driver which GPU and
// die the file addresses ("select_gpu_id"); registers of the XRBM blocks exist
// in 256 instances behind a selector register and a hardware mutex.

#include <cstdint>

#include "qvsml/return.h"
#include "sml/core/device_interface.h"

namespace qvsml {

class QvRegister {
public:
    virtual ~QvRegister() = default;

    // Die-0 forms of the die operations below.
    virtual QvSmlReturn GetRegisterData(IQvDevice& device, uint64_t address, unsigned* data, unsigned* count);
    // One register (*count set to 1), or all 256 instances of an XRBM register:
    // then *count must be at least 256, else 10 with *count = 256.
    virtual QvSmlReturn GetDieRegisterData(IQvDevice& device, unsigned die, uint64_t address, unsigned* data,
                                           unsigned* count);
    virtual QvSmlReturn GetSerialRegisterData(IQvDevice& device, uint64_t address, unsigned* data, unsigned* count);
    // *count consecutive registers at address, address + 4, ...; 3 for an XRBM address.
    virtual QvSmlReturn GetDieSerialRegisterData(IQvDevice& device, unsigned die, uint64_t address, unsigned* data,
                                                 unsigned* count);
    virtual QvSmlReturn SetRegisterData(IQvDevice& device, uint64_t address, unsigned value);
    // One register; an XRBM register is written to all instances (broadcast).
    virtual QvSmlReturn SetDieRegisterData(IQvDevice& device, unsigned die, uint64_t address, unsigned value);
    // Bit 16 of register 0x7800200 (R410-series devices only, else 3).
    virtual QvSmlReturn GetDeviceEthStatus(IQvDevice& device, unsigned* status);

    // True when the address lies in one of the XRBM blocks.
    static bool IsXrbmAddress(uint64_t address);

    static constexpr uint64_t c_xrbmMutexRegister = 0x72008;
    static constexpr uint64_t c_xrbmSelectorRegister = 0x7200C;
    static constexpr unsigned c_xrbmBroadcast = 0x8080;
    static constexpr unsigned c_xrbmInstanceCount = 256;

private:
    // Tells the driver which GPU and die the register file serves: 3 for devices
    // of the virtualization driver (id 100 and up), 8 when the file is not writable.
    QvSmlReturn SelectGpu(IQvDevice& device, unsigned die);
    QvSmlReturn LockXrbm(IQvDevice& device, unsigned die);
    QvSmlReturn ReadXrbmRegister(IQvDevice& device, unsigned die, uint64_t address, unsigned* data);
};

}  // namespace qvsml
