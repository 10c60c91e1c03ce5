/*
 * Scales input by a periodic table from a persistent position, in runs ending at the table's end
 * so the inner loop needs no wrap test.
 */
#include "dsp/QuickAMIIR.h"

#include <algorithm>

namespace orlune {

void QuickAMIIR::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    if (n <= 0) return;
    const int32_t len = std::min(tableLength, static_cast<int32_t>(table.size()));
    if (len <= 0) {
        if (&in != &out) std::copy_n(in.begin(), n, out.begin());
        return;
    }
    // An out-of-range position wraps: -1 with len 4 gives 3.
    int32_t k = (position >= 0 && position < len) ? position : ((position % len) + len) % len;
    const float* t = table.data();
    for (int32_t i = 0; i < n;) {
        const int32_t run = std::min(n - i, len - k);
        for (int32_t j = 0; j < run; ++j) out[i + j] = in[i + j] * t[k + j];
        i += run;
        k += run;
        if (k == len) k = 0;
    }
    position = k;
}

}  // namespace orlune
