#pragma once
// Eight-line feedback delay network with a diffusing loop. Every line's tap is read 0 to
// 50 ms further back than its delay, swept by a slow triangle (line i an eighth of a cycle
// ahead of line i - 1) and interpolated by a first-order allpass; the eight taps are mixed
// by three passes of plane rotations, each followed by a perfect unshuffle (the Kronecker
// product of three rotations: Hadamard-type at pi/4, milder at smaller angles). Per line,
// the mixed value plus the line's delayed input (unscaled) runs through four two-stage
// modulated nested allpasses (the diffusers, whose lengths follow the line's delay), a
// band-pass around 250 Hz and the line's one-pole damping; the damped value is written
// into the line and summed into the output.
//
// ModParams fields read: rate (taps swept at rate x 0.05 Hz, diffusers at rate Hz), depth
// (fraction of the 50 ms tap depth, reached through the depth ramp), rate2 (mixing angle
// pi/4 - rate2 x pi/8), aux1 (every diffuser stage's gain, aux1 / sqrt 10) and aux3
// (band-pass Q = aux3 x 0.09 + 0.001); aux2 is kept and not used.
//
// Contract: exactly 8 delays of at least 4 samples; blocks of 0 .. maxBlock frames; in and
// out may be the same block; the output is replaced. The first n mod 4 samples of a block
// run one at a time, the rest four at a time; both give the same signal up to rounding,
// and every block leaves the diffusers in one-sample form. Owns its rings, band-passes and
// diffusers; allocates at construction and in SetDelays only. Reset silences every line,
// filter and diffuser; phases, depths and the design stay (a band-pass or angle on its way
// to a new value takes that value at once).

#include <array>
#include <cstdint>
#include <memory>

#include "dsp/AllpassNestedBank.h"
#include "dsp/BiquadLanes.h"
#include "dsp/BufferCircular.h"
#include "dsp/Float4.h"
#include "dsp/IIRFilter.h"
#include "dsp/IIRFilterAllpassNestedMod.h"
#include "dsp/IIRFilterBiquad.h"
#include "dsp/SampleBlock.h"
#include "fdn/DesignGlide.h"
#include "fdn/FDNLines.h"
#include "fdn/ModParams.h"
#include "fdn/NetworkModulation.h"

namespace orlune {

class FDNHadamardZephyr : public IIRFilter {
public:
    static constexpr int32_t kLines = 8;
    static constexpr int32_t kDiffusers = 4;  // per line, two stages each

    using IIRFilter::Process;

    FDNHadamardZephyr(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b, int32_t maxBlock,
                      int32_t sampleRate, const ModParams* mod);
    FDNHadamardZephyr(const FDNHadamardZephyr&) = delete;
    FDNHadamardZephyr& operator=(const FDNHadamardZephyr&) = delete;
    ~FDNHadamardZephyr() override = default;

    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    void Reset() override;

    // New delays: rings resized keeping their contents, taps move at once; the diffusers
    // take the lengths of the new delays and restart their oscillators at their offsets.
    void SetDelays(const Int32Array& delays);
    void SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b);
    // Tap rate and depth (the depth ramps), diffuser rate and gain, band-pass, angle. A new
    // band-pass width (aux3) or angle (rate2) is reached over about 20 ms of processing
    // (DesignGlide), at once when nothing has been processed since construction or Reset.
    void SetModulation(const ModParams& p);
    // Tap oscillator and every diffuser locked to the host's sample position.
    void SetModPhase(double samplePos);

    // The eight stage lengths of a line of `delay` samples, diffuser by diffuser (outer,
    // inner): a fixed pattern scaled by delay / 3960, each at least 10 samples; the last
    // inner stage takes what the others leave of the delay (10 whenever they exceed it).
    static std::array<int32_t, 2 * kDiffusers> DiffuserLengths(int32_t delay);
    // A stage's mean delay: its length, plus half the quarter of it that its oscillator
    // moves the read further back (0 .. ceil(length / 4) samples).
    static double MeanStageDelay(int32_t length);
    // Samples a pass of a line of `delay` runs beyond the delay in the diffusers: an allpass
    // delays by its delay on average over frequency, so about the sum of the stages' mean
    // delays (some 1.35 times the delay). The owner designs the line's slowest decay over it.
    static int32_t LoopExtra(int32_t delay);
    // Samples a pass below kLowBandTop runs beyond the delay in the diffusers at their
    // present gain g, as the band's tail keeps it. A stage delays (1 + g) / (1 - g) times
    // its length where its phase turns fastest, at odd multiples of fs / (2 length): for the
    // long stages that lies in the low band, where the damping's low end alone holds the
    // loop, and where several stages come close there a pass runs well beyond LoopExtra.
    // Each frequency's pass is read on the circle of the slowest decay (a pass gains there
    // as much as it runs longer than its delay), over a grid fine enough for every stage's
    // peak; the band's pass is the power mean of those gains, of the order of the passes a
    // line makes while the slowest decay loses kLowBandSpanDb: the peaks weigh as much as
    // the band's share they hold at that age. The longest pass alone would hold the narrow
    // peaks' modes to the bound for ever and shorten the rest of the tail (the longest
    // "Reverb Time" then acted like 76 to 85 s). At least LoopExtra(delay). The design
    // sweeps the band through every stage (0.03 to 0.06 ms a line), so the last kLines
    // results are kept by delay and gain: an update that moves neither (a "Reverb Time"
    // glide, a step of 32 frames) finds them. Allocates nothing.
    int32_t LowBandLoopExtra(int32_t delay);
    static constexpr double kLowBandTop = 250.0;  // Hz: the band-pass's centre
    static constexpr double kLowBandSpanDb = 60.0;  // the span a "Reverb Time" measures

    // One sample's mixing of eight taps with the current angle (out may not alias in).
    void Mix(const float in[kLines], float out[kLines]) const;

    const BufferCircular<float>& Line(int32_t i) const { return frame.lines[static_cast<size_t>(i)]; }
    const Int32Array& Delays() const { return frame.delays; }
    const NetworkModulation& Modulation() const { return mod; }
    float RotationCos() const { return rotationCos; }
    float RotationSin() const { return rotationSin; }
    const IIRFilterBiquad& BandPass(int32_t i) const { return bandPass[static_cast<size_t>(i)]; }
    const IIRFilterAllpassNestedMod& Diffuser(int32_t line, int32_t j) const {
        return *diffusers[static_cast<size_t>(line)][static_cast<size_t>(j)];
    }

private:
    template <class T>
    void MixRows(T* a, T* b) const;  // taps in a, mixed values in b
    // The frames of a block (or of a piece of one) through the network.
    void Run(const float* in, float* out, int32_t nFrames);
    // Band-passes and mixing angle a fraction t of the way from loopFrom to the record's.
    void DesignLoop(float t);
    float TickOne(float x);
    Float4 TickFour(Float4 x);
    void CreateDiffusers();
    // Calls f on every diffuser that exists, lines in order and diffusers in order.
    template <class F>
    void ForEachDiffuser(F f) {
        for (auto& line : diffusers) {
            for (auto& d : line) {
                if (d) f(*d);
            }
        }
    }
    float DiffuserGain() const;
    // LowBandLoopExtra's design for a line of `delay` at diffuser gain g.
    int32_t DesignLowBandLoopExtra(int32_t delay, double g) const;

    int32_t sampleRate;
    int32_t maxBlock;
    ModParams params;
    NetworkModulation mod;
    DesignGlide glide;
    struct LoopDesign {
        float width = 0.0f, angle = 0.0f;  // aux3 and rate2 of the record
    };
    LoopDesign loop, loopFrom;  // the design in the loop; a glide's start
    FDNLines frame;
    float rotationCos = 0.0f, rotationSin = 0.0f;  // the same angle for all three passes
    std::array<float, kLines> interpState{};       // allpass tap interpolators
    std::array<IIRFilterBiquad, kLines> bandPass;
    std::array<std::array<std::unique_ptr<IIRFilterAllpassNestedMod>, kDiffusers>, kLines> diffusers;
    std::array<AllpassNestedBank, kDiffusers> diffuserBanks;  // diffuser j of every line, during a block's four-sample run
    std::array<BiquadLanes, kLines / 4> bandPassLanes;  // lines 0-3 and 4-7 during a block's four-sample run
    struct LowBandPass {
        int32_t delay = -1;  // none yet
        float gain = 0.0f;
        int32_t extra = 0;
    };
    std::array<LowBandPass, kLines> lowBandPasses;  // LowBandLoopExtra's latest, replaced in turn
    size_t lowBandNext = 0;                          // the entry replaced next
};

}  // namespace orlune
