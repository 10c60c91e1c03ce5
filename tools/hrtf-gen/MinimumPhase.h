#pragma once
// Short minimum-phase responses from log-magnitude spectra, through the real cepstrum.
// The cepstrum is cut with a raised-cosine lifter (smoothing the spectrum to the detail a
// short response can hold), folded to its causal part, and turned back into a response,
// of which the first `taps` samples are kept, after `lead` zeros, with a half-cosine fade
// over the last `fade` of them. Deterministic; not thread-safe (keeps work buffers).

#include <complex>
#include <vector>

#include "Fft.h"

namespace orlune {

class MinimumPhase {
public:
    // fftSize a power of two; lifter: number of cepstral coefficients kept (< fftSize / 2).
    MinimumPhase(int fftSize, int lifter, int taps, int fade, int lead);

    // logMagnitude: natural log of the magnitude at bins 0 .. fftSize / 2.
    std::vector<double> Design(const std::vector<double>& logMagnitude);

private:
    int lead_;
    Fft fft_;
    std::vector<double> lifter_;
    std::vector<double> fade_;
    std::vector<std::complex<double>> work_;
};

}  // namespace orlune
