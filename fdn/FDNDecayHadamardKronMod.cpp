/*
 * Runs the 64-line modulated network one block at a time. Process cuts a block into a one-sample
 * head, then eight-sample and four-sample steps. Each step reads every line's swept tap through
 * its allpass interpolator, mixes the taps with the Hadamard stages, damps them, adds the delayed
 * input and writes them back. BeginBlock comes before any tick and EndBlock after. Every tick
 * advances the lines and the oscillator by the samples it ran, so the two stay in step.
 */
#include "fdn/FDNDecayHadamardKronMod.h"

#include <algorithm>
#include <cmath>

#include "fdn/FDNFrame.h"
#include "fdn/Mixing.h"
#include "fdn/ModTap.h"

namespace orlune {

namespace {

// Each line's place in the sweep, in cycles.
constexpr auto kOffsets = NetworkModulation::LineOffsets<FDNDecayHadamardKronMod::kLines>();

// Short sweeps, a depth that ramps to its target and a phase that glides to 0 at rate 0.
constexpr NetworkModulation::Kind kModulation = {NetworkModulation::kShortDepth, 1.0, true, true};

// The input is spread over the 64 lines at 1/64 each. TickEight multiplies by the same constant,
// so its lanes round as TickFour's do.
constexpr float kInputScale = 1.0f / FDNDecayHadamardKronMod::kLines;

}  // namespace

FDNDecayHadamardKronMod::FDNDecayHadamardKronMod(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b,
                                                 int32_t maxBlock, int32_t sampleRate, const ModParams* mod)
    : modulation(sampleRate, kModulation, mod->rate, mod->depth),
      frame(delays, maxBlock, fdn::ModulatedLineMargin(modulation.MaxDepth())),
      mixScale(static_cast<float>(std::pow(0.7071067811865476, 6))),
      interpState(kLines, 0.0f) {
    frame.AssertCount(kLines);
    frame.SetFilterCoefficients(a, b);
}

void FDNDecayHadamardKronMod::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    frame.AssertBlock(nFrames);
    if (nFrames <= 0) return;
    modulation.BeginBlock(nFrames);
    // Example: nFrames = 23 gives a head of 3. The eight-lane loop then covers 3..11 and 11..19,
    // and the four-lane loop covers 19..23. What follows the head is a multiple of four, so the
    // four-lane loop ends exactly at nFrames.
    const int32_t head = nFrames % 4;
    for (int32_t k = 0; k < head; ++k) out[static_cast<size_t>(k)] = TickOne(in[static_cast<size_t>(k)]);
    int32_t k = head;
    // Eight-lane steps run only when frame.WideLanesFit() holds; otherwise the whole rest of the
    // block goes four at a time.
    if (frame.WideLanesFit()) {
        for (; k + 8 <= nFrames; k += 8) TickEight(in.data() + k, out.data() + k);
    }
    for (; k < nFrames; k += 4) StoreFloat4(out.data() + k, TickFour(LoadFloat4(in.data() + k)));
    modulation.EndBlock();
}

float FDNDecayHadamardKronMod::TickOne(float x) {
    frame.WriteInput(x * kInputScale);
    const float phase = modulation.ModPhase();
    const float depth = modulation.CurrentDepth();
    for (int32_t i = 0; i < kLines; ++i) {
        const size_t k = static_cast<size_t>(i);
        const float m = NetworkModulation::TriangleShape(phase, i, kLines) * depth;
        // m is this line's offset into the sweep: the triangle at the line's own phase, scaled by
        // the depth. interpState[k] carries the allpass history from one read to the next.
        mixA[k] = fdn::ReadTapAllpass(frame.lines[k], frame.readPos[k], m, interpState[k]);
    }
    // The stages use mixA and mixB as working space, and the result is read through the returned
    // pointer.
    const float* h = fdn::Hadamard(mixA.data(), mixB.data(), kLines);
    float sum = 0.0f;
    for (int32_t i = 0; i < kLines; ++i) {
        // mixScale (0.125) makes the six unscaled stages orthonormal before the damping. The
        // delayed input is added after the damping, so it enters the line undamped.
        const float w = frame.Damp(i, h[static_cast<size_t>(i)] * mixScale) + frame.DelayedInput(i);
        frame.WriteLine(i, w);
        sum += w;
    }
    frame.Advance(1);
    modulation.Advance();
    return sum;
}

Float4 FDNDecayHadamardKronMod::TickFour(Float4 x) {
    frame.WriteInput4(x * kInputScale);
    const Float4 phases = modulation.PhaseLanes();
    const Float4 depths = modulation.DepthLanes();
    for (int32_t g = 0; g < kLines; g += 4) {
        const size_t k = static_cast<size_t>(g);
        Float4 m[4];
        // All four lanes' taps are read before any of the four new values is written back, which
        // the minimum delay of four samples allows.
        for (int32_t r = 0; r < 4; ++r) m[r] = NetworkModulation::TriangleShape4(phases, g + r, kLines) * depths;
        fdn::ReadTapAllpassGroup4(&frame.lines[k], &frame.readPos[k], m, &interpState[k], &mixA4[k]);
    }
    // Rows are lines, lanes are time steps: the stages work on whole rows.
    const Float4* h = fdn::Hadamard(mixA4.data(), mixB4.data(), kLines);
    Float4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t g = 0; g < kLines; g += 4) {
        Float4 rows[4];
        for (int32_t r = 0; r < 4; ++r) rows[r] = h[g + r] * mixScale;
        frame.DampGroup4(g, rows);
        for (int32_t r = 0; r < 4; ++r) {
            const Float4 w = rows[r] + frame.DelayedInput4(g + r);
            frame.WriteLine4(g + r, w);
            sum += w;
        }
    }
    frame.Advance(4);
    modulation.AdvanceFour();
    return sum;
}

// TickFour on eight lanes (AVX2): the same steps, each lane rounding as TickFour's.
ORLUNE_AVX2_KERNEL void FDNDecayHadamardKronMod::TickEight(const float* x, float* y) {
    frame.WriteInput8(LoadFloat8(x) * kInputScale);
    const Float8 phases = modulation.PhaseLanes8();
    const Float8 depths = modulation.DepthLanes8();
    Float8 a[kLines], b[kLines];
    for (int32_t g = 0; g < kLines; g += 8) {
        const size_t k = static_cast<size_t>(g);
        Float8 m[8];
        for (int32_t r = 0; r < 8; ++r) {
            m[r] = NetworkModulation::TriangleShape8(phases, kOffsets[static_cast<size_t>(g + r)]) * depths;
        }
        fdn::ReadTapAllpassGroup8(&frame.lines[k], &frame.readPos[k], m, &interpState[k], a + g);
    }
    const Float8* h = fdn::Hadamard(a, b, kLines);
    Float8 sum = SplatFloat8(0.0f);
    for (int32_t g = 0; g < kLines; g += 8) {
        Float8 rows[8];
        for (int32_t r = 0; r < 8; ++r) rows[r] = h[g + r] * mixScale;
        frame.DampGroup8(g, rows);
        for (int32_t r = 0; r < 8; ++r) {
            const Float8 w = rows[r] + frame.DelayedInput8(g + r);
            frame.WriteLine8(g + r, w);
            sum += w;
        }
    }
    StoreFloat8(y, sum);
    frame.Advance(8);
    // The oscillator goes on four samples twice, as two TickFour calls would move it.
    modulation.AdvanceFour();
    modulation.AdvanceFour();
}

void FDNDecayHadamardKronMod::Reset() {
    IIRFilter::Reset();
    frame.Clear();
    // Only the lines, the filter state and the interpolator histories are cleared; the
    // modulation's phase and depth carry on.
    std::fill(interpState.begin(), interpState.end(), 0.0f);
}

void FDNDecayHadamardKronMod::SetDelays(const Int32Array& delays) { frame.SetDelays(delays); }

void FDNDecayHadamardKronMod::SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b) {
    frame.SetFilterCoefficients(a, b);
}

void FDNDecayHadamardKronMod::SetModulation(const ModParams& mod) { modulation.Set(mod.rate, mod.depth); }

void FDNDecayHadamardKronMod::SetModPhase(double samplePos) { modulation.SetModPhase(samplePos); }

}  // namespace orlune
