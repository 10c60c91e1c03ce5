#include "dsp/AllpassNestedBank.h"

// GCC 12 reports the deliberately undefined sources inside its own AVX-512 intrinsics
// (_mm512_undefined_*) as uninitialised values; nothing of ours is.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "dsp/ProcessorTier.h"

namespace orlune {

namespace {

bool wideAllowed = true;

// The kernel below is compiled for AVX-512F (this file with -ffp-contract=off, so no product
// is fused into a sum) and does, lane by lane, the operations of Tick4Allpass in the same
// order.
#define ORLUNE_WIDE __attribute__((target("avx512f")))

ORLUNE_WIDE inline __m512 Trunc16(__m512 v) { return _mm512_cvtepi32_ps(_mm512_cvttps_epi32(v)); }

ORLUNE_WIDE inline __m512 Abs16(__m512 v) {
    return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(0x7FFFFFFF)));
}

ORLUNE_WIDE inline __m256 Low(__m512 v) { return _mm512_castps512_ps256(v); }
ORLUNE_WIDE inline __m256 High(__m512 v) { return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)); }
ORLUNE_WIDE inline __m512 Join(__m256 low, __m256 high) {
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(low)), _mm256_castps_pd(high), 1));
}

// Four time steps (r[k], one lane per stage) turned into four rows: afterwards the four
// floats of chunk j of r[i] are lane 4j + i through the steps.
ORLUNE_WIDE inline void Transpose(__m512 r[4]) {
    const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]);
    const __m512 t1 = _mm512_unpackhi_ps(r[0], r[1]);
    const __m512 t2 = _mm512_unpacklo_ps(r[2], r[3]);
    const __m512 t3 = _mm512_unpackhi_ps(r[2], r[3]);
    r[0] = _mm512_shuffle_ps(t0, t2, 0x44);
    r[1] = _mm512_shuffle_ps(t0, t2, 0xEE);
    r[2] = _mm512_shuffle_ps(t1, t3, 0x44);
    r[3] = _mm512_shuffle_ps(t1, t3, 0xEE);
}

// Four registers of two four-by-four blocks (lower and upper halves), each block turned in
// place: afterwards half h of r[i] holds what element i of half h of r[0 .. 3] held.
ORLUNE_WIDE inline void Transpose8(__m256 r[4]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    const __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    const __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    r[0] = _mm256_shuffle_ps(t0, t2, 0x44);
    r[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
    r[2] = _mm256_shuffle_ps(t1, t3, 0x44);
    r[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// After Transpose: the four new inputs (x) and outputs (y) of lanes 4J .. 4J + 3 into
// their rings at their write positions, none of which wraps within the four.
template <int J>
ORLUNE_WIDE __attribute__((always_inline)) inline void StoreChunk(const __m512 x[4], const __m512 y[4],
                                                                 const AllpassNestedBank::State& s) {
    for (int i = 0; i < 4; ++i) {
        const int32_t lane = 4 * J + i, w = s.write[lane];
        _mm_storeu_ps(s.ringX[lane] + w, _mm512_extractf32x4_ps(x[i], J));
        _mm_storeu_ps(s.ringY[lane] + w, _mm512_extractf32x4_ps(y[i], J));
    }
}

// Each lane's four new inputs (step k in x[k]) and outputs (y[k]) into its two rings at its
// write position, as WriteFour stores them; `wraps` marks the lanes whose four samples run
// past the ring's end.
ORLUNE_WIDE __attribute__((always_inline)) inline void WriteSteps(__m512 x[4], __m512 y[4],
                                                                 const AllpassNestedBank::State& s, __mmask16 wraps) {
    Transpose(x);
    Transpose(y);
    if (wraps == 0) {
        StoreChunk<0>(x, y, s);
        StoreChunk<1>(x, y, s);
        StoreChunk<2>(x, y, s);
        StoreChunk<3>(x, y, s);
        return;
    }
    alignas(64) float rows[2][4][AllpassNestedBank::kLanes];
    for (int i = 0; i < 4; ++i) {
        _mm512_store_ps(rows[0][i], x[i]);
        _mm512_store_ps(rows[1][i], y[i]);
    }
    for (int lane = 0; lane < AllpassNestedBank::kLanes; ++lane) {
        const int32_t w = s.write[lane], m = s.mask[lane];
        for (int k = 0; k < 4; ++k) {
            s.ringX[lane][(w + k) & m] = rows[0][lane % 4][4 * (lane / 4) + k];
            s.ringY[lane][(w + k) & m] = rows[1][lane % 4][4 * (lane / 4) + k];
        }
    }
}

// Linear: the taps of Tick4 (read at D + 1 - m, linear interpolation); otherwise those of
// Tick4Allpass.
template <bool Linear>
ORLUNE_WIDE void TickWide(AllpassNestedBank::State& s, Float4 rows[AllpassNestedBank::kChains]) {
    const __m512i mask = _mm512_load_si512(s.mask);
    const __m512i back = _mm512_sub_epi32(_mm512_load_si512(s.write), _mm512_load_si512(s.delay));
    const __m512i offsetY = _mm512_load_si512(s.offsetY), offsetX = _mm512_load_si512(s.offsetX);
    const __m512 step = _mm512_load_ps(s.step), depth = _mm512_load_ps(s.depth);
    // Every read of the four steps (AdvanceLanes(-1) and the taps), before any write. The
    // older tap b = a - 1 of a step is nearly always the newer tap a of the step before
    // (the excursion moves a sample every few hundred): then it is taken from there, and
    // only the lanes where it is not are gathered.
    __m512 ya[4], yb[4], xa[4], xb[4], f[4];
    __m512i before = _mm512_load_si512(s.lastTap);
    __m512 yBefore = _mm512_load_ps(s.lastY), xBefore = _mm512_load_ps(s.lastX);
    for (int k = 0; k < 4; ++k) {
        const __m512 p = _mm512_load_ps(s.phases[k]);
        const __m512 t = _mm512_mul_ps(
            Abs16(_mm512_sub_ps(_mm512_add_ps(p, _mm512_set1_ps(0.25f)), Trunc16(_mm512_add_ps(p, _mm512_set1_ps(0.75f))))),
            _mm512_set1_ps(2.0f));
        const __m512 q = _mm512_add_ps(p, step);
        _mm512_store_ps(s.phases[k], _mm512_sub_ps(q, Trunc16(q)));
        const __m512 m = _mm512_mul_ps(t, depth);
        const __m512i mi = _mm512_cvttps_epi32(m);
        const __m512i at = _mm512_add_epi32(back, _mm512_set1_epi32(k));
        const __m512i a = _mm512_and_si512(Linear ? _mm512_add_epi32(at, mi) : _mm512_sub_epi32(at, mi), mask);
        const __m512i b = _mm512_and_si512(_mm512_sub_epi32(a, _mm512_set1_epi32(1)), mask);
        f[k] = _mm512_sub_ps(m, _mm512_cvtepi32_ps(mi));
        ya[k] = _mm512_i32gather_ps(_mm512_add_epi32(offsetY, a), s.base, 4);
        xa[k] = _mm512_i32gather_ps(_mm512_add_epi32(offsetX, a), s.base, 4);
        const __mmask16 elsewhere = _mm512_cmpneq_epi32_mask(b, before);
        yb[k] = yBefore;
        xb[k] = xBefore;
        if (elsewhere != 0) {
            yb[k] = _mm512_mask_i32gather_ps(yBefore, elsewhere, _mm512_add_epi32(offsetY, b), s.base, 4);
            xb[k] = _mm512_mask_i32gather_ps(xBefore, elsewhere, _mm512_add_epi32(offsetX, b), s.base, 4);
        }
        before = a;
        yBefore = ya[k];
        xBefore = xa[k];
    }
    // Step 3's taps serve the next call's step 0 unless this call writes over them (only a
    // stage shorter than four samples reads where it writes).
    const __m512i ahead = _mm512_and_si512(_mm512_sub_epi32(before, _mm512_load_si512(s.write)), mask);
    const __mmask16 overwritten = _mm512_cmplt_epi32_mask(ahead, _mm512_set1_epi32(4));
    _mm512_store_si512(s.lastTap, _mm512_mask_mov_epi32(before, overwritten, _mm512_set1_epi32(-1)));
    _mm512_store_ps(s.lastY, yBefore);
    _mm512_store_ps(s.lastX, xBefore);
    if (Linear) {
        // Linear interpolation, yb + f (ya - yb); ya and xa become yd and xd.
        for (int k = 0; k < 4; ++k) {
            ya[k] = _mm512_add_ps(yb[k], _mm512_mul_ps(f[k], _mm512_sub_ps(ya[k], yb[k])));
            xa[k] = _mm512_add_ps(xb[k], _mm512_mul_ps(f[k], _mm512_sub_ps(xa[k], xb[k])));
        }
    } else {
        // The interpolators, step after step (AllpassStep); ya and xa become yd and xd.
        const __m512 one = _mm512_set1_ps(1.0f), zero = _mm512_setzero_ps();
        __m512 sY = _mm512_load_ps(s.stateY), sX = _mm512_load_ps(s.stateX);
        for (int k = 0; k < 4; ++k) {
            const __m512 c = _mm512_div_ps(_mm512_sub_ps(one, f[k]), _mm512_add_ps(one, f[k]));
            const __mmask16 still = _mm512_cmp_ps_mask(f[k], zero, _CMP_EQ_OQ);
            sY = _mm512_mask_blend_ps(still, _mm512_add_ps(_mm512_mul_ps(c, _mm512_sub_ps(ya[k], sY)), yb[k]), ya[k]);
            sX = _mm512_mask_blend_ps(still, _mm512_add_ps(_mm512_mul_ps(c, _mm512_sub_ps(xa[k], sX)), xb[k]), xa[k]);
            ya[k] = sY;
            xa[k] = sX;
        }
        _mm512_store_ps(s.stateY, sY);
        _mm512_store_ps(s.stateX, sX);
    }
    // The chains' arithmetic: chain c's outer stage in lane c, its inner stage in 8 + c.
    // Rows c and 4 + c share a register and are turned in place (Transpose8): x[k] holds
    // step k of chains 0 .. 7, and the outputs turn back the same way.
    float* io = reinterpret_cast<float*>(rows);
    __m256 x[4], y[4];
    for (int c = 0; c < 4; ++c) x[c] = _mm256_loadu2_m128(io + 4 * (4 + c), io + 4 * c);
    Transpose8(x);
    const __m512 gain = _mm512_load_ps(s.gain);
    const __m256 gOut = Low(gain), gIn = High(gain);
    __m512 inputs[4], outputs[4];
    for (int k = 0; k < 4; ++k) {
        const __m256 u = _mm256_sub_ps(Low(xa[k]), _mm256_mul_ps(gOut, Low(ya[k])));
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(gIn, _mm256_sub_ps(u, High(ya[k]))), High(xa[k]));
        y[k] = _mm256_add_ps(v, _mm256_mul_ps(gOut, x[k]));
        inputs[k] = Join(x[k], u);
        outputs[k] = Join(y[k], v);
    }
    Transpose8(y);
    for (int c = 0; c < 4; ++c) _mm256_storeu2_m128(io + 4 * (4 + c), io + 4 * c, y[c]);
    const __m512i written = _mm512_add_epi32(_mm512_load_si512(s.write), _mm512_set1_epi32(4));
    const __mmask16 wraps = _mm512_cmpgt_epi32_mask(written, _mm512_add_epi32(mask, _mm512_set1_epi32(1)));
    WriteSteps(inputs, outputs, s, wraps);
    _mm512_store_si512(s.write, _mm512_and_si512(written, mask));
}

#undef ORLUNE_WIDE

}  // namespace

void AllpassNestedBank::AllowWide(bool allow) { wideAllowed = allow; }

void AllpassNestedBank::Begin(IIRFilterAllpassNestedMod* const chains[kChains], Family f) {
    family = f;
    wide = wideAllowed && ProcessorTier::Widest() >= ProcessorTier::kAvx512;
    for (int32_t c = 0; c < kChains; ++c) {
        IIRFilterAllpassNestedMod* outer = chains[c];
        chain[c] = outer;
        if (!outer->next || outer->next->next || !outer->powerOfTwo || !outer->next->powerOfTwo) wide = false;
    }
    if (!wide) return;
    State& s = state;
    s.base = chain[0]->outputHistory.samples.data();
    const auto origin = reinterpret_cast<intptr_t>(s.base);
    // A ring's distance from base in samples, or false when a gather's index cannot hold it.
    auto offset = [origin](const float* ring, int32_t& out) {
        const intptr_t bytes = reinterpret_cast<intptr_t>(ring) - origin;
        const intptr_t samples = bytes / static_cast<intptr_t>(sizeof(float));
        if (bytes % static_cast<intptr_t>(sizeof(float)) != 0 || samples > INT32_MAX / 2 || samples < INT32_MIN / 2) {
            return false;
        }
        out = static_cast<int32_t>(samples);
        return true;
    };
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        IIRFilterAllpassNestedMod* st = lane < kChains ? chain[lane] : chain[lane - kChains]->next.get();
        stage[lane] = st;
        for (int32_t k = 0; k < 4; ++k) s.phases[k][lane] = st->lanePhases[k];
        s.step[lane] = st->laneStep[0];
        s.depth[lane] = st->depthLanes[0];
        s.gain[lane] = st->gainLanes[0];
        s.delay[lane] = st->delay;
        s.mask[lane] = st->outputHistory.mask;
        s.write[lane] = st->outputHistory.writeIndex;
        s.ringY[lane] = st->outputHistory.samples.data();
        s.ringX[lane] = st->inputHistory.samples.data();
        if (!offset(s.ringY[lane], s.offsetY[lane]) || !offset(s.ringX[lane], s.offsetX[lane])) wide = false;
    }
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        s.lastTap[lane] = -1;  // no earlier tap to take over
        s.lastY[lane] = s.lastX[lane] = 0.0f;
    }
    for (int32_t c = 0; c < kChains; ++c) {
        s.stateY[c] = chain[c]->quadState[0];
        s.stateX[c] = chain[c]->quadState[1];
        s.stateY[kChains + c] = chain[c]->quadState[2];
        s.stateX[kChains + c] = chain[c]->quadState[3];
    }
}

void AllpassNestedBank::Tick4(Float4 rows[kChains]) {
    if (family == Family::kLinear) {
        if (wide) {
            TickWide<true>(state, rows);
        } else {
            for (int32_t c = 0; c < kChains; ++c) rows[c] = chain[c]->Tick4(rows[c]);
        }
        return;
    }
    if (wide) {
        TickWide<false>(state, rows);
        return;
    }
    IIRFilterAllpassNestedMod::Tick4AllpassQuad(chain, rows);
    IIRFilterAllpassNestedMod::Tick4AllpassQuad(chain + 4, rows + 4);
}

void AllpassNestedBank::End() {
    if (!wide) return;
    const State& s = state;
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        IIRFilterAllpassNestedMod* st = stage[lane];
        st->lanePhases = Float4{s.phases[0][lane], s.phases[1][lane], s.phases[2][lane], s.phases[3][lane]};
        st->outputHistory.writeIndex = s.write[lane];
    }
    for (int32_t c = 0; c < kChains; ++c) {
        chain[c]->quadState[0] = s.stateY[c];
        chain[c]->quadState[1] = s.stateX[c];
        chain[c]->quadState[2] = s.stateY[kChains + c];
        chain[c]->quadState[3] = s.stateX[kChains + c];
    }
    wide = false;
}

}  // namespace orlune
