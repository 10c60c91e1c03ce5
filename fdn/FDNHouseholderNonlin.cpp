/*
 * Runs a delay network whose taps are read with linear interpolation at triangle-swept offsets,
 * then damped. KroneckerReflection mixes them over three stages with the four-value vector v. Each
 * mixed value is summed with its line's pre-delayed input and written back, and the output is the
 * sum of the written values. The vector comes from rate2 through ModTables and changes only in the
 * constructor and SetRotation. Process runs the first n mod 4 samples singly, then eight at a time
 * where FDNLines allows wide lanes, then four at a time.
 */
#include "fdn/FDNHouseholderNonlin.h"

#include "fdn/FDNFrame.h"
#include "fdn/Mixing.h"
#include "fdn/ModTap.h"

namespace orlune {

namespace {

// Each line's place in the sweep, in cycles.
constexpr auto kOffsets = NetworkModulation::LineOffsets<FDNHouseholderNonlin::kLines>();

// Passed to every KroneckerReflection call, so the one-, four- and eight-sample forms mix alike.
constexpr int32_t kStages = 3;

}  // namespace

// tables is set before the body runs, because SetRotation reads it. The rings' margin comes from
// the modulation's maximum depth. mod is read with no null check.
FDNHouseholderNonlin::FDNHouseholderNonlin(const Int32Array& delays, const Int32Array& preDelays, const SampleBlock& a,
                                           const SampleBlock& b, int32_t maxBlock, int32_t sampleRate,
                                           const ModParams* mod)
    : tables(&ModTables::Get()),
      modulation(sampleRate, kModulation, mod->rate, mod->depth),
      frame(delays, maxBlock, fdn::ModulatedLineMargin(modulation.MaxDepth())) {
    frame.AssertCount(kLines);
    // Only rate2 of the record sets the mixing vector here.
    SetRotation(*mod);
    frame.SetInputDelays(preDelays);
    frame.SetFilterCoefficients(a, b);
}

void FDNHouseholderNonlin::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    frame.AssertBlock(nFrames);
    if (nFrames <= 0) return;
    modulation.BeginBlock(nFrames);
    const int32_t head = nFrames % 4;
    for (int32_t k = 0; k < head; ++k) out[static_cast<size_t>(k)] = TickOne(in[static_cast<size_t>(k)]);
    int32_t k = head;
    if (frame.WideLanesFit()) {
        // For example, 23 frames run 3 singly, eight-sample steps at 3 and 11, then one
        // four-sample step at 19. After the eight-sample loop at most one group of four remains.
        for (; k + 8 <= nFrames; k += 8) TickEight(in.data() + k, out.data() + k);
    }
    for (; k < nFrames; k += 4) StoreFloat4(out.data() + k, TickFour(LoadFloat4(in.data() + k)));
    modulation.EndBlock();
}

float FDNHouseholderNonlin::TickOne(float x) {
    frame.WriteInput(x);
    const float phase = modulation.ModPhase();
    const float depth = modulation.CurrentDepth();
    for (int32_t i = 0; i < kLines; ++i) {
        const size_t k = static_cast<size_t>(i);
        const float m = NetworkModulation::TriangleShape(phase, i, kLines) * depth;
        // Damping is applied here before the mixing, on the tap itself.
        mixA[k] = frame.Damp(i, fdn::ReadTapLinear(frame.lines[k], frame.readPos[k], m));
    }
    // u points at whichever of mixA and mixB holds the result.
    const float* u = fdn::KroneckerReflection(mixA.data(), mixB.data(), kLines, kStages, v[0], v[1], v[2], v[3]);
    float sum = 0.0f;
    for (int32_t i = 0; i < kLines; ++i) {
        const float w = u[static_cast<size_t>(i)] + frame.DelayedInput(i);
        frame.WriteLine(i, w);
        sum += w;
    }
    // Rings advance only after all lines are written.
    frame.Advance(1);
    modulation.Advance();
    return sum;
}

Float4 FDNHouseholderNonlin::TickFour(Float4 x) {
    frame.WriteInput4(x);
    const Float4 phases = modulation.PhaseLanes();
    const Float4 depths = modulation.DepthLanes();
    // Rows are lines, lanes time steps: every line's four taps are read and damped in time
    // order before any of its four new values is written.
    for (int32_t i = 0; i < kLines; ++i) {
        const size_t k = static_cast<size_t>(i);
        const Float4 m = NetworkModulation::TriangleShape4(phases, i, kLines) * depths;
        mixA4[k] = fdn::ReadTapLinear4(frame.lines[k], frame.readPos[k], m);
    }
    // Damps four lines at a time, each across its four time steps.
    for (int32_t g = 0; g < kLines; g += 4) frame.DampGroup4(g, mixA4.data() + g);
    const Float4* u = fdn::KroneckerReflection(mixA4.data(), mixB4.data(), kLines, kStages, v[0], v[1], v[2], v[3]);
    Float4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < kLines; ++i) {
        const Float4 w = u[static_cast<size_t>(i)] + frame.DelayedInput4(i);
        frame.WriteLine4(i, w);
        sum += w;
    }
    frame.Advance(4);
    modulation.AdvanceFour();
    return sum;
}

// TickFour on eight lanes (AVX2), each lane rounding as TickFour's.
ORLUNE_AVX2_KERNEL void FDNHouseholderNonlin::TickEight(const float* x, float* y) {
    frame.WriteInput8(LoadFloat8(x));
    const Float8 phases = modulation.PhaseLanes8();
    const Float8 depths = modulation.DepthLanes8();
    Float8 a[kLines], b[kLines];
    for (int32_t i = 0; i < kLines; ++i) {
        const size_t k = static_cast<size_t>(i);
        // Line offsets come from kOffsets, computed at compile time, rather than from the line
        // index.
        const Float8 m = NetworkModulation::TriangleShape8(phases, kOffsets[static_cast<size_t>(i)]) * depths;
        a[k] = fdn::ReadTapLinear8(frame.lines[k], frame.readPos[k], m);
    }
    for (int32_t g = 0; g < kLines; g += 8) frame.DampGroup8(g, a + g);
    const Float8* u = fdn::KroneckerReflection(a, b, kLines, kStages, v[0], v[1], v[2], v[3]);
    Float8 sum = SplatFloat8(0.0f);
    for (int32_t i = 0; i < kLines; ++i) {
        const Float8 w = u[static_cast<size_t>(i)] + frame.DelayedInput8(i);
        frame.WriteLine8(i, w);
        sum += w;
    }
    StoreFloat8(y, sum);
    frame.Advance(8);
    // Two four-sample advances keep the modulation's schedule the same as two TickFour steps.
    modulation.AdvanceFour();
    modulation.AdvanceFour();
}

void FDNHouseholderNonlin::Reset() {
    // Clears only the base state and the rings; phases, depths and the mixing vector stay.
    IIRFilter::Reset();
    frame.Clear();
}

void FDNHouseholderNonlin::SetDelays(const Int32Array& delays) { frame.SetDelays(delays); }

void FDNHouseholderNonlin::SetInputDelays(const Int32Array& preDelays) { frame.SetInputDelays(preDelays); }

void FDNHouseholderNonlin::SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b) {
    frame.SetFilterCoefficients(a, b);
}

// Leaves the mixing vector alone; rate2 takes effect only through SetRotation.
void FDNHouseholderNonlin::SetModulation(const ModParams& mod) { modulation.Set(mod.rate, mod.depth); }

void FDNHouseholderNonlin::SetRotation(const ModParams& mod) {
    // theta = rate2 x pi/4, so rate2 1 gives pi/4 and rate2 0.5 gives pi/8.
    const auto theta = static_cast<float>(static_cast<double>(mod.rate2) * 0.7853981633974483);
    tables->ReflectionVector(theta, v.data());
}

}  // namespace orlune
