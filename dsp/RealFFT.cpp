#include "dsp/RealFFT.h"

#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include <kiss_fftr.h>

#include "dsp/CycleZeros.h"
#include "dsp/ProcessorTier.h"

namespace orlune {

namespace {

constexpr double kTwoPi = 2.0 * 3.141592653589793;

// cos and -sin of 2 pi n / d, exactly zero where they should be.
float Cosine(int64_t n, int64_t d) { return CosineIsZero(n, d) ? 0.0f : static_cast<float>(std::cos(kTwoPi * static_cast<double>(n) / static_cast<double>(d))); }
float MinusSine(int64_t n, int64_t d) { return SineIsZero(n, d) ? 0.0f : static_cast<float>(-std::sin(kTwoPi * static_cast<double>(n) / static_cast<double>(d))); }

namespace sse2 {
#include "dsp/LanesSse2.inc"
#include "dsp/RealFFTKernels.inc"
}  // namespace sse2

#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
#include "dsp/LanesAvx2.inc"
#include "dsp/RealFFTKernels.inc"
}  // namespace avx2
#pragma GCC pop_options

}  // namespace

RealFFT::Kernels RealFFT::kernels_ = RealFFT::Choose(ProcessorTier::Widest());

// The AVX2 kernels serve AVX-512 processors too: sixteen-lane forms of these steps (most
// of whose strides are narrower than sixteen) measured slower than the eight-lane ones.
RealFFT::Kernels RealFFT::Choose(int32_t tier) {
    if (tier >= ProcessorTier::kAvx2) return {&avx2::Forward, &avx2::Inverse, ProcessorTier::kAvx2};
    return {&sse2::Forward, &sse2::Inverse, ProcessorTier::kSse2};
}

bool RealFFT::SelectTier(int32_t tier) {
    if (!ProcessorTier::Runs(tier)) return false;
    kernels_ = Choose(tier);
    return true;
}

RealFFT::RealFFT(int32_t n, int32_t transform) : size(n) {
    if (n < 64 || (n & (n - 1)) != 0) throw std::invalid_argument("RealFFT: size must be a power of two, at least 64");
    if (transform != kStockham && transform != kKissFFT) throw std::invalid_argument("RealFFT: unknown transform");
    const int32_t M = n / 2;
    plan.half = M;
    plan.scale = 1.0f / static_cast<float>(n);
    binRe.assign(static_cast<size_t>(M + 1), 0.0f);
    binIm.assign(static_cast<size_t>(M + 1), 0.0f);
    if (transform == kKissFFT) {
        kissForward.reset(kiss_fftr_alloc(n, 0, nullptr, nullptr));
        kissInverse.reset(kiss_fftr_alloc(n, 1, nullptr, nullptr));
        if (!kissForward || !kissInverse) throw std::bad_alloc();
        interleaved.assign(static_cast<size_t>(2 * (M + 1)), 0.0f);
        return;
    }
    int32_t length = M, stride = 1, offset = 0;
    for (; length >= 4; length /= 4, stride *= 4) {
        plan.stages.push_back({length, stride, offset});
        offset += 6 * (length / 4);
    }
    if (length == 2) plan.stages.push_back({2, stride, offset});
    plan.twiddles.assign(static_cast<size_t>(offset), 0.0f);
    for (const Stage& st : plan.stages) {
        if (st.n == 2) continue;
        const int32_t n1 = st.n / 4;
        float* tw = plan.twiddles.data() + st.twiddle;
        for (int32_t p = 0; p < n1; ++p) {
            for (int32_t k = 1; k <= 3; ++k) {
                tw[(2 * k - 2) * n1 + p] = Cosine(int64_t{k} * p, st.n);
                tw[(2 * k - 1) * n1 + p] = MinusSine(int64_t{k} * p, st.n);
            }
        }
    }
    plan.post.assign(static_cast<size_t>(M + 2), 0.0f);
    for (int32_t k = 0; k <= M / 2; ++k) {
        plan.post[k] = Cosine(k, n);
        plan.post[M / 2 + 1 + k] = MinusSine(k, n);
    }
    plan.work.assign(static_cast<size_t>(4 * M), 0.0f);
}

void RealFFT::KissFree::operator()(kiss_fftr_state* state) const { kiss_fftr_free(state); }

// kiss_fft_cpx is two floats, laid out like (re, im) pairs.
static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float));

// kissfft's forward gives bin 0 and N/2 exactly zero imaginary parts itself.
void RealFFT::ForwardSplit(const float* time, float* re, float* im) {
    if (!kissForward) {
        kernels_.forward(plan, time, re, im);
        return;
    }
    kiss_fftr(kissForward.get(), time, reinterpret_cast<kiss_fft_cpx*>(interleaved.data()));
    for (int32_t k = 0; k < BinCount(); ++k) {
        re[k] = interleaved[2 * k];
        im[k] = interleaved[2 * k + 1];
    }
}

// kissfft's inverse reads only the real parts of bin 0 and N/2 and does not scale.
void RealFFT::InverseSplit(const float* re, const float* im, float* time) {
    if (!kissInverse) {
        kernels_.inverse(plan, re, im, time);
        return;
    }
    for (int32_t k = 0; k < BinCount(); ++k) {
        interleaved[2 * k] = re[k];
        interleaved[2 * k + 1] = im[k];
    }
    kiss_fftri(kissInverse.get(), reinterpret_cast<const kiss_fft_cpx*>(interleaved.data()), time);
    for (int32_t i = 0; i < size; ++i) time[i] *= plan.scale;
}

void RealFFT::Forward(const float* time, float* bins) {
    ForwardSplit(time, binRe.data(), binIm.data());
    for (int32_t k = 0; k < BinCount(); ++k) {
        bins[2 * k] = binRe[k];
        bins[2 * k + 1] = binIm[k];
    }
}

void RealFFT::Inverse(const float* bins, float* time) {
    for (int32_t k = 0; k < BinCount(); ++k) {
        binRe[k] = bins[2 * k];
        binIm[k] = bins[2 * k + 1];
    }
    InverseSplit(binRe.data(), binIm.data(), time);
}

void RealFFT::HilbertImag(const float* frame, float* out) {
    // Multiply the positive-frequency bins by -j and drop DC and N/2: the inverse of that
    // Hermitian spectrum is the imaginary part of the analytic signal. -j (re, im) = (im, -re).
    ForwardSplit(frame, binRe.data(), binIm.data());
    const int32_t half = size / 2;
    for (int32_t k = 0; k <= half; ++k) binRe[k] = -binRe[k];
    binIm[0] = binIm[half] = 0.0f;
    binRe[0] = binRe[half] = 0.0f;
    InverseSplit(binIm.data(), binRe.data(), out);
}

}  // namespace orlune
