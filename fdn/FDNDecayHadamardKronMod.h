#pragma once
// Feedback delay network of 64 lines mixed by the 64 x 64 Hadamard matrix in natural order
// (six sum-and-difference stages) scaled by 0.125, so the mixing is orthonormal; each line
// damped by its own one-pole y = b*(0.125 h) - a*y1. Every line's tap is swept by one
// triangle oscillator (line i a 64th of a cycle ahead of line i - 1) between its delay and
// its delay plus the current depth, and read between samples through a first-order allpass
// interpolator.
//
// One mono block in, one mono block out (replaced, not added to); in and out may not be
// the same block. The input, divided by 64, reaches line i after that line's own delay,
// unmodulated; the output is the sum of the values written into the lines. Blocks of at
// most maxBlock frames; the first nFrames mod 4 samples run one at a time, the rest eight
// at a time with AVX2 (FDNLines::WideLanesFit, the same values as four at a time) and four
// at a time otherwise (one and four agree to rounding). Delays are at least 4 samples. The owner reads single
// lines (`Line`) after a block. Owns its rings; allocates in the constructor and SetDelays
// only. Reset silences the lines and the interpolators; phase and depth go on.

#include <array>
#include <cstdint>

#include "dsp/BufferCircular.h"
#include "dsp/Float4.h"
#include "dsp/IIRFilter.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNLines.h"
#include "fdn/ModParams.h"
#include "fdn/NetworkModulation.h"

namespace orlune {

class FDNDecayHadamardKronMod : public IIRFilter {
public:
    static constexpr int32_t kLines = 64;

    using IIRFilter::Process;

    // 64 delays and 64 coefficients of each kind; `mod` gives rate (Hz) and depth (0..1).
    FDNDecayHadamardKronMod(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b, int32_t maxBlock,
                            int32_t sampleRate, const ModParams* mod);

    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    void Reset() override;

    // New delays: rings are resized keeping their contents, taps move at once.
    void SetDelays(const Int32Array& delays);
    void SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b);
    // New rate and depth; the depth ramps to its new target, the phase goes on.
    void SetModulation(const ModParams& mod);
    // Locks the oscillator to the host's timeline for a new stream (the depth lands on its target).
    void SetModPhase(double samplePos);

    const Int32Array& Delays() const { return frame.delays; }
    const BufferCircular<float>& Line(int32_t i) const { return frame.lines[static_cast<size_t>(i)]; }
    const NetworkModulation& Modulation() const { return modulation; }

private:
    // One sample through the network.
    float TickOne(float x);
    // Four consecutive samples; returns their four outputs.
    Float4 TickFour(Float4 x);
    // Eight consecutive samples with AVX2, rounding as two TickFour steps.
    void TickEight(const float* x, float* y);

    NetworkModulation modulation;  // before the lines: their margin follows its maximum depth
    FDNLines frame;
    float mixScale;                   // (1/sqrt 2)^6 = 0.125
    SampleBlock interpState;          // previous allpass-interpolated tap of each line
    std::array<float, kLines> mixA{}, mixB{};      // one sample's taps through the stages
    std::array<Float4, kLines> mixA4{}, mixB4{};   // the same for four samples
};

}  // namespace orlune
