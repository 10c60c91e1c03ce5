#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "common/DecayMeasure.h"
#include "fdn/FDNDecayHadamardKronMod.h"
#include "fdn/NetworkTestKit.h"

using namespace orlune;

using test::Design;
using test::Impulse;
using test::MakeDesign;
using test::Noise;
using test::RunBlocks;

namespace {

using Network = FDNDecayHadamardKronMod;

std::unique_ptr<Network> Make(const Design& d, int32_t maxBlock, int32_t fs, float rate, float depth) {
    const ModParams mod{rate, depth, 0.0f};
    return std::make_unique<Network>(d.delays, d.a, d.b, maxBlock, fs, &mod);
}

// The value written into a line `ago` samples before its latest one (0 = the latest).
float Written(const BufferCircular<float>& line, int32_t ago) {
    return line.samples[static_cast<size_t>((line.writeIndex - 1 - ago) & line.mask)];
}

const Int32Array kDelays = test::Primes(64, 101);  // 101 .. 433

}  // namespace

TEST(FDNDecayHadamardKronMod, InputReachesEachLineAfterItsOwnDelayAtAnyDepth) {
    // The input ring is read unmodulated: until the first recirculation (twice the shortest
    // delay) the output holds exactly 1/64 at each line's delay, whatever the sweep does.
    const Design d = MakeDesign(kDelays, -6.0f, -20.0f, 48000);
    for (const auto& [rate, depth] : std::vector<std::pair<float, float>>{{0.0f, 0.0f}, {5.0f, 0.5f}, {0.0f, 1.0f}}) {
        auto net = Make(d, 64, 48000, rate, depth);
        const auto y = RunBlocks(*net, Impulse(2 * 101), {1, 3, 64, 17});
        for (int32_t k = 0; k < 2 * 101; ++k) {
            const bool arrives = std::find(kDelays.begin(), kDelays.end(), k) != kDelays.end();
            ASSERT_EQ(y[static_cast<size_t>(k)], arrives ? 1.0f / 64.0f : 0.0f) << depth << " " << k;
        }
    }
}

TEST(FDNDecayHadamardKronMod, MixingIsTheHadamardMatrixScaledToUnitNorm) {
    // All lines D long, no loss, no sweep: the impulse writes 1/64 into every line at D.
    // At 2D all 64 equal taps mix to 8 x 1/64 on line 0 and 0 elsewhere; at 3D that one
    // tap mixes to 0.125 x 1/8 = 1/64 on every line again.
    constexpr int32_t D = 50;
    const Design d = test::Lossless(Int32Array(64, D));
    auto net = Make(d, 64, 48000, 0.0f, 0.0f);
    const auto y = RunBlocks(*net, Impulse(3 * D + 1), 64);
    EXPECT_EQ(y[D], 1.0f);
    EXPECT_EQ(y[2 * D], 0.125f);
    EXPECT_EQ(y[3 * D], 1.0f);
    for (int32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(Written(net->Line(i), D), i == 0 ? 0.125f : 0.0f) << i;  // written at 2D
        EXPECT_EQ(Written(net->Line(i), 0), 1.0f / 64.0f) << i;           // written at 3D
    }
}

TEST(FDNDecayHadamardKronMod, LosslessWithUnitGainsAndDecaysAtTheDesignedRate) {
    // a = 0, b = 1 and no sweep: the energy in flight stays through 1e5 samples.
    {
        const Design d = test::Lossless(kDelays);
        auto net = Make(d, 256, 48000, 3.0f, 0.0f);
        auto x = Noise(500, 5);
        x.resize(1000, 0.0f);  // the input ring has passed everything on
        RunBlocks(*net, x, 256);
        const double start = test::LineEnergy(*net, kDelays);
        RunBlocks(*net, std::vector<float>(100000, 0.0f), 256);
        EXPECT_NEAR(test::LineEnergy(*net, kDelays) / start, 1.0, 1e-3);
    }
    // 60 dB per 0.5 s on every line: T60 = 0.5 s without sweep, measured on the energy in
    // flight over 0.5 s. A sweep lengthens every pass by its mean offset, half the depth,
    // and the decay with it.
    const int32_t fs = 8000;
    const Design d = MakeDesign(kDelays, -120.0f, -120.0f, fs);
    const double sum = std::accumulate(kDelays.begin(), kDelays.end(), 0.0);
    for (float depth : {0.0f, 1.0f}) {
        auto net = Make(d, 256, fs, 3.0f, depth);
        RunBlocks(*net, Impulse(2000), 256);
        const double before = test::LineEnergy(*net, kDelays);
        RunBlocks(*net, std::vector<float>(4000, 0.0f), 256);
        const double t60 = 60.0 * 0.5 / (10.0 * std::log10(before / test::LineEnergy(*net, kDelays)));
        const double longer = 1.0 + depth * net->Modulation().MaxDepth() * 32.0 / sum;
        EXPECT_NEAR(t60, 0.5 * longer, 0.025 * longer) << depth;
    }
}

TEST(FDNDecayHadamardKronMod, BlockSplitsAndBothPathsAgree) {
    const Design d = MakeDesign(kDelays, -10.0f, -30.0f, 48000);
    const auto x = Noise(12000, 9);
    // Rate 0: the offsets stand still at any depth, so every split gives the same signal
    // to rounding; blocks of 1 and 3 never use the four-sample path.
    auto reference = Make(d, 4096, 48000, 0.0f, 1.0f);
    const auto ref = RunBlocks(*reference, x, 1024);
    const float tolerance = 1e-5f * test::Peak(ref);
    for (int32_t block : {1, 3, 509, 4096}) {
        auto net = Make(d, 4096, 48000, 0.0f, 1.0f);
        EXPECT_LE(test::MaxDifference(RunBlocks(*net, x, block), ref), tolerance) << block;
    }
    // Rate on: the float phases round differently per split; they stay together.
    auto whole = Make(d, 4096, 48000, 7.0f, 0.3f), split = Make(d, 4096, 48000, 7.0f, 0.3f);
    RunBlocks(*whole, x, 4096);
    RunBlocks(*split, x, {1, 3, 509});
    EXPECT_NEAR(whole->Modulation().ModPhase(), split->Modulation().ModPhase(), 1e-3);
}

// Also when the used network's depth was still ramping to its new value: a new stream
// starts at the depth a network built with that value has.
TEST(FDNDecayHadamardKronMod, ResetWithAHostPositionAnswersAsAFreshNetwork) {
    const Design d = MakeDesign(kDelays, -10.0f, -30.0f, 48000);
    for (float startDepth : {0.7f, 0.2f}) {
        auto used = Make(d, 256, 48000, 2.5f, startDepth), fresh = Make(d, 256, 48000, 2.5f, 0.7f);
        used->SetModulation(ModParams{2.5f, 0.7f, 0.0f});
        RunBlocks(*used, Noise(3001, 4), 256);
        used->Reset();
        used->SetModPhase(123457.0);
        fresh->SetModPhase(123457.0);
        EXPECT_EQ(used->Modulation().CurrentDepth(), fresh->Modulation().CurrentDepth()) << startDepth;
        SampleBlock in(256), out(256, 5.0f);
        used->Process(in, out, 0);  // an empty block writes nothing
        EXPECT_EQ(out[0], 5.0f);
        const auto x = Noise(2000, 8);
        EXPECT_EQ(RunBlocks(*used, x, 256), RunBlocks(*fresh, x, 256)) << startDepth;
    }
}

TEST(FDNDecayHadamardKronMod, SetDelaysAcrossRingSizesKeepsTheTailAndReadsInside) {
    const Design shorter = MakeDesign(test::Primes(64, 29), -10.0f, -30.0f, 48000);
    const Design longer = MakeDesign(test::Primes(64, 3001), -10.0f, -30.0f, 48000);
    // Before any input, a moved design answers as a network built with it.
    auto moved = Make(shorter, 128, 48000, 4.0f, 1.0f), built = Make(longer, 128, 48000, 4.0f, 1.0f);
    moved->SetDelays(longer.delays);
    moved->SetFilterCoefficients(longer.a, longer.b);
    EXPECT_EQ(RunBlocks(*moved, Impulse(7000), 128), RunBlocks(*built, Impulse(7000), 128));
    // Full depth while the rings grow and shrink under a running signal: reads stay inside
    // the rings (the sanitizer build checks) and the tail goes on.
    auto net = Make(shorter, 128, 48000, 4.0f, 1.0f);
    RunBlocks(*net, Noise(1000, 2), 128);
    net->SetDelays(longer.delays);
    auto y = RunBlocks(*net, Noise(2000, 3), 128);
    net->SetDelays(shorter.delays);
    const auto tail = RunBlocks(*net, std::vector<float>(1000, 0.0f), 128);
    y.insert(y.end(), tail.begin(), tail.end());
    EXPECT_TRUE(test::AllFinite(y));
    EXPECT_GT(test::Energy(tail), 1e-6);
    EXPECT_EQ(net->Delays(), shorter.delays);
}

TEST(FDNDecayHadamardKronMod, LongBlocksAtALowRateKeepTheDepthInRange) {
    // 4096 frames at 8000 Hz is longer than the ramp's quarter second.
    const Design d = MakeDesign(kDelays, -1.0f, -1.0f, 8000);
    auto net = Make(d, 4096, 8000, 3.0f, 1.0f);
    const auto x = Noise(4096, 6);
    SampleBlock in(x.begin(), x.end()), out(4096);
    for (int32_t block = 0; block < 16; ++block) {
        net->SetModulation(ModParams{3.0f, block % 2 ? 1.0f : 0.0f, 0.0f});
        net->Process(in, out, 4096);
        const float depth = net->Modulation().CurrentDepth();
        ASSERT_GE(depth, 0.0f) << block;
        ASSERT_LE(depth, net->Modulation().MaxDepth()) << block;
        ASSERT_TRUE(test::AllFinite({out.begin(), out.end()})) << block;
        ASSERT_LT(test::Peak({out.begin(), out.end()}), 10.0f) << block;
    }
}

TEST(FDNDecayHadamardKronMod, AStillTapLeavesNoToneBehindInSilence) {
    // A tap read exactly at a sample (no fraction) passes that sample and forgets the
    // interpolator's past: after the modulation stops, or on a line whose offset is 0,
    // silence in gives silence out (200 dB down) once the tail has decayed. A depth turned
    // to 0 while the noise plays lands on exactly 0 within seconds (the ramp closes about
    // 98 % of the gap per second); the noise goes on until it has, so the taps come to rest
    // while the tail is loud.
    struct Case {
        float rate, depthBefore, depthAfter;
    };
    const int32_t fs = 16000;
    const Design d = MakeDesign(kDelays, -120.0f, -120.0f, fs);  // 0.5 s
    const Case cases[] = {{1.0f, 0.1f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 1.0f}};
    for (int32_t block : {1024, 3}) {  // four samples at a time, one at a time
        for (const Case& c : cases) {
            auto net = Make(d, block, fs, c.rate, c.depthBefore);
            RunBlocks(*net, Noise(static_cast<size_t>(2 * fs), 12), block);
            net->SetModulation(ModParams{c.rate, c.depthAfter, 0.0f});
            const auto noise = Noise(static_cast<size_t>(block), 13);
            const NetworkModulation& mod = net->Modulation();
            int32_t played = 0;
            for (; played < 8 * fs && mod.CurrentDepth() != mod.TargetDepth(); played += block) {
                RunBlocks(*net, noise, block);
            }
            ASSERT_EQ(mod.CurrentDepth(), mod.TargetDepth()) << c.rate << " " << c.depthBefore;
            const auto y = RunBlocks(*net, std::vector<float>(static_cast<size_t>(4 * fs), 0.0f), block);
            const std::vector<float> last(y.end() - fs, y.end());
            EXPECT_LT(test::Peak(last), 1e-10f)
                << block << ": " << c.rate << " " << c.depthBefore << " after " << played << " samples";
        }
    }
}
