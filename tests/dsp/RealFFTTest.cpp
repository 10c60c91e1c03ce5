#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
