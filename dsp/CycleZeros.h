#pragma once
// Where cos(2 pi n / d) and sin(2 pi n / d) are exactly zero, for oscillator tables indexed
// by whole samples. The library functions give about 1e-16 there (2 pi is rounded), and a
// table that keeps that value instead of 0 turns a quiet signal passing through it into
// subnormal numbers. d > 0; n may be negative.

#include <cstdint>

namespace orlune {

// n / d in whole cycles, reduced to [0, d).
inline int64_t CyclePosition(int64_t n, int64_t d) { return ((n % d) + d) % d; }

// A quarter or three quarters of a cycle.
inline bool CosineIsZero(int64_t n, int64_t d) {
    const int64_t m = CyclePosition(n, d);
    return 4 * m == d || 4 * m == 3 * d;
}

// No or half a cycle.
inline bool SineIsZero(int64_t n, int64_t d) {
    const int64_t m = CyclePosition(n, d);
    return m == 0 || 2 * m == d;
}

}  // namespace orlune
