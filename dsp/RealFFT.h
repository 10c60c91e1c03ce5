#pragma once
// Real discrete Fourier transforms of one fixed even size N, planned at construction.
//
// Forward: N real samples to N/2 + 1 unscaled bins X[k] = sum x[n] e^(-j2pi kn/N),
// interleaved (re, im), with the imaginary parts of bin 0 and bin N/2 exactly zero.
// Inverse: those bins back to N real samples, scaled by 1/N, so Forward then Inverse
// returns the input; the imaginary parts of bin 0 and bin N/2 are ignored.
// HilbertImag: the imaginary part of the N-point analytic signal of a frame, i.e. its
// circular Hilbert transform at unit gain (cos -> sin; DC and N/2 give nothing).
// Nothing allocates after construction. Input and output may not overlap. Not
// thread-safe: one object per user.

#include <cstdint>
#include <vector>

#include "dsp/SampleBlock.h"

struct kiss_fftr_state;

namespace orlune {

class RealFFT {
public:
    explicit RealFFT(int32_t size);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    int32_t Size() const { return size; }
    int32_t BinCount() const { return size / 2 + 1; }

    // time: Size() floats; bins: 2 * BinCount() floats.
    void Forward(const float* time, float* bins);
    void Inverse(const float* bins, float* time);
    // frame, out: Size() floats each.
    void HilbertImag(const float* frame, float* out);

private:
    int32_t size;
    kiss_fftr_state* forward = nullptr;
    kiss_fftr_state* inverse = nullptr;
    SampleBlock scratch;  // BinCount() complex values, interleaved
};

}  // namespace orlune
