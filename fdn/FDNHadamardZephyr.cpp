/*
 * Runs the eight-line network with its diffusing loop. Construction sizes the rings for the tap
 * sweep's full depth, designs the band-passes and mixing angle, then builds four two-stage nested
 * allpasses per line, whose lengths scale a fixed pattern to that line's delay. Process gives each
 * block to the DesignGlide, which cuts it into pieces for Run and hands DesignLoop fractions t.
 * Run sends the first n mod 4 samples through TickOne, packs diffusers and band-passes into lane
 * form for TickFour, then unpacks them. LowBandLoopExtra prices the low band's pass on the slowest
 * decay's circle and caches recent answers.
 */
#include "fdn/FDNHadamardZephyr.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "dsp/CoefficientsFromDecay.h"

#include "fdn/FDNFrame.h"
#include "fdn/Mixing.h"
#include "fdn/ModTables.h"
#include "fdn/ModTap.h"

namespace orlune {

namespace {

// Taps swept over 50 ms at a twentieth of the record's rate, the depth ramped, no glide.
constexpr NetworkModulation::Kind kTapModulation{NetworkModulation::kLongDepth, 0.05, true, false};

// Diffuser depth as a fraction of each stage's length.
constexpr float kDiffuserDepth = 0.25f;

// Stage-length pattern for a delay of 3960 samples (outer, inner per diffuser); the last
// inner stage takes the remainder.
constexpr int32_t kStagePattern[7] = {616, 464, 663, 777, 905, 905, 503};
// Maps a delay onto the pattern. Delay 3960 gives scale 1 and the seven stages as listed, whose
// sum of 4833 already exceeds 3960, so the last inner stage falls to kShortestStage.
constexpr double kPatternScale = 1.0 / 3960.0;
// The floor for every stage. A 40-sample delay scales 616 to 6, which is then raised to 10.
constexpr int32_t kShortestStage = 10;

}  // namespace

// Members initialise in declaration order, so params and mod exist before frame sizes its rings
// from mod.MaxDepth(). modParams is read with no check, so it must point at a record.
FDNHadamardZephyr::FDNHadamardZephyr(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b,
                                     int32_t maxBlock, int32_t sampleRate, const ModParams* modParams)
    : sampleRate(sampleRate),
      maxBlock(maxBlock),
      params(*modParams),
      mod(sampleRate, kTapModulation, modParams->rate, modParams->depth),
      glide(sampleRate),
      frame(delays, maxBlock, fdn::ModulatedLineMargin(mod.MaxDepth())) {
    frame.AssertCount(kLines);
    // params already equals *modParams here, so SetModulation returns at the aux3/rate2 test and
    // designs nothing. ForEachDiffuser skips the diffuser slots, which are still empty.
    SetModulation(*modParams);  // no diffusers yet
    // The loop design therefore has to be set here, at its target (t = 1).
    DesignLoop(1.0f);
    // Starts the tap oscillator as at sample position 0.
    mod.SetModPhase(0.0);
    frame.SetFilterCoefficients(a, b);
    // Comes last because the diffuser lengths come from frame.delays, and their gain and rate come
    // from params.
    CreateDiffusers();
}

// Truncates each scaled pattern entry toward zero, then raises it to at least 10. For example,
// delay 1980 gives 308, 232, 331, 388, 452, 452 and 251, which use 2414 samples, so the eighth
// stage gets max(1980 - 2414, 10) = 10.
std::array<int32_t, 2 * FDNHadamardZephyr::kDiffusers> FDNHadamardZephyr::DiffuserLengths(int32_t delay) {
    std::array<int32_t, 2 * kDiffusers> lengths{};
    const double scale = static_cast<double>(delay) * kPatternScale;
    int32_t used = 0;
    for (size_t k = 0; k < 7; ++k) {
        lengths[k] = std::max(static_cast<int32_t>(static_cast<double>(kStagePattern[k]) * scale), kShortestStage);
        used += lengths[k];
    }
    lengths[7] = std::max(delay - used, kShortestStage);
    return lengths;
}

// For example, length 616 gives ceil(616 x 0.25) = 154, so the mean is 616 + 77 = 693 samples. The
// product is taken in float before ceil.
double FDNHadamardZephyr::MeanStageDelay(int32_t length) {
    // The stage reads 0 .. ceil(length x depth) samples further back, half that on average.
    return static_cast<double>(length) +
           0.5 * static_cast<double>(std::ceil(static_cast<float>(length) * kDiffuserDepth));
}

// Sums all eight stages' mean delays in double and rounds up once, so the result is never below
// the true sum.
int32_t FDNHadamardZephyr::LoopExtra(int32_t delay) {
    double sum = 0.0;
    for (const int32_t length : DiffuserLengths(delay)) sum += MeanStageDelay(length);
    return static_cast<int32_t>(std::ceil(sum));
}

// Looks for an entry whose delay and gain match exactly; this is float equality, so any change of
// aux1 misses. A miss designs anew and overwrites the entry at lowBandNext, cycling through all
// kLines slots.
int32_t FDNHadamardZephyr::LowBandLoopExtra(int32_t delay) {
    const float gain = DiffuserGain();
    for (const LowBandPass& kept : lowBandPasses) {
        if (kept.delay == delay && kept.gain == gain) return kept.extra;
    }
    LowBandPass& slot = lowBandPasses[lowBandNext];
    lowBandNext = (lowBandNext + 1) % lowBandPasses.size();
    slot = {delay, gain, DesignLowBandLoopExtra(delay, static_cast<double>(gain))};
    return slot.extra;
}

int32_t FDNHadamardZephyr::DesignLowBandLoopExtra(int32_t delay, double g) const {
    const auto lengths = DiffuserLengths(delay);
    const double fs = static_cast<double>(sampleRate);
    // ln(rho) per sample: the slowest decay.
    const double lnRho = static_cast<double>(dsp::kSlowestLoopDecay) * 0.05 * std::log(10.0) / fs;
    int32_t longest = 1;
    for (const int32_t length : lengths) longest = std::max(longest, length);
    // Sixteen points over the shortest ripple (fs / longest) in the band.
    const int32_t points = 16 * static_cast<int32_t>(kLowBandTop * static_cast<double>(longest) / fs) + 64;
    // The band's gain as its modes leave it after the passes a line makes while the slowest
    // decay loses kLowBandSpanDb: the power mean, of that many passes' order, of the chain's
    // gain over the band, summed as ln(sum of e^(passes ln gain)) from its largest term on.
    const double passes = kLowBandSpanDb / -static_cast<double>(dsp::kSlowestLoopDecay) * fs /
                          static_cast<double>(delay + LoopExtra(delay));
    double most = -std::numeric_limits<double>::infinity();  // ln of the largest gain so far
    double weight = 0.0;  // sum of (gain / largest)^passes
    // Keeps a running log-sum-exp, with weights held relative to the largest gain so far, so
    // e^(passes ln gain) cannot overflow for large pass counts.
    for (int32_t k = 0; k <= points; ++k) {
        // k runs over 0 .. points, so w runs from 0 to 2 pi x kLowBandTop / fs radians per sample.
        const double w = 6.283185307179586 * kLowBandTop / fs * static_cast<double>(k) / static_cast<double>(points);
        // z^-D on |z| = rho: rho^-D e^(-j w D).
        const auto delayed = [&](int32_t length) {
            const double d = MeanStageDelay(length);
            // exp(-lnRho d) is rho^-d, the stage's gain on the decay circle; the phase turns by w
            // per sample of mean delay.
            return std::polar(std::exp(-lnRho * d), -w * d);
        };
        std::complex<double> chain = 1.0;
        for (size_t j = 0; j < kDiffusers; ++j) {
            // The inner stage has the first-order allpass form (g + z^-D) / (1 + g z^-D) on the
            // odd (inner) length.
            const std::complex<double> inner = (g + delayed(lengths[2 * j + 1])) / (1.0 + g * delayed(lengths[2 * j + 1]));
            // The outer length's delay, in series with the inner allpass, is the outer stage's
            // delay element; this is the nesting.
            const std::complex<double> outer = delayed(lengths[2 * j]) * inner;
            chain *= (g + outer) / (1.0 + g * outer);
        }
        // ln of the chain's magnitude on the circle at w.
        const double gain = std::log(std::abs(chain));
        if (gain > most) {
            // A new largest term rescales the earlier sum to itself and adds itself as 1. On the
            // first point most is -infinity, so the factor is 0 and weight becomes 1.
            weight = weight * std::exp(passes * (most - gain)) + 1.0;
            most = gain;
        } else {
            weight += std::exp(passes * (gain - most));
        }
    }
    // The power mean of order passes, taken in the log domain: most + ln(mean of (gain /
    // largest)^passes) / passes.
    const double kept = most + std::log(weight / static_cast<double>(points + 1)) / passes;
    // A gain of e^kept on the circle of rho stands for kept / -lnRho extra samples; a chain below
    // unit gain gives 0.
    const double extra = std::max(kept, 0.0) / -lnRho;
    // Never below LoopExtra(delay), the mean-delay estimate.
    return std::max(LoopExtra(delay), static_cast<int32_t>(std::ceil(extra)));
}

float FDNHadamardZephyr::DiffuserGain() const {
    // aux1 / sqrt(10), so aux1 = 1 gives about 0.316 for every stage.
    return static_cast<float>(static_cast<double>(params.aux1) * 0.31622776601);
}

// Line i, diffuser j, stage k starts its oscillator (8 i + 2 j + k) / 64 of a cycle on.
void FDNHadamardZephyr::CreateDiffusers() {
    const float gain = DiffuserGain();
    for (size_t i = 0; i < kLines; ++i) {
        const auto lengths = DiffuserLengths(frame.delays[i]);
        for (size_t j = 0; j < kDiffusers; ++j) {
            // The outer length, then the inner length, of diffuser j, in the order DiffuserLengths
            // gives them.
            const std::vector<int32_t> stages = {lengths[2 * j], lengths[2 * j + 1]};
            const auto first = static_cast<double>(8 * i + 2 * j);
            const std::vector<float> phases = {static_cast<float>(first * 0.015625),
                                               static_cast<float>((first + 1.0) * 0.015625)};
            // Both stages share one gain; the diffuser's modulation runs at params.rate with depth
            // kDiffuserDepth.
            diffusers[i][j] = std::make_unique<IIRFilterAllpassNestedMod>(
                std::vector<float>{gain, gain}, stages, std::max(stages[0], stages[1]), maxBlock, sampleRate,
                params.rate, kDiffuserDepth, phases, 0, true);
        }
    }
}

void FDNHadamardZephyr::SetDelays(const Int32Array& delays) {
    // Sets the frame first, so the lengths below come from the delays the frame now holds. The
    // LowBandLoopExtra cache is keyed by delay and is left as it is.
    frame.SetDelays(delays);
    for (size_t i = 0; i < kLines; ++i) {
        const auto lengths = DiffuserLengths(frame.delays[i]);
        for (size_t j = 0; j < kDiffusers; ++j) {
            // Stage index 0 takes the outer length, index 1 the inner.
            diffusers[i][j]->SetLevelDelay(lengths[2 * j], 0);
            diffusers[i][j]->SetLevelDelay(lengths[2 * j + 1], 1);
        }
    }
}

void FDNHadamardZephyr::SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b) {
    frame.SetFilterCoefficients(a, b);
}

void FDNHadamardZephyr::SetModulation(const ModParams& p) {
    // A copy of the previous record, taken before params is overwritten, for the change test
    // below.
    const ModParams last = params;
    params = p;
    mod.Set(p.rate, p.depth);
    const float gain = DiffuserGain();
    // Rate and gain reach every existing diffuser at once, with no glide.
    ForEachDiffuser([&](IIRFilterAllpassNestedMod& d) {
        for (int32_t stage = 0; stage < 2; ++stage) {
            d.SetModulation(p.rate, kDiffuserDepth, stage);
            d.SetGain(gain, stage);
        }
    });
    if (p.aux3 == last.aux3 && p.rate2 == last.rate2) return;  // designed, or on its way there
    // The glide starts from the design now in the loop, which may be part way through an earlier
    // glide.
    loopFrom = loop;
    // When Retarget returns true, the target is applied at once. Otherwise glide.Run in Process
    // calls DesignLoop with its fractions t over the coming blocks.
    if (glide.Retarget()) DesignLoop(1.0f);
}

void FDNHadamardZephyr::DesignLoop(float t) {
    // t >= 1 copies the target exactly, so a finished glide lands on aux3 and rate2 without
    // interpolation rounding.
    if (t >= 1.0f) {
        loop = {params.aux3, params.rate2};
    } else {
        loop.width = loopFrom.width + (params.aux3 - loopFrom.width) * t;
        loop.angle = loopFrom.angle + (params.rate2 - loopFrom.angle) * t;
    }
    // For example, width 1 gives Q = 0.091 and width 0 gives 0.001.
    const auto q = static_cast<float>(static_cast<double>(loop.width) * 0.09 + 0.001);
    for (IIRFilterBiquad& f : bandPass) {
        // All eight band-passes share one design: a matched band-pass centred at 250 Hz.
        f.SetParams(IIRFilterBiquad::kMatchedBandPass, 0.0f, 250.0f, static_cast<float>(sampleRate), q);
    }
    // pi/4 - angle x pi/8: an angle of 0 gives pi/4, 1 gives pi/8 and 2 gives 0.
    const float theta = 0.7853982f - loop.angle * 0.3926991f;
    const ModTables& tables = ModTables::Get();
    // The angle is rounded to a table index, so cosine and sine fall on the table's grid rather
    // than on theta exactly.
    const int32_t k = ModTables::AngleIndex(theta);
    rotationCos = tables.Cosine(k);
    rotationSin = tables.Sine(k);
}

void FDNHadamardZephyr::SetModPhase(double samplePos) {
    mod.SetModPhase(samplePos);
    // The tap oscillator and every existing diffuser are all given the same host position.
    ForEachDiffuser([samplePos](IIRFilterAllpassNestedMod& d) { d.SetModPhase(samplePos); });
}

// Three rotation stages ping-pong a to b to a to b, so the result lands in b and a is overwritten.
// One template serves both float and Float4 rows.
template <class T>
void FDNHadamardZephyr::MixRows(T* a, T* b) const {
    fdn::RotationStage(a, b, kLines, rotationCos, rotationSin);
    fdn::RotationStage(b, a, kLines, rotationCos, rotationSin);
    fdn::RotationStage(a, b, kLines, rotationCos, rotationSin);
}

void FDNHadamardZephyr::Mix(const float in[kLines], float out[kLines]) const {
    float a[kLines];
    // Copies in first because MixRows overwrites its first buffer; the caller's input stays
    // intact.
    std::copy_n(in, kLines, a);
    MixRows(a, out);
}

void FDNHadamardZephyr::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    frame.AssertBlock(nFrames);
    // A zero or negative frame count returns here and leaves modulation and glide untouched.
    if (nFrames <= 0) return;
    // BeginBlock and EndBlock bracket the whole block, around every piece glide.Run hands out.
    mod.BeginBlock(nFrames);
    // glide.Run passes pieces of the block, by offset and count, to Run, and gives DesignLoop its
    // fractions t.
    glide.Run(
        nFrames, [&](int32_t offset, int32_t count) { Run(in.data() + offset, out.data() + offset, count); },
        [this](float t) { DesignLoop(t); });
    mod.EndBlock();
}

void FDNHadamardZephyr::Run(const float* in, float* out, int32_t nFrames) {
    // For example, a piece of 11 frames runs 3 through TickOne, then 8 as two TickFour steps.
    const int32_t head = nFrames % 4;
    for (int32_t k = 0; k < head; ++k) out[k] = TickOne(in[k]);
    // Hand-over to the four-sample form, at every block (also without a group of four).
    ForEachDiffuser([](IIRFilterAllpassNestedMod& d) {
        d.PreparePhases4();
        d.PackQuadState();
    });
    // Each bank takes diffuser j of all eight lines, in line order, for TickFour's side-by-side
    // run.
    for (size_t j = 0; j < kDiffusers; ++j) {
        IIRFilterAllpassNestedMod* column[kLines];
        for (size_t i = 0; i < kLines; ++i) column[i] = diffusers[i][j].get();
        diffuserBanks[j].Begin(column);
    }
    // Band-pass states move into lanes for the run and back after it, so the next TickOne
    // continues from them.
    GatherLanes(bandPassLanes, bandPass.data());
    for (int32_t k = head; k < nFrames; k += 4) StoreFloat4(out + k, TickFour(LoadFloat4(in + k)));
    ScatterLanes(bandPassLanes, bandPass.data());
    // Ends the banks and then unpacks the diffusers, the reverse of the packing order.
    for (AllpassNestedBank& bank : diffuserBanks) bank.End();
    ForEachDiffuser([](IIRFilterAllpassNestedMod& d) {
        d.RestorePhase();
        d.UnpackQuadState();
    });
}

float FDNHadamardZephyr::TickOne(float x) {
    // The input is written before any tap is read.
    frame.WriteInput(x);
    const float depth = mod.CurrentDepth();
    const float phase = mod.ModPhase();
    float taps[kLines], mixed[kLines];
    for (int32_t i = 0; i < kLines; ++i) {
        const auto k = static_cast<size_t>(i);
        // Each line's sweep is shaped from the shared phase and the line's index; one depth scales
        // all of them.
        const float m = NetworkModulation::TriangleShape(phase, i, kLines) * depth;
        taps[k] = fdn::ReadTapAllpass(frame.lines[k], frame.readPos[k], m, interpState[k]);
    }
    MixRows(taps, mixed);
    float sum = 0.0f;
    for (int32_t i = 0; i < kLines; ++i) {
        const auto k = static_cast<size_t>(i);
        // The delayed input enters unscaled before the diffusers, which run in index order.
        float u = mixed[k] + frame.DelayedInput(i);
        for (auto& d : diffusers[k]) u = d->TickAllpass(u);
        // Band-pass, then damping; the damped value is both written to the line and summed into
        // the output.
        const float z = frame.Damp(i, bandPass[k].Tick(u));
        frame.WriteLine(i, z);
        sum += z;
    }
    // Rings and modulation advance only after all eight lines are written.
    frame.Advance(1);
    mod.Advance();
    return sum;
}

Float4 FDNHadamardZephyr::TickFour(Float4 x) {
    frame.WriteInput4(x);
    const Float4 depths = mod.DepthLanes();
    const Float4 phases = mod.PhaseLanes();
    Float4 taps[kLines], mixed[kLines];
    // Each Float4 holds one line's four consecutive samples. All taps are read before any write,
    // which relies on delays of at least 4 samples.
    for (int32_t i = 0; i < kLines; ++i) {
        const auto k = static_cast<size_t>(i);
        const Float4 m = NetworkModulation::TriangleShape4(phases, i, kLines) * depths;
        taps[k] = fdn::ReadTapAllpass4(frame.lines[k], frame.readPos[k], m, interpState[k]);
    }
    MixRows(taps, mixed);
    // Diffuser j of every line side by side, then diffuser j + 1 (one line per row, lanes
    // are time steps).
    Float4 diffused[kLines];
    // Adds each line's delayed input; then the banks run the four diffusers in order.
    for (int32_t i = 0; i < kLines; ++i) diffused[i] = mixed[i] + frame.DelayedInput4(i);
    for (AllpassNestedBank& bank : diffuserBanks) bank.Tick4(diffused);
    Float4 sum = SplatFloat4(0.0f);
    // Two groups of four lines cover all eight.
    for (int32_t group = 0; group < 2; ++group) {
        const int32_t first = 4 * group;
        Float4 rows[4] = {diffused[first], diffused[first + 1], diffused[first + 2], diffused[first + 3]};
        // The band-passes of four lines run side by side, one time step after another.
        Transpose4x4(rows[0], rows[1], rows[2], rows[3]);
        BiquadLanes& lanes = bandPassLanes[group];
        for (Float4& step : rows) step = lanes.Tick(step);
        // Back to rows of lines, the form DampGroup4 and WriteLine4 take.
        Transpose4x4(rows[0], rows[1], rows[2], rows[3]);
        frame.DampGroup4(first, rows);
        for (int32_t r = 0; r < 4; ++r) {
            frame.WriteLine4(first + r, rows[r]);
            sum += rows[r];
        }
    }
    frame.Advance(4);
    // One AdvanceFour matches the four samples just run.
    mod.AdvanceFour();
    return sum;
}

void FDNHadamardZephyr::Reset() {
    // Clears the base state, rings, tap interpolators and band-passes. mod is left alone, so
    // phases and depths survive.
    IIRFilter::Reset();
    frame.Clear();
    interpState.fill(0.0f);
    for (IIRFilterBiquad& f : bandPass) f.Reset();
    // When glide.Reset returns true, a pending target is applied at once.
    if (glide.Reset()) DesignLoop(1.0f);
    ForEachDiffuser([](IIRFilterAllpassNestedMod& d) { d.Reset(); });
}

}  // namespace orlune
