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
    // Design types of SetParams (cookbook designs, then the magnitude-matched ones).
    static constexpr int32_t kLowPass = 1;
    static constexpr int32_t kHighPass = 2;
    static constexpr int32_t kBandPass = 3;  // 0 dB peak
    static constexpr int32_t kNotch = 4;
    static constexpr int32_t kAllpass = 5;
    static constexpr int32_t kPeaking = 6;
    static constexpr int32_t kLowShelf = 7;
    static constexpr int32_t kHighShelf = 8;
    static constexpr int32_t kMatchedLowPass = 9;
    static constexpr int32_t kMatchedHighPass = 10;
    static constexpr int32_t kMatchedBandPass = 11;
    static constexpr int32_t kMatchedPeaking = 12;

    int32_t type = 0;  // last design type; 0 when built from given coefficients
    float a1 = 0.0f, a2 = 0.0f;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float y1 = 0.0f, y2 = 0.0f;  // last and second-last output
    float x1 = 0.0f, x2 = 0.0f;  // last and second-last input

    // Silent until designed.
    IIRFilterBiquad() = default;
    IIRFilterBiquad(float a1, float a2, float b0, float b1, float b2) : a1(a1), a2(a2), b0(b0), b1(b1), b2(b2) {}

    // Types: the constants above (1 .. 12); any other type is a pass-through. Only the
    // peaking, shelving and matched peaking types use the gain. Callers keep q > 0 and
    // 0 < frequency < rate / 2.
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
