#pragma once
// Copies count samples out of a ring starting at any position, wrapping at its length.
// count <= ring length; pos in [0, length).

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dsp/BufferCircular.h"

namespace orlune {

inline void CopyFromRing(const BufferCircular<float>& ring, int32_t pos, float* dst, int32_t count) {
    const int32_t first = std::min(count, ring.length - pos);
    std::memcpy(dst, ring.samples.data() + pos, static_cast<size_t>(first) * sizeof(float));
    if (count > first) std::memcpy(dst + first, ring.samples.data(), static_cast<size_t>(count - first) * sizeof(float));
}

}  // namespace orlune
