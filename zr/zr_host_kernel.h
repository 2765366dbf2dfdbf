// Host-compiled kernel modules: the agreement between kernels built as host
// C++ (validation/kernels, stand-in build) and a runtime that runs them on CPU
// threads (sim/zrruntime).
//
// A module image keeps the standard bitcode wrapper (magic 0x0B17C0DE) so that
// it looks like any other image to the caller; its payload is the tag
// "QVHOSTK" and the module's name instead of bitcode. The runtime resolves the
// name against the modules registered with zrHostRegisterModule, and a
// function name against that module's kernel table.
#ifndef QV_ZR_HOST_KERNEL_H
#define QV_ZR_HOST_KERNEL_H

#include <cstddef>
#include <cstdint>

namespace zrhost {

inline constexpr uint32_t c_wrapperMagic = 0x0B17C0DE;
inline constexpr size_t c_wrapperHeaderBytes = 20;  // magic, version, offset, size, cpu type
inline constexpr char c_payloadTag[8] = {'Q', 'V', 'H', 'O', 'S', 'T', 'K', '\0'};
inline constexpr unsigned c_maxArgs = 12;
inline constexpr unsigned c_maxThreadsPerBlock = 1024;

struct Dim3 {
    unsigned x = 1, y = 1, z = 1;
};

// How the device carries out atomic read-modify-write operations.
enum class AtomicMode : uint8_t {
    Normal,     // atomic
    NonAtomic,  // each block works on its own copy of a word, taken as the word was when the
                // launch first touched it and written back when the block ends: blocks lose
                // each other's updates
    Dropped,    // the old value is returned and nothing is stored
};

// Per-block room for NonAtomic mode: the words a block has touched.
struct AtomicCacheEntry {
    void* address;
    uint64_t value;
    unsigned bytes;
};
inline constexpr unsigned c_atomicCacheEntries = 16;

struct BlockContext {
    Dim3 grid;
    Dim3 block;
    Dim3 blockIdx;
    void* shared;  // block-shared memory of the kernel's declared size, zeroed
    AtomicMode atomics;
    AtomicCacheEntry* atomicCache;  // c_atomicCacheEntries entries, NonAtomic only
    unsigned* atomicCacheUsed;
    // NonAtomic only: the word's value when this launch first touched it.
    uint64_t (*firstValue)(void* launch, void* address, unsigned bytes);
    void* launch;
};

// Runs every thread of one block; args holds one pointer per kernel argument.
using BlockEntry = void (*)(const BlockContext& block, void* const* args);

struct KernelInfo {
    const char* name;
    BlockEntry entry;
    unsigned argCount;
    uint16_t argBytes[c_maxArgs];
    bool argIsPointer[c_maxArgs];
    unsigned sharedBytes;
};

struct ModuleInfo {
    const char* name;
    const KernelInfo* kernels;
    unsigned kernelCount;
};

}  // namespace zrhost

// Makes a host module known to the runtime (once per process; a second
// registration of the same name is ignored). Returns 0.
extern "C" int zrHostRegisterModule(const zrhost::ModuleInfo* module);

#endif
