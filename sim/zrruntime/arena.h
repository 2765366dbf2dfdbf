// One die's device memory: a reserved range of host address space, backed by
// pages only where written, handed out first-fit in page-sized steps. Freed
// pages go back to the system, so usage and free memory are real.
#ifndef QV_SIM_ZRRUNTIME_ARENA_H
#define QV_SIM_ZRRUNTIME_ARENA_H

#include <cstdint>
#include <map>

namespace qvsim {

class QvSimArena {
public:
    explicit QvSimArena(uint64_t bytes);
    ~QvSimArena();
    QvSimArena(const QvSimArena&) = delete;
    QvSimArena& operator=(const QvSimArena&) = delete;

    bool Reserved() const { return m_base != nullptr; }
    char* Base() const { return m_base; }
    uint64_t Size() const { return m_size; }
    uint64_t Used() const { return m_used; }
    bool Contains(const void* p) const;

    char* Allocate(uint64_t bytes);  // null when no free range is large enough
    bool Free(const void* p);        // false unless p starts an allocation
    // The allocation holding p: its start and length, or false.
    bool Find(const void* p, char** start, uint64_t* bytes) const;
    void Reset();                    // frees everything

private:
    void Release(uint64_t offset, uint64_t bytes);

    char* m_base = nullptr;
    uint64_t m_size = 0;
    uint64_t m_used = 0;
    std::map<uint64_t, uint64_t> m_allocated;  // offset -> bytes
    std::map<uint64_t, uint64_t> m_free;       // offset -> bytes
};

}  // namespace qvsim

#endif
