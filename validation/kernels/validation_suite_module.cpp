// Module QvValidationSuite: the kernels of the bandwidth engines.
#include <cstdint>

#include "validation/kernels/host_image.h"
#include "validation/kernels/kernel_images.h"
#include "validation/kernels/qv_kernel.h"

namespace {

// Word g holds p when g is even and ~p when odd.
void fill_pattern(const QvThread& t, uint32_t* d, uint32_t p, uint64_t n) {
    uint64_t g = t.GlobalX();
    if (g < n) QvStore(d + g, (g & 1) ? ~p : p);
}

void check_pattern(const QvThread& t, uint32_t* d, uint64_t n, uint32_t* count, const uint32_t* pp) {
    uint64_t g = t.GlobalX();
    if (g >= n) return;
    uint32_t want = QvLoad(pp) ^ ((g & 1) ? 0xFFFFFFFFu : 0u);
    if (QvLoad(d + g) != want) QvAtomicAdd<uint32_t>(t, count, 1u);
}

// The launch covers exactly n threads; the bound keeps a wider launch inside
// the buffers, since device memory is host memory here.
void bwt_kernel_copy(const QvThread& t, uint32_t* src, uint32_t* dst, uint64_t n) {
    uint64_t g = t.GlobalX();
    if (g < n) QvStore(dst + g, QvLoad(src + g));
}

constexpr zrhost::KernelInfo s_kernels[] = {
    QvHostKernel<&fill_pattern>("fill_pattern"),
    QvHostKernel<&check_pattern>("check_pattern"),
    QvHostKernel<&bwt_kernel_copy>("bwt_kernel_copy"),
};

constexpr zrhost::ModuleInfo s_module{"QvValidationSuite", s_kernels, sizeof s_kernels / sizeof s_kernels[0]};
[[maybe_unused]] const int s_registered = zrHostRegisterModule(&s_module);

}  // namespace

extern "C" {
const unsigned char QvValidationSuite_bc[9744] = {QV_HOST_IMAGE_HEADER(9744),
    'Q', 'v', 'V', 'a', 'l', 'i', 'd', 'a', 't', 'i', 'o', 'n', 'S', 'u', 'i', 't', 'e', 0};
const unsigned int QvValidationSuite_bc_len = sizeof QvValidationSuite_bc;
}
