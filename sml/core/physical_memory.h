#pragma once
// 32-bit accesses to physical addresses (a device's PCI BAR) through the
// host's "/dev/mem", the one place the library touches it. Each access opens
// the node (reads with synchronous I/O, writes read-write; never blocking, and
// only a character device is taken), maps the one page that holds the
// 4-byte-aligned address, reads or writes the word with a single volatile
// access, and unmaps: no mapping outlives an access.
//
// Tests replace the accesses through SetPhysicalMemoryForTesting with a model
// of the device's registers; no test touches the real /dev/mem.

#include <cstdint>
#include <functional>

#include "qvsml/return.h"

namespace qvsml {

struct QvPhysicalMemoryAccess {
    // 0, or 1 when the node does not open, is no character device or the page
    // does not map.
    std::function<QvSmlReturn(std::uint64_t address, std::uint32_t& value)> read;
    std::function<QvSmlReturn(std::uint64_t address, std::uint32_t value)> write;
};

QvSmlReturn ReadPhysical32(std::uint64_t address, std::uint32_t& value);
QvSmlReturn WritePhysical32(std::uint64_t address, std::uint32_t value);

// Replaces the accesses (empty functions restore "/dev/mem") and returns the
// previous replacement. Only while no access is running.
QvPhysicalMemoryAccess SetPhysicalMemoryForTesting(QvPhysicalMemoryAccess access);

}  // namespace qvsml
