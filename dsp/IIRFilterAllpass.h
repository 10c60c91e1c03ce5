#pragma once
// Schroeder allpass section y[n] = g·x[n] + x[n−D] − g·y[n−D], i.e. (g + z^−D) / (1 + g·z^−D).
//
// Input and output histories live in the base's two rings, both of length
// L = maxDelay + 1 + maxBlock (with powerOfTwo, the next power of two); the output ring's
// write index is the one position of both. Callers keep 1 <= delay <= maxDelay and blocks
// of 1 .. maxBlock samples. May run in place. Reset (the base's) zeroes both rings and
// keeps the position; SetDelay beyond maxDelay grows the rings (contents kept).

#include <cstdint>

#include "dsp/IIRFilter.h"

namespace orlune {

class IIRFilterAllpass : public IIRFilter {
public:
    bool powerOfTwo = false;
    int32_t maxBlock = 0;
    float gain = 0.0f;
    int32_t delay = 0;
    int32_t maxDelay = 0;

    IIRFilterAllpass(float g, int32_t newDelay, int32_t newMaxDelay, int32_t newMaxBlock) {
        Init(g, newDelay, newMaxDelay, newMaxBlock, false);
    }

    // Sizes both rings (contents and position kept where they fit) and stores the settings.
    void Init(float g, int32_t newDelay, int32_t newMaxDelay, int32_t newMaxBlock, bool pow2);
    void SetDelay(int32_t newDelay) {
        if (newDelay > maxDelay) {
            Init(gain, newDelay, newDelay, maxBlock, powerOfTwo);
        } else {
            delay = newDelay;
        }
    }
    void SetGain(float g) { gain = g; }

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
};

}  // namespace orlune
