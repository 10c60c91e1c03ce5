#pragma once
// The one block type of every subsystem: a growable array of 32-bit floats whose
// storage starts on a 32-byte boundary, holding one mono channel. The frame count
// passed with a block never exceeds its length; processing never resizes the blocks
// it is given.

#include <cstdint>
#include <vector>

#include "dsp/AlignedAllocator.h"

namespace orlune {

using SampleBlock = std::vector<float, AlignedAllocator<float, 32>>;
using Int32Array = std::vector<int32_t>;

}  // namespace orlune
