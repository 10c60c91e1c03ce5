#pragma once
// First-order recursive filter y = b·x − a·y1: gain b / (1 + a) at 0 Hz and b / (1 − a)
// at the Nyquist frequency; the damping filter of combs and feedback loops.
//
// The base's arrays and histories stay empty. May run in place. Reset (the base's) keeps
// y1, so a running loop filter is not cut off by a stream reset. Owners replace one by
// assigning a freshly built one.

#include "dsp/IIRFilter.h"

namespace orlune {

class IIRFilterOnePole : public IIRFilter {
public:
    float a = 0.0f;   // feedback coefficient (hides the base's array of the same name)
    float b = 0.0f;   // gain
    float y1 = 0.0f;  // last output

    IIRFilterOnePole() = default;
    IIRFilterOnePole(float a, float b) : a(a), b(b) {}

    // One step on a state that the caller holds (see DCBlockIIR::Step); T is float, or
    // Float4 for four filters side by side.
    template <class T>
    static T Step(T x, T a, T b, T& y) {
        y = b * x - a * y;
        return y;
    }

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override {
        float y = y1;
        for (int32_t k = 0; k < nFrames; ++k) out[k] = Step(in[k], a, b, y);
        y1 = y;
    }
};

}  // namespace orlune
