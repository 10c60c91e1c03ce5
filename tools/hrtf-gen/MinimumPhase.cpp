/*
 * The constructor fills two fixed tables: the lifter and the tap fade. Design mirrors the half
 * spectrum into a real, even one and inverts it to get the real cepstrum. It then applies the
 * lifter, transforms forward, exponentiates, and transforms back. It returns samples 0 .. taps -
 * lead - 1 of that result, delayed by lead and faded. Every call overwrites work_.
 */
#include "MinimumPhase.h"

#include <cmath>

namespace orlune {

MinimumPhase::MinimumPhase(int fftSize, int lifter, int taps, int fade, int lead)
    : lead_(lead), fft_(fftSize), lifter_(static_cast<size_t>(fftSize), 0.0), fade_(static_cast<size_t>(taps), 1.0),
      work_(static_cast<size_t>(fftSize)) {
    const double pi = 3.14159265358979323846;
    // Causal folding (c[0], 2 c[n]) times a window flat to lifter / 2 that falls to zero
    // at the lifter.
    lifter_[0] = 1.0;
    const int flat = lifter / 2;
    for (int n = 1; n < lifter; ++n) {
        // With lifter 24, flat is 12: w is 1 below n = 12, 0.5 at n = 18, and near 0.07 at n = 23.
        const double w = n < flat ? 1.0 : 0.5 * (1.0 + std::cos(pi * (n - flat) / (lifter - flat)));
        lifter_[static_cast<size_t>(n)] = 2.0 * w;
    }
    for (int k = 0; k < fade; ++k) {
        // With fade 4, the last four taps get 0.905, 0.655, 0.345 and 0.095, never 0 or 1.
        fade_[static_cast<size_t>(taps - fade + k)] = 0.5 * (1.0 + std::cos(pi * (k + 1) / (fade + 1)));
    }
}

std::vector<double> MinimumPhase::Design(const std::vector<double>& logMagnitude) {
    const int n = fft_.Size();
    for (int k = 0; k <= n / 2; ++k) {
        work_[static_cast<size_t>(k)] = logMagnitude[static_cast<size_t>(k)];
        if (k > 0 && k < n / 2) work_[static_cast<size_t>(n - k)] = logMagnitude[static_cast<size_t>(k)];
    }
    fft_.Inverse(work_);  // real cepstrum
    // The cepstrum of a real, even spectrum is real, so the imaginary part is dropped.
    for (int k = 0; k < n; ++k) work_[static_cast<size_t>(k)] = work_[static_cast<size_t>(k)].real() * lifter_[static_cast<size_t>(k)];
    fft_.Forward(work_);
    // The real part gives the magnitude and the imaginary part, from the causal fold, gives the
    // phase.
    for (auto& v : work_) v = std::exp(v);
    fft_.Inverse(work_);
    std::vector<double> h(fade_.size());
    for (size_t k = static_cast<size_t>(lead_); k < h.size(); ++k) h[k] = work_[k - static_cast<size_t>(lead_)].real() * fade_[k];
    return h;
}

}  // namespace orlune
