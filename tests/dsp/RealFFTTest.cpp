#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include <kiss_fftr.h>

#include "dsp/ProcessorTier.h"
#include "dsp/RealFFT.h"
#include "dsp/ToneProbe.h"

using namespace orlune;
using orlune::test::kPi;

TEST(RealFFT, ForwardIsUnscaledWithNegativeExponent) {
    RealFFT fft(4096);
    ASSERT_EQ(fft.BinCount(), 2049);
    std::vector<float> x(4096), bins(2 * 2049);
    // 0.5 + cos at bin 10 + sin at bin 300: DC N/2, bin 10 N/2, bin 300 -jN/2.
    for (int n = 0; n < 4096; ++n)
        x[n] = static_cast<float>(0.5 + std::cos(2 * kPi * 10 * n / 4096) + std::sin(2 * kPi * 300 * n / 4096));
    fft.Forward(x.data(), bins.data());
    EXPECT_NEAR(bins[0], 2048.0f, 1e-2);
    EXPECT_NEAR(bins[2 * 10], 2048.0f, 1e-2);
    EXPECT_NEAR(bins[2 * 10 + 1], 0.0f, 1e-2);
    EXPECT_NEAR(bins[2 * 300], 0.0f, 1e-2);
    EXPECT_NEAR(bins[2 * 300 + 1], -2048.0f, 1e-2);
    EXPECT_NEAR(bins[2 * 11], 0.0f, 1e-2);
    EXPECT_EQ(bins[1], 0.0f);
    EXPECT_EQ(bins[2 * 2048 + 1], 0.0f);
}

TEST(RealFFT, InverseUndoesForward) {
    RealFFT fft(4096);
    std::vector<float> x(4096), bins(2 * 2049), back(4096);
    for (int n = 0; n < 4096; ++n) x[n] = static_cast<float>(((n * 7919) % 101) - 50) / 50.0f;
    fft.Forward(x.data(), bins.data());
    fft.Inverse(bins.data(), back.data());
    for (int n = 0; n < 4096; ++n) ASSERT_NEAR(back[n], x[n], 1e-5) << n;
}

TEST(RealFFT, HilbertTurnsCosineIntoSineAtUnitGain) {
    RealFFT fft(1024);
    std::vector<float> x(1024), h(1024);
    for (int n = 0; n < 1024; ++n) x[n] = static_cast<float>(0.25 + 0.7 * std::cos(2 * kPi * 37 * n / 1024 + 0.3));
    fft.HilbertImag(x.data(), h.data());
    for (int n = 0; n < 1024; ++n) ASSERT_NEAR(h[n], 0.7 * std::sin(2 * kPi * 37 * n / 1024 + 0.3), 1e-5) << n;
}

namespace {

// Plain recursive radix-2 transform in double: the reference the float kernels are held to.
void ReferenceDft(std::vector<std::complex<double>>& x, bool inverse) {
    const size_t n = x.size();
    if (n == 1) return;
    std::vector<std::complex<double>> even(n / 2), odd(n / 2);
    for (size_t k = 0; k < n / 2; ++k) {
        even[k] = x[2 * k];
        odd[k] = x[2 * k + 1];
    }
    ReferenceDft(even, inverse);
    ReferenceDft(odd, inverse);
    for (size_t k = 0; k < n / 2; ++k) {
        const std::complex<double> t = std::polar(1.0, (inverse ? 2.0 : -2.0) * kPi * k / n) * odd[k];
        x[k] = even[k] + t;
        x[k + n / 2] = even[k] - t;
    }
}

double Peak(const std::vector<double>& v) {
    double p = 0.0;
    for (double a : v) p = std::max(p, std::fabs(a));
    return p;
}

}  // namespace

// 10 s of noise (48 kHz) through both sizes the shifters use, forward and back: within 1e-6
// of the peak of a double-precision transform. (Every tier gives the library's bits: below.)
TEST(RealFFT, MatchesADoublePrecisionTransformOverTenSecondsOfNoise) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (const int32_t n : {1024, 4096}) {
        SCOPED_TRACE(testing::Message() << "size " << n);
        RealFFT fft(n);
        const int32_t bins = n / 2 + 1;
        std::vector<float> x(n), re(bins), im(bins), back(n);
        for (int32_t frame = 0; frame < 480000 / n; ++frame) {
            for (float& v : x) v = noise(rng);
            fft.ForwardSplit(x.data(), re.data(), im.data());
            std::vector<std::complex<double>> ref(x.begin(), x.end());
            ReferenceDft(ref, false);
            std::vector<double> spectrum, error;
            for (int32_t k = 0; k < bins; ++k) {
                spectrum.push_back(std::abs(ref[k]));
                error.push_back(std::abs(ref[k] - std::complex<double>(re[k], im[k])));
            }
            ASSERT_EQ(im[0], 0.0f);
            ASSERT_EQ(im[bins - 1], 0.0f);
            ASSERT_LE(Peak(error), 1e-6 * Peak(spectrum)) << frame;

            // Back from a spectrum with imaginary parts where bin 0 and N/2 have none:
            // they must be ignored.
            for (int32_t k = 0; k < bins; ++k) {
                re[k] = noise(rng);
                im[k] = (k == 0 || k == bins - 1) ? 5.0f : noise(rng);
            }
            fft.InverseSplit(re.data(), im.data(), back.data());
            std::vector<std::complex<double>> full(n);
            for (int32_t k = 0; k < bins; ++k) {
                const double i = (k == 0 || k == bins - 1) ? 0.0 : im[k];
                full[k] = {re[k], i};
                if (k > 0 && k < bins - 1) full[n - k] = {re[k], -i};
            }
            ReferenceDft(full, true);
            std::vector<double> signal, diff;
            for (int32_t t = 0; t < n; ++t) {
                signal.push_back(full[t].real() / n);
                diff.push_back(full[t].real() / n - back[t]);
            }
            ASSERT_LE(Peak(diff), 1e-6 * Peak(signal)) << frame;
        }
    }
}

namespace {

// A frame of one of the kinds that show rounding faults: noise at a scale from tiny to huge,
// noise with most values zero (signed zeros in the sums), a lone impulse, all zeros, and a
// constant (every bin but DC exactly zero in an exact transform).
void RandomFrame(std::mt19937& rng, int32_t kind, std::vector<float>& x) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> exponent(-30.0f, 30.0f);
    const float scale = std::pow(10.0f, exponent(rng));
    std::fill(x.begin(), x.end(), 0.0f);
    switch (kind % 5) {
        case 0:
            for (float& v : x) v = scale * unit(rng);
            break;
        case 1:
            for (float& v : x) v = unit(rng) > 0.8f ? scale * unit(rng) : (unit(rng) > 0.0f ? 0.0f : -0.0f);
            break;
        case 2:
            x[static_cast<size_t>(rng() % x.size())] = scale * unit(rng);
            break;
        case 3:
            break;
        default:
            std::fill(x.begin(), x.end(), -scale);
            break;
    }
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

}  // namespace

// The transform against the kissfft library itself, every bit of every value: forward and
// inverse (the library's inverse scaled by 1/N, as the transform scales), sizes whose complex
// transform ends in a radix-2 step and sizes that do not, every tier this processor runs.
TEST(RealFFT, GivesTheLibrarysBitsInEveryTier) {
    for (int32_t tier = ProcessorTier::kSse2; tier <= ProcessorTier::Widest(); ++tier) {
        ASSERT_TRUE(RealFFT::SelectTier(tier));
        for (const int32_t n : {64, 128, 1024, 4096}) {
            SCOPED_TRACE(testing::Message() << "tier " << tier << " size " << n);
            RealFFT fft(n);
            kiss_fftr_cfg forward = kiss_fftr_alloc(n, 0, nullptr, nullptr);
            kiss_fftr_cfg inverse = kiss_fftr_alloc(n, 1, nullptr, nullptr);
            const int32_t bins = n / 2 + 1;
            std::vector<float> x(n), re(bins), im(bins), back(n), expectedBack(n), spectrum(2 * bins);
            std::vector<kiss_fft_cpx> expected(bins);
            std::mt19937 rng(static_cast<uint32_t>(n + tier));
            for (int32_t frame = 0; frame < 4000000 / (n * 4) + 40; ++frame) {
                RandomFrame(rng, frame, x);
                fft.ForwardSplit(x.data(), re.data(), im.data());
                kiss_fftr(forward, x.data(), expected.data());
                for (int32_t k = 0; k < bins; ++k) {
                    ASSERT_TRUE(SameBits(re[k], expected[k].r) && SameBits(im[k], expected[k].i))
                        << "forward frame " << frame << " bin " << k << ": " << re[k] << ", " << im[k] << " vs "
                        << expected[k].r << ", " << expected[k].i;
                }
                // Back from a spectrum of the same kinds (bin 0's and N/2's imaginary parts are
                // ignored by both).
                RandomFrame(rng, frame, spectrum);
                for (int32_t k = 0; k < bins; ++k) {
                    re[k] = expected[k].r = spectrum[2 * k];
                    im[k] = expected[k].i = spectrum[2 * k + 1];
                }
                fft.InverseSplit(re.data(), im.data(), back.data());
                kiss_fftri(inverse, expected.data(), expectedBack.data());
                for (int32_t t = 0; t < n; ++t) {
                    const float want = expectedBack[t] * (1.0f / static_cast<float>(n));
                    ASSERT_TRUE(SameBits(back[t], want))
                        << "inverse frame " << frame << " sample " << t << ": " << back[t] << " vs " << want;
                }
            }
            kiss_fftr_free(forward);
            kiss_fftr_free(inverse);
        }
    }
    RealFFT::SelectTier(ProcessorTier::Widest());
}
