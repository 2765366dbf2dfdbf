// The small dialect our GPU kernels are written in: a kernel is a function
// that one GPU thread runs, taking its thread (QvThread) and its arguments.
// For the host build, QvHostKernel<&kernel> turns it into a block entry that
// runs every thread of a block in order, and the atomics below follow the
// device's atomic mode.
#ifndef QV_VALIDATION_KERNELS_QV_KERNEL_H
#define QV_VALIDATION_KERNELS_QV_KERNEL_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "zr/zr_host_kernel.h"

struct QvThread {
    const zrhost::BlockContext& block;
    zrhost::Dim3 threadIdx;

    uint64_t GlobalX() const { return uint64_t(block.blockIdx.x) * block.block.x + threadIdx.x; }
    template <class T>
    T* Shared() const { return static_cast<T*>(block.shared); }
};

namespace qvkernel_detail {

template <class T>
T* CachedWord(const QvThread& t, T* p) {
    auto* cache = t.block.atomicCache;
    unsigned& used = *t.block.atomicCacheUsed;
    for (unsigned i = 0; i < used; ++i) {
        if (cache[i].address == p) return reinterpret_cast<T*>(&cache[i].value);
    }
    if (used == zrhost::c_atomicCacheEntries) return nullptr;  // fall back to the word itself
    static_assert(sizeof(T) == 4 || sizeof(T) == 8, "atomics on 32- and 64-bit words");
    cache[used] = {p, t.block.firstValue(t.block.launch, p, sizeof(T)), sizeof(T)};
    return reinterpret_cast<T*>(&cache[used++].value);
}

// Applies op to the word as the device's atomic mode says; returns the old value.
template <class T, class Op>
T Update(const QvThread& t, T* p, Op op) {
    switch (t.block.atomics) {
    case zrhost::AtomicMode::Dropped:
        return std::atomic_ref<T>(*p).load(std::memory_order_relaxed);
    case zrhost::AtomicMode::NonAtomic:
        if (T* c = CachedWord(t, p)) {
            T old = *c;
            *c = op(old);
            return old;
        }
        [[fallthrough]];
    case zrhost::AtomicMode::Normal:
        break;
    }
    std::atomic_ref<T> word(*p);
    T old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, op(old), std::memory_order_seq_cst)) {
    }
    return old;
}

}  // namespace qvkernel_detail

template <class T>
T QvAtomicAdd(const QvThread& t, T* p, T v) {
    return qvkernel_detail::Update(t, p, [v](T old) { return T(old + v); });
}

// Stores desired when the word holds expected; returns the value found.
template <class T>
T QvAtomicCas(const QvThread& t, T* p, T expected, T desired) {
    return qvkernel_detail::Update(t, p, [=](T old) { return old == expected ? desired : old; });
}

template <class T>
T QvAtomicExchange(const QvThread& t, T* p, T v) {
    return qvkernel_detail::Update(t, p, [v](T) { return v; });
}

// Plain loads and stores of device words. volatile keeps each access in the
// order the kernel makes it, as a memory test needs.
template <class T>
T QvLoad(const T* p) { return *static_cast<const volatile T*>(p); }
template <class T>
void QvStore(T* p, T v) { *static_cast<volatile T*>(p) = v; }

namespace qvkernel_detail {

template <auto Kernel, class... Args, size_t... I>
void RunThreads(const zrhost::BlockContext& shared, void* const* args, std::index_sequence<I...>) {
    // The block's own copy of its context: no store of a kernel can reach it, so
    // the compiler keeps the geometry in registers across the threads.
    const zrhost::BlockContext b = shared;
    for (unsigned z = 0; z < b.block.z; ++z) {
        for (unsigned y = 0; y < b.block.y; ++y) {
            for (unsigned x = 0; x < b.block.x; ++x) {
                QvThread t{b, {x, y, z}};
                Kernel(t, *static_cast<Args*>(args[I])...);
            }
        }
    }
    // The block's copies win over what other blocks stored meanwhile.
    for (unsigned i = 0; i < *b.atomicCacheUsed; ++i) {
        const auto& e = b.atomicCache[i];
        if (e.bytes == 8) {
            std::atomic_ref<uint64_t>(*static_cast<uint64_t*>(e.address)).store(e.value, std::memory_order_relaxed);
        } else if (e.bytes == 4) {
            std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(e.address)).store(uint32_t(e.value),
                                                                                std::memory_order_relaxed);
        }
    }
}

template <auto Kernel, class... Args>
void BlockEntryFor(void (*)(const QvThread&, Args...), const zrhost::BlockContext& b,
                   void* const* args) {
    RunThreads<Kernel, Args...>(b, args, std::index_sequence_for<Args...>{});
}

template <class... Args>
constexpr zrhost::KernelInfo Describe(const char* name, zrhost::BlockEntry entry,
                                      unsigned sharedBytes, void (*)(const QvThread&, Args...)) {
    static_assert(sizeof...(Args) <= zrhost::c_maxArgs);
    zrhost::KernelInfo k{name, entry, sizeof...(Args), {}, {}, sharedBytes};
    unsigned i = 0;
    ((k.argBytes[i] = sizeof(Args), k.argIsPointer[i] = std::is_pointer_v<Args>, ++i), ...);
    return k;
}

}  // namespace qvkernel_detail

// The table entry of one kernel, named as the host looks it up.
template <auto Kernel>
constexpr zrhost::KernelInfo QvHostKernel(const char* name, unsigned sharedBytes = 0) {
    zrhost::BlockEntry entry = [](const zrhost::BlockContext& b, void* const* args) {
        qvkernel_detail::BlockEntryFor<Kernel>(Kernel, b, args);
    };
    return qvkernel_detail::Describe(name, entry, sharedBytes, Kernel);
}

#endif
