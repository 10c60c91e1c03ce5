#pragma once
// The host's samples in and out of the plug-in's double blocks, two (SSE2) lanes at a time
// with the same single operation per sample as the plain loop, so the same bits:
// CopyFinite copies n host samples into a double block, a non-finite one (NaN or
// infinite) as +0: one bad sample from the host must not reach a filter's state, where it
// would stay. Finite samples pass unchanged, bit for bit. CopyToHost writes n doubles
// into a host block, rounded as a cast does; AddToHost adds them, rounded first, to what
// the host block holds. The two blocks of a call do not overlap.

#include <cfloat>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>

namespace orlune {

namespace copy_finite {

// x where |x| <= the largest double (false for NaN and infinities), else +0.
inline __m128d KeepFinite(__m128d x) {
    const __m128d magnitude = _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX)));
    return _mm_and_pd(x, _mm_cmple_pd(magnitude, _mm_set1_pd(DBL_MAX)));
}

inline double KeepFinite(double x) { return std::isfinite(x) ? x : 0.0; }

}  // namespace copy_finite

inline void CopyFinite(const double* from, double* to, int n) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        _mm_storeu_pd(to + k, copy_finite::KeepFinite(_mm_loadu_pd(from + k)));
        _mm_storeu_pd(to + k + 2, copy_finite::KeepFinite(_mm_loadu_pd(from + k + 2)));
    }
    for (; k < n; ++k) to[k] = copy_finite::KeepFinite(from[k]);
}

inline void CopyFinite(const float* from, double* to, int n) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 x = _mm_loadu_ps(from + k);
        _mm_storeu_pd(to + k, copy_finite::KeepFinite(_mm_cvtps_pd(x)));
        _mm_storeu_pd(to + k + 2, copy_finite::KeepFinite(_mm_cvtps_pd(_mm_movehl_ps(x, x))));
    }
    for (; k < n; ++k) to[k] = copy_finite::KeepFinite(static_cast<double>(from[k]));
}

inline void CopyToHost(const double* from, float* to, int n) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        _mm_storeu_ps(to + k, _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(from + k)), _mm_cvtpd_ps(_mm_loadu_pd(from + k + 2))));
    }
    for (; k < n; ++k) to[k] = static_cast<float>(from[k]);
}

inline void CopyToHost(const double* from, double* to, int n) {
    for (int k = 0; k < n; ++k) to[k] = from[k];
}

inline void AddToHost(const double* from, float* to, int n) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128 x = _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(from + k)), _mm_cvtpd_ps(_mm_loadu_pd(from + k + 2)));
        _mm_storeu_ps(to + k, _mm_add_ps(_mm_loadu_ps(to + k), x));
    }
    for (; k < n; ++k) to[k] += static_cast<float>(from[k]);
}

inline void AddToHost(const double* from, double* to, int n) {
    for (int k = 0; k < n; ++k) to[k] += from[k];
}

}  // namespace orlune
