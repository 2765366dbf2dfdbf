/*
 * Reads and writes 32-bit registers of one die through a driver register file. Every call first
 * writes a GPU-and-die selector to that driver's select_gpu_id file. Plain addresses go straight
 * to the device's register accessors. Addresses inside the XRBM blocks go through a hardware mutex
 * and the selector register: a read walks all 256 instances into the caller's array, and a write
 * goes out once with the broadcast selector. Each public die operation therefore runs SelectGpu,
 * then IsXrbmAddress, then either the direct path or LockXrbm, the selector writes and a release
 * of the mutex by writing 0.
 */
#include "sml/services/register.h"

#include <array>

#include "sml/core/caller_room.h"
#include "sml/core/constants.h"
#include "sml/core/host_listing.h"
#include "sml/core/line_values.h"
#include "sml/core/system_manager.h"

namespace qvsml {
namespace {

// One inclusive address range of the XRBM register space; IsXrbmAddress reads only first and last.
struct QvXrbmBlock {
    unsigned index;
    uint64_t first;
    uint64_t last;  // inclusive
};

// The XRBM register blocks; the last one ends at 0x62BFF, not at ...BDB like the others.
constexpr std::array<QvXrbmBlock, 11> block_info = {{
    {0, 0x60000, 0x603DB},
    {1, 0x60400, 0x607DB},
    {2, 0x60800, 0x60BDB},
    {3, 0x60C00, 0x60FDB},
    {4, 0x61000, 0x613DB},
    {5, 0x61400, 0x617DB},
    {6, 0x61800, 0x61BDB},
    {7, 0x61C00, 0x61FDB},
    {8, 0x62000, 0x623DB},
    {9, 0x62400, 0x627DB},
    {10, 0x62800, 0x62BFF},
}};

constexpr uint64_t c_ethStatusRegister = 0x7800200;
// How many times LockXrbm reads the mutex register before it gives up.
constexpr int c_xrbmLockTries = 10;

}  // namespace

// Linear scan over the eleven inclusive ranges; addresses in the gaps between them, such as
// 0x603DC to 0x603FF, are not XRBM.
bool QvRegister::IsXrbmAddress(uint64_t address) {
    for (const auto& block : block_info)
        if (address >= block.first && address <= block.last) return true;
    return false;
}

QvSmlReturn QvRegister::SelectGpu(IQvDevice& device, unsigned die) {
    const unsigned id = device.GetDeviceId();
    if (id >= 100) return QV_SML_NOT_SUPPORTED;  // the virtualization driver has no debugfs access
    auto* registry = QvSystemManager::GetInstance();
    const unsigned gpuId = registry->GetGpuIdByBdfId(registry->GetBdfIdByDeviceId(id));
    const std::string file = GetEnv(c_regDumpRootEnv, "/select_gpu_id", c_regDumpDefaultRoot);
    // The die goes in the upper half and the GPU id in the lower half: die 1 of GPU 3 gives
    // 0x10003.
    const unsigned selector = (die << 16) | gpuId;
    // Any failure of the write is reported as permission denied, whatever WriteSysfs returned.
    return WriteSysfs(file, selector) == QV_SML_SUCCESS ? QV_SML_SUCCESS : QV_SML_PERMISSION_DENIED;
}

QvSmlReturn QvRegister::LockXrbm(IQvDevice& device, unsigned die) {
    // The tries follow each other without waiting, and a failed register read ends the loop at
    // once with that code.
    for (int i = 0; i < c_xrbmLockTries; ++i) {
        unsigned value = 0;
        const QvSmlReturn rc = device.GetRegisterData(die, c_xrbmMutexRegister, &value);
        if (rc != QV_SML_SUCCESS) return rc;
        // A read with bit 31 clear counts as obtained; ten reads with it set give an unexpected
        // failure.
        if ((value & 0x80000000u) == 0) return QV_SML_SUCCESS;
    }
    return QV_SML_UNEXPECTED_FAILURE;
}

QvSmlReturn QvRegister::ReadXrbmRegister(IQvDevice& device, unsigned die, uint64_t address, unsigned* data) {
    QvSmlReturn rc = LockXrbm(device, die);
    if (rc != QV_SML_SUCCESS) return rc;
    // The instance index is i*32+j, with group i in the selector's low nibble and j in bits 8-12:
    // i=2, j=5 writes 0x0502 and fills data[69]. The first error stops both loops and leaves later
    // entries unwritten.
    for (unsigned i = 0; i < 8 && rc == QV_SML_SUCCESS; ++i) {
        for (unsigned j = 0; j < 32 && rc == QV_SML_SUCCESS; ++j) {
            unsigned saved = 0;
            rc = device.GetRegisterData(die, c_xrbmSelectorRegister, &saved);
            if (rc != QV_SML_SUCCESS) break;
            rc = device.SetRegisterData(die, c_xrbmSelectorRegister, ((j << 8) & 0x1F00) | (i & 0xF));
            if (rc == QV_SML_SUCCESS) rc = device.GetRegisterData(die, address, &data[32 * i + j]);
            // The selector goes back to what it was, also after a failed read.
            const QvSmlReturn restore = device.SetRegisterData(die, c_xrbmSelectorRegister, saved);
            // A read error outranks a restore error; otherwise a failed restore becomes the
            // result.
            if (rc == QV_SML_SUCCESS) rc = restore;
        }
    }
    // The mutex is released even after a failed read, and the read's error wins over the
    // release's.
    const QvSmlReturn unlock = device.SetRegisterData(die, c_xrbmMutexRegister, 0);
    return rc != QV_SML_SUCCESS ? rc : unlock;
}

QvSmlReturn QvRegister::GetRegisterData(IQvDevice& device, uint64_t address, unsigned* data, unsigned* count) {
    return GetDieRegisterData(device, 0, address, data, count);
}

QvSmlReturn QvRegister::GetDieRegisterData(IQvDevice& device, unsigned die, uint64_t address, unsigned* data,
                                           unsigned* count) {
    if (!data || !count) return QV_SML_INVALID_INPUT;
    // This runs before the address is looked at, so a refused selector ends every call, XRBM or
    // not.
    const QvSmlReturn rc = SelectGpu(device, die);
    if (rc != QV_SML_SUCCESS) return rc;
    if (IsXrbmAddress(address)) {
        // All 256 instances land in data, so the caller's room must hold c_xrbmInstanceCount
        // entries.
        if (ShortOfRoom(*count, c_xrbmInstanceCount)) return QV_SML_INPUT_TOO_SMALL;
        return ReadXrbmRegister(device, die, address, data);
    }
    *count = 1;
    return device.GetRegisterData(die, address, &data[0]);
}

QvSmlReturn QvRegister::GetSerialRegisterData(IQvDevice& device, uint64_t address, unsigned* data, unsigned* count) {
    return GetDieSerialRegisterData(device, 0, address, data, count);
}

QvSmlReturn QvRegister::GetDieSerialRegisterData(IQvDevice& device, unsigned die, uint64_t address, unsigned* data,
                                                 unsigned* count) {
    if (!data || !count) return QV_SML_INVALID_INPUT;
    const QvSmlReturn rc = SelectGpu(device, die);
    if (rc != QV_SML_SUCCESS) return rc;
    // Checked after the selector write, so an XRBM address still leaves select_gpu_id written.
    if (IsXrbmAddress(address)) return QV_SML_NOT_SUPPORTED;
    // Registers sit 4 bytes apart. The first failing read returns at once, with earlier entries
    // already filled, and *count 0 reads nothing and succeeds.
    for (unsigned i = 0; i < *count; ++i) {
        const QvSmlReturn readRc = device.GetRegisterData(die, address + 4ull * i, &data[i]);
        if (readRc != QV_SML_SUCCESS) return readRc;
    }
    return QV_SML_SUCCESS;
}

QvSmlReturn QvRegister::SetRegisterData(IQvDevice& device, uint64_t address, unsigned value) {
    return SetDieRegisterData(device, 0, address, value);
}

QvSmlReturn QvRegister::SetDieRegisterData(IQvDevice& device, unsigned die, uint64_t address, unsigned value) {
    QvSmlReturn rc = SelectGpu(device, die);
    if (rc != QV_SML_SUCCESS) return rc;
    if (!IsXrbmAddress(address)) return device.SetRegisterData(die, address, value);

    rc = LockXrbm(device, die);
    if (rc != QV_SML_SUCCESS) return rc;
    // The selector stays at c_xrbmBroadcast afterwards; ReadXrbmRegister saves and restores it
    // around each instance, so it does not rely on any earlier value.
    rc = device.SetRegisterData(die, c_xrbmSelectorRegister, c_xrbmBroadcast);
    if (rc == QV_SML_SUCCESS) rc = device.SetRegisterData(die, address, value);
    const QvSmlReturn unlock = device.SetRegisterData(die, c_xrbmMutexRegister, 0);
    return rc != QV_SML_SUCCESS ? rc : unlock;
}

QvSmlReturn QvRegister::GetDeviceEthStatus(IQvDevice& device, unsigned* status) {
    if (!status) return QV_SML_INVALID_INPUT;
    if (!device.IsQvr410Series()) return QV_SML_NOT_SUPPORTED;
    *status = 0;
    unsigned value = 0;
    unsigned count = 1;
    // The address lies outside every XRBM block, so this die-0 read gives one value with count 1.
    const QvSmlReturn rc = GetRegisterData(device, c_ethStatusRegister, &value, &count);
    if (rc != QV_SML_SUCCESS) return rc;
    *status = (value >> 16) & 1;
    return QV_SML_SUCCESS;
}

}  // namespace qvsml
