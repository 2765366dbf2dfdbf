// Address translation of the memory test: the physical address behind a
// device address, from the PCI BAR and the driver's debug files "vm" (process
// to PASID) and "pte" (write a PASID and address, read the page-table entries).
#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "qvsml/host_root.h"
#include "validation/mem_test.h"

namespace qvval {

namespace {

constexpr uint64_t c_failed = uint64_t(-1);
constexpr uint64_t xcorePageMask = (64ull << 20) - 1;
constexpr uint64_t maxHbmMask = (64ull << 30) - 1;
constexpr uint64_t c_pteAddressMask = 0xFFFFFFFFF000ull;
constexpr uint64_t c_pteValid = 1ull << 58;
constexpr size_t c_readBytes = 1 << 20;
constexpr size_t c_pathBytes = 128;

// The translation's read buffer, one per test thread.
thread_local std::string t_read;

// Up to 1 MiB - 1 bytes of the file into the read buffer; false when unreadable.
bool fname_read(const std::string& path) {
    t_read.assign(c_readBytes, '\0');
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t used = 0;
    while (used < c_readBytes - 1) {
        ssize_t n = read(fd, t_read.data() + used, c_readBytes - 1 - used);
        if (n <= 0) break;
        used += size_t(n);
    }
    close(fd);
    t_read.resize(used);
    return true;
}

uint64_t get_mem_bar(const std::string& pci) {
    char path[c_pathBytes];
    if (std::snprintf(path, sizeof path, "/sys/bus/pci/devices/%s/resource", pci.c_str()) >= int(sizeof path)) {
        return c_failed;
    }
    if (!fname_read(qvsml::HostPath(path))) return c_failed;
    return std::strtoull(t_read.c_str(), nullptr, 16);
}

uint64_t get_pasid_from_vm(uint64_t pid) {
    if (!fname_read(qvsml::HostPath("/sys/kernel/debug/qvcd/vm"))) return c_failed;
    for (size_t at = t_read.find("process"); at != std::string::npos; at = t_read.find("process", at + 7)) {
        uint64_t p = 0, pasid = 0;
        if (std::sscanf(t_read.c_str() + at, "process %" SCNu64 " PASID %" SCNx64 ":", &p, &pasid) == 2 && p == pid) {
            return pasid;
        }
    }
    return c_failed;
}

uint64_t get_pte_with_pasid(uint64_t pasid, uint64_t va) {
    char request[c_pathBytes];
    int length = std::snprintf(request, sizeof request, "0x%" PRIx64 "%012" PRIx64, pasid, va);
    const std::string path = qvsml::HostPath("/sys/kernel/debug/qvcd/pte");
    if (access(path.c_str(), W_OK) != 0) return c_failed;
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return c_failed;
    bool written = write(fd, request, size_t(length)) == length;
    close(fd);
    if (!written || !fname_read(path)) return c_failed;
    for (size_t at = t_read.find("pde/pte"); at != std::string::npos; at = t_read.find("pde/pte", at + 7)) {
        uint64_t e[4] = {};
        if (std::sscanf(t_read.c_str() + at, "pde/pte %" SCNx64 " %" SCNx64 " %" SCNx64 " %" SCNx64, &e[0], &e[1],
                        &e[2], &e[3]) != 4) {
            continue;
        }
        for (int i = 1; i < 4; ++i) {
            if (e[i] & c_pteValid) return e[i];
        }
    }
    return c_failed;
}

}  // namespace

uint64_t gpu_va_to_pa(const std::string& pci, uint64_t pid, uint64_t va) {
    uint64_t bar = get_mem_bar(pci);
    if (bar == c_failed) return c_failed;
    uint64_t pte = get_pte_with_pasid(get_pasid_from_vm(pid), va);  // an unknown PASID is passed on as it is
    if (pte == c_failed) return c_failed;
    return bar + (((va & xcorePageMask) | (pte & c_pteAddressMask)) & maxHbmMask);
}

}  // namespace qvval
