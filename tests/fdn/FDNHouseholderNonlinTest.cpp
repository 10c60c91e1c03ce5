/*
 * Checks FDNHouseholderNonlin, a network of kN delay lines fed through per-line pre-delays, damped
 * by per-line filters, read through swept taps and mixed by a four-point reflection applied in
 * Kronecker stages. Each test builds a network with Make from a Design (delays, coefficient arrays
 * a and b), a pre-delay array and ModParams, drives it with RunBlocks or Process, and then
 * compares its output, its rings (Line, InputLength) or its Modulation state with values worked
 * out by hand or with a second network. The helpers above the tests supply prime delays,
 * pre-delays and a distance between phases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/DecayMeasure.h"
#include "common/Signals.h"
#include "dsp/RandomGenerator.h"
#include "fdn/FDNFrame.h"
#include "fdn/FDNHouseholderNonlin.h"
#include "fdn/NetworkTestKit.h"

using namespace orlune;

using test::Design;
using test::Impulse;
using test::MakeDesign;
using test::Noise;
using test::RunBlocks;

namespace {

// Taken from the class so the helpers size their arrays to match; the mixing test indexes three
// base-4 digits of j, which fits 64 lines.
constexpr int32_t kN = FDNHouseholderNonlin::kLines;
constexpr double kTwoPi = 6.283185307179586;

// Only rate, depth and rate2 are set, and every other ModParams field keeps its default. In the
// mixing test, rate2 is what selects the reflection vector.
ModParams Params(float rate, float depth, float rate2) {
    ModParams p;
    p.rate = rate;
    p.depth = depth;
    p.rate2 = rate2;
    return p;
}

// 64 distinct prime delays from `from` on, in a scrambled line order.
Int32Array Delays(int32_t from) {
    const Int32Array p = test::Primes(kN, from);
    Int32Array d(kN);
    for (int32_t i = 0; i < kN; ++i) d[static_cast<size_t>(i)] = p[static_cast<size_t>((i * 37) % kN)];
    return d;
}

// 64 pre-delays in [0, range), drawn as the reverb draws them.
Int32Array PreDelays(int32_t range, uint32_t seed) {
    RandomGenerator r(seed);
    Int32Array p(kN);
    // Next() % 10000 / 10000 lies in [0, 0.9999], and truncation keeps the result below range:
    // range 900 with a draw ending in 5000 gives 450.
    for (int32_t& v : p) v = static_cast<int32_t>(static_cast<float>(range) * (static_cast<float>(r.Next() % 10000) / 10000.0f));
    return p;
}

std::unique_ptr<FDNHouseholderNonlin> Make(const Design& d, const Int32Array& pre, int32_t maxBlock, int32_t fs,
                                           const ModParams& p) {
    return std::make_unique<FDNHouseholderNonlin>(d.delays, pre, d.a, d.b, maxBlock, fs, &p);
}

// Shortest way round the circle for phases in [0, 2 pi): 0.01 and 6.27 are 6.26 apart directly but
// about 0.023 apart through 0.
float PhaseDistance(float a, float b) {
    const double d = std::fabs(static_cast<double>(a) - b);
    return static_cast<float>(std::min(d, kTwoPi - d));
}

}  // namespace

TEST(FDNHouseholderNonlin, RotationSetsTheReflectionAndTheKroneckerOrderOfTheMixing) {
    struct Case {
        float rate2;
        float v[4];
    };
    const Case cases[] = {
        {1.0f, {0.5f, 0.5f, 0.5f, 0.5f}},                          // I - 0.5 (all ones)
        {0.0f, {0.0f, 0.0f, 1.0f, 0.0f}},                          // diag(1, 1, -1, 1)
        {0.875f, {0.4903926f, 0.4024548f, 0.5975451f, 0.4903926f}},  // "Density" 0.75
    };
    // Line 0 alone is fed early; a pass later its tap (1, no sweep), damped by line 0's
    // own one-pole (b_0 on a first sample), has gone through the mixing, so line j receives
    // b_0 times column 0 of H x H x H: h[j / 16] h[(j / 4) % 4] h[j % 4] with
    // h[r] = delta(r, 0) - 2 v_r v_0.
    Int32Array delays = Delays(60), pre(kN, 1000);
    delays[0] = 50;
    pre[0] = 0;
    const Design d = MakeDesign(delays, -200.0f, -900.0f, 48000);
    for (const Case& c : cases) {
        const ModParams p = Params(0.0f, 0.0f, c.rate2);
        auto net = Make(d, pre, 128, 48000, p);
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(net->Reflection()[static_cast<size_t>(r)], c.v[r], 1e-6f) << c.rate2;
        const auto& v = net->Reflection();
        // H = I - 2 v v^T is an orthogonal reflection only when v has unit length.
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3], 1.0f, 1e-6f);
        RunBlocks(*net, Impulse(101), 101);
        double h[4];
        // Column 0 of the four-point reflection: h[0] = 1 - 2 v_0^2, and h[r] = -2 v_r v_0 for r >
        // 0.
        for (int r = 0; r < 4; ++r) h[r] = (r == 0 ? 1.0 : 0.0) - 2.0 * v[static_cast<size_t>(r)] * v[0];
        for (int32_t j = 0; j < kN; ++j) {
            const auto& line = net->Line(j);
            // Reads the sample most recently written into line j's ring, one index behind
            // writeIndex with the mask applied.
            const float got = line.samples[static_cast<size_t>((line.writeIndex - 1) & line.mask)];
            EXPECT_NEAR(got, d.b[0] * h[j / 16] * h[(j / 4) % 4] * h[j % 4], 1e-6) << c.rate2 << " line " << j;
        }
    }
}

TEST(FDNHouseholderNonlin, OutputIsTheSumOfWhatTheLinesReceived) {
    const Design d = MakeDesign(Delays(211), -20.0f, -40.0f, 16000);
    const ModParams p = Params(3.0f, 1.0f, 0.875f);
    auto net = Make(d, PreDelays(900, 4), 512, 16000, p);
    const auto x = Noise(4000, 5);
    SampleBlock in(512), out(512), line(512);
    size_t pos = 0;
    // Block sizes that are not multiples of four exercise both the single-sample and the
    // four-at-a-time paths. The sizes add up to 1387, which stays inside the 4000 noise samples.
    for (int32_t n : {3, 512, 1, 100, 2, 509, 4, 256}) {
        std::copy_n(x.begin() + static_cast<long>(pos), n, in.begin());
        pos += static_cast<size_t>(n);
        net->Process(in, out, n);
        std::vector<float> sum(static_cast<size_t>(n), 0.0f);
        for (int32_t i = 0; i < kN; ++i) {
            net->Line(i).ReadLatest(line, n);
            for (int32_t t = 0; t < n; ++t) sum[static_cast<size_t>(t)] += line[static_cast<size_t>(t)];
        }
        // The comparison is exact: output must be the plain float sum of the n samples each line
        // last received, with no other scaling.
        for (int32_t t = 0; t < n; ++t) ASSERT_EQ(sum[static_cast<size_t>(t)], out[static_cast<size_t>(t)]) << n << " " << t;
    }
}

TEST(FDNHouseholderNonlin, FirstArrivalIsUnscaledAtTheShortestPreDelayPlusDelay) {
    struct Case {
        int32_t block;
        float depth;
        int32_t ways;  // lines whose pre-delay + delay is the shortest
    };
    const Case cases[] = {{3, 0.0f, 1}, {256, 1.0f, 1}, {1, 1.0f, 2}, {256, 0.5f, 3}};
    for (const Case& c : cases) {
        Int32Array delays = Delays(300), pre = PreDelays(400, 9);
        // Pre-delays land in [100, 500) and the primes start from 300, so every other line is
        // longer than 400 > 333.
        for (int32_t& v : pre) v += 100;  // every line later than 300 + 100
        // The shortest way, split differently between pre-delay and delay on each line.
        const int32_t shortest = 333;
        const int32_t lines[] = {7, 20, 63};
        for (int32_t k = 0; k < c.ways; ++k) {
            const auto i = static_cast<size_t>(lines[k]);
            delays[i] = 150 + 40 * k;
            // For k = 0, 1, 2 the delays are 150, 190 and 230 with pre-delays 183, 143 and 103,
            // each pair summing to 333.
            pre[i] = shortest - delays[i];
        }
        const Design d = MakeDesign(delays, -10.0f, -30.0f, 16000);
        const ModParams p = Params(4.0f, c.depth, 1.0f);
        auto net = Make(d, pre, 256, 16000, p);
        // A host position in samples; as the reset test shows, the phase becomes 2 pi times the
        // fractional cycle count.
        net->SetModPhase(777.0);
        const auto y = RunBlocks(*net, Impulse(1200), c.block);
        for (int32_t t = 0; t < shortest; ++t) ASSERT_EQ(y[static_cast<size_t>(t)], 0.0f) << c.block << " " << t;
        // Each shortest path adds exactly 1 at sample 333, so the output there equals the number
        // of paths.
        EXPECT_EQ(y[static_cast<size_t>(shortest)], static_cast<float>(c.ways)) << c.block;
        EXPECT_GT(test::Energy(y, static_cast<size_t>(shortest) + 1), 0.0);
    }
}

TEST(FDNHouseholderNonlin, DepthAppliesAtOnceAndAtRateZeroThePhaseSettlesAtZeroForLongBlocks) {
    const Design d = MakeDesign(Delays(101), -10.0f, -30.0f, 8000);
    for (int32_t block : {2048, 8192, 1024}) {
        const ModParams on = Params(0.5f, 1.0f, 1.0f);
        auto net = Make(d, PreDelays(300, 2), block, 8000, on);
        // At 0.5 Hz and 8000 Hz, 5000 samples is 0.3125 cycles, a phase of about 1.96 rad, which
        // passes the check below.
        net->SetModPhase(5000.0);
        ASSERT_GT(net->Modulation().ModPhase(), 1.0f);
        RunBlocks(*net, Noise(static_cast<size_t>(block), 3), block);
        // Rate 0 makes the phase glide back to 0, while the new depth must take effect at once,
        // before any block runs.
        net->SetModulation(Params(0.0f, 0.25f, 1.0f));
        EXPECT_EQ(net->Modulation().CurrentDepth(), net->Modulation().MaxDepth() * 0.25f);
        float previous = net->Modulation().ModPhase();
        int32_t blocks = 0;
        for (; blocks < 200 && net->Modulation().ModPhase() != 0.0f; ++blocks) {
            RunBlocks(*net, Noise(static_cast<size_t>(block), 4), block);
            ASSERT_LE(net->Modulation().ModPhase(), previous) << block;  // drawn back, never swept round
            previous = net->Modulation().ModPhase();
        }
        // A block of at least a quarter second (2000 frames at 8000 Hz) completes the glide within
        // one block. 2048 and 8192 qualify; 1024 does not.
        if (4 * block >= 8000) {
            EXPECT_EQ(blocks, 1) << block;
        }
        for (int k = 0; k < 3; ++k) {
            RunBlocks(*net, Noise(static_cast<size_t>(block), 5), block);
            EXPECT_EQ(net->Modulation().ModPhase(), 0.0f) << block;
        }
    }
}

TEST(FDNHouseholderNonlin, BlockSizesAgreeWithTapsFrozenAndPhasesAgreeWhileRunning) {
    const int32_t fs = 16000;
    const Design d = MakeDesign(Delays(157), -20.0f, -40.0f, fs);
    const Int32Array pre = PreDelays(500, 6);
    std::vector<float> sine(6000);
    for (size_t k = 0; k < sine.size(); ++k) sine[k] = static_cast<float>(std::sin(kTwoPi * 200.0 * k / fs));
    {
        const ModParams p = Params(0.0f, 0.7f, 0.9f);  // rate 0: offsets frozen at a fractional depth
        auto scalar = Make(d, pre, 512, fs, p);
        // The reference runs in tiny mixed blocks of 1, 2 and 3. With rate 0 the tap offsets do
        // not move, so any blocking should match it up to float rounding.
        const auto ref = RunBlocks(*scalar, sine, {1, 2, 3});
        for (int32_t block : {4, 509, 512}) {
            auto net = Make(d, pre, 512, fs, p);
            const auto y = RunBlocks(*net, sine, block);
            EXPECT_LT(test::MaxDifference(y, ref), 1e-5f * test::Peak(ref)) << block;
        }
    }
    // With the sweep running, block sizes only need to stay finite and end within 0.02 rad of each
    // other after 64000 samples (4 s at 16 kHz).
    const ModParams p = Params(5.0f, 0.5f, 0.9f);
    auto one = Make(d, pre, 512, fs, p), split = Make(d, pre, 512, fs, p);
    const auto x = Noise(64000, 4);
    RunBlocks(*one, x, 512);
    EXPECT_TRUE(test::AllFinite(RunBlocks(*split, x, {1, 3, 4, 509, 8})));
    EXPECT_LT(PhaseDistance(one->Modulation().ModPhase(), split->Modulation().ModPhase()), 0.02f);
}

TEST(FDNHouseholderNonlin, LosslessWithoutDampingOrSweepAndDecaysAtTheDesignedTime) {
    const int32_t fs = 16000;
    const Int32Array pre = PreDelays(700, 7);
    {
        const Design d = test::Lossless(Delays(401));
        // Depth 0 keeps the taps whole, so with no damping the line energy can change only through
        // the mixing, which is orthogonal.
        const ModParams p = Params(2.0f, 0.0f, 0.875f);
        auto net = Make(d, pre, 256, fs, p);
        RunBlocks(*net, Impulse(2000), 256);  // every line has taken its share
        const double start = test::LineEnergy(*net, d.delays);
        EXPECT_GT(start, 1.0);
        SampleBlock in(256, 0.0f), out(256);
        double worst = 0.0;
        for (int32_t done = 0; done < 40000; done += 256) {
            net->Process(in, out, 256);
            worst = std::max(worst, std::fabs(test::LineEnergy(*net, d.delays) / start - 1.0));
        }
        // Relative drift of the stored energy stays below 1e-4 at every block across 40000
        // samples.
        EXPECT_LT(worst, 1e-4);
    }
    // 60 dB in 0.5 s on every line, at depth 0.
    const Design d = MakeDesign(Delays(401), -120.0f, -120.0f, fs);
    const ModParams p = Params(2.0f, 0.0f, 0.875f);
    auto net = Make(d, pre, 256, fs, p);
    const auto y = RunBlocks(*net, Impulse(static_cast<size_t>(fs)), 256);
    EXPECT_NEAR(test::DecayTime(test::ToDouble(y), fs), 0.5, 0.025);
}

TEST(FDNHouseholderNonlin, ResetAndModPhaseAnswerLikeAFreshNetwork) {
    const int32_t fs = 48000;
    const Design d = MakeDesign(Delays(307), -10.0f, -30.0f, fs);
    const Int32Array pre = PreDelays(2000, 8);
    const ModParams p = Params(0.4f, 0.5f, 0.875f);
    auto used = Make(d, pre, 512, fs, p), fresh = Make(d, pre, 512, fs, p);
    RunBlocks(*used, Noise(5001, 3), 512);
    used->Reset();
    used->SetModPhase(123456.0);
    fresh->SetModPhase(123456.0);
    // 0.4 Hz times 123456 samples over 48000 Hz is 1.0288 cycles; the fraction 0.0288 times 2 pi
    // is about 0.181 rad.
    EXPECT_NEAR(fresh->Modulation().ModPhase(), kTwoPi * std::fmod(0.4 * 123456.0 / fs, 1.0), 1e-4);
    EXPECT_EQ(used->Modulation().ModPhase(), fresh->Modulation().ModPhase());
    // out is filled with 5 so that any write during a zero-frame block would show.
    SampleBlock in(512), out(512, 5.0f);
    used->Process(in, out, 0);  // a block of 0 frames changes nothing
    EXPECT_EQ(out[0], 5.0f);
    const auto x = Noise(4000, 4);
    EXPECT_EQ(RunBlocks(*used, x, 512), RunBlocks(*fresh, x, 512));
}

TEST(FDNHouseholderNonlin, SetDelaysThenSetInputDelaysAcrossRingSizes) {
    const int32_t fs = 44100;
    const ModParams p = Params(0.5f, 1.0f, 0.875f);
    const Design small = MakeDesign(Delays(101), -6.0f, -12.0f, fs);
    const Design large = MakeDesign(Delays(3001), -6.0f, -12.0f, fs);
    const Int32Array shortPre = PreDelays(100, 1), longPre = PreDelays(fs, 2);
    // Before any input, a changed design answers as a network built with it.
    auto moved = Make(large, longPre, 256, fs, p), built = Make(small, shortPre, 256, fs, p);
    // Delays go first, then pre-delays, then filter coefficients; the same order is followed in
    // the loop below.
    moved->SetDelays(small.delays);
    moved->SetInputDelays(shortPre);
    moved->SetFilterCoefficients(small.a, small.b);
    EXPECT_EQ(RunBlocks(*moved, Impulse(1500), 256), RunBlocks(*built, Impulse(1500), 256));
    // With signal inside, growing and shrinking every ring keeps the network running.
    auto net = Make(small, shortPre, 256, fs, p);
    const auto noise = Noise(3000, 8);
    struct Step {
        const Design* design;
        const Int32Array* pre;
    };
    // The four steps grow and shrink the line rings and the input ring independently of each
    // other, each with signal still inside.
    for (const Step& s : {Step{&large, &longPre}, Step{&small, &shortPre}, Step{&large, &shortPre}, Step{&small, &longPre}}) {
        RunBlocks(*net, noise, {256, 3, 61});
        net->SetDelays(s.design->delays);
        net->SetInputDelays(*s.pre);
        net->SetFilterCoefficients(s.design->a, s.design->b);
        // Each line ring is sized from its delay, the maximum sweep depth and the largest block.
        EXPECT_EQ(net->Line(0).length, fdn::ModulatedLineLength(s.design->delays[0], net->Modulation().MaxDepth(), 256));
        int32_t longest = 0;
        for (int32_t i = 0; i < kN; ++i) longest = std::max(longest, s.design->delays[static_cast<size_t>(i)] + (*s.pre)[static_cast<size_t>(i)]);
        // The input ring covers the longest pre-delay plus delay over all lines.
        EXPECT_EQ(net->InputLength(), fdn::InputLength(longest, 256));
    }
    const auto y = RunBlocks(*net, noise, {256, 3, 61});
    EXPECT_TRUE(test::AllFinite(y));
    EXPECT_GT(test::Energy(y), 0.0);
    EXPECT_EQ(net->PreDelays(), longPre);
}

TEST(FDNHouseholderNonlin, ExtremesStayFiniteAndTheTailDoesNotGrow) {
    // The longest decay with no loss at high frequencies, pre-delays of up to a second,
    // the fastest sweep at full depth, host blocks of 1 to 8192 frames.
    struct Case {
        int32_t fs, block;
    };
    const Case cases[] = {{8000, 1}, {8000, 8192}, {48000, 3}, {192000, 8192}};
    for (const Case& c : cases) {
        Int32Array delays = Delays(40);
        // The multiplication is done in 64 bits before the division: a delay of 41 at 48000 Hz
        // becomes 41 * 48000 / 8000 = 246.
        for (int32_t& v : delays) v = static_cast<int32_t>(static_cast<int64_t>(v) * c.fs / 8000);
        // -60/99 dB per second is 60 dB in 99 s at low frequencies, and 0 means no high-frequency
        // loss.
        const Design d = MakeDesign(delays, -60.0f / 99.0f, 0.0f, c.fs);
        auto net = Make(d, PreDelays(c.fs, 3), c.block, c.fs, Params(0.5f, 1.0f, 1.0f));
        // A quarter second of noise; its last pre-delayed input arrives before 1.35 s.
        const auto quarter = static_cast<size_t>(c.fs / 4);
        const auto y = RunBlocks(*net, Noise(quarter, 6), c.block);
        const auto tail = RunBlocks(*net, std::vector<float>(7 * quarter, 0.0f), c.block);
        ASSERT_TRUE(test::AllFinite(y) && test::AllFinite(tail)) << c.fs << " " << c.block;
        EXPECT_LT(std::max(test::Peak(y), test::Peak(tail)), 2000.0f) << c.fs << " " << c.block;
        // Once every input has arrived, the held energy only falls.
        const double early = test::Energy(tail, 5 * quarter, 6 * quarter);
        const double late = test::Energy(tail, 6 * quarter, 7 * quarter);
        EXPECT_LT(late, early) << c.fs << " " << c.block;
    }
}
