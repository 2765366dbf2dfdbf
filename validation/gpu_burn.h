#pragma once
// GPU burn: one die loaded with back-to-back matrix products in the GPU BLAS
// library for a given time, while its compute cores must stay fully busy.

#include <cstdint>

#include "validation/records/diag_target.h"

namespace qvval {

// 0 half precision (and every value but 1 and 2), 1 single, 2 double.
enum QvGpuBurnType { QV_GPU_BURN_HALF = 0, QV_GPU_BURN_FLOAT = 1, QV_GPU_BURN_DOUBLE = 2 };

// 0: the burn ran its time with full usage and without an error; 1: it failed.
int QvRunGpuStress(unsigned gpu, unsigned die, unsigned runtimeIndex, qvdiag::QvDiagStressTarget& target,
                   unsigned seconds);

// The least usage (percent) that counts as fully busy.
inline constexpr int c_targetUsage = 98;

// The product's N for a device property P: the largest multiple of
// lcm(256, P) not above 8192; 0 when no such size exists (P <= 0, or an lcm above 8192).
int QvGpuBurnColumns(int property);

// The binary16 value nearest to v (ties to even; NaN gives 0x7FFF, magnitudes of
// 65520 and more infinity).
uint16_t QvToHalf(double v);

}  // namespace qvval
