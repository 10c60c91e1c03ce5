#pragma once
// Reading a modulated tap: `m` samples (m >= 0) further back than a line's unmodulated
// read position `readPos` (its write position minus its delay), on a power-of-two ring.
// With q = trunc(m) and f = m - q, x0 is the sample at readPos - q and x1 the one before
// it (one sample older); the tap lies between them at fraction f:
//
//   linear:   x0 + (x1 - x0) f;
//   allpass:  c (x0 - state) + x1 with c = (1 - f) / (1 + f), the result kept in `state`
//             (the line's interpolator state, owned by the network, zeroed by its Reset).
//             At f = 0 the tap is x0 itself and the state becomes x0: c = 1 would put the
//             pole on the unit circle and keep an old difference ringing at the Nyquist
//             frequency for ever once the modulation stops.
//
// The four-lane forms read lane r at readPos + r with its own offset m[r]; the allpass
// recursion runs through the lanes in order. Where the four offsets share their whole part
// (a sweep moves less than a sample in four) and the eight neighbours lie in one piece of
// the ring, they are read as two runs of four; otherwise one at a time (the same values).
// The group form takes four lines at once and runs their recursions side by side, each
// step exactly as AllpassStep. Stateless; nothing allocates; every read is masked or
// inside the ring, so any offset stays inside the ring.

#include <cstdint>

#include "dsp/BufferCircular.h"
#include "dsp/Float4.h"
#include "dsp/Float8.h"

namespace orlune::fdn {

inline float ReadTapLinear(const BufferCircular<float>& line, int32_t readPos, float m) {
    const auto q = static_cast<int32_t>(m);
    const float f = m - static_cast<float>(q);
    const int32_t p = (readPos - q) & line.mask;
    const float x0 = line.samples[static_cast<size_t>(p)];
    const float x1 = line.samples[static_cast<size_t>((p - 1) & line.mask)];
    return x0 + (x1 - x0) * f;
}

// One step of the allpass interpolator on two neighbouring samples.
inline float AllpassStep(float x0, float x1, float f, float& state) {
    if (f == 0.0f) {
        state = x0;
        return x0;
    }
    const float c = (1.0f - f) / (1.0f + f);
    state = c * (x0 - state) + x1;
    return state;
}

inline float ReadTapAllpass(const BufferCircular<float>& line, int32_t readPos, float m, float& state) {
    const auto q = static_cast<int32_t>(m);
    const float f = m - static_cast<float>(q);
    const int32_t p = (readPos - q) & line.mask;
    return AllpassStep(line.samples[static_cast<size_t>(p)], line.samples[static_cast<size_t>((p - 1) & line.mask)], f,
                       state);
}

// The two neighbours of four lanes and their fractions.
struct TapPairs4 {
    Float4 x0, x1, f;
};

inline TapPairs4 GatherTaps4(const BufferCircular<float>& line, int32_t readPos, Float4 m) {
    const Int4 q = TruncToInt4(m);
    const int32_t p = readPos - q[0];
    if (_mm_movemask_ps((__m128)(q == SplatInt4(q[0]))) == 0xF && p >= 1 && p + 4 <= line.length) {
        const float* s = line.samples.data() + p;
        return {LoadFloat4(s), LoadFloat4(s - 1), m - ToFloat4(q)};
    }
    const Int4 mask = SplatInt4(line.mask);
    const Int4 p0 = (SplatInt4(readPos) + Int4{0, 1, 2, 3} - q) & mask;
    const Int4 p1 = (p0 - 1) & mask;
    const float* s = line.samples.data();
    return {Float4{s[p0[0]], s[p0[1]], s[p0[2]], s[p0[3]]}, Float4{s[p1[0]], s[p1[1]], s[p1[2]], s[p1[3]]},
            m - ToFloat4(q)};
}

inline Float4 ReadTapLinear4(const BufferCircular<float>& line, int32_t readPos, Float4 m) {
    const TapPairs4 t = GatherTaps4(line, readPos, m);
    return t.x0 + (t.x1 - t.x0) * t.f;
}

inline Float4 ReadTapAllpass4(const BufferCircular<float>& line, int32_t readPos, Float4 m, float& state) {
    const TapPairs4 t = GatherTaps4(line, readPos, m);
    Float4 out;
    for (int r = 0; r < 4; ++r) out[r] = AllpassStep(t.x0[r], t.x1[r], t.f[r], state);
    return out;
}

// ReadTapAllpass4 for lines[0 .. 3] at once: line r reads at readPos[r] with offsets m[r]
// into rows[r] (lanes time steps), state[r] being its interpolator state.
inline void ReadTapAllpassGroup4(const BufferCircular<float>* lines, const int32_t* readPos, const Float4* m,
                                 float* state, Float4 rows[4]) {
    TapPairs4 t[4];
    for (int r = 0; r < 4; ++r) t[r] = GatherTaps4(lines[r], readPos[r], m[r]);
    // Rows become time steps, lanes lines.
    Float4 x0[4] = {t[0].x0, t[1].x0, t[2].x0, t[3].x0};
    Float4 x1[4] = {t[0].x1, t[1].x1, t[2].x1, t[3].x1};
    Float4 f[4] = {t[0].f, t[1].f, t[2].f, t[3].f};
    Transpose4x4(x0[0], x0[1], x0[2], x0[3]);
    Transpose4x4(x1[0], x1[1], x1[2], x1[3]);
    Transpose4x4(f[0], f[1], f[2], f[3]);
    Float4 y = LoadFloat4(state);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        const Float4 c = (1.0f - f[j]) / (1.0f + f[j]);
        const Float4 next = c * (x0[j] - y) + x1[j];
        y = f[j] == 0.0f ? x0[j] : next;
        rows[j] = y;
    }
    StoreFloat4(state, y);
    Transpose4x4(rows[0], rows[1], rows[2], rows[3]);
}

// The eight-lane forms (AVX2 kernels only): the four-lane forms on lanes 0..3 and 4..7,
// the same values; two runs of eight where all eight offsets share their whole part.
struct TapPairs8 {
    Float8 x0, x1, f;
};

ORLUNE_AVX2_INLINE TapPairs8 GatherTaps8(const BufferCircular<float>& line, int32_t readPos, Float8 m) {
    const Int8 q = TruncToInt8(m);
    const int32_t p = readPos - q[0];
    if (AllLanesEqual(q) && p >= 1 && p + 8 <= line.length) {
        const float* s = line.samples.data() + p;
        __builtin_prefetch(line.samples.data() + ((p + 64) & line.mask));
        return {LoadFloat8(s), LoadFloat8(s - 1), m - ToFloat8(q)};
    }
    const TapPairs4 lo = GatherTaps4(line, readPos, LowFloat4(m));
    const TapPairs4 hi = GatherTaps4(line, (readPos + 4) & line.mask, HighFloat4(m));
    return {ConcatFloat4(lo.x0, hi.x0), ConcatFloat4(lo.x1, hi.x1), ConcatFloat4(lo.f, hi.f)};
}

ORLUNE_AVX2_INLINE Float8 ReadTapLinear8(const BufferCircular<float>& line, int32_t readPos, Float8 m) {
    const TapPairs8 t = GatherTaps8(line, readPos, m);
    return t.x0 + (t.x1 - t.x0) * t.f;
}

// ReadTapAllpassGroup4 for lines[0 .. 7] over eight time steps.
ORLUNE_AVX2_INLINE void ReadTapAllpassGroup8(const BufferCircular<float>* lines, const int32_t* readPos, const Float8* m,
                                             float* state, Float8 rows[8]) {
    Float8 x0[8], x1[8], f[8];
    for (int r = 0; r < 8; ++r) {
        const TapPairs8 t = GatherTaps8(lines[r], readPos[r], m[r]);
        x0[r] = t.x0;
        x1[r] = t.x1;
        f[r] = t.f;
    }
    Transpose8x8(x0);
    Transpose8x8(x1);
    Transpose8x8(f);
    Float8 y = LoadFloat8(state);
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        const Float8 c = (1.0f - f[j]) / (1.0f + f[j]);
        const Float8 next = c * (x0[j] - y) + x1[j];
        y = f[j] == 0.0f ? x0[j] : next;
        rows[j] = y;
    }
    StoreFloat8(state, y);
    Transpose8x8(rows);
}

}  // namespace orlune::fdn
