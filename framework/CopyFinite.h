#pragma once
// Copies n host samples into a double block, a non-finite one (NaN or infinite) as 0:
// one bad sample from the host must not reach a filter's state, where it would stay.
// Finite samples pass unchanged, bit for bit. The two blocks do not overlap.

#include <cmath>

namespace orlune {

template <typename Sample>
inline void CopyFinite(const Sample* from, double* to, int n) {
    for (int k = 0; k < n; ++k) {
        const auto x = static_cast<double>(from[k]);
        to[k] = std::isfinite(x) ? x : 0.0;
    }
}

}  // namespace orlune
