#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/DampingDesignTable.h"
#include "fdn/FDNDecayHouseholder.h"
#include "fdn/FDNFrame.h"
#include "fdn/FDNHadamardZephyr.h"
#include "fdn/NetworkTestKit.h"

using namespace orlune;

TEST(FDNFrame, RingLengthsAreThePowerOfTwoStrictlyAboveTheNeed) {
    EXPECT_EQ(fdn::PowerOfTwoAbove(1024), 2048);
    EXPECT_EQ(fdn::PowerOfTwoAbove(1531), 2048);
    EXPECT_EQ(fdn::PowerOfTwoAbove(2048), 4096);
    EXPECT_EQ(fdn::PowerOfTwoAbove(0), 1);
    // 1017 + 1024 + 7 = 2048 is itself a power of two: the ring is the next one.
    EXPECT_EQ(fdn::LineLength(1017, 1024), 4096);
    EXPECT_EQ(fdn::LineLength(500, 1024), 2048);
    // The input ring takes the larger of the two, it does not add them.
    EXPECT_EQ(fdn::InputLength(3000, 1024), 4096);
    EXPECT_EQ(fdn::InputLength(100, 1024), 2048);
}

// The slowest decay a line is designed with, dB per second: 60 dB in 99 s.
constexpr float kSlowest = -60.0f / 99.0f;

// A rate slower than kSlowest (down to no loss at all) is designed as kSlowest.
TEST(FDNFrame, DecayDesignGivesTheLowAndHighGainsPerPass) {
    struct Case {
        float dbLow, dbHigh;
        int32_t delay, ref;
        float g0, g1;
    };
    const Case cases[] = {
        {-30.0f, -90.0f, 4800, 48000, 0.70795f, 0.35481f},
        {-60.0f, -60.0f, 44100, 44100, 0.001f, 0.001f},
        {-60.0f, -120.0f, 48000, 48000, 0.001f, 0.000001f},
        {0.0f, 0.0f, 48000, 48000, 0.93260f, 0.93260f},  // 0.606 dB per pass of a second
        {-30.0f, 0.0f, 4800, 48000, 0.70795f, 0.99305f},
        {-0.5f, -0.3f, 4800, 48000, 0.99305f, 0.99305f},
        {-600.0f, -400.0f, 907, 8000, 0.0f, 0.0f},  // fast decay: only the ordering of gains below
    };
    for (const Case& c : cases) {
        float a = 0, b = 0;
        fdn::CoefficientsFromDecay(c.dbLow, c.dbHigh, c.delay, c.ref, a, b);
        const float seconds = static_cast<float>(c.delay) / static_cast<float>(c.ref);
        const float g0 = std::pow(10.0f, std::min(c.dbLow, kSlowest) * 0.05f * seconds);
        const float g1 = std::pow(10.0f, std::min(c.dbHigh, kSlowest) * 0.05f * seconds);
        EXPECT_NEAR(b / (1.0f + a), g0, 1e-5f * std::max(1.0f, g0) + g0 * 1e-4f) << c.dbLow << " " << c.dbHigh;
        EXPECT_NEAR(b / (1.0f - a), g1, g1 * 1e-3f + 1e-9f) << c.dbLow << " " << c.dbHigh;
        if (c.g0 > 0.0f) {
            EXPECT_NEAR(g0, c.g0, 1e-5f);
        }
        if (c.g1 > 0.0f) {
            EXPECT_NEAR(g1, c.g1, 1e-5f);
        }
        if (std::min(c.dbLow, kSlowest) == std::min(c.dbHigh, kSlowest)) {
            EXPECT_EQ(a, 0.0f);
            EXPECT_FLOAT_EQ(b, g0);
        }
        EXPECT_TRUE(std::isfinite(a) && std::isfinite(b));
    }
    float a = 0, b = 0;
    fdn::CoefficientsFromDecay(-30.0f, -90.0f, 4800, 48000, a, b);
    EXPECT_NEAR(a, -0.33228f, 1e-5f);
    EXPECT_NEAR(b, 0.47271f, 1e-5f);
    // High frequencies decaying faster make the loop filter a low-pass (a < 0).
    EXPECT_LT(a, 0.0f);
}

// A pass stretched by swept taps: a line of 0.1 s whose taps read 0.1 s further back on
// average takes 0.2 s a pass, so the slowest decay (0.606 dB/s) must lose 0.121 dB a pass at
// that end, twice what the delay alone gives; a rate faster than that over the real pass is
// designed exactly as without a stretch.
TEST(FDNFrame, DecayDesignHoldsTheSlowestDecayOverAStretchedPass) {
    struct Case {
        float dbLow, dbHigh, stretch;
        float lossLowDb, lossHighDb;  // per pass; 0 where the design without a stretch holds
    };
    const Case cases[] = {
        {0.0f, 0.0f, 4800.0f, 0.12121f, 0.12121f},
        {-30.0f, 0.0f, 4800.0f, 3.0f, 0.12121f},
        {-0.9f, -30.0f, 4800.0f, 0.12121f, 3.0f},  // 0.9 dB/s over 0.2 s is 0.18: not enough
        {-30.0f, -90.0f, 4800.0f, 0.0f, 0.0f},
        {-1.3f, -2.0f, 4800.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 0.0f, 0.06061f, 0.06061f},
    };
    for (const Case& c : cases) {
        float a = 0, b = 0, a0 = 0, b0 = 0;
        fdn::CoefficientsFromDecay(c.dbLow, c.dbHigh, 4800, 48000, a, b, c.stretch);
        fdn::CoefficientsFromDecay(c.dbLow, c.dbHigh, 4800, 48000, a0, b0);
        if (c.lossLowDb == 0.0f) {
            EXPECT_EQ(a, a0);
            EXPECT_EQ(b, b0);
            continue;
        }
        EXPECT_NEAR(-20.0 * std::log10(b / (1.0f + a)), c.lossLowDb, 2e-4) << c.dbLow << " " << c.dbHigh;
        EXPECT_NEAR(-20.0 * std::log10(b / (1.0f - a)), c.lossHighDb, 2e-4) << c.dbLow << " " << c.dbHigh;
    }
}

TEST(FDNFrame, DecayDesignStaysFiniteWhenBothGainsUnderflow) {
    // 0.1 s reverb time with the fastest multiplier over a 0.25 s pass: about -2400 dB.
    float a = 1.0f, b = 1.0f;
    fdn::CoefficientsFromDecay(-9600.0f, -6400.0f, 48000, 192000, a, b);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    // The low end lost, no loss asked at the top: the pole stays inside the unit circle
    // (how the top then decays: the loop test below).
    fdn::CoefficientsFromDecay(-9600.0f, 0.0f, 48000, 192000, a, b);
    EXPECT_LT(std::fabs(a), 1.0f);
    EXPECT_TRUE(std::isfinite(b));
    // No loss asked at either end: a plain gain of the slowest decay over 131 s, -79.4 dB.
    fdn::CoefficientsFromDecay(0.0f, 0.0f, 1 << 20, 8000, a, b);
    EXPECT_EQ(a, 0.0f);
    EXPECT_NEAR(20.0 * std::log10(b), -79.44, 0.01);
}

// A line fed back into itself through its damping, y = b w[n - delay] - a y1, w = y + x:
// the level of its impulse response, in dB, over each `window` seconds up to `seconds`.
static std::vector<double> LoopLevels(float a, float b, int32_t delay, int32_t fs, double seconds, double window) {
    std::vector<double> line(static_cast<size_t>(delay), 0.0);
    const auto per = static_cast<size_t>(window * fs);
    const auto total = static_cast<size_t>(seconds * fs);
    std::vector<double> levels;
    double y1 = 0.0, energy = 0.0;
    for (size_t n = 0; n < total; ++n) {
        const size_t k = n % static_cast<size_t>(delay);
        const double y = static_cast<double>(b) * line[k] - static_cast<double>(a) * y1;
        y1 = y;
        line[k] = y + (n == 0 ? 1.0 : 0.0);
        energy += line[k] * line[k];
        if ((n + 1) % per == 0) {
            levels.push_back(10.0 * std::log10(energy / static_cast<double>(per) + 1e-300));
            energy = 0.0;
        }
    }
    return levels;
}

// Where one end of a pass loses 100 dB or more and the other is held to the slowest decay
// (a short "Reverb Time" with no high-frequency damping, or the longest with the most),
// the damping's pole sits near the unit circle and near the slow end the filter delays
// what it passes by thousands of samples: each pass there takes far longer than the line's
// delay. The loop still falls at least 60 dB in 99 s: measured over the late tail, where
// only the slowest mode is left (a tenth of a dB per minute for the rounding of a).
TEST(FDNFrame, ALoopHeldToTheSlowestDecayFallsAtItsRateAtEveryFrequency) {
    struct Case {
        int32_t fs, delay;
        float dbLow, dbHigh;
    } cases[] = {
        {48000, 8000, -600.0f, 0.0f},     // 0.1 s, no damping: a line of 1/6 s
        {44100, 20000, -600.0f, 0.0f},    // the same, a line of 0.45 s
        {48000, 14400, -600.0f, -0.3f},   // slower than the slowest asked at the top
        {192000, 48000, -9600.0f, 0.0f},  // the low end lost altogether
        {48000, 48000, 0.0f, -400.0f},    // 99 s (held at 0 Hz), the most damping at the top
    };
    for (const Case& c : cases) {
        float a = 0.0f, b = 0.0f;
        fdn::CoefficientsFromDecay(c.dbLow, c.dbHigh, c.delay, c.fs, a, b);
        const std::vector<double> levels = LoopLevels(a, b, c.delay, c.fs, 60.0, 5.0);
        // 5 s windows: 20-25 s against 50-55 s, 30 s apart.
        const double perSecond = (levels[4] - levels[10]) / 30.0;
        EXPECT_GE(perSecond, 60.0 / 99.0 - 0.002) << c.fs << " Hz, delay " << c.delay << ", " << c.dbLow << " / "
                                                  << c.dbHigh << " dB/s: " << perSecond << " dB/s";
    }
}

// Whatever the rates and the delay, the damping is a stable one-pole whose own state dies
// with the louder end of the pass (table in common/DampingDesignTable.h).
TEST(FDNFrame, DecayDesignKeepsItsPoleInsideTheUnitCircle) {
    const test::DampingDesign design = [](float dbLow, float dbHigh, int32_t delay, int32_t ref, float& a, float& b) {
        fdn::CoefficientsFromDecay(dbLow, dbHigh, delay, ref, a, b);
    };
    EXPECT_EQ(test::CountBadDampingDesigns(design, kSlowest), 0);
}

// A network that played noise and then has its decay turned steep at one end of the
// spectrum falls silent: nothing stays in the damping filters when one pass loses some
// 150 dB more at one end than at the other ("Reverb Time" 0.1 s with lines of a quarter
// second; "High Frequency Dampening" 400 dB/s with lines of 0.39 s). Measured: the level
// 15 s later against the level under the noise.
TEST(FDNFrame, ANetworkFallsSilentWhenOneEndOfItsDecayTurnsSteep) {
    struct Case {
        int32_t firstDelay;   // samples at 48000 Hz
        float dbLow, dbHigh;  // the decay turned to (dB per second)
    };
    const Case cases[] = {{12000, -600.0f, -90.0f}, {18720, -30.0f, -400.0f}};
    constexpr int32_t fs = 48000, block = 512;
    for (const Case& c : cases) {
        const Int32Array delays = test::Primes(4, c.firstDelay);
        const test::Design played = test::MakeDesign(delays, -30.0f, -90.0f, fs);
        const test::Design steep = test::MakeDesign(delays, c.dbLow, c.dbHigh, fs);
        FDNDecayHouseholder net(delays, played.a, played.b, block);
        const size_t second = fs;
        const SampleBlock under = test::RunBlocks(net, test::Noise<SampleBlock>(second, 5), block);
        net.SetFilterCoefficients(steep.a, steep.b);
        const SampleBlock after = test::RunBlocks(net, SampleBlock(15 * second, 0.0f), block);
        const double level = test::Energy(under, second / 2) / static_cast<double>(second / 2);
        const double left = test::Energy(after, after.size() - second / 10) / static_cast<double>(second / 10);
        EXPECT_LT(10.0 * std::log10(left / level + 1e-300), -120.0) << c.firstDelay << " " << c.dbLow << " " << c.dbHigh;
    }
}

// A wrong caller of a network stops at once in the builds that keep the debug checks (the
// sanitizer pass) instead of reading or writing past the network's arrays.
TEST(FDNFrame, WrongCallersStopInTheCheckedBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#else
    const Int32Array delays{101, 103, 107, 109};
    const SampleBlock a(4, 0.1f), b(4, 0.9f);
    EXPECT_DEATH(FDNDecayHouseholder({101, 3, 107, 109}, a, b, 64), "DelaysValid");  // a delay below 4
    EXPECT_DEATH(FDNDecayHouseholder(delays, SampleBlock(3, 0.1f), b, 64), "a.size");  // a coefficient short
    const ModParams mod{0.5f, 0.5f};
    EXPECT_DEATH(FDNHadamardZephyr({101, 103, 107, 109, 113, 127, 131}, SampleBlock(7), SampleBlock(7), 64, 48000, &mod),
                 "Count");  // seven lines for the eight-line network
    FDNDecayHouseholder net(delays, a, b, 64);
    SampleBlock in(128, 0.5f), out(128);
    EXPECT_DEATH(net.Process(in, out, 65), "maxBlock");  // longer than the set-up block
    EXPECT_DEATH(net.SetDelays({101, 103, 107}), "size");  // a delay short
#endif
}
