#pragma once
// Small helpers shared by the processing-block tests (signals and block runners: common/Signals.h).

#include <xmmintrin.h>

#include <cmath>
#include <complex>
#include <functional>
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

// Runs `f` with a host's usual control word (no flush to zero, no denormals-are-zero) and
// tells whether any of its arithmetic met or made a subnormal number. The control word
// comes back as it was.
inline bool MeetsSubnormals(const std::function<void()>& f) {
    const unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~(_MM_FLUSH_ZERO_ON | 0x0040u)) & ~0x3Fu);
    f();
    const bool met = (_mm_getcsr() & (_MM_EXCEPT_DENORM | _MM_EXCEPT_UNDERFLOW)) != 0;
    _mm_setcsr(saved);
    return met;
}

// Blocks of the plug-in's quiet send: +1e-18 and -1e-18 in turn, one value per block.
inline SampleBlock QuietFloorBlock(int n, int index) {
    return SampleBlock(static_cast<size_t>(n), index % 2 == 0 ? 1e-18f : -1e-18f);
}

}  // namespace orlune::test
