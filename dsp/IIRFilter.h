#pragma once
// Base of every processing block: one mono float block in, one mono float block out.
//
// Holds a generic recursive filter state (coefficient arrays `a`, `b` and two history
// rings) that simpler blocks use as their delay memory; the default Process runs it as a
// direct-form-I filter, reading each input before writing the output, so it may run in
// place. Derived classes override the three-argument Process; the two-argument form
// always forwards to it (derived classes that want it callable through their own type
// add `using IIRFilter::Process;`). Reset clears delay memory, never coefficients,
// lengths or positions. One thread at a time, under the owner's lock.

#include <cstdint>

#include "dsp/BufferCircular.h"
#include "dsp/SampleBlock.h"

namespace orlune {

class IIRFilter {
public:
    // Coefficient counts: the lengths of `a` and `b` and, for a direct-form filter, of the
    // output and input histories. Blocks whose histories are plain delay lines keep no
    // coefficients (0 and 0) and size their lines through SizeLines.
    int32_t na = 0;
    int32_t nb = 0;
    SampleBlock a;
    SampleBlock b;
    BufferCircular<float> inputHistory;
    BufferCircular<float> outputHistory;

    IIRFilter() = default;
    IIRFilter(const IIRFilter&) = default;
    virtual ~IIRFilter() = default;

    virtual void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames);
    virtual void Process(const SampleBlock& in, SampleBlock& out) final;
    virtual void Reset();

    // Copies the base part only: coefficients, histories, lengths, write indices, masks.
    IIRFilter& operator=(const IIRFilter& other) = default;

protected:
    // Sets the coefficient arrays and resizes the histories to match (contents kept).
    void SetCoefficients(const SampleBlock& newA, const SampleBlock& newB);
    // For blocks whose own Process reads their lines but no coefficient: sizes the input
    // and output histories (contents kept where they fit, as Resize keeps them) and empties
    // the coefficient arrays, so that they take no room beside the lines.
    void SizeLines(int32_t inputLength, int32_t outputLength);
    // SizeLines with the output history as the line (and a one-sample input history).
    void SizeOutputLine(int32_t length) { SizeLines(1, length); }
};

}  // namespace orlune
