#pragma once
// Integer delay out[k] = in[k − delay] whose line is the base's input history, of length
// maxDelay + 1 + extra. It keeps no coefficient arrays: the tap is `delay`.
//
// Usable after Init; Init may run again to move the tap (the line keeps its contents when
// its length stays). Owners keep 0 <= delay <= maxDelay and blocks of at most extra + 1
// samples. The whole block enters the line before anything is read, so it may run in
// place. Reset (the base's) silences the line and keeps the write position.

#include <cstdint>

#include "dsp/IIRFilter.h"

namespace orlune {

class IIRFilterDelay : public IIRFilter {
public:
    int32_t extra = 0;  // room beyond maxDelay: at least one block less one sample
    int32_t delay = 0;
    int32_t maxDelay = 0;

    IIRFilterDelay() = default;

    void Init(int32_t newDelay, int32_t newMaxDelay, int32_t newExtra);
    // Room for delays up to newMaxDelay (nothing changes when there is already): the line
    // grows keeping its recent past, so every delay it could serve reads what it read.
    void GrowLine(int32_t newMaxDelay) {
        if (newMaxDelay <= maxDelay) return;
        inputHistory.GrowKeepingRecent(newMaxDelay + 1 + extra);
        maxDelay = newMaxDelay;
    }

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
};

}  // namespace orlune
