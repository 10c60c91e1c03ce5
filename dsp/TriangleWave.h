#pragma once
// Unipolar triangle of a phase in cycles: 2·|x + 0.25 − trunc(x + 0.75)|, period 1 for
// x >= −0.75; 0.5 at 0, 1 at 0.25, 0.5 at 0.5, 0 at 0.75.

#include <cmath>

#include "dsp/Float4.h"
#include "dsp/Float8.h"

namespace orlune {

// In single precision, step by step as the lane forms below: one sample gets the same
// value whether it runs alone (the first one to three of a block) or in a group of lanes,
// so a modulated line sounds alike however the host cuts its calls.
inline float TriangleWave(float x) {
    return std::fabs(x + 0.25f - std::trunc(x + 0.75f)) * 2.0f;
}

// The same shape in four single-precision lanes.
inline Float4 TriangleWave4(Float4 x) {
    return AbsFloat4(x + 0.25f - TruncFloat4(x + 0.75f)) * 2.0f;
}

// The same on eight lanes (AVX2 kernels).
ORLUNE_AVX2_INLINE Float8 TriangleWave8(Float8 x) {
    const Float8 d = x + 0.25f - ToFloat8(TruncToInt8(x + 0.75f));
    return (Float8)((Int8)d & 0x7FFFFFFF) * 2.0f;
}

}  // namespace orlune
