#include "dsp/IIRFilterAllpass.h"

#include <algorithm>

namespace orlune {

void IIRFilterAllpass::Init(float g, int32_t newDelay, int32_t newMaxDelay, int32_t newMaxBlock, bool pow2) {
    int32_t length = std::max(newMaxDelay + 1 + newMaxBlock, 1);
    if (pow2) length = RingMask(length) + 1;
    SizeLines(length, length);
    maxBlock = newMaxBlock;
    gain = g;
    delay = newDelay;
    maxDelay = newMaxDelay;
    powerOfTwo = pow2;
}

void IIRFilterAllpass::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    const int32_t L = outputHistory.length;
    if (n <= 0 || L <= 0 || inputHistory.length != L) return;
    float* X = inputHistory.samples.data();
    float* Y = outputHistory.samples.data();
    const int32_t w0 = outputHistory.writeIndex;
    const float g = gain;

    // 1. The whole input block enters the input ring first (reads at i >= D see it).
    inputHistory.CopyIn(w0, in.data(), n);
    // 2. Outputs in order, in runs where neither the read nor the write position wraps.
    int32_t w = w0;
    int32_t r = ((w0 - delay) % L + L) % L;
    for (int32_t i = 0; i < n;) {
        const int32_t run = std::min({n - i, L - w, L - r});
        const float* x = in.data() + i;
        const float* xd = X + r;
        const float* yd = Y + r;
        float* y = Y + w;
        for (int32_t k = 0; k < run; ++k) y[k] = g * (x[k] - yd[k]) + xd[k];
        i += run;
        w += run;
        r += run;
        if (w == L) w = 0;
        if (r == L) r = 0;
    }
    // 3. The new outputs go to out.
    outputHistory.CopyOut(w0, out.data(), n);
    outputHistory.writeIndex = w;
}

}  // namespace orlune
