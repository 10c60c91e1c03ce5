#pragma once
// Feedback delay network of 16 lines whose input path diffuses. Line i's share of the
// input (1/16 of it, delay_i samples late) passes two diffusers (two-stage modulated nested
// allpasses of the linear family) and a high shelf of its own, is added to the line's
// mixed tap, and the sum is damped by the line's one-pole y = b*m - a*y1; y is written
// into the line and summed into the output. So the loop is tap, mixing, damping; the
// diffusers and the shelf lie only in the input path.
//
// Taps are read up to 50 ms behind their delay, swept by one triangle oscillator (line i a
// sixteenth of a cycle ahead of line i - 1) at a twentieth of `rate`, through first-order
// allpass interpolation. The mixing is four stages of pairwise rotations, each followed by
// a perfect shuffle; at the angle pi/4 every entry is +-0.25, and the later stages turn
// less as `aux1` grows. ModParams fields read: rate (Hz; the diffusers run at it in full),
// depth (0..1 of the 50 ms), aux1 (shelf cut of aux1 x 36 dB and the rotation angles), aux2
// (diffuser gain aux2 / sqrt 2); rate2 is kept and has no effect.
//
// Contract: one mono block in, one out (replaced, not added to); in and out may not be the
// same block; blocks of 0 .. maxBlock frames; exactly 16 delays and coefficients, each delay
// at least 4 samples. The owner reads the lines (`Line`) after a block. The block's first
// n mod 4 samples run one at a time and the rest four at a time (eight at a time with
// AVX2, FDNLines::WideLanesFit, the same values), with the same result up to rounding,
// whatever the block sizes. Owns its rings, shelves and diffusers; allocates
// at construction and in SetDelays only.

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

class FDNHadamardIvy : public IIRFilter {
public:
    static constexpr int32_t kLines = 16;
    static constexpr int32_t kDiffusersPerLine = 2;
    static constexpr int32_t kStages = 4;  // mixing stages

    FDNHadamardIvy(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b, int32_t maxBlock,
                   int32_t sampleRate, const ModParams* mod);
    FDNHadamardIvy(const FDNHadamardIvy&) = delete;
    FDNHadamardIvy& operator=(const FDNHadamardIvy&) = delete;
    ~FDNHadamardIvy() override;

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    // Silences lines, input, damping and interpolator states, shelves and diffusers;
    // positions, phases, depths and every design stay (a tilt on its way to a new value
    // takes that value at once).
    void Reset() override;

    // New delays: rings resized keeping their contents, taps moved at once; the diffusers'
    // stages take their new lengths (contents kept) and restart at their initial phases.
    void SetDelays(const Int32Array& delays);
    void SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b);
    // New rates, depth, shelves, rotation angles and diffuser gains; no ring is touched and
    // the depth moves to its new target through the ramp. A new tilt (aux1) reaches the
    // shelves and the rotations over about 20 ms of processing (DesignGlide), at once when
    // nothing has been processed since construction or Reset.
    void SetModulation(const ModParams& p);
    // Locks the tap oscillator and every diffuser to the host's sample position.
    void SetModPhase(double samplePos);

    // The four stage lengths of a line of `delay` samples: diffuser 0's outer and inner,
    // then diffuser 1's; each at least 10, adding up to the delay unless one was raised.
    static std::array<int32_t, 4> StageLengths(int32_t delay);
    // The mixing in place on one sample of the 16 lines.
    void Mix(float v[kLines]) const;

    const BufferCircular<float>& Line(int32_t i) const { return frame.lines[static_cast<size_t>(i)]; }
    const Int32Array& Delays() const { return frame.delays; }
    const NetworkModulation& Modulation() const { return mod; }
    const IIRFilterAllpassNestedMod& Diffuser(int32_t line, int32_t j) const {
        return *diffusers[static_cast<size_t>(line * kDiffusersPerLine + j)];
    }
    const IIRFilterBiquad& Shelf(int32_t line) const { return shelves[static_cast<size_t>(line)]; }
    float RotationCos(int32_t stage) const { return rotationCos[static_cast<size_t>(stage)]; }
    float RotationSin(int32_t stage) const { return rotationSin[static_cast<size_t>(stage)]; }

private:
    float TickOne(float x);
    Float4 TickFour(Float4 x);
    // Diffuser 0, then diffuser 1, of every line over four samples (row i: line i), through
    // the banks that hold them during a block's four-sample run.
    void Diffuse4(Float4* rows);
    // Eight samples with AVX2, rounding as two TickFour steps.
    void TickEight(const float* x, float* y);
    // The frames of a block (or of a piece of one) through the network.
    void Run(const float* in, float* out, int32_t nFrames);
    // Shelves and rotations for the tilt a fraction t of the way from tiltFrom to aux1.
    void DesignTilt(float t);
    void DesignShelves();
    void DesignRotations();
    void CreateDiffusers();
    // Runs `f` on every line's diffusers, lines in order, diffuser 0 then 1 (none while
    // the constructor has not made them yet).
    template <class F>
    void ForEachDiffuser(F f) {
        for (auto& d : diffusers) {
            if (d) f(*d);
        }
    }

    int32_t sampleRate;
    ModParams params;
    NetworkModulation mod;
    DesignGlide glide;
    float tilt = 0.0f, tiltFrom = 0.0f;  // the tilt the shelves and rotations carry; a glide's start
    FDNLines frame;
    std::array<float, kStages> rotationCos{}, rotationSin{};
    std::array<float, kLines> interpState{};
    std::array<IIRFilterBiquad, kLines> shelves;
    std::array<BiquadLanes, kLines / 4> shelfLanes{};  // the shelves four lines at a time
    std::array<std::unique_ptr<IIRFilterAllpassNestedMod>, kLines * kDiffusersPerLine> diffusers;
    // Diffuser j of lines 8h .. 8h + 7 in bank 2j + h, during a block's four-sample run.
    std::array<AllpassNestedBank, kDiffusersPerLine * kLines / AllpassNestedBank::kChains> diffuserBanks;
};

}  // namespace orlune
