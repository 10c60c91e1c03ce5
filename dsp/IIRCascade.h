#pragma once
// Stages in series: each stage's output feeds the next, through two scratch blocks used
// alternately (stage 0 writes B, odd stages A, even stages B, the last stage `out`).
//
// Does not own its stages: their creator deletes them, after the cascade. Blocks of at
// most maxBlock samples; with two or more stages it may run in place (with one stage, as
// that stage allows). Reset resets every non-null stage in list order. No allocation after
// construction.

#include <cstdint>
#include <vector>

#include "dsp/IIRFilter.h"

namespace orlune {

class IIRCascade : public IIRFilter {
public:
    int32_t stageCount = 0;
    int32_t maxBlock = 0;
    std::vector<IIRFilter*> stages;
    SampleBlock scratchA;
    SampleBlock scratchB;

    IIRCascade() = default;
    IIRCascade(const std::vector<IIRFilter*>& stageList, int32_t maxBlockSize);

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    void Reset() override;
};

// Resets every non-null stage of the list, in order (shared by the composite blocks).
void ResetStages(const std::vector<IIRFilter*>& stages);

}  // namespace orlune
