#pragma once
// Stages in parallel on the same input, their outputs summed in list order.
//
// Does not own its stages: their creator deletes them, after the sum. Blocks of at most
// maxBlock samples; with two or more stages `out` is cleared before the stages read `in`,
// so in and out must be different arrays. Reset resets every non-null stage in order.

#include <cstdint>
#include <vector>

#include "dsp/IIRFilter.h"

namespace orlune {

class IIRParallelSum : public IIRFilter {
public:
    int32_t stageCount = 0;
    int32_t maxBlock = 0;
    std::vector<IIRFilter*> stages;
    SampleBlock scratch;

    IIRParallelSum() = default;
    IIRParallelSum(const std::vector<IIRFilter*>& stageList, int32_t maxBlockSize);

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    void Reset() override;
};

}  // namespace orlune
