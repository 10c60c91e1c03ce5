#pragma once
// Feedback delay network of N = 4^k lines mixed by the k-fold Kronecker power of the
// 4-point reflection I - (1/2) 1 1^T (never formed: k stages of 4-point reflections and
// stride permutations, O(N k) per sample), each line damped by its own one-pole
// y = b*m - a*y1. One mono block in, one mono block out (replaced, not added to); in and
// out may not be the same block. The input, divided by N, reaches line i after that
// line's own delay; the output is the sum of the values written into the lines.
//
// N = 4, 16, 64, 256 and 1024 run kernels fixed at compile time, four samples at a time
// after the block's first (n mod 4) samples (eight at a time with AVX2 for N >= 16,
// FDNLines::WideLanesFit, the same values); any other count runs the one-sample general
// path with truncated log2(N) / 2 stages (rows past the last full group of four pass
// unmixed). Delays are at least 4 samples; blocks at most maxBlock frames. The owner reads
// single lines (`Line`) after a block. Owns its rings; allocates in the constructor and
// SetDelays only.

#include <cstdint>
#include <vector>

#include "dsp/BufferCircular.h"
#include "dsp/AlignedAllocator.h"
#include "dsp/Float4.h"
#include "dsp/Float8.h"
#include "dsp/IIRFilter.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNLines.h"

namespace orlune {

class FDNDecayHouseholderKron : public IIRFilter {
public:
    using IIRFilter::Process;

    FDNDecayHouseholderKron(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b, int32_t maxBlock);
    FDNDecayHouseholderKron(const FDNDecayHouseholderKron&) = delete;
    FDNDecayHouseholderKron& operator=(const FDNDecayHouseholderKron&) = delete;
    ~FDNDecayHouseholderKron() override = default;

    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    // Silences every line and the damping state; delays, positions and coefficients stay.
    void Reset() override;

    // New delays (N of them): rings are resized keeping their contents, taps move at once.
    void SetDelays(const Int32Array& delays);
    // N coefficients each.
    void SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b);

    int32_t LineCount() const { return frame.Count(); }
    int32_t StageCount() const { return stages; }
    const Int32Array& Delays() const { return frame.delays; }
    const BufferCircular<float>& Line(int32_t i) const { return frame.lines[static_cast<size_t>(i)]; }

private:
    template <int32_t N, int32_t Stages>
    void ProcessFixed(const SampleBlock& in, SampleBlock& out, int32_t nFrames);
    // Samples from..nFrames - 1 (a multiple of 8 of them) eight at a time with AVX2.
    template <int32_t N, int32_t Stages>
    void ProcessWide(const SampleBlock& in, SampleBlock& out, int32_t from, int32_t nFrames);
    // One sample through the frame with the mixing over all lines.
    float TickOne(float x);

    FDNLines frame;
    int32_t stages = 0;
    std::vector<float> mixA, mixB;    // one sample's taps, mixed between the two
    std::vector<Float4> mixA4, mixB4;  // four samples' taps, one row per line
    std::vector<Float8, AlignedAllocator<Float8, 32>> mixA8, mixB8;  // eight samples' (AVX2)
};

}  // namespace orlune
