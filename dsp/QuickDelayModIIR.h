#pragma once
// Delay line whose fractional delay follows a precomputed periodic table (one entry per
// sample, wrapping at tableLength); it owns its tables and ring.
//
// Entry k holds v_k >= 0, the delay in samples measured from the sample written in the
// same step (v = 0 reads the current input), split into whole samples and a fraction; the
// output interpolates linearly between whole-sample delays. The ring is the smallest power
// of two above maxDepth + maxBlock. Blocks of 1 .. maxBlock samples; may run in place.
// Reset zeroes the ring and keeps the table position; owners may set `position` directly.
// No trigonometry or division per sample; nothing allocates after construction.

#include <cstdint>

#include "dsp/BufferCircular.h"
#include "dsp/IIRFilter.h"

namespace orlune {

// Shared kernel of the table-driven delays: writes in[0 .. n-1] into the ring, then reads
// out[i] through table entry (position + i) mod tableLength; returns the next position.
int32_t ProcessTableDelay(BufferCircular<float>& ring, const SampleBlock& in, SampleBlock& out, int32_t n,
                          int32_t position, int32_t tableLength, const int32_t* delayInt, const int32_t* delayIntPlus1,
                          const float* delayFrac);

class QuickDelayModIIR : public IIRFilter {
public:
    int32_t waveform = 1;  // 1 triangle, 0 raised sine, other: no delay
    int32_t maxBlock = 0;
    int32_t tableLength = 1;   // entries per table (the sample rate: one table spans a second)
    int32_t position = 0;      // table position of the next sample
    int32_t rate = 0;          // waveform cycles per table
    int32_t depth = 0;         // peak delay in samples
    int32_t maxDepth = 0;      // largest depth the ring holds
    BufferCircular<float> ring;
    Int32Array delayInt;
    Int32Array delayIntPlus1;
    SampleBlock delayFrac;

    // A table length below 1 is taken as 1.
    QuickDelayModIIR(int32_t rate, int32_t depth, int32_t maxDepth, int32_t maxBlock, int32_t tableLength);

    // Computes entry k from waveform, rate, depth and tableLength.
    void ComputeEntry(int32_t k);

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    void Reset() override { ring.Clear(); }
};

}  // namespace orlune
