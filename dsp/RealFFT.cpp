#include "dsp/RealFFT.h"

#include <cstdlib>
#include <new>

#include <kiss_fftr.h>

namespace orlune {

namespace {

// kiss_fft_cpx is two floats, laid out like our interleaved bins.
static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float));

kiss_fft_cpx* AsComplex(float* p) { return reinterpret_cast<kiss_fft_cpx*>(p); }
const kiss_fft_cpx* AsComplex(const float* p) { return reinterpret_cast<const kiss_fft_cpx*>(p); }

}  // namespace

RealFFT::RealFFT(int32_t n) : size(n), scratch(static_cast<size_t>(2 * (n / 2 + 1)), 0.0f) {
    forward = kiss_fftr_alloc(size, 0, nullptr, nullptr);
    inverse = kiss_fftr_alloc(size, 1, nullptr, nullptr);
    if (forward == nullptr || inverse == nullptr) {
        std::free(forward);
        std::free(inverse);
        throw std::bad_alloc();
    }
}

RealFFT::~RealFFT() {
    kiss_fftr_free(forward);
    kiss_fftr_free(inverse);
}

void RealFFT::Forward(const float* time, float* bins) {
    kiss_fftr(forward, time, AsComplex(bins));
    bins[1] = 0.0f;
    bins[size + 1] = 0.0f;
}

void RealFFT::Inverse(const float* bins, float* time) {
    kiss_fftri(inverse, AsComplex(bins), time);
    const float scale = 1.0f / static_cast<float>(size);
    for (int32_t i = 0; i < size; ++i) time[i] *= scale;
}

void RealFFT::HilbertImag(const float* frame, float* out) {
    // Multiply the positive-frequency bins by -j and drop DC and N/2: the inverse of that
    // Hermitian spectrum is the imaginary part of the analytic signal.
    float* bins = scratch.data();
    kiss_fftr(forward, frame, AsComplex(bins));
    const int32_t half = size / 2;
    for (int32_t k = 1; k < half; ++k) {
        const float re = bins[2 * k];
        bins[2 * k] = bins[2 * k + 1];
        bins[2 * k + 1] = -re;
    }
    bins[0] = bins[1] = 0.0f;
    bins[2 * half] = bins[2 * half + 1] = 0.0f;
    Inverse(bins, out);
}

}  // namespace orlune
