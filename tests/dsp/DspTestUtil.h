#pragma once
// Small helpers shared by the processing-block tests (signals and block runners: common/Signals.h).

#include <cmath>
#include <complex>
#include <vector>

#include "common/Signals.h"
#include "dsp/IIRFilter.h"

namespace orlune::test {

// Magnitude of b(z)/a(z) at frequency f (Hz), coefficients in ascending powers of z^-1.
inline double Magnitude(const std::vector<double>& bz, const std::vector<double>& az, double f, double rate) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / rate);
    std::complex<double> num = 0, den = 0, p = 1;
    for (size_t k = 0; k < std::max(bz.size(), az.size()); ++k, p *= z1) {
        if (k < bz.size()) num += bz[k] * p;
        if (k < az.size()) den += az[k] * p;
    }
    return std::abs(num) / std::abs(den);
}

inline double ToDb(double v) { return 20.0 * std::log10(v); }

}  // namespace orlune::test
