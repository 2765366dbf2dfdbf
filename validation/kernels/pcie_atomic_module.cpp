// Module QvPcieAtomicTest: atomics on a word shared with the host or another
// device. Each GPU thread with a global index below n takes part.
#include <cstdint>

#include "validation/kernels/host_image.h"
#include "validation/kernels/kernel_images.h"
#include "validation/kernels/qv_kernel.h"

namespace {

template <class T>
void AtomicAdd(const QvThread& t, T* word, int n) {
    if (t.GlobalX() < uint64_t(n)) QvAtomicAdd<T>(t, word, T(1));
}

// results[gid] = the value found; 0 means this thread swapped 0 for 1.
template <class T>
void AtomicCas(const QvThread& t, T* word, T* results, int n) {
    uint64_t g = t.GlobalX();
    if (g < uint64_t(n)) results[g] = QvAtomicCas<T>(t, word, T(0), T(1));
}

template <class T>
void AtomicSwap(const QvThread& t, T* word, T* results, int n) {
    uint64_t g = t.GlobalX();
    if (g < uint64_t(n)) results[g] = QvAtomicExchange<T>(t, word, T(g));
}

using u64 = unsigned long long;

constexpr zrhost::KernelInfo s_kernels[] = {
    QvHostKernel<&AtomicAdd<int>>("gpu_atomic_add"),
    QvHostKernel<&AtomicAdd<u64>>("gpu_atomic_add_uint64"),
    QvHostKernel<&AtomicCas<int>>("gpu_atomic_cas"),
    QvHostKernel<&AtomicCas<u64>>("gpu_atomic_cas_uint64"),
    QvHostKernel<&AtomicSwap<int>>("gpu_atomic_swap"),
    QvHostKernel<&AtomicSwap<u64>>("gpu_atomic_swap_uint64"),
};

constexpr zrhost::ModuleInfo s_module{"QvPcieAtomicTest", s_kernels, sizeof s_kernels / sizeof s_kernels[0]};
[[maybe_unused]] const int s_registered = zrHostRegisterModule(&s_module);

}  // namespace

extern "C" {
const unsigned char QvPcieAtomicTest_bc[8576] = {QV_HOST_IMAGE_HEADER(8576),
    'Q', 'v', 'P', 'c', 'i', 'e', 'A', 't', 'o', 'm', 'i', 'c', 'T', 'e', 's', 't', 0};
const unsigned int QvPcieAtomicTest_bc_len = sizeof QvPcieAtomicTest_bc;
}
