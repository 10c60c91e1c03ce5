#include "dsp/IIRFilterCombDecayOnePole.h"

#include <algorithm>

namespace orlune {

void IIRFilterCombDecayOnePole::Init(float a, float b, int32_t newDelay, int32_t newMaxDelay, int32_t newMaxBlock) {
    SizeOutputLine(std::max({newMaxDelay + 1, newMaxBlock, 1}));
    loopFilter = IIRFilterOnePole(a, b);
    maxBlock = newMaxBlock;
    dampA = a;
    dampB = b;
    delay = newDelay;
    maxDelay = newMaxDelay;
}

void IIRFilterCombDecayOnePole::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    const int32_t L = outputHistory.length;
    if (n <= 0) return;
    if (delay == 0 || L <= 0) {
        if (&in != &out) std::copy_n(in.begin(), n, out.begin());
        return;
    }
    float* h = outputHistory.samples.data();
    const int32_t start = outputHistory.writeIndex;
    int32_t w = start;
    int32_t r = ((w - delay) % L + L) % L;
    const float fa = loopFilter.a, fb = loopFilter.b;
    float s = loopFilter.y1;
    for (int32_t k = 0; k < n; ++k) {
        s = fb * h[r] - fa * s;
        h[w] = s + in[k];
        if (++w == L) w = 0;
        if (++r == L) r = 0;
    }
    loopFilter.y1 = s;
    outputHistory.writeIndex = w;
    outputHistory.CopyOut(start, out.data(), n);
}

}  // namespace orlune
