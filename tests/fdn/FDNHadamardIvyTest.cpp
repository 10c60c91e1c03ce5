#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "common/DecayMeasure.h"
#include "dsp/RandomGenerator.h"
#include "fdn/FDNFrame.h"
#include "fdn/FDNHadamardIvy.h"
#include "fdn/NetworkTestKit.h"

using namespace orlune;

using test::Design;
using test::Impulse;
using test::MakeDesign;
using test::Noise;
using test::RunBlocks;

namespace {

constexpr int32_t kLines = FDNHadamardIvy::kLines;

// rate, depth, rate2 (no effect), aux1 "tilt", aux2 "diffusion".
ModParams Params(float rate, float depth, float aux1, float aux2) { return ModParams{rate, depth, 0.0f, aux1, aux2, 0.0f}; }

// Sixteen primes spread like a room's line delays at 48 kHz.
const Int32Array kRoom = {1381, 1543, 1567, 1699, 1759, 1931, 2011, 2063,
                          461,  467,  503,  541,  577,  601,  631,  659};

// A small room for the longer renders.
const Int32Array kSmallRoom = {113, 127, 131, 137, 149, 157, 163, 173, 181, 191, 193, 197, 211, 223, 227, 233};

FDNHadamardIvy MakeIvy(const Design& d, int32_t maxBlock, int32_t fs, ModParams p) {
    return FDNHadamardIvy(d.delays, d.a, d.b, maxBlock, fs, &p);
}

std::vector<float> Sine(size_t n, double hz, int32_t fs) {
    std::vector<float> x(n);
    for (size_t k = 0; k < n; ++k) x[k] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(k) / fs));
    return x;
}

// Magnitude in dB of a biquad at `hz`.
double BiquadDb(const IIRFilterBiquad& f, double hz, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hz / fs);
    const std::complex<double> num = static_cast<double>(f.b0) + static_cast<double>(f.b1) * z1 + static_cast<double>(f.b2) * z1 * z1;
    const std::complex<double> den = 1.0 + static_cast<double>(f.a1) * z1 + static_cast<double>(f.a2) * z1 * z1;
    return 20.0 * std::log10(std::abs(num / den));
}

double Cycles(double x) { return x - std::floor(x); }

// Distance between two phases in cycles, across the wrap.
double CycleDistance(double a, double b) {
    const double d = Cycles(a - b);
    return std::min(d, 1.0 - d);
}

}  // namespace

TEST(FDNHadamardIvy, DiffuserStagesSplitTheLineDelay) {
    struct Case {
        int32_t delay;
        std::array<int32_t, 4> lengths;
    };
    const Case cases[] = {
        {3960, {616, 464, 663, 2217}},
        {1000, {155, 117, 167, 561}},
        {40, {10, 10, 10, 10}},  // every stage at its minimum, still adding up
        {20, {10, 10, 10, 10}},  // the minimum wins over the sum
    };
    for (const Case& c : cases) EXPECT_EQ(FDNHadamardIvy::StageLengths(c.delay), c.lengths) << c.delay;

    // The diffusers are built with them and follow SetDelays, restarting at their phase offsets.
    Int32Array delays(kLines, 1000);
    delays[3] = 3960;
    const Design d = MakeDesign(delays, -30.0f, -60.0f, 48000);
    FDNHadamardIvy net = MakeIvy(d, 256, 48000, Params(4.0f, 1.0f, 0.5f, 0.75f));
    auto check = [&](int32_t line, int32_t delay) {
        const std::array<int32_t, 4> len = FDNHadamardIvy::StageLengths(delay);
        for (int32_t j = 0; j < 2; ++j) {
            const IIRFilterAllpassNestedMod& outer = net.Diffuser(line, j);
            ASSERT_NE(outer.next, nullptr);
            EXPECT_EQ(outer.delay, len[static_cast<size_t>(2 * j)]) << line << " " << j;
            EXPECT_EQ(outer.next->delay, len[static_cast<size_t>(2 * j + 1)]) << line << " " << j;
            EXPECT_EQ(outer.next->next, nullptr);
            EXPECT_FLOAT_EQ(outer.gain, 0.75f * 0.70710678f);
            EXPECT_EQ(outer.depthSamples, static_cast<int32_t>(std::ceil(outer.delay * 0.5f)));
            // Offsets: line / 16 for the outer stages of diffuser 0 and the inner of 1, half a cycle on for the others.
            EXPECT_FLOAT_EQ(outer.phase, static_cast<float>(Cycles(line / 16.0 + 0.5 * j)));
            EXPECT_FLOAT_EQ(outer.next->phase, static_cast<float>(Cycles(line / 16.0 + 0.5 * (j + 1))));
        }
    };
    check(0, 1000);
    check(3, 3960);
    check(15, 1000);
    RunBlocks(net, Noise(3000, 5), 256);  // the phases move on
    delays[3] = 20;
    delays[15] = 3960;
    net.SetDelays(delays);
    check(3, 20);
    check(15, 3960);
}

TEST(FDNHadamardIvy, MixingIsOrthogonalAndTiltTurnsTheLaterStagesLess) {
    const Design d = MakeDesign(kSmallRoom, -30.0f, -60.0f, 16000);
    {
        const FDNHadamardIvy flat = MakeIvy(d, 64, 16000, Params(0.0f, 0.0f, 0.0f, 0.5f));
        float unit[kLines] = {1.0f};
        flat.Mix(unit);
        for (float v : unit) EXPECT_NEAR(v, 0.25f, 1e-6f);
        float ones[kLines];
        std::fill(ones, ones + kLines, 1.0f);
        flat.Mix(ones);
        for (int32_t i = 0; i < kLines - 1; ++i) EXPECT_NEAR(ones[i], 0.0f, 1e-5f) << i;
        EXPECT_NEAR(ones[kLines - 1], 4.0f, 1e-5f);
    }
    struct Case {
        float aux1;
        double degrees[4];
    };
    const Case cases[] = {
        {0.0f, {45.0, 45.0, 45.0, 45.0}},
        {0.5f, {45.0, 44.296875, 42.1875, 38.671875}},
        {1.0f, {45.0, 42.1875, 33.75, 19.6875}},
        {-1.0f, {45.0, 42.1875, 33.75, 19.6875}},  // the tilt's sign does not matter
    };
    RandomGenerator r(3);
    for (const Case& c : cases) {
        const FDNHadamardIvy net = MakeIvy(d, 64, 16000, Params(0.0f, 0.0f, c.aux1, 0.5f));
        for (int32_t s = 0; s < 4; ++s) {
            const double deg = std::atan2(net.RotationSin(s), net.RotationCos(s)) * 180.0 / M_PI;
            EXPECT_NEAR(deg, c.degrees[s], 360.0 / 32768.0) << c.aux1 << " stage " << s;  // nearest table entry
        }
        float v[kLines];
        double before = 0.0, after = 0.0;
        for (float& x : v) {
            x = static_cast<float>(r.Next()) / 16384.0f - 1.0f;
            before += static_cast<double>(x) * x;
        }
        net.Mix(v);
        for (float x : v) after += static_cast<double>(x) * x;
        EXPECT_NEAR(after / before, 1.0, 1e-5) << c.aux1;
    }
}

TEST(FDNHadamardIvy, ShelvesCutAboveCornersSpreadFrom250Hz) {
    const Design d = MakeDesign(kRoom, -30.0f, -60.0f, 48000);
    for (float lush : {0.0f, 0.5f, 1.0f}) {
        const FDNHadamardIvy net = MakeIvy(d, 256, 48000, Params(0.4f, 1.0f, lush, 0.75f));
        for (int32_t i : {0, 7, 15}) {
            const double corner = 250.0 + i * 734.375;
            const IIRFilterBiquad& shelf = net.Shelf(i);
            EXPECT_NEAR(BiquadDb(shelf, 20.0, 48000), 0.0, 0.05) << lush << " " << i;
            EXPECT_NEAR(BiquadDb(shelf, corner, 48000), -18.0 * lush, 0.05) << lush << " " << i;
            EXPECT_NEAR(BiquadDb(shelf, 23900.0, 48000), -36.0 * lush, 0.6) << lush << " " << i;
        }
    }
    // At 16 kHz the top is 0.45 fs: shelf 15 sits at 250 + 15 (7200 - 250) / 16 Hz.
    const FDNHadamardIvy low = MakeIvy(MakeDesign(kSmallRoom, -30.0f, -60.0f, 16000), 64, 16000, Params(0.4f, 1.0f, 1.0f, 0.5f));
    EXPECT_NEAR(BiquadDb(low.Shelf(15), 250.0 + 15.0 * 434.375, 16000), -18.0, 0.05);
}

TEST(FDNHadamardIvy, ImpulseFirstReachesTheLinesOfTheShortestDelayThroughTheDiffusersDirectPaths) {
    Int32Array delays = kRoom;
    delays[12] = 461;  // two lines share the shortest delay
    const Design d = MakeDesign(delays, -30.0f, -90.0f, 48000);
    for (float mask : {0.75f, 1.0f, 0.0f}) {
        FDNHadamardIvy net = MakeIvy(d, 512, 48000, Params(0.4f, 1.0f, 0.5f, mask));
        SampleBlock in(512, 0.0f), out(512);
        in[0] = 1.0f;
        net.Process(in, out, 462);
        const float g = mask * 0.70710678f;
        float expected = 0.0f;
        for (int32_t i : {8, 12}) {
            const float w = 0.0625f * g * g * net.Shelf(i).b0 * d.b[static_cast<size_t>(i)];
            expected += w;
            const BufferCircular<float>& line = net.Line(i);
            EXPECT_FLOAT_EQ(line.samples[static_cast<size_t>((line.writeIndex - 1) & line.mask)], w) << mask;
        }
        for (int32_t k = 0; k < 461; ++k) ASSERT_EQ(out[static_cast<size_t>(k)], 0.0f) << k;
        EXPECT_FLOAT_EQ(out[461], expected) << mask;
    }
}

// Blocks of 3 run the one-sample path only; the others mostly four samples at a time.
TEST(FDNHadamardIvy, BlockSizesAgreeWithTheOneSamplePath) {
    const int32_t fs = 48000;
    const Design d = MakeDesign(kRoom, -20.0f, -60.0f, fs);
    const ModParams p = Params(0.0f, 1.0f, 0.5f, 0.75f);  // frozen oscillators, full depth
    const auto x = Sine(14000, 200.0, fs);
    FDNHadamardIvy scalar = MakeIvy(d, 512, fs, p);
    const auto ref = RunBlocks(scalar, x, 3);
    const float tolerance = 1e-5f * test::Peak(ref);
    const std::vector<std::vector<int32_t>> splits = {{4}, {509}, {512}, {1, 7, 512, 2, 100, 3, 64, 33}};
    for (const auto& sizes : splits) {
        FDNHadamardIvy net = MakeIvy(d, 512, fs, p);
        const auto y = RunBlocks(net, x, sizes);
        EXPECT_LE(test::MaxDifference(y, ref), tolerance) << sizes[0];
    }
}

// Blocks under four frames still move every oscillator on: the tap phase and every
// diffuser phase after 1000 blocks of 3 equal those after one block of 3000 and what the
// rates give.
TEST(FDNHadamardIvy, PhasesAdvanceAlikeWhateverTheBlockSize) {
    const int32_t fs = 48000;
    const Design d = MakeDesign(kRoom, -20.0f, -60.0f, fs);
    const ModParams p = Params(0.4f, 1.0f, 0.5f, 0.75f);  // "Twirl Rate" 4
    FDNHadamardIvy small = MakeIvy(d, 3000, fs, p), whole = MakeIvy(d, 3000, fs, p);
    const auto x = Noise(3000, 9);
    RunBlocks(small, x, 3);
    RunBlocks(whole, x, 3000);
    const double tapPhase = 3000.0 * 2.0 * M_PI * 0.4 * 0.05 / fs;  // 0.00785 rad
    EXPECT_NEAR(small.Modulation().ModPhase(), tapPhase, 1e-5);
    EXPECT_NEAR(whole.Modulation().ModPhase(), tapPhase, 1e-5);
    for (int32_t i = 0; i < kLines; ++i) {
        for (int32_t j = 0; j < 2; ++j) {
            const IIRFilterAllpassNestedMod* s = &small.Diffuser(i, j);
            const IIRFilterAllpassNestedMod* w = &whole.Diffuser(i, j);
            for (; s != nullptr; s = s->next.get(), w = w->next.get()) {
                const double expected = Cycles(s->phaseOffset + 3000.0 * 0.4 / fs);  // 0.025 cycles on
                EXPECT_LT(CycleDistance(s->phase, expected), 1e-3) << i << " " << j;
                EXPECT_LT(CycleDistance(w->phase, expected), 1e-3) << i << " " << j;
            }
        }
    }
}

TEST(FDNHadamardIvy, LosslessLoopKeepsItsEnergy) {
    // No damping, no tap modulation, no diffusion, flat shelves: once the impulse has
    // passed the input path, the orthogonal mixing keeps the energy in the lines.
    const Design d = test::Lossless(kSmallRoom);
    FDNHadamardIvy net = MakeIvy(d, 64, 16000, Params(0.4f, 0.0f, 0.0f, 0.0f));
    RunBlocks(net, Impulse(2000), 64);
    const double early = test::LineEnergy(net, d.delays);
    RunBlocks(net, std::vector<float>(20000, 0.0f), 64);
    const double late = test::LineEnergy(net, d.delays);
    EXPECT_GT(early, 1e-4);
    EXPECT_NEAR(late / early, 1.0, 1e-3);
}

TEST(FDNHadamardIvy, DecaysAtTheDesignedRateWithoutTapModulation) {
    const int32_t fs = 16000;
    for (double seconds : {0.5, 1.0}) {
        const auto rate = static_cast<float>(-60.0 / seconds);
        const Design d = MakeDesign(kSmallRoom, rate, rate, fs);
        FDNHadamardIvy net = MakeIvy(d, 256, fs, Params(0.4f, 0.0f, 0.5f, 0.75f));
        const auto y = RunBlocks(net, Impulse(static_cast<size_t>(fs * seconds * 1.2)), 256);
        EXPECT_NEAR(test::DecayTime(test::ToDouble(y), fs), seconds, 0.05 * seconds);
    }
}

TEST(FDNHadamardIvy, DepthFollowsItsTargetThroughTheRamp) {
    const int32_t fs = 16000;
    const Design d = MakeDesign(kSmallRoom, -30.0f, -60.0f, fs);
    FDNHadamardIvy net = MakeIvy(d, 4096, fs, Params(0.4f, 1.0f, 0.5f, 0.75f));
    EXPECT_FLOAT_EQ(net.Modulation().CurrentDepth(), 800.0f);  // 50 ms, full depth from the start
    net.SetModulation(Params(0.4f, 0.25f, 0.5f, 0.75f));
    EXPECT_FLOAT_EQ(net.Modulation().CurrentDepth(), 800.0f);
    RunBlocks(net, Noise(1000, 2), 1000);
    const float after = net.Modulation().CurrentDepth();
    EXPECT_LT(after, 800.0f);
    EXPECT_GT(after, 200.0f);
    RunBlocks(net, Noise(16000, 2), 4096);  // blocks longer than a quarter second land on the target
    EXPECT_FLOAT_EQ(net.Modulation().CurrentDepth(), 200.0f);
}

TEST(FDNHadamardIvy, ResetAndModPhaseAnswerAsAFreshNetwork) {
    const int32_t fs = 48000;
    const Design d = MakeDesign(kRoom, -20.0f, -60.0f, fs);
    const ModParams p = Params(0.4f, 1.0f, 0.5f, 0.75f);
    FDNHadamardIvy fresh = MakeIvy(d, 256, fs, p), used = MakeIvy(d, 256, fs, p);
    RunBlocks(used, Noise(5001, 3), {256, 3, 101});
    used.Reset();
    SampleBlock in(256), out(256, 5.0f);
    used.Process(in, out, 0);  // an empty block changes nothing
    EXPECT_EQ(out[0], 5.0f);
    for (FDNHadamardIvy* net : {&fresh, &used}) net->SetModPhase(1234567.0);
    const auto x = Noise(6000, 11);
    EXPECT_EQ(RunBlocks(used, x, 256), RunBlocks(fresh, x, 256));
}

TEST(FDNHadamardIvy, SetDelaysAcrossPowersOfTwoKeepsTheTail) {
    const int32_t fs = 48000;
    const Design longer = MakeDesign(kRoom, -20.0f, -60.0f, fs);
    const Design shorter = MakeDesign(kSmallRoom, -20.0f, -60.0f, fs);
    FDNHadamardIvy net = MakeIvy(shorter, 512, fs, Params(0.4f, 1.0f, 0.5f, 0.75f));
    const auto x = Noise(4000, 4);
    for (const Design* d : {&longer, &shorter, &longer}) {
        const int32_t before = net.Line(0).length;
        RunBlocks(net, x, 512);
        net.SetDelays(d->delays);
        net.SetFilterCoefficients(d->a, d->b);
        EXPECT_NE(net.Line(0).length, before);
        // Room for the full 50 ms sweep whatever the depth.
        EXPECT_EQ(net.Line(0).length, fdn::ModulatedLineLength(d->delays[0], 2400.0f, 512));
        const auto tail = RunBlocks(net, std::vector<float>(3000, 0.0f), {512, 3, 77});
        EXPECT_TRUE(test::AllFinite(tail));
        EXPECT_GT(test::Energy(tail), 1e-6);
        EXPECT_EQ(net.Delays(), d->delays);
    }
}

// Long noise at the rates' extremes, fast modulation, full tilt and diffusion, a near
// endless decay with no high-frequency loss: everything stays finite, and once the input
// has stopped and left the diffusers, the tail falls at its slow designed rate (within a
// dB for the short runs, where the expected fall is a fraction of one).
TEST(FDNHadamardIvy, LongNoiseStaysFiniteAndTheTailFalls) {
    struct Case {
        int32_t fs;
        double seconds;
        std::vector<int32_t> blocks;
        float mask;
    };
    const Case cases[] = {
        {8000, 60.0, {4096}, 1.0f},
        {8000, 4.0, {1}, 0.0f},
        {44100, 4.0, {3}, 1.0f},
        {192000, 2.0, {8192}, 0.0f},
        {192000, 2.0, {4096, 1, 8192, 3}, 1.0f},
    };
    const float decay = -60.0f / 99.0f;  // "Reverb Time" 99 s
    for (const Case& c : cases) {
        Int32Array delays;
        for (int32_t k : kRoom) delays.push_back(static_cast<int32_t>(static_cast<int64_t>(k) * c.fs / 48000) | 1);
        const Design d = MakeDesign(delays, decay, 0.0f, c.fs);
        const int32_t maxBlock = *std::max_element(c.blocks.begin(), c.blocks.end());
        FDNHadamardIvy net = MakeIvy(d, maxBlock, c.fs, Params(1.0f, 1.0f, 1.0f, c.mask));  // "Twirl Rate" 10
        const auto n = static_cast<size_t>(c.seconds * c.fs);
        auto x = Noise(n, 8);
        const size_t quiet = n - n / 4;  // the last quarter is silent
        std::fill(x.begin() + static_cast<long>(quiet), x.end(), 0.0f);
        const auto y = RunBlocks(net, x, c.blocks);
        ASSERT_TRUE(test::AllFinite(y)) << c.fs;
        const size_t w = n / 32, from = quiet + n / 16;
        const double early = test::Energy(y, from, from + w), late = test::Energy(y, n - w, n);
        // The swept taps read 0.025 fs further back on average than the damping was designed for.
        double sum = 0.0;
        for (int32_t k : delays) sum += k;
        const double stretch = (sum + kLines * 0.025 * c.fs) / sum;
        const double expectedDb = -decay * static_cast<double>(n - w - from) / c.fs / stretch;
        ASSERT_GT(early, 0.0) << c.fs;
        EXPECT_GT(10.0 * std::log10(early / late), expectedDb / 2.0 - 1.0) << c.fs << " " << c.seconds;
    }
}

// A tilt step redesigns the input shelves and the loop's rotations while steady noise
// plays: the output shows no pulse over the steady level of either tilt, and once settled
// the network plays as one built at the new tilt (exactly so when the tilt stays). Also
// when the step is turned back part way through its glide and made again (3 to 10 ms
// apart): the glide restarts from the tilt in use.
TEST(FDNHadamardIvy, TiltStepUnderSteadyNoiseGivesNoPulseAndSettlesOnTheNewDesign) {
    struct Case {
        float from, to;
        int32_t fs, block;
        int32_t turnBackBlocks = 0;
    };
    const Case cases[] = {{0.0f, 1.0f, 96000, 64},
                          {0.0f, 0.5f, 48000, 512},
                          {1.0f, 0.0f, 48000, 64},
                          {0.5f, 0.5f, 48000, 512},
                          {0.0f, 1.0f, 96000, 64, 5}};  // turned back after 3.3 ms
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tilt " << c.from << " -> " << c.to << ", turned back after "
                                          << c.turnBackBlocks << " blocks");
        test::ExpectRecordStepWithoutPulse<FDNHadamardIvy>(kRoom, c.fs, c.block, Params(4.0f, 1.0f, c.from, 0.75f),
                                                           Params(4.0f, 1.0f, c.to, 0.75f),
                                                           c.from == c.to ? -HUGE_VAL : -90.0,
                                                           static_cast<size_t>(c.turnBackBlocks * c.block));
    }
}

TEST(FDNHadamardIvy, TiltChangeWithNothingHeardTakesEffectAtOnce) {
    test::ExpectRecordTakenAtOnceWithNothingHeard<FDNHadamardIvy>(MakeDesign(kSmallRoom, -30.0f, -60.0f, 48000), 48000, 64,
                                                                  Params(4.0f, 1.0f, 0.0f, 0.75f),
                                                                  Params(4.0f, 1.0f, 1.0f, 0.75f));
}
