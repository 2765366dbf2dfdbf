#include "sml/core/physical_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "qvsml/host_root.h"

namespace qvsml {

namespace {

constexpr const char* c_configPath = "/dev/mem";

QvPhysicalMemoryAccess s_access;  // empty: the real node

// The page of the word at address, mapped from the node for one access.
class QvMappedWord {
public:
    QvMappedWord(std::uint64_t address, bool writable) {
        const std::string path = HostPath(c_configPath);
        // Only the memory device is mapped: a plain file in its place is no
        // memory (an access past its end dies of SIGBUS), and a FIFO's open
        // would wait for a writer for good without O_NONBLOCK.
        m_fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY | O_SYNC) | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return;
        struct stat status {};
        if (::fstat(m_fd, &status) != 0 || !S_ISCHR(status.st_mode)) return;
        const long page = ::sysconf(_SC_PAGESIZE);
        const std::uint64_t aligned = address & ~std::uint64_t{3};
        const std::uint64_t base = aligned & ~static_cast<std::uint64_t>(page - 1);
        m_length = static_cast<std::size_t>(page);
        void* map = ::mmap(nullptr, m_length, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, m_fd,
                           static_cast<off_t>(base));
        if (map == MAP_FAILED) return;
        m_map = map;
        m_word = reinterpret_cast<volatile std::uint32_t*>(static_cast<char*>(map) + (aligned - base));
    }
    ~QvMappedWord() {
        if (m_map) ::munmap(m_map, m_length);
        if (m_fd >= 0) ::close(m_fd);
    }
    QvMappedWord(const QvMappedWord&) = delete;
    QvMappedWord& operator=(const QvMappedWord&) = delete;

    volatile std::uint32_t* Word() const { return m_word; }

private:
    int m_fd = -1;
    void* m_map = nullptr;
    std::size_t m_length = 0;
    volatile std::uint32_t* m_word = nullptr;
};

}  // namespace

QvSmlReturn ReadPhysical32(std::uint64_t address, std::uint32_t& value) {
    if (s_access.read) return s_access.read(address, value);
    const QvMappedWord mapped(address, false);
    if (!mapped.Word()) return QV_SML_UNEXPECTED_FAILURE;
    value = *mapped.Word();
    return QV_SML_SUCCESS;
}

QvSmlReturn WritePhysical32(std::uint64_t address, std::uint32_t value) {
    if (s_access.write) return s_access.write(address, value);
    const QvMappedWord mapped(address, true);
    if (!mapped.Word()) return QV_SML_UNEXPECTED_FAILURE;
    *mapped.Word() = value;
    return QV_SML_SUCCESS;
}

QvPhysicalMemoryAccess SetPhysicalMemoryForTesting(QvPhysicalMemoryAccess access) {
    return std::exchange(s_access, std::move(access));
}

}  // namespace qvsml
