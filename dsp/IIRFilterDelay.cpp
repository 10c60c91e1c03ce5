/*
 * Sets up and runs the integer delay on the input history: the block is written first, then read
 * from delay samples behind where it began.
 */
#include "dsp/IIRFilterDelay.h"

#include <algorithm>

namespace orlune {

void IIRFilterDelay::Init(int32_t newDelay, int32_t newMaxDelay, int32_t newExtra) {
    SizeLines(std::max(newMaxDelay + 1 + newExtra, 1), 1);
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
    // Delay 0 reads from w, the block just written, so out equals in.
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
