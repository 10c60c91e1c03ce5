#pragma once
// Feedback comb with two adjacent taps: y[n] = x[n] + g1·y[n−D] + g2·y[n−D−1]; the echo.
//
// The delay line is the base's output history, of length max(maxDelay + 2, maxBlock);
// the base keeps no coefficient arrays. Init runs before the first Process; SetDelay grows the
// line when asked for more than maxDelay. Delay 0 is a pass-through. Blocks of 1 ..
// maxBlock samples; may run in place. Reset (the base's) silences the line and keeps the
// write position and the settings.

#include <cstdint>

#include "dsp/CoefficientsFromDecay.h"
#include "dsp/IIRFilter.h"

namespace orlune {

// Tap gains for a comb of `delay` samples whose loop decays by dbLow dB per second at 0 Hz
// and dbHigh dB per second at the Nyquist frequency (negative values decay):
// g1 + g2 = gain at 0 Hz, g1 − g2 = gain at the Nyquist frequency. Neither end decays more
// slowly than `slowest` dB per second (dsp::LoopDecayRate), so the comb never rings for
// ever; the echo, which feeds the reverb, passes dsp::kSlowestFeedingLoopDecay.
void ComputeCombDecayGains(float dbLow, float dbHigh, int32_t delay, int32_t sampleRate, float& g1, float& g2,
                           float slowest);

class IIRFilterCombDecay : public IIRFilter {
public:
    int32_t maxBlock = 0;
    float g1 = 0.0f;  // gain of the tap at the delay
    float g2 = 0.0f;  // gain of the tap one sample further back
    int32_t delay = 0;
    int32_t maxDelay = 0;

    IIRFilterCombDecay() = default;

    // Sizes the line (contents and write position kept where they fit) and stores the fields.
    void Init(float newG1, float newG2, int32_t newDelay, int32_t newMaxDelay, int32_t newMaxBlock);
    // A delay beyond maxDelay grows the line to it; otherwise only the delay changes.
    void SetDelay(int32_t newDelay);
    void SetGains(float newG1, float newG2) {
        g1 = newG1;
        g2 = newG2;
    }

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
};

}  // namespace orlune
