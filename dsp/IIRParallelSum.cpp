/*
 * Runs each stage on the same input and sums their outputs into out through one scratch block.
 */
#include "dsp/IIRParallelSum.h"

#include <algorithm>
#include <cassert>

#include "dsp/IIRCascade.h"

namespace orlune {

IIRParallelSum::IIRParallelSum(const std::vector<IIRFilter*>& stageList, int32_t maxBlockSize)
    : stageCount(static_cast<int32_t>(stageList.size())),
      maxBlock(maxBlockSize),
      stages(stageList),
      scratch(static_cast<size_t>(std::max(maxBlockSize, 0)), 0.0f) {}

void IIRParallelSum::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    if (stageCount <= 0 || n <= 0) return;
    if (stageCount == 1) {
        // One stage writes out directly, with no scratch and no sum.
        stages[0]->Process(in, out, n);
        return;
    }
    assert(n <= maxBlock);  // the scratch block holds maxBlock
    float* sum = out.data();
    std::fill_n(sum, n, 0.0f);
    const float* part = scratch.data();
    for (int32_t s = 0; s < stageCount; ++s) {
        stages[static_cast<size_t>(s)]->Process(in, scratch, n);
        // Added in list order, so the float sum rounds the same way on each call.
        for (int32_t k = 0; k < n; ++k) sum[k] += part[k];
    }
}

void IIRParallelSum::Reset() { ResetStages(stages); }

}  // namespace orlune
