#include "sim/zrblas/half.h"

#include <cstring>

namespace qvsim {

uint16_t FloatToHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, sizeof x);
    const uint16_t sign = uint16_t((x >> 16) & 0x8000);
    const uint32_t absx = x & 0x7FFFFFFF;
    if (absx > 0x7F800000) return 0x7FFF;                   // NaN
    if (absx >= 0x477FF000) return uint16_t(sign | 0x7C00); // rounds beyond 65504: infinity
    if (absx < 0x38800000) {                                // below the smallest normal half
        if (absx < 0x33000000) return sign;                 // below half the smallest subnormal
        // Subnormal: the value in units of 2^-24, rounded to nearest even.
        uint32_t mant = (absx & 0x7FFFFF) | 0x800000;
        int shift = 126 - int(absx >> 23);  // value / 2^-24 = mantissa >> (126 - exponent)
        uint32_t q = mant >> shift;
        uint32_t rest = mant & ((1u << shift) - 1), halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (q & 1))) ++q;
        return uint16_t(sign | q);
    }
    // Normal: rebias the exponent, round the 13 dropped mantissa bits to nearest even.
    uint32_t h = ((absx >> 13) - (112u << 10));
    uint32_t rest = absx & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) ++h;
    return uint16_t(sign | h);
}

float HalfToFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exp = (h >> 10) & 0x1F, mant = h & 0x3FF, x;
    if (exp == 0x1F) {
        x = sign | 0x7F800000 | (mant << 13);
    } else if (exp != 0) {
        x = sign | ((exp + 112) << 23) | (mant << 13);
    } else if (mant == 0) {
        x = sign;
    } else {
        int e = -1;
        do {
            ++e;
            mant <<= 1;
        } while (!(mant & 0x400));
        x = sign | uint32_t(112 - e) << 23 | ((mant & 0x3FF) << 13);
    }
    float f;
    std::memcpy(&f, &x, sizeof f);
    return f;
}

}  // namespace qvsim
