#include "dsp/QuickDelayModIIR.h"

#include <algorithm>
#include <cmath>

namespace orlune {

int32_t ProcessTableDelay(BufferCircular<float>& ring, const SampleBlock& in, SampleBlock& out, int32_t n,
                          int32_t position, int32_t tableLength, const int32_t* delayInt, const int32_t* delayIntPlus1,
                          const float* delayFrac) {
    const int32_t L = ring.length;
    if (n <= 0 || L <= 0 || tableLength <= 0) return position;
    ring.Write(in, n);
    const int32_t mask = ring.mask;
    const float* s = ring.samples.data();
    const int32_t start = ((ring.writeIndex - n) % L + L) % L;  // ring position of in[0]
    int32_t k = (position >= 0 && position < tableLength) ? position : ((position % tableLength) + tableLength) % tableLength;
    for (int32_t i = 0; i < n;) {
        // One run up to the table's end: no wrap test inside.
        const int32_t run = std::min(n - i, tableLength - k);
        for (int32_t j = 0; j < run; ++j) {
            const int32_t p = start + i + j;
            const float near = s[(p - delayInt[k + j]) & mask];
            const float far = s[(p - delayIntPlus1[k + j]) & mask];
            out[i + j] = near + delayFrac[k + j] * (far - near);
        }
        i += run;
        k += run;
        if (k == tableLength) k = 0;
    }
    return k;
}

QuickDelayModIIR::QuickDelayModIIR(int32_t rateIn, int32_t depthIn, int32_t maxDepthIn, int32_t maxBlockIn,
                                   int32_t tableLengthIn)
    : maxBlock(maxBlockIn),
      tableLength(std::max(tableLengthIn, 1)),
      rate(rateIn),
      depth(depthIn),
      maxDepth(maxDepthIn),
      ring(RingMask(std::max(maxDepthIn + maxBlockIn, 0) + 1) + 1) {
    delayInt.assign(static_cast<size_t>(tableLength), 0);
    delayIntPlus1.assign(static_cast<size_t>(tableLength), 1);
    delayFrac.assign(static_cast<size_t>(tableLength), 0.0f);
    for (int32_t k = 0; k < tableLength; ++k) ComputeEntry(k);
}

void QuickDelayModIIR::ComputeEntry(int32_t k) {
    const double t = static_cast<double>(k) / static_cast<double>(tableLength) * static_cast<double>(rate);
    double v = 0.0;
    if (waveform == 0) {
        v = (std::sin(2.0 * M_PI * t) + 1.0) * 0.5 * depth;
    } else if (waveform == 1) {
        v = 2.0 * std::fabs(t + 0.25 - std::floor(t + 0.75)) * depth;
    }
    const float vf = static_cast<float>(v);
    const int32_t whole = static_cast<int32_t>(vf);
    delayInt[static_cast<size_t>(k)] = whole;
    delayIntPlus1[static_cast<size_t>(k)] = whole + 1;
    delayFrac[static_cast<size_t>(k)] = vf - static_cast<float>(whole);
}

void QuickDelayModIIR::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    position = ProcessTableDelay(ring, in, out, n, position, tableLength, delayInt.data(), delayIntPlus1.data(),
                                 delayFrac.data());
}

}  // namespace orlune
