/*
 * Runs the shared table-delay kernel over tables held through a shared pointer, using only as many
 * entries as the shortest of tableLength and the three arrays.
 */
#include "dsp/QuickDelayModLockedIIR.h"

#include <algorithm>

#include "dsp/QuickDelayModIIR.h"

namespace orlune {

void QuickDelayModLockedIIR::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    if (n <= 0) return;
    const int32_t len = tables ? std::min({tableLength, tables->Size(), static_cast<int32_t>(tables->delayIntPlus1.size()),
                                           static_cast<int32_t>(tables->delayFrac.size())})
                               : 0;
    // Without usable tables or ring, the block passes input through and keeps its position.
    if (len <= 0 || ring.length <= 0) {
        if (&in != &out) std::copy_n(in.begin(), n, out.begin());
        return;
    }
    position = ProcessTableDelay(ring, in, out, n, position, len, tables->delayInt.data(), tables->delayIntPlus1.data(),
                                 tables->delayFrac.data());
}

}  // namespace orlune
