#pragma once
// Second-order recursive filter with its own five coefficients (a0 normalised to 1) and
// four states; the base's arrays and histories stay empty.
//
// Designed by SetParams from a type (table in SetParams), a gain, a frequency, the sample
// rate and a Q, or built from given coefficients. Process runs a block and may run in
// place; Tick runs one sample (non-virtual, for the networks' kernels). Coefficients and
// states are public: network kernels read and write them directly. Reset clears the four
// states and keeps the coefficients; a redesign keeps the states.

#include <cstdint>

#include "dsp/IIRFilter.h"

namespace orlune {

class IIRFilterBiquad : public IIRFilter {
public:
    int32_t type = 0;  // last design type; 0 when built from given coefficients
    float a1 = 0.0f, a2 = 0.0f;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float y1 = 0.0f, y2 = 0.0f;  // last and second-last output
    float x1 = 0.0f, x2 = 0.0f;  // last and second-last input

    // Silent until designed.
    IIRFilterBiquad() = default;
    IIRFilterBiquad(float a1_, float a2_, float b0_, float b1_, float b2_) : a1(a1_), a2(a2_), b0(b0_), b1(b1_), b2(b2_) {}

    // Types: 1 low-pass, 2 high-pass, 3 band-pass (0 dB peak), 4 notch, 5 allpass,
    // 6 peaking, 7 low shelf, 8 high shelf, 9 matched low-pass, 10 matched high-pass,
    // 11 matched band-pass, 12 matched peaking; any other type is a pass-through.
    // Only 6, 7, 8 and 12 use the gain. Callers keep q > 0 and 0 < frequency < rate / 2.
    void SetParams(int32_t newType, float gainDb, float frequency, float sampleRate, float q);

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    void Reset() override { y1 = y2 = x1 = x2 = 0.0f; }

    float Tick(float x) {
        const float y = ((b1 * x1 + b0 * x) + b2 * x2) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    void DesignCookbook(int32_t t, float gainDb, float w0, float q);
    void DesignMatched(int32_t t, float gainDb, float w0, float q);
};

}  // namespace orlune
