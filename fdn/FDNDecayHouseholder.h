#pragma once
// Feedback delay network of N lines mixed by the Householder reflection I - (2/N) 1 1^T,
// each line damped by its own one-pole y = b*m - a*y1. One mono block in, one mono block
// out (replaced, not added to); in and out may not be the same block. The input, divided
// by N, reaches line i after that line's own delay; the output is the sum of the values
// written into the lines. Four lines run four samples at a time; other counts one sample
// at a time. Delays are at least 4 samples; blocks at most maxBlock frames. The owner
// reads the lines (`lines`) after a block to pick single lines out. Owns its rings.

#include <cstdint>
#include <vector>

#include "dsp/BufferCircular.h"
#include "dsp/IIRFilter.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNLines.h"

namespace orlune {

class FDNDecayHouseholder : public IIRFilter {
public:
    using IIRFilter::Process;

    // An empty network without lines; replace it by move assignment once the delays are known.
    FDNDecayHouseholder() = default;
    FDNDecayHouseholder(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b, int32_t maxBlock);
    FDNDecayHouseholder(FDNDecayHouseholder&&) noexcept = default;
    FDNDecayHouseholder& operator=(FDNDecayHouseholder&&) noexcept = default;
    FDNDecayHouseholder(const FDNDecayHouseholder&) = delete;
    FDNDecayHouseholder& operator=(const FDNDecayHouseholder&) = delete;
    ~FDNDecayHouseholder() override = default;

    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    // Process of up to kGroup networks, each on its own blocks, side by side: the same
    // output, with the four-line networks' damping recursions overlapping in one loop.
    static constexpr int32_t kGroup = 4;
    static void ProcessGroup(FDNDecayHouseholder* const* nets, int32_t count, const SampleBlock* const* in,
                             SampleBlock* const* out, int32_t nFrames);
    // ProcessGroup handing out two lines in place of the sum: line0[g] and line1[g] receive
    // the nFrames values just written into lines 0 and 1 of network g (what Line(i).ReadLatest
    // gives afterwards). Networks of at least two lines.
    static void ProcessGroupLines(FDNDecayHouseholder* const* nets, int32_t count, const SampleBlock* const* in,
                                  SampleBlock* const* line0, SampleBlock* const* line1, int32_t nFrames);
    // Silences every line and the damping state; delays, positions and coefficients stay.
    void Reset() override;

    // New delays (N of them): rings are resized keeping their contents, taps move at once.
    void SetDelays(const Int32Array& delays);
    // N coefficients each.
    void SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b);

    int32_t LineCount() const { return frame.Count(); }
    const Int32Array& Delays() const { return frame.delays; }
    const BufferCircular<float>& Line(int32_t i) const { return frame.lines[static_cast<size_t>(i)]; }

private:
    void ProcessGeneral(const SampleBlock& in, SampleBlock& out, int32_t nFrames);
    void ProcessFour(const SampleBlock& in, SampleBlock& out, int32_t nFrames);
    // out[g] takes the sum, or with `second` the line 0 and second[g] the line 1.
    template <int32_t Count>
    static void ProcessFourGroup(FDNDecayHouseholder* const* nets, const SampleBlock* const* in, SampleBlock* const* out,
                                 SampleBlock* const* second, int32_t nFrames);
    static void ProcessAnyGroup(FDNDecayHouseholder* const* nets, int32_t count, const SampleBlock* const* in,
                                SampleBlock* const* out, SampleBlock* const* second, int32_t nFrames);
    // One sample through the frame with the reflection over all lines.
    float TickOne(float x);

    FDNLines frame;
    float mixGain = 0.0f;
    SampleBlock taps;  // one sample's taps, mixed in place
};

}  // namespace orlune
