/*
 * Sets up the damped comb and runs blocks through the same Cursor that owners step sample by
 * sample.
 */
#include "dsp/IIRFilterCombDecayOnePole.h"

#include <algorithm>

namespace orlune {

void IIRFilterCombDecayOnePole::Init(float a, float b, int32_t newDelay, int32_t newMaxDelay, int32_t newMaxBlock) {
    // A single tap D back needs D + 1 slots, and the block must fit too.
    SizeOutputLine(std::max({newMaxDelay + 1, newMaxBlock, 1}));
    loopFilter = IIRFilterOnePole(a, b);
    maxBlock = newMaxBlock;
    dampA = a;
    dampB = b;
    delay = newDelay;
    maxDelay = newMaxDelay;
}

void IIRFilterCombDecayOnePole::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    if (n <= 0) return;
    if (!Steppable()) {
        if (&in != &out) std::copy_n(in.begin(), n, out.begin());
        return;
    }
    const int32_t start = outputHistory.writeIndex;
    Cursor c = Begin();
    for (int32_t k = 0; k < n; ++k) c.Step(in[k]);
    End(c);
    // Outputs are read from the line afterwards, so in and out may be one array.
    outputHistory.CopyOut(start, out.data(), n);
}

}  // namespace orlune
