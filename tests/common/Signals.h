#pragma once
// Test signals and block runners shared by the suites: impulses, deterministic noise,
// energy and peak, and running a processing block over a long signal in host-like blocks.
// Signals are std::vector<float> unless a suite asks for its own block type (SampleBlock for
// processing blocks, std::vector<double> for a host's channels).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/IIRFilter.h"
#include "dsp/RandomGenerator.h"
#include "dsp/SampleBlock.h"

namespace orlune::test {

// n samples, zero but for `height` at `at`.
template <class Block = std::vector<float>>
Block Impulse(size_t n, size_t at = 0, double height = 1.0) {
    Block x(n, 0);
    if (at < n) x[at] = static_cast<typename Block::value_type>(height);
    return x;
}

// Deterministic noise in [-level, level), from the C run-time generator.
template <class Block = std::vector<float>>
Block Noise(size_t n, uint32_t seed = 1, double level = 1.0) {
    RandomGenerator r(seed);
    Block x(n);
    for (auto& v : x) v = static_cast<typename Block::value_type>(level * (r.Next() / 16384.0 - 1.0));
    return x;
}

template <class Block>
double Energy(const Block& x, size_t from = 0, size_t to = SIZE_MAX) {
    double e = 0.0;
    for (size_t k = from; k < std::min(to, x.size()); ++k) e += static_cast<double>(x[k]) * x[k];
    return e;
}

inline float Peak(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

inline bool AllFinite(const std::vector<float>& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

// Largest |a[k] - b[k]| over the shorter of the two.
inline float MaxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float d = 0.0f;
    for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

// Runs x through `f` in blocks whose sizes cycle through `sizes`; returns the output.
template <class Block>
Block RunBlocks(IIRFilter& f, const Block& x, const std::vector<int32_t>& sizes) {
    Block y;
    y.reserve(x.size());
    const int32_t largest = *std::max_element(sizes.begin(), sizes.end());
    SampleBlock in(static_cast<size_t>(largest)), out(static_cast<size_t>(largest));
    size_t pos = 0, s = 0;
    while (pos < x.size()) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(sizes[s++ % sizes.size()]), x.size() - pos));
        std::copy_n(x.begin() + static_cast<long>(pos), n, in.begin());
        f.Process(in, out, n);
        y.insert(y.end(), out.begin(), out.begin() + n);
        pos += static_cast<size_t>(n);
    }
    return y;
}

template <class Block>
Block RunBlocks(IIRFilter& f, const Block& x, int32_t block) {
    return RunBlocks(f, x, std::vector<int32_t>{block});
}

}  // namespace orlune::test
