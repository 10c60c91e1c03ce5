/*
 * Runs the 64-line network with modulated taps and a turning mixing. Each step writes the input
 * scaled by 1/64 and builds the reflection vector from the wind phase. It reads every line by
 * linear interpolation at its table shape times the current depth, mixes through the three-stage
 * Kronecker reflection, then damps, writes and sums the lines. Process runs nFrames mod 4 samples
 * through TickOne, then TickEight while the wide lanes fit and TickFour for the rest, between
 * BeginBlock and EndBlock on both oscillators.
 */
#include "fdn/FDNDecayHouseholderKronMod.h"

#include <algorithm>
#include <cmath>

#include "fdn/FDNFrame.h"
#include "fdn/Mixing.h"
#include "fdn/ModTap.h"

namespace orlune {

namespace {

// Three stages of 4-point reflections cover 4^3 = 64 lines, matching kLines.
constexpr int32_t kStages = 3;
// Exact, since 64 is a power of two.
constexpr float kInputScale = 1.0f / 64.0f;
constexpr float kQuarterPi = 0.785398163397448f;

// Mixes the 64 rows of a (b is scratch) with the reflection about (u[0], u[1], u[2], u[3])
// and returns the buffer holding the result.
template <class T, class U>
T* Mix(T* a, T* b, const U* u) {
    // U is float for one sample, or Float4 or Float8 when each lane carries its own reflection
    // entries.
    return fdn::KroneckerReflection(a, b, FDNDecayHouseholderKronMod::kLines, kStages, u[0], u[1], u[2], u[3]);
}

}  // namespace

FDNDecayHouseholderKronMod::FDNDecayHouseholderKronMod(const Int32Array& delays, const SampleBlock& a,
                                                       const SampleBlock& b, int32_t maxBlock, int32_t sampleRate,
                                                       const ModParams* params)
    : sampleRate(sampleRate),
      tables(&ModTables::Get()),
      mod(sampleRate, kModulation, params->rate, params->depth),
      frame(delays, maxBlock, fdn::ModulatedLineMargin(mod.MaxDepth())) {
    frame.AssertCount(kLines);
    wind.SetRate(params->rate2, sampleRate);
    frame.SetFilterCoefficients(a, b);
}

void FDNDecayHouseholderKronMod::ReflectionVector(const ModTables& tables, float w, float v[4]) {
    tables.ReflectionVector(w + kQuarterPi, v);
}

float FDNDecayHouseholderKronMod::TickOne(float x) {
    frame.WriteInput(x * kInputScale);
    float v[4];
    ReflectionVector(*tables, wind.Phase(), v);
    const float phase = mod.ModPhase(), depth = mod.CurrentDepth();
    float a[kLines], b[kLines];
    // b first holds each line's table shape at the modulation phase; once the taps are read it is
    // free to serve as the mixing scratch.
    NetworkModulation::TableShapes(*tables, phase, kLines, b);
    for (int32_t i = 0; i < kLines; ++i) {
        // The offset is shape times depth, in samples beyond the line's delay.
        a[i] = fdn::ReadTapLinear(frame.lines[static_cast<size_t>(i)], frame.readPos[static_cast<size_t>(i)], b[i] * depth);
    }
    const float* mixed = Mix(a, b, v);
    float sum = 0.0f;
    for (int32_t i = 0; i < kLines; ++i) sum += frame.DampAndWrite(i, mixed[i]);
    frame.Advance(1);
    mod.Advance();
    wind.Advance();
    return sum;
}

void FDNDecayHouseholderKronMod::TickFour(const float* in, float* out) {
    frame.WriteInput4(LoadFloat4(in) * kInputScale);
    // Each lane (time step) has its own wind phase, hence its own reflection vector.
    const Float4 w = wind.Lanes();
    Float4 u[4];
    for (int lane = 0; lane < 4; ++lane) {
        float v[4];
        ReflectionVector(*tables, w[lane], v);
        // Transposed: u[r] holds entry r across the four lanes, so Mix applies each lane's own
        // reflection row-wise.
        for (int r = 0; r < 4; ++r) u[r][lane] = v[r];
    }
    const Float4 phases = mod.PhaseLanes(), depths = mod.DepthLanes();
    Float4 a[kLines], b[kLines];
    // As in TickOne, b holds the shapes until the taps are read, then serves as scratch.
    NetworkModulation::TableShapes4(*tables, phases, kLines, b);
    for (int32_t i = 0; i < kLines; ++i) {
        a[i] = fdn::ReadTapLinear4(frame.lines[static_cast<size_t>(i)], frame.readPos[static_cast<size_t>(i)], b[i] * depths);
    }
    Float4* mixed = Mix(a, b, u);
    Float4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t g = 0; g < kLines; g += 4) {
        frame.DampAndWriteGroup4(g, mixed + g);
        for (int32_t i = g; i < g + 4; ++i) sum += mixed[i];
    }
    StoreFloat4(out, sum);
    frame.Advance(4);
    mod.AdvanceFour();
    wind.AdvanceFour();
}

// TickFour on eight lanes (AVX2): the same steps, each lane rounding as TickFour's.
ORLUNE_AVX2_KERNEL void FDNDecayHouseholderKronMod::TickEight(const float* in, float* out) {
    frame.WriteInput8(LoadFloat8(in) * kInputScale);
    const Float8 w = wind.Lanes8();
    Float8 u[4];
    for (int lane = 0; lane < 8; ++lane) {
        float v[4];
        ReflectionVector(*tables, w[lane], v);
        for (int r = 0; r < 4; ++r) u[r][lane] = v[r];
    }
    const Float8 phases = mod.PhaseLanes8(), depths = mod.DepthLanes8();
    Float8 a[kLines], b[kLines];
    NetworkModulation::TableShapes8(*tables, phases, kLines, b);
    for (int32_t i = 0; i < kLines; ++i) {
        a[i] = fdn::ReadTapLinear8(frame.lines[static_cast<size_t>(i)], frame.readPos[static_cast<size_t>(i)], b[i] * depths);
    }
    Float8* mixed = Mix(a, b, u);
    Float8 sum = SplatFloat8(0.0f);
    for (int32_t g = 0; g < kLines; g += 8) {
        frame.DampAndWriteGroup8(g, mixed + g);
        for (int32_t i = g; i < g + 8; ++i) sum += mixed[i];
    }
    StoreFloat8(out, sum);
    frame.Advance(8);
    // Two four-sample steps per oscillator leave the phases where two TickFour calls would.
    mod.AdvanceFour();
    mod.AdvanceFour();
    wind.AdvanceFour();
    wind.AdvanceFour();
}

void FDNDecayHouseholderKronMod::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    frame.AssertBlock(nFrames);
    if (nFrames <= 0) return;
    mod.BeginBlock(nFrames);
    wind.BeginBlock(sampleRate, nFrames, true);
    const int32_t head = nFrames % 4;
    // Example: nFrames 10 gives head 2. With wide lanes, one TickEight covers 2 to 9; otherwise
    // TickFour runs at 2 and 6.
    for (int32_t k = 0; k < head; ++k) out[static_cast<size_t>(k)] = TickOne(in[static_cast<size_t>(k)]);
    int32_t k = head;
    if (frame.WideLanesFit()) {
        for (; k + 8 <= nFrames; k += 8) TickEight(in.data() + k, out.data() + k);
    }
    // nFrames - head is a multiple of four, so this loop ends exactly at nFrames.
    for (; k < nFrames; k += 4) TickFour(in.data() + k, out.data() + k);
    mod.EndBlock();
    wind.EndBlock();
}

void FDNDecayHouseholderKronMod::Reset() {
    IIRFilter::Reset();
    frame.Clear();
}

void FDNDecayHouseholderKronMod::SetDelays(const Int32Array& delays) { frame.SetDelays(delays); }

void FDNDecayHouseholderKronMod::SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b) {
    frame.SetFilterCoefficients(a, b);
}

void FDNDecayHouseholderKronMod::SetModulation(const ModParams& p) {
    mod.Set(p.rate, p.depth);
    wind.SetRate(p.rate2, sampleRate);
}

float FDNDecayHouseholderKronMod::StretchGainDb() const {
    const double turn = std::fabs(static_cast<double>(wind.Increment()));
    const double sweep = std::fabs(static_cast<double>(mod.ModIncrement()));
    // A standing oscillator hands nothing on, and returning here also keeps turn / sweep from
    // dividing by zero.
    if (turn == 0.0 || sweep == 0.0) return 0.0f;
    // At most 0.16 (5 Hz at full depth); the cap only keeps the logarithm finite.
    const double stretch = std::min(static_cast<double>(mod.PeakStretch()), 0.5);
    // The gain of one pass, 10 log10(1 / (1 - m')): a stretch of 0.1 gives about 0.458 dB.
    const double worst = -10.0 * std::log10(1.0 - stretch);
    // The mixing repeats every half turn of the wind: the share of its cycle that passes
    // within one sweep period, at most 1, hands on its square.
    const double share = std::min(kMixingCyclesPerWindCycle * turn / sweep, 1.0);
    const double turning = share * share;
    // Rises from 0 at a stretch of 0.015 to 1 at 0.115. With stretch 0.1 it is 0.85, and with the
    // quarter-rate wind the result is 0.458 x 0.85 x 0.25, about 0.097 dB.
    const double handOn = std::clamp(kHandOnSlope * (stretch - kHandOnOnset), 0.0, 1.0);
    return static_cast<float>(worst * handOn * turning);
}

// Both oscillators take the same host position, so after a seek the sweep and the wind stand where
// uninterrupted playback would have left them.
void FDNDecayHouseholderKronMod::SetModPhase(double samplePos) {
    mod.SetModPhase(samplePos);
    wind.SetPhaseFromPosition(samplePos);
}

}  // namespace orlune
