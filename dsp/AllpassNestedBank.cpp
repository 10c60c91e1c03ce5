#include "dsp/AllpassNestedBank.h"

// GCC 12 reports the deliberately undefined sources inside its own AVX-512 intrinsics
// (_mm512_undefined_*) as uninitialised values; nothing of ours is.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "dsp/Float8.h"
#include "dsp/ProcessorTier.h"

namespace orlune {

namespace {

int32_t selectedTier = ProcessorTier::Widest();
bool alwaysAddresses = false;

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

// The LFO phases, in cycles, of the sixteen lanes whose counts lo (lanes 0-7) and hi (8-15)
// hold: each count's 24 leading bits, as TimelinePhase::CyclesOf takes them.
ORLUNE_WIDE inline __m512 Cycles16(__m512i lo, __m512i hi) {
    const __m256i a = _mm512_cvtepi64_epi32(_mm512_srli_epi64(lo, 40));
    const __m256i b = _mm512_cvtepi64_epi32(_mm512_srli_epi64(hi, 40));
    return _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1)),
                         _mm512_set1_ps(0x1p-24f));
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

// Lane l's sample at position idx[l] of its ring, where mask is set (src elsewhere). Near:
// the rings lie within reach of 32-bit offsets from s.base; otherwise every lane's ring
// address is widened to 64 bits (rings far apart, as some allocators place them).
template <bool Near>
ORLUNE_WIDE __attribute__((always_inline)) inline __m512 Gather16(const AllpassNestedBank::State& s,
                                                                 const int32_t* offset, const int64_t* address,
                                                                 __m512i idx, __m512 src, __mmask16 mask) {
    if (Near) {
        return _mm512_mask_i32gather_ps(src, mask, _mm512_add_epi32(_mm512_load_si512(offset), idx), s.base, 4);
    }
    const __m512i lo = _mm512_add_epi64(_mm512_load_si512(address),
                                        _mm512_slli_epi64(_mm512_cvtepi32_epi64(_mm512_castsi512_si256(idx)), 2));
    const __m512i hi = _mm512_add_epi64(_mm512_load_si512(address + 8),
                                        _mm512_slli_epi64(_mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(idx, 1)), 2));
    const __m256 l = _mm512_mask_i64gather_ps(Low(src), static_cast<__mmask8>(mask), lo, nullptr, 1);
    const __m256 h = _mm512_mask_i64gather_ps(High(src), static_cast<__mmask8>(mask >> 8), hi, nullptr, 1);
    return Join(l, h);
}

// Linear: the taps of Tick4 (read at D + 1 - m, linear interpolation); otherwise those of
// Tick4Allpass.
template <bool Linear, bool Near>
ORLUNE_WIDE void TickWide(AllpassNestedBank::State& s, Float4 rows[AllpassNestedBank::kChains]) {
    const __m512i mask = _mm512_load_si512(s.mask);
    const __m512i back = _mm512_sub_epi32(_mm512_load_si512(s.write), _mm512_load_si512(s.delay));
    const __m512 depth = _mm512_load_ps(s.depth);
    const __m512 zero = _mm512_setzero_ps();
    __m512i unitsLo = _mm512_load_si512(s.units), unitsHi = _mm512_load_si512(s.units + 8);
    const __m512i stepLo = _mm512_load_si512(s.steps), stepHi = _mm512_load_si512(s.steps + 8);
    // Every read of the four steps (AdvanceLanes(-1) and the taps), before any write. The
    // older tap b = a - 1 of a step is nearly always the newer tap a of the step before
    // (the excursion moves a sample every few hundred): then it is taken from there, and
    // only the lanes where it is not are gathered.
    __m512 ya[4], yb[4], xa[4], xb[4], f[4];
    __m512i before = _mm512_load_si512(s.lastTap);
    __m512 yBefore = _mm512_load_ps(s.lastY), xBefore = _mm512_load_ps(s.lastX);
    for (int k = 0; k < 4; ++k) {
        const __m512 p = Cycles16(unitsLo, unitsHi);
        const __m512 t = _mm512_mul_ps(
            Abs16(_mm512_sub_ps(_mm512_add_ps(p, _mm512_set1_ps(0.25f)), Trunc16(_mm512_add_ps(p, _mm512_set1_ps(0.75f))))),
            _mm512_set1_ps(2.0f));
        unitsLo = _mm512_add_epi64(unitsLo, stepLo);
        unitsHi = _mm512_add_epi64(unitsHi, stepHi);
        const __m512 m = _mm512_mul_ps(t, depth);
        const __m512i mi = _mm512_cvttps_epi32(m);
        const __m512i at = _mm512_add_epi32(back, _mm512_set1_epi32(k));
        const __m512i a = _mm512_and_si512(Linear ? _mm512_add_epi32(at, mi) : _mm512_sub_epi32(at, mi), mask);
        const __m512i b = _mm512_and_si512(_mm512_sub_epi32(a, _mm512_set1_epi32(1)), mask);
        f[k] = _mm512_sub_ps(m, _mm512_cvtepi32_ps(mi));
        ya[k] = Gather16<Near>(s, s.offsetY, s.addressY, a, zero, 0xFFFF);
        xa[k] = Gather16<Near>(s, s.offsetX, s.addressX, a, zero, 0xFFFF);
        const __mmask16 elsewhere = _mm512_cmpneq_epi32_mask(b, before);
        yb[k] = yBefore;
        xb[k] = xBefore;
        if (elsewhere != 0) {
            yb[k] = Gather16<Near>(s, s.offsetY, s.addressY, b, yBefore, elsewhere);
            xb[k] = Gather16<Near>(s, s.offsetX, s.addressX, b, xBefore, elsewhere);
        }
        before = a;
        yBefore = ya[k];
        xBefore = xa[k];
    }
    _mm512_store_si512(s.units, unitsLo);
    _mm512_store_si512(s.units + 8, unitsHi);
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
        const __m512 one = _mm512_set1_ps(1.0f);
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
    // Rows c and 4 + c share a register and are turned in place (Transpose4x4Halves): x[k]
    // holds step k of chains 0 .. 7, and the outputs turn back the same way.
    float* io = reinterpret_cast<float*>(rows);
    __m256 x[4], y[4];
    for (int c = 0; c < 4; ++c) x[c] = _mm256_loadu2_m128(io + 4 * (4 + c), io + 4 * c);
    Transpose4x4Halves(x);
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
    Transpose4x4Halves(y);
    for (int c = 0; c < 4; ++c) _mm256_storeu2_m128(io + 4 * (4 + c), io + 4 * c, y[c]);
    const __m512i written = _mm512_add_epi32(_mm512_load_si512(s.write), _mm512_set1_epi32(4));
    const __mmask16 wraps = _mm512_cmpgt_epi32_mask(written, _mm512_add_epi32(mask, _mm512_set1_epi32(1)));
    WriteSteps(inputs, outputs, s, wraps);
    _mm512_store_si512(s.write, _mm512_and_si512(written, mask));
}

#undef ORLUNE_WIDE

// The same kernel in eight-lane registers, for processors with AVX2 but not AVX-512F:
// lanes 0-7 (outer stages) and 8-15 (inner stages) each take one register.
#define ORLUNE_AVX2 __attribute__((target("avx2")))

ORLUNE_AVX2 inline __m256 Trunc8(__m256 v) { return _mm256_cvtepi32_ps(_mm256_cvttps_epi32(v)); }

ORLUNE_AVX2 inline bool Any(__m256i m) { return _mm256_movemask_ps(_mm256_castsi256_ps(m)) != 0; }

// Cycles16's eight-lane form: the phases of the lanes whose counts lo (four) and hi (the
// next four) hold.
ORLUNE_AVX2 inline __m256 Cycles8(__m256i lo, __m256i hi) {
    // Dwords a0 b0 a1 b1 a2 b2 a3 b3, put in order.
    const __m256i mixed = _mm256_or_si256(_mm256_srli_epi64(lo, 40), _mm256_slli_epi64(_mm256_srli_epi64(hi, 40), 32));
    const __m256i ordered = _mm256_permutevar8x32_epi32(mixed, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(ordered), _mm256_set1_ps(0x1p-24f));
}

// Gather16's eight-lane form for lanes o .. o + 7 (mask: all bits of a lane set).
template <bool Near>
ORLUNE_AVX2 __attribute__((always_inline)) inline __m256 Gather8(const AllpassNestedBank::State& s, const int32_t* offset,
                                                                   const int64_t* address, __m256i idx, __m256 src,
                                                                   __m256 mask) {
    if (Near) {
        return _mm256_mask_i32gather_ps(src, s.base, _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(offset)), idx),
                                        mask, 4);
    }
    const __m256i lo = _mm256_add_epi64(_mm256_load_si256(reinterpret_cast<const __m256i*>(address)),
                                        _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(idx)), 2));
    const __m256i hi = _mm256_add_epi64(_mm256_load_si256(reinterpret_cast<const __m256i*>(address + 4)),
                                        _mm256_slli_epi64(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(idx, 1)), 2));
    const __m128 l = _mm256_mask_i64gather_ps(_mm256_castps256_ps128(src), nullptr, lo, _mm256_castps256_ps128(mask), 1);
    const __m128 h = _mm256_mask_i64gather_ps(_mm256_extractf128_ps(src, 1), nullptr, hi, _mm256_extractf128_ps(mask, 1), 1);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(l), h, 1);
}

// Every read and interpolator step of the four steps for lanes 8h .. 8h + 7, as in
// TickWide: yd[k] and xd[k] receive step k's interpolated taps.
template <bool Linear, bool Near>
ORLUNE_AVX2 __attribute__((always_inline)) inline void ReadHalf(AllpassNestedBank::State& s, int h, __m256 yd[4],
                                                                  __m256 xd[4]) {
    const int o = 8 * h;
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.mask + o));
    const __m256i write = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.write + o));
    const __m256i back = _mm256_sub_epi32(write, _mm256_load_si256(reinterpret_cast<const __m256i*>(s.delay + o)));
    const __m256 depth = _mm256_load_ps(s.depth + o);
    const auto* unitsAt = reinterpret_cast<const __m256i*>(s.units + o);
    const auto* stepsAt = reinterpret_cast<const __m256i*>(s.steps + o);
    __m256i unitsLo = _mm256_load_si256(unitsAt), unitsHi = _mm256_load_si256(unitsAt + 1);
    const __m256i stepLo = _mm256_load_si256(stepsAt), stepHi = _mm256_load_si256(stepsAt + 1);
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i none = _mm256_set1_epi32(-1);
    __m256 ya[4], yb[4], xa[4], xb[4], f[4];
    __m256i before = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.lastTap + o));
    __m256 yBefore = _mm256_load_ps(s.lastY + o), xBefore = _mm256_load_ps(s.lastX + o);
    for (int k = 0; k < 4; ++k) {
        const __m256 p = Cycles8(unitsLo, unitsHi);
        const __m256 t = _mm256_mul_ps(
            _mm256_and_ps(_mm256_sub_ps(_mm256_add_ps(p, _mm256_set1_ps(0.25f)), Trunc8(_mm256_add_ps(p, _mm256_set1_ps(0.75f)))),
                          absMask),
            _mm256_set1_ps(2.0f));
        unitsLo = _mm256_add_epi64(unitsLo, stepLo);
        unitsHi = _mm256_add_epi64(unitsHi, stepHi);
        const __m256 m = _mm256_mul_ps(t, depth);
        const __m256i mi = _mm256_cvttps_epi32(m);
        const __m256i at = _mm256_add_epi32(back, _mm256_set1_epi32(k));
        const __m256i a = _mm256_and_si256(Linear ? _mm256_add_epi32(at, mi) : _mm256_sub_epi32(at, mi), mask);
        const __m256i b = _mm256_and_si256(_mm256_sub_epi32(a, _mm256_set1_epi32(1)), mask);
        f[k] = _mm256_sub_ps(m, _mm256_cvtepi32_ps(mi));
        const __m256 all = _mm256_castsi256_ps(none);
        ya[k] = Gather8<Near>(s, s.offsetY + o, s.addressY + o, a, _mm256_setzero_ps(), all);
        xa[k] = Gather8<Near>(s, s.offsetX + o, s.addressX + o, a, _mm256_setzero_ps(), all);
        const __m256i elsewhere = _mm256_xor_si256(_mm256_cmpeq_epi32(b, before), none);
        yb[k] = yBefore;
        xb[k] = xBefore;
        if (Any(elsewhere)) {
            const __m256 sel = _mm256_castsi256_ps(elsewhere);
            yb[k] = Gather8<Near>(s, s.offsetY + o, s.addressY + o, b, yBefore, sel);
            xb[k] = Gather8<Near>(s, s.offsetX + o, s.addressX + o, b, xBefore, sel);
        }
        before = a;
        yBefore = ya[k];
        xBefore = xa[k];
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.units + o), unitsLo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.units + o) + 1, unitsHi);
    const __m256i ahead = _mm256_and_si256(_mm256_sub_epi32(before, write), mask);
    const __m256i overwritten = _mm256_cmpgt_epi32(_mm256_set1_epi32(4), ahead);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.lastTap + o), _mm256_blendv_epi8(before, none, overwritten));
    _mm256_store_ps(s.lastY + o, yBefore);
    _mm256_store_ps(s.lastX + o, xBefore);
    if (Linear) {
        for (int k = 0; k < 4; ++k) {
            yd[k] = _mm256_add_ps(yb[k], _mm256_mul_ps(f[k], _mm256_sub_ps(ya[k], yb[k])));
            xd[k] = _mm256_add_ps(xb[k], _mm256_mul_ps(f[k], _mm256_sub_ps(xa[k], xb[k])));
        }
        return;
    }
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    __m256 sY = _mm256_load_ps(s.stateY + o), sX = _mm256_load_ps(s.stateX + o);
    for (int k = 0; k < 4; ++k) {
        const __m256 c = _mm256_div_ps(_mm256_sub_ps(one, f[k]), _mm256_add_ps(one, f[k]));
        const __m256 still = _mm256_cmp_ps(f[k], zero, _CMP_EQ_OQ);
        sY = _mm256_blendv_ps(_mm256_add_ps(_mm256_mul_ps(c, _mm256_sub_ps(ya[k], sY)), yb[k]), ya[k], still);
        sX = _mm256_blendv_ps(_mm256_add_ps(_mm256_mul_ps(c, _mm256_sub_ps(xa[k], sX)), xb[k]), xa[k], still);
        yd[k] = sY;
        xd[k] = sX;
    }
    _mm256_store_ps(s.stateY + o, sY);
    _mm256_store_ps(s.stateX + o, sX);
}


// Lanes 8h .. 8h + 7: their four new inputs (x[k]) and outputs (y[k]) into their rings.
ORLUNE_AVX2 __attribute__((always_inline)) inline void WriteHalf(const AllpassNestedBank::State& s, int h, __m256 x[4],
                                                                   __m256 y[4]) {
    const int o = 8 * h;
    const __m256i write = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.write + o));
    const __m256i end = _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(s.mask + o)), _mm256_set1_epi32(1));
    const bool wraps = Any(_mm256_cmpgt_epi32(_mm256_add_epi32(write, _mm256_set1_epi32(4)), end));
    Transpose4x4Halves(x);
    Transpose4x4Halves(y);
    alignas(32) float rows[2][4][8];
    for (int i = 0; i < 4; ++i) {
        _mm256_store_ps(rows[0][i], x[i]);
        _mm256_store_ps(rows[1][i], y[i]);
    }
    for (int l = 0; l < 8; ++l) {
        const int lane = o + l;
        const int32_t w = s.write[lane], m = s.mask[lane];
        const float* xs = &rows[0][l % 4][4 * (l / 4)];
        const float* ys = &rows[1][l % 4][4 * (l / 4)];
        if (!wraps) {
            _mm_storeu_ps(s.ringX[lane] + w, _mm_load_ps(xs));
            _mm_storeu_ps(s.ringY[lane] + w, _mm_load_ps(ys));
        } else {
            for (int k = 0; k < 4; ++k) {
                s.ringX[lane][(w + k) & m] = xs[k];
                s.ringY[lane][(w + k) & m] = ys[k];
            }
        }
    }
}

template <bool Linear, bool Near>
ORLUNE_AVX2 void TickAvx2(AllpassNestedBank::State& s, Float4 rows[AllpassNestedBank::kChains]) {
    __m256 ydOut[4], xdOut[4], ydIn[4], xdIn[4];
    ReadHalf<Linear, Near>(s, 0, ydOut, xdOut);
    ReadHalf<Linear, Near>(s, 1, ydIn, xdIn);
    float* io = reinterpret_cast<float*>(rows);
    __m256 x[4], y[4], u[4], v[4];
    for (int c = 0; c < 4; ++c) x[c] = _mm256_loadu2_m128(io + 4 * (4 + c), io + 4 * c);
    Transpose4x4Halves(x);
    const __m256 gOut = _mm256_load_ps(s.gain), gIn = _mm256_load_ps(s.gain + 8);
    for (int k = 0; k < 4; ++k) {
        u[k] = _mm256_sub_ps(xdOut[k], _mm256_mul_ps(gOut, ydOut[k]));
        v[k] = _mm256_add_ps(_mm256_mul_ps(gIn, _mm256_sub_ps(u[k], ydIn[k])), xdIn[k]);
        y[k] = _mm256_add_ps(v[k], _mm256_mul_ps(gOut, x[k]));
    }
    __m256 yRows[4] = {y[0], y[1], y[2], y[3]};
    Transpose4x4Halves(yRows);
    for (int c = 0; c < 4; ++c) _mm256_storeu2_m128(io + 4 * (4 + c), io + 4 * c, yRows[c]);
    WriteHalf(s, 0, x, y);
    WriteHalf(s, 1, u, v);
    for (int h = 0; h < 2; ++h) {
        __m256i* w = reinterpret_cast<__m256i*>(s.write + 8 * h);
        const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.mask + 8 * h));
        _mm256_store_si256(w, _mm256_and_si256(_mm256_add_epi32(_mm256_load_si256(w), _mm256_set1_epi32(4)), mask));
    }
}

#undef ORLUNE_AVX2

}  // namespace

bool AllpassNestedBank::SelectTier(int32_t tier) {
    if (!ProcessorTier::Runs(tier)) return false;
    selectedTier = tier;
    return true;
}

int32_t AllpassNestedBank::Tier() { return selectedTier; }

void AllpassNestedBank::AlwaysGatherByAddress(bool always) { alwaysAddresses = always; }

void AllpassNestedBank::Begin(IIRFilterAllpassNestedMod* const chains[kChains], Family f) {
    family = f;
    tier = selectedTier;
    wide = tier >= ProcessorTier::kAvx2;
    for (int32_t c = 0; c < kChains; ++c) {
        IIRFilterAllpassNestedMod* outer = chains[c];
        chain[c] = outer;
        if (!outer->next || outer->next->next || !outer->powerOfTwo || !outer->next->powerOfTwo) wide = false;
    }
    if (!wide) return;
    State& s = state;
    s.base = chain[0]->outputHistory.samples.data();
    const auto origin = reinterpret_cast<intptr_t>(s.base);
    near = !alwaysAddresses;
    // A ring's distance from base in samples; false when a gather's 32-bit index cannot
    // hold it (with the ring's own positions added), so that the kernels take the rings'
    // 64-bit addresses instead.
    auto offset = [origin](const float* ring, int32_t& out) {
        const intptr_t bytes = reinterpret_cast<intptr_t>(ring) - origin;
        const intptr_t samples = bytes / static_cast<intptr_t>(sizeof(float));
        out = 0;
        if (bytes % static_cast<intptr_t>(sizeof(float)) != 0 || samples > INT32_MAX / 2 || samples < INT32_MIN / 2) {
            return false;
        }
        out = static_cast<int32_t>(samples);
        return true;
    };
    for (int32_t lane = 0; lane < kLanes; ++lane) {
        IIRFilterAllpassNestedMod* st = lane < kChains ? chain[lane] : chain[lane - kChains]->next.get();
        stage[lane] = st;
        s.units[lane] = st->lfo.Units();
        s.steps[lane] = st->lfo.StepUnits();
        s.depth[lane] = st->depthLanes[0];
        s.gain[lane] = st->gainLanes[0];
        s.delay[lane] = st->delay;
        s.mask[lane] = st->outputHistory.mask;
        s.write[lane] = st->outputHistory.writeIndex;
        s.ringY[lane] = st->outputHistory.samples.data();
        s.ringX[lane] = st->inputHistory.samples.data();
        s.addressY[lane] = static_cast<int64_t>(reinterpret_cast<intptr_t>(s.ringY[lane]));
        s.addressX[lane] = static_cast<int64_t>(reinterpret_cast<intptr_t>(s.ringX[lane]));
        if (!offset(s.ringY[lane], s.offsetY[lane]) || !offset(s.ringX[lane], s.offsetX[lane])) near = false;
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
    const bool linear = family == Family::kLinear;
    if (wide) {
        using Kernel = void (*)(State&, Float4*);
        static constexpr Kernel kKernels[2][2][2] = {  // [AVX-512][linear][near]
            {{TickAvx2<false, false>, TickAvx2<false, true>}, {TickAvx2<true, false>, TickAvx2<true, true>}},
            {{TickWide<false, false>, TickWide<false, true>}, {TickWide<true, false>, TickWide<true, true>}}};
        kKernels[tier >= ProcessorTier::kAvx512][linear][near](state, rows);
        return;
    }
    if (linear) {
        for (int32_t c = 0; c < kChains; ++c) rows[c] = chain[c]->Tick4(rows[c]);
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
        st->lfo.SetUnits(s.units[lane]);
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
