#pragma once
// Feedback delay network of 64 lines with slowly swept taps, per-line low-passed input and
// a rotating butterfly mixing. One mono block in, one mono block out (replaced, not added
// to); in and out may not be the same block; blocks of at most maxBlock frames.
//
// Per sample: the input, divided by 64, reaches line i after that line's delay and passes
// the line's own low-pass u_i (cut-offs in equal steps from 20 Hz to just below
// min(0.45 fs, 8000 Hz), one Q for all); the taps, read up to 50 ms behind their delays
// by the triangle oscillator (line i a 64th of a cycle ahead of line i - 1) through
// linear interpolation, are mixed by six rotation stages with perfect shuffles into m;
// line i then receives u_i + y_i with y_i = b_i (m_i + u_i) - a_i y1_i, and the output is
// the sum of what the lines receive. Four samples run at a time after the first n mod 4
// (eight at a time with AVX2, FDNLines::WideLanesFit, the same values).
//
// Modulation (rate, depth: tap sweep; aux1: Q = max(0.7071 aux1, 0.01); aux2: rotation
// amount, stage k at (pi/4)(1 - k |aux2| / 6), stages reversed for aux2 < 0) comes from a
// ModParams record at construction and through SetModulation; neither touches a ring nor
// a filter state. At aux2 = 0 the mixing is the 64-point Hadamard matrix over 8 with its
// rows reversed. The depth follows its target through a ramp; at rate 0 the phase glides
// back to 0 and the offsets freeze. Phases and depths survive Reset.
//
// Delays are at least 4 samples; rings are sized for the full 50 ms sweep whatever the
// depth. Allocates at construction and in SetDelays only. The owner reads single lines
// (Line) after a block.

#include <array>
#include <cstdint>

#include "dsp/BiquadLanes.h"
#include "dsp/BufferCircular.h"
#include "dsp/IIRFilter.h"
#include "dsp/IIRFilterBiquad.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNLines.h"
#include "fdn/ModParams.h"
#include "fdn/NetworkModulation.h"

namespace orlune {

class FDNHadamardOsmose : public IIRFilter {
public:
    static constexpr int32_t kLines = 64;
    static constexpr int32_t kStages = 6;

    using IIRFilter::Process;

    FDNHadamardOsmose(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b, int32_t maxBlock,
                      int32_t sampleRate, const ModParams* mod);
    FDNHadamardOsmose(const FDNHadamardOsmose&) = delete;
    FDNHadamardOsmose& operator=(const FDNHadamardOsmose&) = delete;
    ~FDNHadamardOsmose() override = default;

    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    // Silences lines, damping and low-pass histories; design, phase and depth stay.
    void Reset() override;

    // 64 delays: rings are resized keeping their contents, taps move at once.
    void SetDelays(const Int32Array& delays);
    // 64 coefficients each.
    void SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b);
    // Tap rate and depth, low-pass Q and rotation amount (rate2 has no effect).
    void SetModulation(const ModParams& p);
    // The oscillator phase an oscillator started at sample 0 has at samplePos.
    void SetModPhase(double samplePos) { modulation.SetModPhase(samplePos); }

    const BufferCircular<float>& Line(int32_t i) const { return frame.lines[static_cast<size_t>(i)]; }
    const Int32Array& Delays() const { return frame.delays; }
    const NetworkModulation& Modulation() const { return modulation; }
    const IIRFilterBiquad& Lowpass(int32_t i) const { return lowpass[static_cast<size_t>(i)]; }
    float StageCos(int32_t k) const { return stageCos[static_cast<size_t>(k)]; }
    float StageSin(int32_t k) const { return stageSin[static_cast<size_t>(k)]; }

    // The mixing with the current angles: 64 values in, 64 out.
    void Mix(const float* in, float* out) const;

    // Cut-off of line i's low-pass at sample rate fs: (float)i x step + 20 with
    // step = (top - 20) / 64, top = min(0.9 x (fs / 2), 8000).
    static float CutoffFrequency(int32_t line, int32_t sampleRate);
    // The low-passes' Q for a given aux1.
    static float LowpassQ(float aux1);

private:
    // Runs the six stages between a (holding the taps) and b; the result ends in a.
    template <class T>
    void MixRows(T* a, T* b) const;
    float TickOne(float x);
    void TickFour(const float* x, float* y);
    // Eight samples with AVX2, rounding as two TickFour steps.
    void TickEight(const float* x, float* y);

    NetworkModulation modulation;
    FDNLines frame;
    std::array<IIRFilterBiquad, kLines> lowpass;
    std::array<BiquadLanes, kLines / 4> lowpassLanes;  // the filters during a four-sample run
    std::array<float, kStages> stageCos{};
    std::array<float, kStages> stageSin{};
    std::array<float, kLines> taps{}, scratch{};
    std::array<Float4, kLines> taps4{}, scratch4{};
};

}  // namespace orlune
