#include "sim/zrruntime/arena.h"

#include <sys/mman.h>

#include <iterator>

namespace qvsim {
namespace {

constexpr uint64_t c_page = 4096;

uint64_t RoundUp(uint64_t n) { return (n + c_page - 1) / c_page * c_page; }

}  // namespace

// Device memory starts on a boundary of its own size (a power of two, at most
// 1 TiB), as a GPU's does, so that address bits above the base are clear.
QvSimArena::QvSimArena(uint64_t bytes) : m_size(RoundUp(bytes)) {
    if (m_size == 0) return;
    uint64_t align = c_page;
    while (align < m_size && align < (1ull << 40)) align <<= 1;
    const uint64_t span = m_size + align;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        m_size = 0;
        return;
    }
    auto start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + align - 1) / align * align;
    if (aligned > start) munmap(p, aligned - start);
    if (start + span > aligned + m_size) munmap(reinterpret_cast<void*>(aligned + m_size), start + span - aligned - m_size);
    m_base = reinterpret_cast<char*>(aligned);
    m_free[0] = m_size;
    // Large pages where the system allows them: a first write then costs one
    // fault per 2 MiB instead of one per 4 KiB, which otherwise dominates a
    // pass over fresh device memory.
    madvise(m_base, m_size, MADV_HUGEPAGE);
}

QvSimArena::~QvSimArena() {
    if (m_base) munmap(m_base, m_size);
}

bool QvSimArena::Contains(const void* p) const {
    auto* c = static_cast<const char*>(p);
    return m_base && c >= m_base && c < m_base + m_size;
}

char* QvSimArena::Allocate(uint64_t bytes) {
    if (!m_base || bytes == 0 || bytes > m_size) return nullptr;
    bytes = RoundUp(bytes);
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        if (it->second < bytes) continue;
        uint64_t offset = it->first, rest = it->second - bytes;
        m_free.erase(it);
        if (rest) m_free[offset + bytes] = rest;
        m_allocated[offset] = bytes;
        m_used += bytes;
        return m_base + offset;
    }
    return nullptr;
}

void QvSimArena::Release(uint64_t offset, uint64_t bytes) {
    // Pages back to the system when it needs them: until then a new allocation
    // that writes them finds them in place (without a fault and a cleared page
    // each), as a device's memory is; its old contents may show, as on a device.
    if (madvise(m_base + offset, bytes, MADV_FREE) != 0) madvise(m_base + offset, bytes, MADV_DONTNEED);
    m_used -= bytes;
    auto next = m_free.lower_bound(offset);
    if (next != m_free.end() && offset + bytes == next->first) {
        bytes += next->second;
        next = m_free.erase(next);
    }
    if (next != m_free.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == offset) {
            prev->second += bytes;
            return;
        }
    }
    m_free[offset] = bytes;
}

bool QvSimArena::Free(const void* p) {
    if (!Contains(p)) return false;
    auto it = m_allocated.find(uint64_t(static_cast<const char*>(p) - m_base));
    if (it == m_allocated.end()) return false;
    uint64_t offset = it->first, bytes = it->second;
    m_allocated.erase(it);
    Release(offset, bytes);
    return true;
}

bool QvSimArena::Find(const void* p, char** start, uint64_t* bytes) const {
    if (!Contains(p)) return false;
    uint64_t offset = uint64_t(static_cast<const char*>(p) - m_base);
    auto it = m_allocated.upper_bound(offset);
    if (it == m_allocated.begin()) return false;
    --it;
    if (offset >= it->first + it->second) return false;
    *start = m_base + it->first;
    *bytes = it->second;
    return true;
}

void QvSimArena::Reset() {
    if (!m_base) return;
    madvise(m_base, m_size, MADV_DONTNEED);
    m_allocated.clear();
    m_free.clear();
    m_free[0] = m_size;
    m_used = 0;
}

}  // namespace qvsim
