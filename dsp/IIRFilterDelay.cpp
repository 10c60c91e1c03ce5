#include "dsp/IIRFilterDelay.h"

#include <algorithm>

namespace orlune {

void IIRFilterDelay::Init(int32_t newDelay, int32_t newMaxDelay, int32_t newExtra) {
    const int32_t length = std::max(newMaxDelay + 1 + newExtra, 1);
    SampleBlock taps(static_cast<size_t>(length), 0.0f);
    // The taps only describe the delay; one that does not fit the line is not marked.
    if (newDelay >= 0 && newDelay < length) taps[static_cast<size_t>(newDelay)] = 1.0f;
    SetCoefficients(SampleBlock{1.0f}, taps);
    extra = newExtra;
    delay = newDelay;
    maxDelay = newMaxDelay;
}

void IIRFilterDelay::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    const int32_t L = inputHistory.length;
    if (n <= 0 || L <= 0) return;
    const int32_t w = inputHistory.writeIndex;
    inputHistory.Write(in, n);
    const float* line = inputHistory.samples.data();
    int32_t r = ((w - delay) % L + L) % L;
    if (n <= L) {
        inputHistory.CopyOut(r, out.data(), n);
        return;
    }
    for (int32_t k = 0; k < n; ++k) {
        out[k] = line[r];
        if (++r == L) r = 0;
    }
}

}  // namespace orlune
