#pragma once
// Amplitude (or ring) modulation by a precomputed periodic table:
// out[i] = in[i] · table[(position + i) mod tableLength].
//
// Built with a unit table (a pass-through) or with a given one; owners may replace
// `table` and `tableLength` together and set `position` directly. May run in place.
// Reset (the base's) leaves the position, so the modulation continues without a jump.

#include <cstdint>

#include "dsp/IIRFilter.h"

namespace orlune {

class QuickAMIIR : public IIRFilter {
public:
    int32_t position = 0;
    int32_t tableLength = 1;
    SampleBlock table = SampleBlock(1, 1.0f);

    QuickAMIIR() = default;
    explicit QuickAMIIR(SampleBlock values) : tableLength(static_cast<int32_t>(values.size())), table(std::move(values)) {}

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
};

}  // namespace orlune
