#pragma once
// Feedback delay network of 64 lines whose mixing is the Kronecker cube H x H x H of one
// 4-point reflection H = I - 2 v v^T, the vector v turning with a second ("wind")
// oscillator: v = (s c, s^2, c^2, s c) with s, c the sine and cosine of the wind phase
// + pi/4, so phase 0 gives the fixed reflection I - (1/2) 1 1^T. Every line's tap is read
// delay_i + m_i samples back, m_i = unipolar table shape (line i 1/64 cycle ahead) x
// depth, with linear interpolation. The depth ramps, both phases glide to 0 at rate 0
// (NetworkModulation, ModOscillator).
//
// One mono block in, one out (replaced, not added to; in and out distinct); blocks of
// 1 .. maxBlock frames, the first n mod 4 samples singly, the rest eight at a time with
// AVX2 (FDNLines::WideLanesFit) and four at a time otherwise, rounding alike. The
// input / 64 reaches line i after delay_i samples unmodulated; the output is the sum of
// the values written into the lines, which the owner reads back through Line(i). Delays:
// 64 of them, at least 4 samples. Reset silences the lines; phases, depth and design
// stay. Owns its rings and reads the shared oscillator tables; allocates only in the
// constructor and SetDelays.

#include <cstdint>

#include "dsp/BufferCircular.h"
#include "dsp/Float4.h"
#include "dsp/IIRFilter.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNLines.h"
#include "fdn/ModOscillator.h"
#include "fdn/ModParams.h"
#include "fdn/ModTables.h"
#include "fdn/NetworkModulation.h"

namespace orlune {

class FDNDecayHouseholderKronMod : public IIRFilter {
public:
    static constexpr int32_t kLines = 64;
    static constexpr NetworkModulation::Kind kModulation{NetworkModulation::kShortDepth, 1.0, true, true, true};
    static constexpr double kMixingCyclesPerWindCycle = 2.0;
    static constexpr double kHandOnOnset = 0.015;  // samples per sample
    static constexpr double kHandOnSlope = 10.0;   // per sample per sample

    using IIRFilter::Process;

    // Reads rate, depth and rate2 (the wind rate in Hz) of *mod; starts at full depth and
    // both phases 0.
    FDNDecayHouseholderKronMod(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b, int32_t maxBlock,
                               int32_t sampleRate, const ModParams* mod);
    FDNDecayHouseholderKronMod(const FDNDecayHouseholderKronMod&) = delete;
    FDNDecayHouseholderKronMod& operator=(const FDNDecayHouseholderKronMod&) = delete;
    ~FDNDecayHouseholderKronMod() override = default;

    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    void Reset() override;

    void SetDelays(const Int32Array& delays);
    void SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b);
    // New rates and depth: the depth ramps to its target, the phases run on.
    void SetModulation(const ModParams& mod);
    // Both oscillators to the phase they would have at the host's sample position.
    void SetModPhase(double samplePos);

    const BufferCircular<float>& Line(int32_t i) const { return frame.lines[static_cast<size_t>(i)]; }
    const Int32Array& Delays() const { return frame.delays; }
    const NetworkModulation& Modulation() const { return mod; }
    float WindPhase() const { return wind.Phase(); }
    // The least, in dB, that every pass of a line must lose while the wind turns the mixing.
    // A tap whose offset grows reads its stretch of the line in less time than it was
    // written (Modulation().PeakStretch(), m'), so one pass may gain up to 1 / (1 - m') in
    // energy. A fixed mixing hands as much back to the shrinking taps and meets the sweep's
    // floor (NetworkModulation::SweepDecayFloor); a turning one can keep handing it on to
    // the lines that stretch next, and the tail grows where its turning falls in step with
    // the sweep (a wind of 1/2, 1/4, 3/4, 2/3 or 2/7 of the sweep rate). How much it hands
    // on was measured through the modes (5 m rooms, rates 0.5 to 5 Hz, depths 0.25 to 1,
    // the wind from 0.005 Hz to the sweep rate) and follows two things:
    //  - how far the mixing turns within one sweep period. It repeats every half turn of the
    //    wind, so a wind of half the sweep rate or more runs a whole cycle; a slower one
    //    hands on the square of the share it runs (a quarter at a quarter of the sweep rate,
    //    next to nothing below a tenth, where the tail kept its length without a guard);
    //  - the stretch: below m' = kHandOnOnset nothing grew at any ratio; above it the share
    //    of the worst gain rises by kHandOnSlope per unit of m', all of it from m' 0.115 on.
    //    The growth measured needed 0.05 to 0.2 of the worst gain at m' 0.02 to 0.09; with
    //    this share every case measured falls at least 38 dB a minute at the longest
    //    "Reverb Time" (60 dB in 99 s: 36.4).
    // 0 while the wind or the sweep stands.
    float StretchGainDb() const;

    // The reflection vector at wind phase w (radians), from the shared tables.
    static void ReflectionVector(const ModTables& tables, float w, float v[4]);

private:
    float TickOne(float x);
    void TickFour(const float* in, float* out);
    void TickEight(const float* in, float* out);

    int32_t sampleRate;
    const ModTables* tables;
    NetworkModulation mod;
    ModOscillator wind;
    FDNLines frame;
};

}  // namespace orlune
