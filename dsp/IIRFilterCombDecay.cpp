/*
 * Sets up and runs the two-tap feedback comb, whose delay line is the output history: Init and
 * SetDelay size it, and Process writes each output there and reads both taps back from it.
 */
#include "dsp/IIRFilterCombDecay.h"

#include <algorithm>
#include <cmath>

#include "dsp/CoefficientsFromDecay.h"

namespace orlune {

void ComputeCombDecayGains(float dbLow, float dbHigh, int32_t delay, int32_t sampleRate, float& g1, float& g2,
                           float slowest) {
    const float t = static_cast<float>(delay) / static_cast<float>(sampleRate);
    // One pass of t seconds at r dB per second loses r·t dB, an amplitude of 10^(r·t/20); e.g. 0.1
    // s at −60 dB per second gives 10^(−0.3) ≈ 0.50.
    const float gA = std::pow(10.0f, t * dsp::LoopDecayRate(dbLow, slowest) * 0.05f);
    const float gB = std::pow(10.0f, t * dsp::LoopDecayRate(dbHigh, slowest) * 0.05f);
    // Mean and half-difference, so g1 + g2 = gA and g1 − g2 = gB.
    g1 = (gA + gB) * 0.5f;
    g2 = gA - g1;
}

void IIRFilterCombDecay::Init(float newG1, float newG2, int32_t newDelay, int32_t newMaxDelay, int32_t newMaxBlock) {
    // The line must hold the far tap (D + 1 back needs D + 2 slots) and a whole block, which
    // CopyOut reads back.
    SizeOutputLine(std::max({newMaxDelay + 2, newMaxBlock, 1}));
    maxBlock = newMaxBlock;
    g1 = newG1;
    g2 = newG2;
    delay = newDelay;
    maxDelay = newMaxDelay;
}

void IIRFilterCombDecay::SetDelay(int32_t newDelay) {
    if (newDelay > maxDelay) {
        Init(g1, g2, newDelay, newDelay, maxBlock);
    } else {
        delay = newDelay;
    }
}

void IIRFilterCombDecay::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    const int32_t L = outputHistory.length;
    if (n <= 0) return;
    if (delay == 0 || L <= 0) {
        if (&in != &out) std::copy_n(in.begin(), n, out.begin());
        return;
    }
    float* h = outputHistory.samples.data();
    const int32_t start = outputHistory.writeIndex;
    int32_t w = start;
    // Kept non-negative: w = 3, delay 10, L = 256 gives 249.
    int32_t r1 = ((w - delay) % L + L) % L;       // tap at the delay
    int32_t r2 = (r1 == 0) ? L - 1 : r1 - 1;      // one sample further back
    const float ga = g1, gb = g2;
    for (int32_t k = 0; k < n; ++k) {
        const float y = (ga * h[r1] + in[k]) + gb * h[r2];
        h[w] = y;
        if (++w == L) w = 0;
        r2 = r1;
        if (++r1 == L) r1 = 0;
    }
    outputHistory.writeIndex = w;
    // The block's outputs are the n values just written, in one or two runs.
    outputHistory.CopyOut(start, out.data(), n);
}

}  // namespace orlune
