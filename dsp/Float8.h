#pragma once
// Eight single-precision lanes (GCC vector type) for the kernels' AVX2 forms, and the few
// helpers they need. Every helper is compiled for AVX2 and always inlined: call them only
// from functions compiled for AVX2 themselves (ORLUNE_AVX2_KERNEL), picked at load by
// ProcessorTier. No helper fuses a multiply and an add, so an AVX2 kernel written with
// them rounds as its four-lane form does.

#include <cstdint>
#include <cstring>

#include <immintrin.h>

#include "dsp/Float4.h"

// Inline helper for AVX2 code.
#define ORLUNE_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
// An AVX2 kernel: compiled for AVX2 (without FMA, so rounding stays), every call in it inlined.
#define ORLUNE_AVX2_KERNEL __attribute__((target("avx2"), flatten))

namespace orlune {

typedef float Float8 __attribute__((vector_size(32)));
typedef int32_t Int8 __attribute__((vector_size(32)));

ORLUNE_AVX2_INLINE Float8 LoadFloat8(const float* p) {
    Float8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

ORLUNE_AVX2_INLINE void StoreFloat8(float* p, Float8 v) { std::memcpy(p, &v, sizeof v); }

ORLUNE_AVX2_INLINE Float8 SplatFloat8(float x) { return Float8{x, x, x, x, x, x, x, x}; }

// Lanes 0..3 from lo, 4..7 from hi; and the halves back.
ORLUNE_AVX2_INLINE Float8 ConcatFloat4(Float4 lo, Float4 hi) { return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7); }
ORLUNE_AVX2_INLINE Int8 ConcatInt4(Int4 lo, Int4 hi) { return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7); }
ORLUNE_AVX2_INLINE Float4 LowFloat4(Float8 v) { return __builtin_shufflevector(v, v, 0, 1, 2, 3); }
ORLUNE_AVX2_INLINE Float4 HighFloat4(Float8 v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7); }

// Lane-wise float to int (truncating, |x| < 2^31) and back.
ORLUNE_AVX2_INLINE Int8 TruncToInt8(Float8 v) { return (Int8)_mm256_cvttps_epi32((__m256)v); }
ORLUNE_AVX2_INLINE Float8 ToFloat8(Int8 v) { return (Float8)_mm256_cvtepi32_ps((__m256i)v); }

// True when every lane of v equals lane 0.
ORLUNE_AVX2_INLINE bool AllLanesEqual(Int8 v) {
    const Int8 first = (Int8)_mm256_permutevar8x32_epi32((__m256i)v, _mm256_setzero_si256());
    return _mm256_movemask_ps((__m256)(v == first)) == 0xFF;
}

// v[index[r]] in every lane r (indices 0..7).
ORLUNE_AVX2_INLINE Float8 PermuteFloat8(Float8 v, Int8 index) {
    return (Float8)_mm256_permutevar8x32_ps((__m256)v, (__m256i)index);
}

// Four registers of two four-by-four blocks (lower and upper halves), each block turned in
// place: afterwards half h of r[i] holds what element i of half h of r[0 .. 3] held.
ORLUNE_AVX2_INLINE void Transpose4x4Halves(__m256 r[4]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    r[0] = _mm256_shuffle_ps(t0, t2, 0x44);
    r[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
    r[2] = _mm256_shuffle_ps(t1, t3, 0x44);
    r[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// Transposes eight rows of eight lanes in place: afterwards r[i][j] holds what r[j][i] held.
ORLUNE_AVX2_INLINE void Transpose8x8(Float8 r[8]) {
    // Written out: small loops here would stay loops at -O2 and go through memory.
    const __m256 t0 = _mm256_unpacklo_ps((__m256)r[0], (__m256)r[1]);
    const __m256 t1 = _mm256_unpackhi_ps((__m256)r[0], (__m256)r[1]);
    const __m256 t2 = _mm256_unpacklo_ps((__m256)r[2], (__m256)r[3]);
    const __m256 t3 = _mm256_unpackhi_ps((__m256)r[2], (__m256)r[3]);
    const __m256 t4 = _mm256_unpacklo_ps((__m256)r[4], (__m256)r[5]);
    const __m256 t5 = _mm256_unpackhi_ps((__m256)r[4], (__m256)r[5]);
    const __m256 t6 = _mm256_unpacklo_ps((__m256)r[6], (__m256)r[7]);
    const __m256 t7 = _mm256_unpackhi_ps((__m256)r[6], (__m256)r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = (Float8)_mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = (Float8)_mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = (Float8)_mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = (Float8)_mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = (Float8)_mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = (Float8)_mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = (Float8)_mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = (Float8)_mm256_permute2f128_ps(u3, u7, 0x31);
}

}  // namespace orlune
