#include "spatial/ShortConvolution.h"

#include <algorithm>

#include <immintrin.h>

#include "dsp/ProcessorTier.h"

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
        // Stored through a small array (a masked store is slow on some processors).
        alignas(32) float lanes8[8];
        _mm256_store_ps(lanes8, a);
        for (int32_t j = 0; m + j < count; ++j) y[m + j] = Add ? y[m + j] + lanes8[j] : lanes8[j];
    }
}

// Sixteen outputs to a register, with AVX-512F alone (again no fused multiply-add).
template <bool Add>
__attribute__((target("avx512f"))) void RunWidest(const float* x, const float* h, int32_t L, float* y, int32_t count) {
    int32_t m = 0;
    for (; m + 64 <= count; m += 64) {
        const float* xm = x + m;
        __m512 hk = _mm512_set1_ps(h[0]);
        __m512 a0 = _mm512_mul_ps(hk, _mm512_loadu_ps(xm));
        __m512 a1 = _mm512_mul_ps(hk, _mm512_loadu_ps(xm + 16));
        __m512 a2 = _mm512_mul_ps(hk, _mm512_loadu_ps(xm + 32));
        __m512 a3 = _mm512_mul_ps(hk, _mm512_loadu_ps(xm + 48));
        for (int32_t k = 1; k < L; ++k) {
            hk = _mm512_set1_ps(h[k]);
            const float* xk = xm - k;
            a0 = _mm512_add_ps(a0, _mm512_mul_ps(hk, _mm512_loadu_ps(xk)));
            a1 = _mm512_add_ps(a1, _mm512_mul_ps(hk, _mm512_loadu_ps(xk + 16)));
            a2 = _mm512_add_ps(a2, _mm512_mul_ps(hk, _mm512_loadu_ps(xk + 32)));
            a3 = _mm512_add_ps(a3, _mm512_mul_ps(hk, _mm512_loadu_ps(xk + 48)));
        }
        if (Add) {
            a0 = _mm512_add_ps(_mm512_loadu_ps(y + m), a0);
            a1 = _mm512_add_ps(_mm512_loadu_ps(y + m + 16), a1);
            a2 = _mm512_add_ps(_mm512_loadu_ps(y + m + 32), a2);
            a3 = _mm512_add_ps(_mm512_loadu_ps(y + m + 48), a3);
        }
        _mm512_storeu_ps(y + m, a0);
        _mm512_storeu_ps(y + m + 16, a1);
        _mm512_storeu_ps(y + m + 32, a2);
        _mm512_storeu_ps(y + m + 48, a3);
    }
    if (m < count) {
        // The last 1 .. 63 outputs in one pass of four vectors: lanes past the end are
        // neither read nor written.
        __mmask16 mask[4];
        for (int32_t j = 0; j < 4; ++j) {
            const int32_t left = count - m - 16 * j;
            mask[j] = left >= 16 ? static_cast<__mmask16>(0xFFFF) : (left <= 0 ? static_cast<__mmask16>(0) : static_cast<__mmask16>((1u << left) - 1u));
        }
        const float* xm = x + m;
        __m512 hk = _mm512_set1_ps(h[0]);
        __m512 a0 = _mm512_mul_ps(hk, _mm512_maskz_loadu_ps(mask[0], xm));
        __m512 a1 = _mm512_mul_ps(hk, _mm512_maskz_loadu_ps(mask[1], xm + 16));
        __m512 a2 = _mm512_mul_ps(hk, _mm512_maskz_loadu_ps(mask[2], xm + 32));
        __m512 a3 = _mm512_mul_ps(hk, _mm512_maskz_loadu_ps(mask[3], xm + 48));
        for (int32_t k = 1; k < L; ++k) {
            hk = _mm512_set1_ps(h[k]);
            const float* xk = xm - k;
            a0 = _mm512_add_ps(a0, _mm512_mul_ps(hk, _mm512_maskz_loadu_ps(mask[0], xk)));
            a1 = _mm512_add_ps(a1, _mm512_mul_ps(hk, _mm512_maskz_loadu_ps(mask[1], xk + 16)));
            a2 = _mm512_add_ps(a2, _mm512_mul_ps(hk, _mm512_maskz_loadu_ps(mask[2], xk + 32)));
            a3 = _mm512_add_ps(a3, _mm512_mul_ps(hk, _mm512_maskz_loadu_ps(mask[3], xk + 48)));
        }
        if (Add) {
            a0 = _mm512_add_ps(_mm512_maskz_loadu_ps(mask[0], y + m), a0);
            a1 = _mm512_add_ps(_mm512_maskz_loadu_ps(mask[1], y + m + 16), a1);
            a2 = _mm512_add_ps(_mm512_maskz_loadu_ps(mask[2], y + m + 32), a2);
            a3 = _mm512_add_ps(_mm512_maskz_loadu_ps(mask[3], y + m + 48), a3);
        }
        _mm512_mask_storeu_ps(y + m, mask[0], a0);
        _mm512_mask_storeu_ps(y + m + 16, mask[1], a1);
        _mm512_mask_storeu_ps(y + m + 32, mask[2], a2);
        _mm512_mask_storeu_ps(y + m + 48, mask[3], a3);
    }
}

// The widest kernel for the common lengths (up to 16 taps, 32 and 64): the block is read
// once, sixteen samples at a time, and the shifted windows x[m - k ..] are cut from the
// last few vectors read (valignd) instead of loaded again for every tap. The sums are those
// of RunWidest, product by product in ascending k. The vectors behind the first output are
// read masked to the x[-(L - 1) ..] the caller provides (lanes further back are never used),
// the last, partial one masked to the count.
template <int K, int L, int Q, bool Fused = false>
__attribute__((target("avx512f"), always_inline)) inline void ShiftedTaps(__m512& a, const __m512 (&v)[Q + 1], const float* h) {
    if constexpr (K < L) {
        constexpr int q = K / 16, r = K % 16;
        __m512 w;
        if constexpr (r == 0) {
            w = v[q];
        } else {
            // (The masked form with every lane set: the plain one starts from an undefined vector.)
            w = _mm512_castsi512_ps(_mm512_maskz_alignr_epi32(static_cast<__mmask16>(0xFFFF), _mm512_castps_si512(v[q]),
                                                              _mm512_castps_si512(v[q + 1]), 16 - r));
        }
        if constexpr (Fused) {
            a = _mm512_fmadd_ps(_mm512_set1_ps(h[K]), w, a);
        } else {
            a = _mm512_add_ps(a, _mm512_mul_ps(_mm512_set1_ps(h[K]), w));
        }
        ShiftedTaps<K + 1, L, Q, Fused>(a, v, h);
    }
}

template <int L, bool Add, bool Fused = false>
__attribute__((target("avx512f"))) void RunWidestShifted(const float* x, const float* h, int32_t, float* y, int32_t count) {
    constexpr int Q = (L + 14) / 16;  // vectors behind the newest that the taps reach
    __m512 v[Q + 1];                  // v[t] = x[m - 16 t .. m - 16 t + 15]
    for (int t = 1; t <= Q; ++t) {
        const int below = 16 * t - (L - 1);  // lanes before the provided x[-(L - 1)]
        const __mmask16 mask = below >= 16 ? static_cast<__mmask16>(0) : static_cast<__mmask16>(0xFFFFu << (below > 0 ? below : 0));
        v[t] = _mm512_maskz_loadu_ps(mask, x - 16 * t);
    }
    for (int32_t m = 0; m < count; m += 16) {
        const int32_t left = count - m;
        const __mmask16 mask = left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1u);
        v[0] = left >= 16 ? _mm512_loadu_ps(x + m) : _mm512_maskz_loadu_ps(mask, x + m);
        __m512 a = _mm512_mul_ps(_mm512_set1_ps(h[0]), v[0]);
        ShiftedTaps<1, L, Q, Fused>(a, v, h);
        if (left >= 16) {
            if (Add) a = _mm512_add_ps(_mm512_loadu_ps(y + m), a);
            _mm512_storeu_ps(y + m, a);
        } else {
            if (Add) a = _mm512_add_ps(_mm512_maskz_loadu_ps(mask, y + m), a);
            _mm512_mask_storeu_ps(y + m, mask, a);
        }
        for (int t = Q; t >= 1; --t) v[t] = v[t - 1];
    }
}

// The widest kernels by length: the shifted ones where there is one, RunWidest otherwise.
template <bool Add, bool Fused = false>
__attribute__((target("avx512f"))) void RunWidestAnyLength(const float* x, const float* h, int32_t L, float* y, int32_t count) {
    using Kernel = void (*)(const float*, const float*, int32_t, float*, int32_t);
    static constexpr Kernel kShifted[17] = {
        nullptr,                          RunWidestShifted<1, Add, Fused>,  RunWidestShifted<2, Add, Fused>,
        RunWidestShifted<3, Add, Fused>,  RunWidestShifted<4, Add, Fused>,  RunWidestShifted<5, Add, Fused>,
        RunWidestShifted<6, Add, Fused>,  RunWidestShifted<7, Add, Fused>,  RunWidestShifted<8, Add, Fused>,
        RunWidestShifted<9, Add, Fused>,  RunWidestShifted<10, Add, Fused>, RunWidestShifted<11, Add, Fused>,
        RunWidestShifted<12, Add, Fused>, RunWidestShifted<13, Add, Fused>, RunWidestShifted<14, Add, Fused>,
        RunWidestShifted<15, Add, Fused>, RunWidestShifted<16, Add, Fused>};
    if (count <= 0) return;
    if (L >= 1 && L <= 16) return kShifted[L](x, h, L, y, count);
    if (L == 32) return RunWidestShifted<32, Add, Fused>(x, h, L, y, count);
    if (L == 64) return RunWidestShifted<64, Add, Fused>(x, h, L, y, count);
    RunWidest<Add>(x, h, L, y, count);
}

// RunAddMany where no fused form serves: RunAdd for each pair in turn.
template <void (*Add)(const float*, const float*, int32_t, float*, int32_t)>
void AddEach(const float* const* x, const float* const* h, int32_t sets, int32_t L, float* y, int32_t count) {
    for (int32_t i = 0; i < sets; ++i) Add(x[i], h[i], L, y, count);
}

// Sixteen outputs at a time, loaded once, each pair's sum added to them in turn: the
// windows cut from the pair's newest vectors as in RunWidestShifted, the vectors behind
// x[-(L - 1)] read masked, every product after the first fused into its sum (one rounding
// in place of two: half the work of the taps). Apart: the pairs' sums start from zero and
// their total is added to the outputs once.
template <int L, bool Apart = false>
__attribute__((target("avx512f"))) void RunWidestManyShifted(const float* const* x, const float* const* h, int32_t sets,
                                                             int32_t, float* y, int32_t count) {
    constexpr int Q = (L + 14) / 16;
    int32_t m0 = 0;
    if constexpr (L <= 16) {
        // Two vectors of outputs at a time: two sums per pair in flight, each in the order below.
        for (; m0 + 32 <= count; m0 += 32) {
            __m512 o0 = Apart ? _mm512_setzero_ps() : _mm512_loadu_ps(y + m0);
            __m512 o1 = Apart ? _mm512_setzero_ps() : _mm512_loadu_ps(y + m0 + 16);
            const int32_t below = 16 - m0 - (L - 1);
            const __mmask16 back = below <= 0 ? static_cast<__mmask16>(0xFFFF)
                                              : (below >= 16 ? static_cast<__mmask16>(0) : static_cast<__mmask16>(0xFFFFu << below));
            for (int32_t i = 0; i < sets; ++i) {
                const float* xi = x[i];
                __m512 v0[Q + 1], v1[Q + 1];
                v1[0] = _mm512_loadu_ps(xi + m0 + 16);
                v0[0] = _mm512_loadu_ps(xi + m0);
                if constexpr (Q >= 1) {
                    v1[1] = v0[0];
                    v0[1] = _mm512_maskz_loadu_ps(back, xi + m0 - 16);
                }
                __m512 a0 = _mm512_mul_ps(_mm512_set1_ps(h[i][0]), v0[0]);
                __m512 a1 = _mm512_mul_ps(_mm512_set1_ps(h[i][0]), v1[0]);
                ShiftedTaps<1, L, Q, true>(a0, v0, h[i]);
                ShiftedTaps<1, L, Q, true>(a1, v1, h[i]);
                o0 = _mm512_add_ps(o0, a0);
                o1 = _mm512_add_ps(o1, a1);
            }
            if (Apart) {
                o0 = _mm512_add_ps(_mm512_loadu_ps(y + m0), o0);
                o1 = _mm512_add_ps(_mm512_loadu_ps(y + m0 + 16), o1);
            }
            _mm512_storeu_ps(y + m0, o0);
            _mm512_storeu_ps(y + m0 + 16, o1);
        }
    }
    for (int32_t m = m0; m < count; m += 16) {
        const int32_t left = count - m;
        const __mmask16 mask = left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1u);
        __m512 o = Apart ? _mm512_setzero_ps() : left >= 16 ? _mm512_loadu_ps(y + m) : _mm512_maskz_loadu_ps(mask, y + m);
        for (int32_t i = 0; i < sets; ++i) {
            const float* xi = x[i];
            __m512 v[Q + 1];
            v[0] = left >= 16 ? _mm512_loadu_ps(xi + m) : _mm512_maskz_loadu_ps(mask, xi + m);
            for (int t = 1; t <= Q; ++t) {
                const int32_t below = 16 * t - m - (L - 1);  // lanes before the provided x[-(L - 1)]
                const __mmask16 back =
                    below <= 0 ? static_cast<__mmask16>(0xFFFF)
                               : (below >= 16 ? static_cast<__mmask16>(0) : static_cast<__mmask16>(0xFFFFu << below));
                v[t] = _mm512_maskz_loadu_ps(back, xi + m - 16 * t);
            }
            __m512 a = _mm512_mul_ps(_mm512_set1_ps(h[i][0]), v[0]);
            ShiftedTaps<1, L, Q, true>(a, v, h[i]);
            o = _mm512_add_ps(o, a);
        }
        if (Apart) o = _mm512_add_ps(left >= 16 ? _mm512_loadu_ps(y + m) : _mm512_maskz_loadu_ps(mask, y + m), o);
        if (left >= 16) {
            _mm512_storeu_ps(y + m, o);
        } else {
            _mm512_mask_storeu_ps(y + m, mask, o);
        }
    }
}

// The sums of `sets` pairs from zero, added to y once: through a many-pair kernel into a
// block of zeros on the stack, 64 outputs at a time.
template <void (*Many)(const float* const*, const float* const*, int32_t, int32_t, float*, int32_t)>
void ManyApart(const float* const* x, const float* const* h, int32_t sets, int32_t L, float* y, int32_t count) {
    constexpr int32_t kChunk = 64, kSets = 16;
    alignas(64) float acc[kChunk];
    const float* xs[kSets];
    for (int32_t m = 0; m < count; m += kChunk) {
        const int32_t c = std::min(kChunk, count - m);
        std::fill(acc, acc + c, 0.0f);
        for (int32_t first = 0; first < sets; first += kSets) {
            const int32_t some = std::min(kSets, sets - first);
            for (int32_t i = 0; i < some; ++i) xs[i] = x[first + i] + m;
            Many(xs, h + first, some, L, acc, c);
        }
        for (int32_t k = 0; k < c; ++k) y[m + k] += acc[k];
    }
}

template <bool Apart>
__attribute__((target("avx512f"))) void RunWidestManyAnyLength(const float* const* x, const float* const* h, int32_t sets,
                                                              int32_t L, float* y, int32_t count) {
    using Kernel = void (*)(const float* const*, const float* const*, int32_t, int32_t, float*, int32_t);
    static constexpr Kernel kShifted[17] = {
        nullptr,
        RunWidestManyShifted<1, Apart>,  RunWidestManyShifted<2, Apart>,  RunWidestManyShifted<3, Apart>,
        RunWidestManyShifted<4, Apart>,  RunWidestManyShifted<5, Apart>,  RunWidestManyShifted<6, Apart>,
        RunWidestManyShifted<7, Apart>,  RunWidestManyShifted<8, Apart>,  RunWidestManyShifted<9, Apart>,
        RunWidestManyShifted<10, Apart>, RunWidestManyShifted<11, Apart>, RunWidestManyShifted<12, Apart>,
        RunWidestManyShifted<13, Apart>, RunWidestManyShifted<14, Apart>, RunWidestManyShifted<15, Apart>,
        RunWidestManyShifted<16, Apart>};
    if (count <= 0 || sets <= 0) return;
    if (L >= 1 && L <= 16) return kShifted[L](x, h, sets, L, y, count);
    if (L == 32) return RunWidestManyShifted<32, Apart>(x, h, sets, L, y, count);
    if (L == 64) return RunWidestManyShifted<64, Apart>(x, h, sets, L, y, count);
    // (RunAddFused is RunAdd there)
    if (Apart) return ManyApart<AddEach<RunWidestAnyLength<true>>>(x, h, sets, L, y, count);
    AddEach<RunWidestAnyLength<true>>(x, h, sets, L, y, count);
}

}  // namespace

ShortConvolution::Kernels ShortConvolution::Choose(int32_t tier) {
    switch (tier) {
        case ProcessorTier::kAvx512:
            return {RunWidestAnyLength<false>,      RunWidestAnyLength<true>,     RunWidestAnyLength<false, true>,
                    RunWidestAnyLength<true, true>, RunWidestManyAnyLength<false>, RunWidestManyAnyLength<true>,
                    2};
        case ProcessorTier::kAvx2:
            return {RunWide<false>,         RunWide<true>, RunWide<false>, RunWide<true>, AddEach<RunWide<true>>,
                    ManyApart<AddEach<RunWide<true>>>, 1};
        default:
            return {RunBaseline<false>,        RunBaseline<true>, RunBaseline<false>, RunBaseline<true>,
                    AddEach<RunBaseline<true>>, ManyApart<AddEach<RunBaseline<true>>>, 0};
    }
}

ShortConvolution::Kernels ShortConvolution::kernels_ = ShortConvolution::Choose(ProcessorTier::Widest());

int32_t ShortConvolution::WidestTier() { return ProcessorTier::Widest(); }

bool ShortConvolution::SelectTier(int32_t tier) {
    if (!ProcessorTier::Runs(tier)) return false;
    kernels_ = Choose(tier);
    return true;
}

}  // namespace orlune
