#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/Signals.h"
#include "dsp/APLoopIIR.h"
#include "dsp/ToneProbe.h"

using namespace orlune;
using namespace orlune::test;

namespace {

constexpr int32_t kRate = 48000;

// amRate 0 (table of ones), semitones 0 (no modulation), allpass gain 0 (pure delays) and
// no decay: the return path is a plain delay of the allpass lengths.
void InitNeutral(APLoopIIR& loop, const std::vector<int32_t>& delays, int32_t maxBlock) {
    loop.Init(delays, 0.0f, 0.0f, 0.0f, 0, 3, 0.0f, 0.0f, maxBlock, kRate);
}

std::vector<size_t> NonZero(const std::vector<float>& x) {
    std::vector<size_t> at;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i] != 0.0f) at.push_back(i);
    return at;
}

}  // namespace

TEST(APLoopIIR, ImpulseReturnsAfterTwoBlocksPlusTheAllpassDelays) {
    struct Case {
        int32_t block;
        size_t period;  // maxBlock + block + d
    };
    for (const Case c : {Case{256, 2 * 256 + 37}, Case{64, 256 + 64 + 37}}) {
        SCOPED_TRACE(c.block);
        APLoopIIR loop;
        InitNeutral(loop, {37}, 256);
        // Whole blocks only: a shorter last block would read the loop back by less.
        const size_t blocks = (3 * c.period + c.block) / c.block;
        const auto out = Stream(loop, Impulse(blocks * c.block), c.block);
        EXPECT_EQ(NonZero(out), (std::vector<size_t>{0, c.period, 2 * c.period, 3 * c.period}));
        EXPECT_EQ(out[3 * c.period], 1.0f);
    }
}

TEST(APLoopIIR, EqualDecaysGiveAPlainGainPerPass) {
    APLoopIIR loop;
    loop.Init({100, 140}, -30.0f, -30.0f, 0.0f, 0, 3, 0.0f, 0.0f, 128, kRate);
    const double perPass = std::pow(10.0, -30.0 * 240.0 / kRate / 20.0);
    EXPECT_EQ(loop.damping->a, 0.0f);
    EXPECT_NEAR(loop.damping->b, perPass, 1e-6);
    const size_t period = 2 * 128 + 240;
    const auto out = Stream(loop, Impulse(2 * period + 1), 128);
    EXPECT_NEAR(out[period], perPass, 1e-6);
    EXPECT_NEAR(out[2 * period], perPass * perPass, 1e-6);

    // Differing decays: the low end keeps more than the top.
    loop.SetDecay(-10.0f, -40.0f);
    const double t = 240.0 / kRate;
    const double g0 = loop.damping->b / (1.0 + loop.damping->a), g1 = loop.damping->b / (1.0 - loop.damping->a);
    EXPECT_NEAR(20.0 * std::log10(g0), -10.0 * t, 1e-4);
    EXPECT_NEAR(20.0 * std::log10(g1), -40.0 * t, 1e-4);
}

TEST(APLoopIIR, SettersFollowTheirContracts) {
    APLoopIIR loop;
    loop.Init({50, 60, 70}, -20.0f, -20.0f, 0.5f, 2, 3, 0.2f, 0.2f, 256, kRate);
    const float oldB = loop.damping->b;

    // Fewer delays than stages: only the first ones change; one beyond its maxDelay grows.
    loop.SetDelays({500, 40});
    EXPECT_EQ(loop.delays, (std::vector<int32_t>{500, 40, 70}));
    EXPECT_EQ(loop.totalDelay, 610);
    EXPECT_EQ(loop.allpasses[0]->delay, 500);
    EXPECT_GE(loop.allpasses[0]->maxDelay, 500);
    EXPECT_EQ(loop.allpasses[1]->delay, 40);
    EXPECT_EQ(loop.allpasses[2]->delay, 70);
    EXPECT_EQ(loop.damping->b, oldB);  // left for SetDecay
    // The same dB values still bring the damping in line with the new loop length.
    loop.SetDecay(-20.0f, -20.0f);
    EXPECT_NEAR(loop.damping->b, std::pow(10.0, -20.0 * 610.0 / kRate / 20.0), 1e-6);

    loop.allpasses[1]->gain = 0.1f;  // a marker: an unchanged gain must not be re-applied
    loop.SetAllpassGain(0.5f);
    EXPECT_EQ(loop.allpasses[1]->gain, 0.1f);
    loop.SetAllpassGain(0.3f);
    for (const IIRFilterAllpass* ap : loop.allpasses) EXPECT_EQ(ap->gain, 0.3f);
}

TEST(APLoopIIR, ModPhaseFollowsTheHostPosition) {
    APLoopIIR loop;
    InitNeutral(loop, {10}, 64);
    struct Case {
        double samplePos;
        int32_t position;
    };
    // The tables hold one second: the whole position counted modulo the rate, also past
    // 2^32 frames (12.4 h at 96000 Hz) and before 0 (a count-in), a fraction of a sample
    // belonging to the sample it follows.
    constexpr int64_t kTwo32 = int64_t{1} << 32, kTwo60 = int64_t{1} << 60;
    for (const Case c : {Case{0.0, 0}, Case{5.0 * kRate, 0}, Case{89000.0 * kRate, 0}, Case{3.0 * kRate + 17.9, 17},
                         Case{4294967296.0 + 5.0, static_cast<int32_t>((kTwo32 + 5) % kRate)},
                         Case{static_cast<double>(kTwo60), static_cast<int32_t>(kTwo60 % kRate)},
                         Case{-1.0, kRate - 1}, Case{-0.25, kRate - 1}, Case{-2.0 * kRate - 3.0, kRate - 3},
                         Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(c.samplePos);
        loop.modulator->position = loop.modulatedDelay->position = 123;
        loop.SetModPhase(c.samplePos);
        EXPECT_EQ(loop.modulator->position, c.position);
        EXPECT_EQ(loop.modulatedDelay->position, c.position);
    }
}

TEST(APLoopIIR, ResetStopsTheTailAtOnce) {
    APLoopIIR loop;
    loop.Init({31, 57}, -3.0f, -3.0f, 0.6f, 3, 3, 0.5f, 0.5f, 128, kRate);
    Stream(loop, Impulse(2000), 128);
    loop.Reset();
    const auto out = Stream(loop, std::vector<float>(2000, 0.0f), 128);
    EXPECT_TRUE(NonZero(out).empty());
}

TEST(APLoopIIR, InitAgainRebuildsEverythingAndIsReadyAtOnce) {
    APLoopIIR loop;
    InitNeutral(loop, {37, 41}, 256);
    Stream(loop, Impulse(1000), 256);
    InitNeutral(loop, {20}, 128);
    EXPECT_EQ(loop.stages.size(), 4u);  // modulator, modulated delay, one allpass, damping
    EXPECT_EQ(loop.chain.stageCount, 4);
    EXPECT_EQ(loop.chain.stages, loop.stages);
    loop.BuildChain();  // harmless after Init
    EXPECT_EQ(loop.chain.stages, loop.stages);
    const auto out = Stream(loop, Impulse(640), 128);
    EXPECT_EQ(NonZero(out), (std::vector<size_t>{0, 276, 552}));

    loop.DeleteStages();
    EXPECT_TRUE(loop.stages.empty());
    EXPECT_EQ(loop.chain.stageCount, 0);
    EXPECT_EQ(loop.damping, nullptr);
    // With no return path the loop passes its input.
    SampleBlock x(128, 0.5f), y(128, 7.0f);
    loop.Process(x, y, 128);
    EXPECT_EQ(y, x);
}
