#pragma once
// Feedback delay network of 64 lines, each taking the input through a pre-delay of its
// own, mixed by the Kronecker cube H x H x H of one 4-point reflection H = I - 2 v v^T
// whose vector v = (c s, s^2, c^2, c s) follows an angle theta = rate2 x pi/4 of the
// modulation record (SetRotation): rate2 1 gives the full I - (1/2) 1 1^T, rate2 0 a
// single sign flip. Every tap is read delay_i + m_i samples back, m_i = triangle (line i
// 1/64 cycle ahead) x depth x 440/44100 s, with linear interpolation; the depth applies at
// once (no ramp), at rate 0 the phase glides to 0 and stays there.
//
// Per sample: the input, unscaled, reaches line i after preDelay_i + delay_i samples; each
// tap is damped by its line's one-pole y = b*tap - a*y1 before the mixing; line i receives
// its mixed value plus its delayed input, and the output is the sum of what the lines
// receive (which the owner also reads back through Line(i)). Everything is linear: the
// tap sweep is the only time variation.
//
// One mono block in, one out (replaced, not added to; in and out distinct); blocks of
// 1 .. maxBlock frames, the first n mod 4 samples singly, the rest eight at a time with
// AVX2 (FDNLines::WideLanesFit, the same values as four at a time) and four at a time
// otherwise (one and four agree to rounding). 64 delays of at least 4 samples and 64 pre-delays >= 0. Reset
// silences the lines and the input; phase, depth, angle and design stay. Owns its rings
// and reads the shared oscillator tables; allocates only in the constructor, SetDelays and
// SetInputDelays.

#include <array>
#include <cstdint>

#include "dsp/BufferCircular.h"
#include "dsp/Float4.h"
#include "dsp/IIRFilter.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNLines.h"
#include "fdn/ModParams.h"
#include "fdn/ModTables.h"
#include "fdn/NetworkModulation.h"

namespace orlune {

class FDNHouseholderNonlin : public IIRFilter {
public:
    static constexpr int32_t kLines = 64;
    // Short sweeps, no depth ramp, a phase that glides to 0 at rate 0.
    static constexpr NetworkModulation::Kind kModulation{NetworkModulation::kShortDepth, 1.0, false, true};

    using IIRFilter::Process;

    // Reads rate, depth and rate2 (the rotation amount) of *mod; starts at phase 0.
    FDNHouseholderNonlin(const Int32Array& delays, const Int32Array& preDelays, const SampleBlock& a,
                         const SampleBlock& b, int32_t maxBlock, int32_t sampleRate, const ModParams* mod);
    FDNHouseholderNonlin(const FDNHouseholderNonlin&) = delete;
    FDNHouseholderNonlin& operator=(const FDNHouseholderNonlin&) = delete;
    ~FDNHouseholderNonlin() override = default;

    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    void Reset() override;

    // New delays: line rings are resized keeping their contents, taps move at once; each
    // line keeps its pre-delay.
    void SetDelays(const Int32Array& delays);
    // New pre-delays: line i takes the input preDelay_i + delay_i samples late from now on.
    void SetInputDelays(const Int32Array& preDelays);
    void SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b);
    // New rate and depth (rate2 is not read): the depth applies at once, the phase runs on.
    void SetModulation(const ModParams& mod);
    // The mixing angle from rate2; nothing else changes.
    void SetRotation(const ModParams& mod);
    void SetModPhase(double samplePos) { modulation.SetModPhase(samplePos); }

    const BufferCircular<float>& Line(int32_t i) const { return frame.lines[static_cast<size_t>(i)]; }
    const Int32Array& Delays() const { return frame.delays; }
    const Int32Array& PreDelays() const { return frame.inputDelays; }
    const NetworkModulation& Modulation() const { return modulation; }
    int32_t InputLength() const { return frame.input.length; }
    // The reflection vector in use.
    const std::array<float, 4>& Reflection() const { return v; }

private:
    float TickOne(float x);
    Float4 TickFour(Float4 x);
    // Eight samples with AVX2, rounding as two TickFour steps.
    void TickEight(const float* x, float* y);

    const ModTables* tables;
    NetworkModulation modulation;  // before the lines: their margin follows its maximum depth
    FDNLines frame;
    std::array<float, 4> v{};
    std::array<float, kLines> mixA{}, mixB{};      // one sample's damped taps through the stages
    std::array<Float4, kLines> mixA4{}, mixB4{};   // the same for four samples
};

}  // namespace orlune
