#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/Signals.h"
#include "dsp/BitArray.h"
#include "dsp/GeneratePrimes.h"
#include "dsp/ToneProbe.h"
#include "fdn/FDNDecayHouseholderKron.h"
#include "fdn/FDNDecayHouseholderKronMod.h"
#include "fdn/NetworkTestKit.h"

using namespace orlune;
using test::Design;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// 64 prime delays: every `stride`-th prime from `from` on, the shortest one first.
Int32Array Delays(int32_t from, int32_t stride = 1) {
    Int32Array primes;
    BitArray sieve;
    GeneratePrimes(from + 64 * stride * 40, primes, sieve);
    Int32Array d;
    for (size_t i = 0; d.size() < 64; ++i) {
        if (primes[i] >= from && (i % static_cast<size_t>(stride)) == 0) d.push_back(primes[i]);
    }
    return d;
}

ModParams Mod(float rate, float depth, float rate2) {
    ModParams p;
    p.rate = rate;
    p.depth = depth;
    p.rate2 = rate2;
    return p;
}

float PhaseDistance(float a, float b) {
    const double d = std::fabs(static_cast<double>(a) - b);
    return static_cast<float>(std::min(d, kTwoPi - d));
}

}  // namespace

TEST(FDNDecayHouseholderKronMod, AtRestItIsTheFixedKroneckerNetwork) {
    // Both phases 0, both rates 0, depth 0: the reflection about the table's (1/2, ...) and
    // taps read at their delays, as in the fixed 64-line network.
    const int32_t fs = 44100;
    const Design d = test::MakeDesign(Delays(401, 2), -20.0f, -60.0f, fs);
    const ModParams p = Mod(0.0f, 0.0f, 0.0f);
    FDNDecayHouseholderKronMod net(d.delays, d.a, d.b, 512, fs, &p);
    FDNDecayHouseholderKron fixed(d.delays, d.a, d.b, 512);
    const auto x = test::Noise(20000, 6);
    const auto ref = test::RunBlocks(fixed, x, 512);
    EXPECT_LT(test::MaxDifference(test::RunBlocks(net, x, {512, 3, 509}), ref), 1e-5f * test::Peak(ref));
}

TEST(FDNDecayHouseholderKronMod, ResetAndRedesignAnswerLikeAFreshNetwork) {
    const int32_t fs = 16000;
    const ModParams still = Mod(0.0f, 0.4f, 0.0f), moving = Mod(3.0f, 0.4f, 2.0f);
    const Design from = test::MakeDesign(Delays(131), -10.0f, -30.0f, fs);
    const Design to = test::MakeDesign(Delays(1601, 2), -20.0f, -30.0f, fs);
    test::ExpectResetEqualsFresh<FDNDecayHouseholderKronMod>(from, 64, fs, &still);
    test::ExpectRedesignEqualsBuilt<FDNDecayHouseholderKronMod>(from, to, 64, fs, &moving);
    test::ExpectShrinkingRingsKeepTheirPast<FDNDecayHouseholderKronMod>(to, from, 64, 4096, fs, &moving);
}

TEST(FDNDecayHouseholderKronMod, FirstArrivalIsUnmodulatedEvenAtFullDepth) {
    const Design d = test::MakeDesign(Delays(211), -20.0f, -60.0f, 8000);
    const ModParams p = Mod(5.0f, 1.0f, 5.0f);
    for (int32_t block : {3, 256}) {  // one-sample and four-sample paths
        FDNDecayHouseholderKronMod net(d.delays, d.a, d.b, 256, 8000, &p);
        net.SetModPhase(1234.0);
        const auto y = test::RunBlocks(net, test::Impulse(800), block);
        for (int32_t k = 0; k < 211; ++k) ASSERT_EQ(y[static_cast<size_t>(k)], 0.0f) << block << " " << k;
        EXPECT_EQ(y[211], 1.0f / 64.0f) << block;
        EXPECT_GT(test::Energy(y, 2 * 211), 0.0) << block;  // and it recirculates
    }
}

TEST(FDNDecayHouseholderKronMod, WindTurnsTheReflectionBetweenFullAndNone) {
    struct Case {
        double w;
        float v[4];
    };
    const Case cases[] = {
        {0.0, {0.5f, 0.5f, 0.5f, 0.5f}},
        {kTwoPi / 2.0, {0.5f, 0.5f, 0.5f, 0.5f}},
        {kTwoPi / 8.0, {0.0f, 1.0f, 0.0f, 0.0f}},      // negates the second of every four
        {kTwoPi * 7.0 / 8.0, {0.0f, 0.0f, 1.0f, 0.0f}},  // negates the third
    };
    for (const Case& c : cases) {
        float v[4];
        FDNDecayHouseholderKronMod::ReflectionVector(ModTables::Get(), static_cast<float>(c.w), v);
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(v[r], c.v[r], 1e-6f) << c.w << " " << r;
    }
    // Unit length at any angle: the mixing stays orthogonal while it turns.
    for (float w = 0.0f; w < 7.0f; w += 0.37f) {
        float v[4];
        FDNDecayHouseholderKronMod::ReflectionVector(ModTables::Get(), w, v);
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3], 1.0f, 1e-6f) << w;
    }
}

TEST(FDNDecayHouseholderKronMod, TheTapSweepPutsSideBandsAtTheSweepRate) {
    // A tap read delay + (A + A sin 2 pi r t) samples back phase-modulates a tone at f by
    // beta = 2 pi f A / fs: each pass puts about beta / 2 of it into each of f - r and f + r,
    // and nothing between them. At depth 0 the network is time-invariant: a pure tone.
    // Wind off, so the sweep is the only thing that moves. Both kernels (3-frame blocks run
    // one sample at a time, 256-frame blocks four at a time).
    const int32_t fs = 8000;
    const double f = 500.0, r = 4.0, depth = 0.01;
    const double swing = depth * 440.0 / 44100.0 * fs / 2.0;  // A: half the 10 ms at full depth
    const double beta = 2.0 * test::kPi * f * swing / fs;       // 0.157
    const Design d = test::MakeDesign(Delays(211), -60.0f, -60.0f, fs);  // 1 s reverb time
    const auto x = test::Sine(f, fs, 3 * fs);
    const size_t from = 2 * fs, count = fs;  // a second of steady state, 1 Hz bins
    for (int32_t block : {3, 256}) {
        for (double dep : {0.0, depth}) {
            const ModParams p = Mod(static_cast<float>(r), static_cast<float>(dep), 0.0f);
            FDNDecayHouseholderKronMod net(d.delays, d.a, d.b, 256, fs, &p);
            const auto y = test::RunBlocks(net, x, block);
            const double carrier = test::ToneLevel(y, from, count, f, fs);
            ASSERT_GT(carrier, 0.01) << block;
            for (double side : {f - r, f + r}) {
                const double level = test::ToneLevel(y, from, count, side, fs) / carrier;
                if (dep == 0.0) {
                    EXPECT_LT(level, 1e-5) << block << " " << side;
                } else {
                    EXPECT_GT(level, beta / 4.0) << block << " " << side;
                    EXPECT_LT(level, 2.0 * beta) << block << " " << side;
                }
            }
            for (double between : {f - r / 2.0, f + r / 2.0, f + 1.5 * r}) {
                EXPECT_LT(test::ToneLevel(y, from, count, between, fs) / carrier, 1e-4) << block << " " << between;
            }
        }
    }
}

TEST(FDNDecayHouseholderKronMod, WindChangesTheTailFromTheFirstRecirculationOn) {
    // Two networks, wind still and wind at 1 Hz, taps unswept, the same noise: the mixing
    // acts only on what the lines give back, so the outputs agree sample for sample until
    // twice the shortest delay and differ from then on.
    const int32_t fs = 8000, shortest = 211;
    const Design d = test::MakeDesign(Delays(shortest), -20.0f, -40.0f, fs);
    const auto x = test::Noise(fs, 5);
    const ModParams still = Mod(0.0f, 0.0f, 0.0f), windy = Mod(0.0f, 0.0f, 1.0f);
    for (int32_t block : {3, 256}) {
        FDNDecayHouseholderKronMod a(d.delays, d.a, d.b, 256, fs, &still), b(d.delays, d.a, d.b, 256, fs, &windy);
        const auto ya = test::RunBlocks(a, x, block), yb = test::RunBlocks(b, x, block);
        const size_t turn = 2 * shortest;
        for (size_t k = 0; k < turn; ++k) ASSERT_EQ(ya[k], yb[k]) << block << " " << k;
        EXPECT_NE(ya[turn], yb[turn]) << block;
        std::vector<float> diff(ya.size());
        for (size_t k = 0; k < ya.size(); ++k) diff[k] = ya[k] - yb[k];
        EXPECT_GT(test::Energy(diff, turn), 0.1 * test::Energy(ya, turn)) << block;
    }
}

TEST(FDNDecayHouseholderKronMod, TurningMixingKeepsTheEnergyInFlight) {
    const int32_t fs = 48000;
    const Design d = test::Lossless(Delays(401, 3));
    const ModParams p = Mod(0.0f, 0.0f, 3.0f);
    FDNDecayHouseholderKronMod net(d.delays, d.a, d.b, 512, fs, &p);
    const int32_t settle = 2048;  // every line has taken its share of the impulse
    std::vector<float> x = test::Impulse(static_cast<size_t>(settle));
    test::RunBlocks(net, x, 512);
    const double start = test::LineEnergy(net, d.delays);
    EXPECT_GT(start, 0.0);
    SampleBlock in(512, 0.0f), out(512);
    double worst = 0.0;
    for (int32_t done = 0; done < 100000; done += 512) {
        net.Process(in, out, 512);
        worst = std::max(worst, std::fabs(test::LineEnergy(net, d.delays) / start - 1.0));
    }
    EXPECT_LT(worst, 1e-3);
    EXPECT_NE(net.WindPhase(), 0.0f);
}

TEST(FDNDecayHouseholderKronMod, PhasesFollowTheHostPositionAndSurviveReset) {
    const int32_t fs = 48000;
    const Design d = test::MakeDesign(Delays(307), -30.0f, -50.0f, fs);
    const ModParams p = Mod(0.7f, 0.6f, 3.1f);
    const double pos = 123457.0;
    FDNDecayHouseholderKronMod fresh(d.delays, d.a, d.b, 256, fs, &p), used(d.delays, d.a, d.b, 256, fs, &p);
    fresh.SetModPhase(pos);
    EXPECT_NEAR(fresh.Modulation().ModPhase(), kTwoPi * std::fmod(0.7 * pos / fs, 1.0), 1e-4);
    EXPECT_NEAR(fresh.WindPhase(), kTwoPi * std::fmod(3.1 * pos / fs, 1.0), 1e-4);
    // A used network, reset and re-phased, answers exactly as a fresh one.
    test::RunBlocks(used, test::Noise(5000, 3), 256);
    used.Reset();
    used.SetModPhase(pos);
    EXPECT_EQ(used.Modulation().ModPhase(), fresh.Modulation().ModPhase());
    const auto x = test::Noise(4000, 9);
    const auto a = test::RunBlocks(used, x, 256), b = test::RunBlocks(fresh, x, 256);
    EXPECT_EQ(a, b);
}

TEST(FDNDecayHouseholderKronMod, BlockSplitsAgreeWhileOffsetsAreFrozenAndPhasesAgreeWhileRunning) {
    const int32_t fs = 16000;
    const Design d = test::MakeDesign(Delays(157), -20.0f, -40.0f, fs);
    const auto x = test::Noise(6000, 4);
    {
        const ModParams p = Mod(0.0f, 0.7f, 0.0f);  // rates 0: offsets frozen at any depth
        FDNDecayHouseholderKronMod one(d.delays, d.a, d.b, 512, fs, &p), split(d.delays, d.a, d.b, 512, fs, &p);
        const auto ref = test::RunBlocks(one, x, 512);
        const auto y = test::RunBlocks(split, x, {1, 2, 3, 5, 7, 4, 509});
        EXPECT_LT(test::MaxDifference(y, ref), 1e-5f * test::Peak(ref));
    }
    // With the oscillators running, float phases round differently per split; they stay close.
    const ModParams p = Mod(5.0f, 0.1f, 5.0f);
    FDNDecayHouseholderKronMod one(d.delays, d.a, d.b, 512, fs, &p), split(d.delays, d.a, d.b, 512, fs, &p);
    const auto ref = test::RunBlocks(one, test::Noise(64000, 4), 512);
    const auto y = test::RunBlocks(split, test::Noise(64000, 4), {1, 3, 4, 509, 8});
    EXPECT_TRUE(test::AllFinite(y));
    EXPECT_LT(PhaseDistance(one.Modulation().ModPhase(), split.Modulation().ModPhase()), 0.02f);
    EXPECT_LT(PhaseDistance(one.WindPhase(), split.WindPhase()), 0.02f);
}

TEST(FDNDecayHouseholderKronMod, RatesAndDepthToZeroSettleWithinOneLongBlock) {
    const int32_t fs = 8000, block = 3000;
    const Design d = test::MakeDesign(Delays(101), -10.0f, -30.0f, fs);
    const ModParams on = Mod(5.0f, 1.0f, 5.0f), off = Mod(0.0f, 0.0f, 0.0f);
    FDNDecayHouseholderKronMod net(d.delays, d.a, d.b, block, fs, &on);
    test::RunBlocks(net, test::Noise(block, 2), block);
    net.SetModulation(off);
    const auto y = test::RunBlocks(net, test::Noise(block, 3), block);
    EXPECT_EQ(net.Modulation().ModPhase(), 0.0f);
    EXPECT_EQ(net.WindPhase(), 0.0f);
    EXPECT_EQ(net.Modulation().CurrentDepth(), 0.0f);
    EXPECT_TRUE(test::AllFinite(y));
    EXPECT_LT(test::Peak(y), 10.0f);
}

TEST(FDNDecayHouseholderKronMod, SetDelaysAcrossPowersOfTwoKeepsRunning) {
    const int32_t fs = 44100;
    const Design shortD = test::MakeDesign(Delays(101), -6.0f, -12.0f, fs);
    const Design longD = test::MakeDesign(Delays(3001), -6.0f, -12.0f, fs);
    const ModParams p = Mod(5.0f, 1.0f, 5.0f);
    FDNDecayHouseholderKronMod net(shortD.delays, shortD.a, shortD.b, 256, fs, &p);
    const auto noise = test::Noise(3000, 8);
    const Design* designs[] = {&longD, &shortD, &longD};
    for (const Design* d : designs) {
        test::RunBlocks(net, noise, {256, 3, 61});
        net.SetDelays(d->delays);
        net.SetFilterCoefficients(d->a, d->b);
        EXPECT_EQ(net.Line(0).length, fdn::ModulatedLineLength(d->delays[0], net.Modulation().MaxDepth(), 256));
    }
    const auto y = test::RunBlocks(net, noise, {256, 3, 61});
    EXPECT_TRUE(test::AllFinite(y));
    EXPECT_GT(test::Energy(y), 0.0);
    EXPECT_EQ(net.Delays(), longD.delays);
}

