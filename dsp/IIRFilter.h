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
    int32_t na = 0;  // denominator coefficients; length of `a` and of the output history
    int32_t nb = 0;  // numerator coefficients; length of `b` and of the input history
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
    // For blocks whose delay line is the output history: sizes it to `length` samples
    // (contents kept), with coefficient arrays that describe nothing but the line
    // (a = {1, 0, ...}, b = {1}).
    void SizeOutputLine(int32_t length);
};

}  // namespace orlune
