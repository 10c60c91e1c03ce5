#pragma once
// Seven periods of a raised sine as a delay-modulation table for table-driven delays:
// entry i is the delay x_i = (sin(2 pi 7 i / n) + 1) / 2 * depth in samples, split into
// its whole part (modIndex), the whole part plus one (modIndexNext) and the fraction.
// Read one entry per sample with n equal to the sample rate, it sweeps 0 .. depth at 7 Hz.

#include <cstdint>

#include "dsp/SampleBlock.h"

namespace orlune {

void BuildModulationTable(Int32Array& modIndex, Int32Array& modIndexNext, SampleBlock& modFraction, int32_t n,
                          int32_t depth);

}  // namespace orlune
