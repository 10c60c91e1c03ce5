/*
 * Runs stages in series and resets them together; Process routes each block through the scratch
 * pair.
 */
#include "dsp/IIRCascade.h"

#include <algorithm>
#include <cassert>

namespace orlune {

void ResetStages(const std::vector<IIRFilter*>& stages) {
    for (IIRFilter* stage : stages) {
        if (stage != nullptr) stage->Reset();
    }
}

IIRCascade::IIRCascade(const std::vector<IIRFilter*>& stageList, int32_t maxBlockSize)
    : stageCount(static_cast<int32_t>(stageList.size())),
      maxBlock(maxBlockSize),
      stages(stageList),
      scratchA(static_cast<size_t>(std::max(maxBlockSize, 0)), 0.0f),
      scratchB(static_cast<size_t>(std::max(maxBlockSize, 0)), 0.0f) {}

void IIRCascade::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    // With no stages, out is left as it was.
    if (stageCount <= 0) return;
    if (stageCount == 1) {
        stages[0]->Process(in, out, n);
        return;
    }
    assert(n <= maxBlock);  // the scratch blocks hold maxBlock
    stages[0]->Process(in, scratchB, n);
    const SampleBlock* previous = &scratchB;
    for (int32_t k = 1; k < stageCount; ++k) {
        // Alternating means no stage reads and writes the same scratch block: with three stages, 0
        // writes B, 1 writes A and 2 writes out from A. Only stage 0 reads in and only the last
        // writes out, so in and out may be one block.
        SampleBlock& own = (k == stageCount - 1) ? out : ((k & 1) ? scratchA : scratchB);
        stages[static_cast<size_t>(k)]->Process(*previous, own, n);
        previous = &own;
    }
}

void IIRCascade::Reset() { ResetStages(stages); }

}  // namespace orlune
