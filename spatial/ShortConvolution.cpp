#include "spatial/ShortConvolution.h"

#include <immintrin.h>

namespace orlune {

namespace {

// Each output sums its taps in ascending order, product by product, in every path below
// (vector blocks, narrower blocks, scalar rest), so an output does not depend on where it
// falls in a block.

template <bool Add>
void RunBaseline(const float* x, const float* h, int32_t L, float* y, int32_t count) {
    int32_t m = 0;
    for (; m + 16 <= count; m += 16) {
        const float* xm = x + m;
        __m128 hk = _mm_set1_ps(h[0]);
        __m128 a0 = _mm_mul_ps(hk, _mm_loadu_ps(xm));
        __m128 a1 = _mm_mul_ps(hk, _mm_loadu_ps(xm + 4));
        __m128 a2 = _mm_mul_ps(hk, _mm_loadu_ps(xm + 8));
        __m128 a3 = _mm_mul_ps(hk, _mm_loadu_ps(xm + 12));
        for (int32_t k = 1; k < L; ++k) {
            hk = _mm_set1_ps(h[k]);
            const float* xk = xm - k;
            a0 = _mm_add_ps(a0, _mm_mul_ps(hk, _mm_loadu_ps(xk)));
            a1 = _mm_add_ps(a1, _mm_mul_ps(hk, _mm_loadu_ps(xk + 4)));
            a2 = _mm_add_ps(a2, _mm_mul_ps(hk, _mm_loadu_ps(xk + 8)));
            a3 = _mm_add_ps(a3, _mm_mul_ps(hk, _mm_loadu_ps(xk + 12)));
        }
        if (Add) {
            a0 = _mm_add_ps(_mm_loadu_ps(y + m), a0);
            a1 = _mm_add_ps(_mm_loadu_ps(y + m + 4), a1);
            a2 = _mm_add_ps(_mm_loadu_ps(y + m + 8), a2);
            a3 = _mm_add_ps(_mm_loadu_ps(y + m + 12), a3);
        }
        _mm_storeu_ps(y + m, a0);
        _mm_storeu_ps(y + m + 4, a1);
        _mm_storeu_ps(y + m + 8, a2);
        _mm_storeu_ps(y + m + 12, a3);
    }
    for (; m + 4 <= count; m += 4) {
        __m128 a = _mm_mul_ps(_mm_set1_ps(h[0]), _mm_loadu_ps(x + m));
        for (int32_t k = 1; k < L; ++k) a = _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(h[k]), _mm_loadu_ps(x + m - k)));
        if (Add) a = _mm_add_ps(_mm_loadu_ps(y + m), a);
        _mm_storeu_ps(y + m, a);
    }
    for (; m < count; ++m) {
        float a = h[0] * x[m];
        for (int32_t k = 1; k < L; ++k) a = a + h[k] * x[m - k];
        y[m] = Add ? y[m] + a : a;
    }
}

// The same sums eight outputs to a register; compiled for AVX2 alone (no FMA, so the
// compiler cannot fuse a product into its sum), called only when the processor has it.
template <bool Add>
__attribute__((target("avx2"))) void RunWide(const float* x, const float* h, int32_t L, float* y, int32_t count) {
    int32_t m = 0;
    for (; m + 32 <= count; m += 32) {
        const float* xm = x + m;
        __m256 hk = _mm256_broadcast_ss(h);
        __m256 a0 = _mm256_mul_ps(hk, _mm256_loadu_ps(xm));
        __m256 a1 = _mm256_mul_ps(hk, _mm256_loadu_ps(xm + 8));
        __m256 a2 = _mm256_mul_ps(hk, _mm256_loadu_ps(xm + 16));
        __m256 a3 = _mm256_mul_ps(hk, _mm256_loadu_ps(xm + 24));
        for (int32_t k = 1; k < L; ++k) {
            hk = _mm256_broadcast_ss(h + k);
            const float* xk = xm - k;
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(hk, _mm256_loadu_ps(xk)));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(hk, _mm256_loadu_ps(xk + 8)));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(hk, _mm256_loadu_ps(xk + 16)));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(hk, _mm256_loadu_ps(xk + 24)));
        }
        if (Add) {
            a0 = _mm256_add_ps(_mm256_loadu_ps(y + m), a0);
            a1 = _mm256_add_ps(_mm256_loadu_ps(y + m + 8), a1);
            a2 = _mm256_add_ps(_mm256_loadu_ps(y + m + 16), a2);
            a3 = _mm256_add_ps(_mm256_loadu_ps(y + m + 24), a3);
        }
        _mm256_storeu_ps(y + m, a0);
        _mm256_storeu_ps(y + m + 8, a1);
        _mm256_storeu_ps(y + m + 16, a2);
        _mm256_storeu_ps(y + m + 24, a3);
    }
    for (; m + 8 <= count; m += 8) {
        __m256 a = _mm256_mul_ps(_mm256_broadcast_ss(h), _mm256_loadu_ps(x + m));
        for (int32_t k = 1; k < L; ++k) a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(h + k), _mm256_loadu_ps(x + m - k)));
        if (Add) a = _mm256_add_ps(_mm256_loadu_ps(y + m), a);
        _mm256_storeu_ps(y + m, a);
    }
    if (m < count) {
        // The last one to seven outputs in one vector: lanes past the end are neither read
        // nor written.
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - m), lanes);
        __m256 a = _mm256_mul_ps(_mm256_broadcast_ss(h), _mm256_maskload_ps(x + m, mask));
        for (int32_t k = 1; k < L; ++k) a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(h + k), _mm256_maskload_ps(x + m - k, mask)));
        if (Add) a = _mm256_add_ps(_mm256_maskload_ps(y + m, mask), a);
        _mm256_maskstore_ps(y + m, mask, a);
    }
}

bool ProcessorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace

ShortConvolution::Kernels ShortConvolution::Choose(bool allowWide) {
    if (allowWide && ProcessorHasAvx2()) return {RunWide<false>, RunWide<true>, true};
    return {RunBaseline<false>, RunBaseline<true>, false};
}

ShortConvolution::Kernels ShortConvolution::kernels_ = ShortConvolution::Choose(true);

void ShortConvolution::SelectKernels(bool wide) { kernels_ = Choose(wide); }

}  // namespace orlune
