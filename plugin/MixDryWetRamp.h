#pragma once
// Dry/wet blend of one output channel, in place in `wet`, in double precision: at a
// steady mix wet = (wet - dry) * mix + dry; when the mix changed, the blend moves linearly
// from the old mix on frame 0 to (n - 1) / n of the way to the new one on the last frame.

#include <cstdint>

namespace orlune {

inline void MixDryWetRamp(double* wet, const double* dry, double mixNew, double mixOld, int32_t n) {
    if (mixNew == mixOld) {
        for (int32_t k = 0; k < n; ++k) wet[k] = (wet[k] - dry[k]) * mixNew + dry[k];
        return;
    }
    const double step = 1.0 / n;
    double t = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        wet[k] = (wet[k] * mixOld + (1.0 - mixOld) * dry[k]) * (1.0 - t) + (wet[k] * mixNew + (1.0 - mixNew) * dry[k]) * t;
        t += step;
    }
}

}  // namespace orlune
