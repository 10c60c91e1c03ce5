#pragma once
// Four biquads side by side, one per lane: the four-sample network kernels run the
// biquads of four lines at once (lanes are lines, one call is one time step), with the
// arithmetic of IIRFilterBiquad::Tick lane by lane. Gather copies coefficients and states
// from four filters; Scatter stores the states back, so the filter objects stay the
// owners between blocks and the one-sample path keeps working on them. Not owning.

#include <array>
#include <cstddef>

#include "dsp/Float4.h"
#include "dsp/IIRFilterBiquad.h"

namespace orlune {

struct BiquadLanes {
    Float4 a1, a2, b0, b1, b2;
    Float4 y1, y2, x1, x2;

    // Coefficients and states of f[0] .. f[3].
    void Gather(const IIRFilterBiquad* const f[4]) {
        for (int r = 0; r < 4; ++r) {
            a1[r] = f[r]->a1;
            a2[r] = f[r]->a2;
            b0[r] = f[r]->b0;
            b1[r] = f[r]->b1;
            b2[r] = f[r]->b2;
            y1[r] = f[r]->y1;
            y2[r] = f[r]->y2;
            x1[r] = f[r]->x1;
            x2[r] = f[r]->x2;
        }
    }

    // Stores the four states back into f[0] .. f[3].
    void Scatter(IIRFilterBiquad* const f[4]) const {
        for (int r = 0; r < 4; ++r) {
            f[r]->y1 = y1[r];
            f[r]->y2 = y2[r];
            f[r]->x1 = x1[r];
            f[r]->x2 = x2[r];
        }
    }

    Float4 Tick(Float4 x) {
        const Float4 y = ((b1 * x1 + b0 * x) + b2 * x2) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// A row of 4 N filters (filters[0 .. 4 N)) into N lane sets, four to a set, and their
// states back: what a network does around its four-sample run.
template <size_t N>
inline void GatherLanes(std::array<BiquadLanes, N>& lanes, const IIRFilterBiquad* filters) {
    for (size_t g = 0; g < N; ++g) {
        const IIRFilterBiquad* const f[4] = {filters + 4 * g, filters + 4 * g + 1, filters + 4 * g + 2,
                                             filters + 4 * g + 3};
        lanes[g].Gather(f);
    }
}

template <size_t N>
inline void ScatterLanes(const std::array<BiquadLanes, N>& lanes, IIRFilterBiquad* filters) {
    for (size_t g = 0; g < N; ++g) {
        IIRFilterBiquad* const f[4] = {filters + 4 * g, filters + 4 * g + 1, filters + 4 * g + 2, filters + 4 * g + 3};
        lanes[g].Scatter(f);
    }
}

}  // namespace orlune
