#pragma once
// Helpers for listening-style checks: sine generation, block-wise streaming and the
// amplitude of one frequency in a stretch of signal.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "dsp/IIRFilter.h"
#include "dsp/SampleBlock.h"

namespace orlune::test {

constexpr double kPi = 3.141592653589793;

inline std::vector<float> Sine(double freq, double rate, size_t count, double amp = 1.0) {
    std::vector<float> x(count);
    for (size_t i = 0; i < count; ++i) x[i] = static_cast<float>(amp * std::sin(2.0 * kPi * freq * i / rate));
    return x;
}

// Amplitude of a sine at freq in x[start, start + count), Hann-windowed so that
// neighbouring components leak little: a unit sine reads about 1.
inline double ToneLevel(const std::vector<float>& x, size_t start, size_t count, double freq, double rate) {
    double re = 0.0, im = 0.0, wsum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / count);
        const double ph = 2.0 * kPi * freq * i / rate;
        re += w * x[start + i] * std::cos(ph);
        im += w * x[start + i] * std::sin(ph);
        wsum += w;
    }
    return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

// Runs the whole input through f in blocks whose lengths come from sizeAt(blockIndex).
inline std::vector<float> Stream(IIRFilter& f, const std::vector<float>& in, const std::function<int32_t(size_t)>& sizeAt) {
    std::vector<float> out;
    out.reserve(in.size());
    size_t pos = 0;
    for (size_t b = 0; pos < in.size(); ++b) {
        const size_t n = std::min<size_t>(static_cast<size_t>(sizeAt(b)), in.size() - pos);
        SampleBlock x(in.begin() + pos, in.begin() + pos + n), y(n);
        f.Process(x, y, static_cast<int32_t>(n));
        out.insert(out.end(), y.begin(), y.end());
        pos += n;
    }
    return out;
}

inline std::vector<float> Stream(IIRFilter& f, const std::vector<float>& in, int32_t blockSize) {
    return Stream(f, in, [blockSize](size_t) { return blockSize; });
}

}  // namespace orlune::test
