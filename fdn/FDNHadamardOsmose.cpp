/*
 * Runs a feedback delay network in which each line's share of the input (1/64, read at that line's
 * delay) passes a resonant lowpass of its own. Each line's tap is swept by one triangle oscillator
 * and read with linear interpolation, then mixed across the lines by stages of pairwise rotations.
 * The filtered input enters twice: it is added to the mixed tap and damped, and it is also added
 * once more, undamped, before the sum is written. SetModulation designs filters and angles at
 * once, with no glide. Process runs a block's first n mod 4 samples singly and the rest four or
 * eight at a time.
 */
#include "fdn/FDNHadamardOsmose.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fdn/FDNFrame.h"
#include "fdn/ModTables.h"
#include "fdn/ModTap.h"
#include "fdn/Mixing.h"

namespace orlune {

namespace {

// Each line's place in the sweep, in cycles.
constexpr auto kOffsets = NetworkModulation::LineOffsets<FDNHadamardOsmose::kLines>();

constexpr NetworkModulation::Kind kOsmoseModulation = {NetworkModulation::kLongDepth, 1.0, true, true};
constexpr double kQuarterPi = 0.7853981633974483;
constexpr float kInputScale = 0.015625f;  // 1 / 64

}  // namespace

// The ring margin follows modulation.MaxDepth(). SetModulation then designs the lowpasses and
// angles before the damping is set.
FDNHadamardOsmose::FDNHadamardOsmose(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b,
                                     int32_t maxBlock, int32_t sampleRate, const ModParams* mod)
    : modulation(sampleRate, kOsmoseModulation, mod->rate, mod->depth),
      frame(delays, maxBlock, fdn::ModulatedLineMargin(modulation.MaxDepth())) {
    frame.AssertCount(kLines);
    SetModulation(*mod);
    frame.SetFilterCoefficients(a, b);
}

float FDNHadamardOsmose::CutoffFrequency(int32_t line, int32_t sampleRate) {
    // At 48 kHz the top is capped at 8000 Hz, so step = 7980 / 64 = 124.6875 and line i sits at 20
    // + 124.6875 i Hz. sampleRate / 2 is integer division.
    const float top = std::min(static_cast<float>(static_cast<double>(sampleRate / 2) * 0.9), 8000.0f);
    const float step = (top - 20.0f) * 0.015625f;
    return static_cast<float>(line) * step + 20.0f;
}

float FDNHadamardOsmose::LowpassQ(float aux1) {
    // Example: aux1 = 1 gives Q 0.7071. Any aux1 below about 0.0141, including a negative one,
    // gets the floor of 0.01.
    return static_cast<float>(std::max(static_cast<double>(aux1) * 0.7071067811865476, 0.01));
}

void FDNHadamardOsmose::SetModulation(const ModParams& p) {
    modulation.Set(p.rate, p.depth);
    // Filters are designed at the modulation's sample rate, the only one this class keeps.
    const int32_t fs = modulation.SampleRate();
    const float q = LowpassQ(p.aux1);
    for (int32_t i = 0; i < kLines; ++i) {
        lowpass[static_cast<size_t>(i)].SetParams(IIRFilterBiquad::kLowPass, 0.0f, CutoffFrequency(i, fs),
                                                  static_cast<float>(fs), q);
    }
    // Stage k turns by (pi/4)(1 - j |aux2| / 6), j = k, or 5 - k for a negative amount;
    // cosine and sine are the nearest table entries.
    const ModTables& tables = ModTables::Get();
    const float amount = std::fabs(p.aux2);
    for (int32_t k = 0; k < kStages; ++k) {
        const int32_t j = p.aux2 < 0.0f ? kStages - 1 - k : k;
        // Example: aux2 = 0.6 at k = 3 gives v = 0.3, so theta = 0.7 pi/4, about 0.550 rad. Stage
        // 0 keeps pi/4 for positive amounts.
        const float v = (static_cast<float>(j) * 0.16666667f) * amount;
        const auto theta = static_cast<float>(kQuarterPi - static_cast<double>(v) * kQuarterPi);
        const int32_t index = ModTables::AngleIndex(theta);
        stageCos[static_cast<size_t>(k)] = tables.Cosine(index);
        stageSin[static_cast<size_t>(k)] = tables.Sine(index);
    }
}

template <class T>
void FDNHadamardOsmose::MixRows(T* a, T* b) const {
    // The same stages serve float, Float4 and Float8 rows. The pointers swap after every stage, so
    // for an even stage count the result lands back in the array passed as `a`, which is where
    // each caller reads it.
    for (size_t k = 0; k < kStages; ++k) {
        fdn::RotationStage(a, b, kLines, stageCos[k], stageSin[k]);
        std::swap(a, b);
    }
}

void FDNHadamardOsmose::Mix(const float* in, float* out) const {
    std::array<float, kLines> v, w;
    // Working on copies leaves `in` untouched and lets `in` and `out` be the same array.
    std::copy_n(in, kLines, v.begin());
    MixRows(v.data(), w.data());
    std::copy_n(v.begin(), kLines, out);
}

void FDNHadamardOsmose::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    frame.AssertBlock(nFrames);
    if (nFrames <= 0) return;
    modulation.BeginBlock(nFrames);
    // Example: 10 frames gives two TickOne calls and, with wide lanes, one TickEight at 2. Without
    // wide lanes it gives TickFour at 2 and 6.
    const int32_t head = nFrames % 4;
    for (int32_t k = 0; k < head; ++k) out[static_cast<size_t>(k)] = TickOne(in[static_cast<size_t>(k)]);
    if (head < nFrames) {
        // The filters of four lines side by side for the run, then back into their objects.
        GatherLanes(lowpassLanes, lowpass.data());
        int32_t k = head;
        if (frame.WideLanesFit()) {
            for (; k + 8 <= nFrames; k += 8) TickEight(in.data() + k, out.data() + k);
        }
        for (; k < nFrames; k += 4) TickFour(in.data() + k, out.data() + k);
        ScatterLanes(lowpassLanes, lowpass.data());
    }
    modulation.EndBlock();
}

float FDNHadamardOsmose::TickOne(float x) {
    // The shared input ring feeds every line, which reads it at its own delay.
    frame.WriteInput(x * kInputScale);
    const float phase = modulation.ModPhase();
    const float depth = modulation.CurrentDepth();
    for (int32_t i = 0; i < kLines; ++i) {
        const float m = NetworkModulation::TriangleShape(phase, i, kLines) * depth;
        taps[static_cast<size_t>(i)] = fdn::ReadTapLinear(frame.lines[static_cast<size_t>(i)],
                                                          frame.readPos[static_cast<size_t>(i)], m);
    }
    MixRows(taps.data(), scratch.data());
    float sum = 0.0f;
    for (int32_t i = 0; i < kLines; ++i) {
        const float u = lowpass[static_cast<size_t>(i)].Tick(frame.DelayedInput(i));
        // The damped sum of tap and filtered input has the filtered input added once more, so the
        // written value carries it both damped and undamped.
        const float w = u + frame.Damp(i, taps[static_cast<size_t>(i)] + u);
        frame.WriteLine(i, w);
        sum += w;
    }
    frame.Advance(1);
    modulation.Advance();
    return sum;
}

// Four samples; lanes are time steps. The filters and the damping run through the four
// steps in order, with the lines of a group of four side by side.
void FDNHadamardOsmose::TickFour(const float* x, float* y) {
    frame.WriteInput4(LoadFloat4(x) * kInputScale);
    const Float4 phases = modulation.PhaseLanes();
    const Float4 depths = modulation.DepthLanes();
    for (int32_t i = 0; i < kLines; ++i) {
        const Float4 m = NetworkModulation::TriangleShape4(phases, i, kLines) * depths;
        taps4[static_cast<size_t>(i)] = fdn::ReadTapLinear4(frame.lines[static_cast<size_t>(i)],
                                                            frame.readPos[static_cast<size_t>(i)], m);
    }
    MixRows(taps4.data(), scratch4.data());
    Float4 sum = SplatFloat4(0.0f);
    for (int32_t g = 0; g < kLines / 4; ++g) {
        const int32_t first = 4 * g;
        Float4 u[4] = {frame.DelayedInput4(first), frame.DelayedInput4(first + 1), frame.DelayedInput4(first + 2),
                       frame.DelayedInput4(first + 3)};
        Transpose4x4(u[0], u[1], u[2], u[3]);  // rows become time steps, lanes lines
        BiquadLanes& filters = lowpassLanes[static_cast<size_t>(g)];
        for (Float4& step : u) step = filters.Tick(step);
        Transpose4x4(u[0], u[1], u[2], u[3]);  // back to one row per line
        Float4 rows[4];
        // As in TickOne, the damping sees the mixed tap plus the filtered input.
        for (int32_t r = 0; r < 4; ++r) rows[r] = taps4[static_cast<size_t>(first + r)] + u[r];
        frame.DampGroup4(first, rows);
        for (int32_t r = 0; r < 4; ++r) {
            // The undamped filtered input is added after damping, matching TickOne.
            const Float4 w = u[r] + rows[r];
            frame.WriteLine4(first + r, w);
            sum += w;
        }
    }
    StoreFloat4(y, sum);
    frame.Advance(4);
    modulation.AdvanceFour();
}

// TickFour on eight lanes (AVX2), each lane rounding as TickFour's; the filters run eight
// lines at a time as two sets of four.
ORLUNE_AVX2_KERNEL void FDNHadamardOsmose::TickEight(const float* x, float* y) {
    frame.WriteInput8(LoadFloat8(x) * kInputScale);
    const Float8 phases = modulation.PhaseLanes8();
    const Float8 depths = modulation.DepthLanes8();
    Float8 t[kLines], s[kLines];
    for (int32_t i = 0; i < kLines; ++i) {
        const Float8 m = NetworkModulation::TriangleShape8(phases, kOffsets[static_cast<size_t>(i)]) * depths;
        t[i] = fdn::ReadTapLinear8(frame.lines[static_cast<size_t>(i)], frame.readPos[static_cast<size_t>(i)], m);
    }
    MixRows(t, s);
    Float8 sum = SplatFloat8(0.0f);
    for (int32_t first = 0; first < kLines; first += 8) {
        Float8 u[8];
        for (int32_t r = 0; r < 8; ++r) u[r] = frame.DelayedInput8(first + r);
        Transpose8x8(u);  // rows become time steps, lanes lines
        // lowpassLanes[first/4] holds lines first to first + 3, and the next entry holds the four
        // lines after.
        BiquadLanes& low = lowpassLanes[static_cast<size_t>(first / 4)];
        BiquadLanes& high = lowpassLanes[static_cast<size_t>(first / 4 + 1)];
        for (Float8& step : u) step = ConcatFloat4(low.Tick(LowFloat4(step)), high.Tick(HighFloat4(step)));
        Transpose8x8(u);  // back to one row per line
        Float8 rows[8];
        for (int32_t r = 0; r < 8; ++r) rows[r] = t[first + r] + u[r];
        frame.DampGroup8(first, rows);
        for (int32_t r = 0; r < 8; ++r) {
            const Float8 w = u[r] + rows[r];
            frame.WriteLine8(first + r, w);
            sum += w;
        }
    }
    StoreFloat8(y, sum);
    frame.Advance(8);
    modulation.AdvanceFour();
    modulation.AdvanceFour();
}

void FDNHadamardOsmose::Reset() {
    // Clears rings, damping state and lowpass states; the modulation's phase and every design
    // stay.
    IIRFilter::Reset();
    frame.Clear();
    for (IIRFilterBiquad& f : lowpass) f.Reset();
}

// Changes only the rings and taps; the filters and angles do not depend on the delays.
void FDNHadamardOsmose::SetDelays(const Int32Array& delays) { frame.SetDelays(delays); }

void FDNHadamardOsmose::SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b) {
    frame.SetFilterCoefficients(a, b);
}

}  // namespace orlune
