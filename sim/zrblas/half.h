// IEEE 754 binary16 conversions for the half-precision product.
#ifndef QV_SIM_ZRBLAS_HALF_H
#define QV_SIM_ZRBLAS_HALF_H

#include <cstdint>

namespace qvsim {

// Rounds to the nearest binary16 value, ties to even; NaN gives 0x7FFF,
// magnitudes beyond the largest half give infinity.
uint16_t FloatToHalf(float f);
float HalfToFloat(uint16_t h);

}  // namespace qvsim

#endif
