#pragma once
// Four single-precision lanes (GCC vector type) and the few helpers the four-sample
// kernels need. Arithmetic operators (+ - * /) work lane by lane; a scalar operand is
// broadcast. Loads and stores are unaligned-safe.

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

namespace orlune {

typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

inline Float4 LoadFloat4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreFloat4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// The four lanes widened to doubles (exactly) at p[0 .. 3].
inline void StoreFloat4AsDoubles(double* p, Float4 v) {
    _mm_storeu_pd(p, _mm_cvtps_pd((__m128)v));
    _mm_storeu_pd(p + 2, _mm_cvtps_pd(_mm_movehl_ps((__m128)v, (__m128)v)));
}

// Four doubles rounded to floats (to nearest, as a cast does).
inline Float4 LoadFloat4FromDoubles(const double* p) {
    return (Float4)_mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(p)), _mm_cvtpd_ps(_mm_loadu_pd(p + 2)));
}

inline Float4 SplatFloat4(float x) { return Float4{x, x, x, x}; }
inline Int4 SplatInt4(int32_t x) { return Int4{x, x, x, x}; }

// Lane-wise conversions; float to int truncates toward zero (|x| < 2^31).
inline Int4 TruncToInt4(Float4 v) { return (Int4)_mm_cvttps_epi32((__m128)v); }
inline Float4 ToFloat4(Int4 v) { return (Float4)_mm_cvtepi32_ps((__m128i)v); }
inline Float4 TruncFloat4(Float4 v) { return ToFloat4(TruncToInt4(v)); }

// Lane-wise |v| (clears the sign bits).
inline Float4 AbsFloat4(Float4 v) { return (Float4)((Int4)v & SplatInt4(0x7FFFFFFF)); }

// Transposes four rows of four lanes in place: afterwards r_i[j] holds what r_j[i] held.
inline void Transpose4x4(Float4& r0, Float4& r1, Float4& r2, Float4& r3) {
    const Float4 t0 = __builtin_shuffle(r0, r1, Int4{0, 4, 1, 5});  // r0[0] r1[0] r0[1] r1[1]
    const Float4 t1 = __builtin_shuffle(r2, r3, Int4{0, 4, 1, 5});  // r2[0] r3[0] r2[1] r3[1]
    const Float4 t2 = __builtin_shuffle(r0, r1, Int4{2, 6, 3, 7});  // r0[2] r1[2] r0[3] r1[3]
    const Float4 t3 = __builtin_shuffle(r2, r3, Int4{2, 6, 3, 7});  // r2[2] r3[2] r2[3] r3[3]
    r0 = __builtin_shuffle(t0, t1, Int4{0, 1, 4, 5});
    r1 = __builtin_shuffle(t0, t1, Int4{2, 3, 6, 7});
    r2 = __builtin_shuffle(t2, t3, Int4{0, 1, 4, 5});
    r3 = __builtin_shuffle(t2, t3, Int4{2, 3, 6, 7});
}

// The same on 16 floats held as four rows of four (row r at m + 4r).
inline void Transpose4x4(float m[16]) {
    Float4 r0 = LoadFloat4(m), r1 = LoadFloat4(m + 4), r2 = LoadFloat4(m + 8), r3 = LoadFloat4(m + 12);
    Transpose4x4(r0, r1, r2, r3);
    StoreFloat4(m, r0);
    StoreFloat4(m + 4, r1);
    StoreFloat4(m + 8, r2);
    StoreFloat4(m + 12, r3);
}

// Block loops four lanes at a time, each sample the same single operation as the plain
// loop (so the same bits): dst = gain x src, dst = dst + src, dst = dst + gain x src,
// dst = dst + (a + b) x 0.5.
inline void ScaleBlock(float* dst, const float* src, float gain, int32_t n) {
    int32_t t = 0;
    const Float4 g = SplatFloat4(gain);
    for (; t + 4 <= n; t += 4) StoreFloat4(dst + t, g * LoadFloat4(src + t));
    for (; t < n; ++t) dst[t] = gain * src[t];
}

inline void AddBlock(float* dst, const float* src, int32_t n) {
    int32_t t = 0;
    for (; t + 4 <= n; t += 4) StoreFloat4(dst + t, LoadFloat4(dst + t) + LoadFloat4(src + t));
    for (; t < n; ++t) dst[t] = dst[t] + src[t];
}

inline void AddScaledBlock(float* dst, const float* src, float gain, int32_t n) {
    int32_t t = 0;
    const Float4 g = SplatFloat4(gain);
    for (; t + 4 <= n; t += 4) StoreFloat4(dst + t, LoadFloat4(dst + t) + g * LoadFloat4(src + t));
    for (; t < n; ++t) dst[t] = dst[t] + gain * src[t];
}

inline void AddMeanBlock(float* dst, const float* a, const float* b, int32_t n) {
    int32_t t = 0;
    const Float4 half = SplatFloat4(0.5f);
    for (; t + 4 <= n; t += 4) StoreFloat4(dst + t, LoadFloat4(dst + t) + (LoadFloat4(a + t) + LoadFloat4(b + t)) * half);
    for (; t < n; ++t) dst[t] = dst[t] + (a[t] + b[t]) * 0.5f;
}

}  // namespace orlune
