#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "common/DecayMeasure.h"
#include "dsp/RandomGenerator.h"
#include "dsp/TriangleWave.h"
#include "fdn/FDNHadamardZephyr.h"
#include "fdn/NetworkTestKit.h"

using namespace orlune;

using test::Design;
using test::Impulse;
using test::MakeDesign;
using test::Noise;
using test::RunBlocks;

namespace {

using Zephyr = FDNHadamardZephyr;

constexpr double kTwoPi = 6.283185307179586;

// Primes in the span the reverb draws from at 48000 Hz.
const Int32Array kDelays48 = {739, 1009, 853, 937, 761, 1051, 883, 797};

ModParams Params(float rate, float depth, float rate2, float aux1, float aux3) {
    ModParams p;
    p.rate = rate;
    p.depth = depth;
    p.rate2 = rate2;
    p.aux1 = aux1;
    p.aux3 = aux3;
    return p;
}

std::unique_ptr<Zephyr> Make(const Design& d, int32_t maxBlock, int32_t fs, const ModParams& p) {
    return std::make_unique<Zephyr>(d.delays, d.a, d.b, maxBlock, fs, &p);
}

// Gain in dB of a biquad at `hz`.
double GainDb(const IIRFilterBiquad& f, double hz, double fs) {
    const std::complex<double> z = std::polar(1.0, -kTwoPi * hz / fs);
    const std::complex<double> num = static_cast<double>(f.b0) + static_cast<double>(f.b1) * z + static_cast<double>(f.b2) * z * z;
    const std::complex<double> den = 1.0 + static_cast<double>(f.a1) * z + static_cast<double>(f.a2) * z * z;
    return 20.0 * std::log10(std::abs(num / den));
}

// Root mean square of x over [from, to) seconds.
double Rms(const std::vector<float>& x, double fs, double from, double to) {
    const auto a = static_cast<size_t>(from * fs), b = static_cast<size_t>(to * fs);
    return std::sqrt(test::Energy(x, a, b) / static_cast<double>(b - a));
}

}  // namespace

TEST(FDNHadamardZephyr, DiffuserLengthsFollowTheLineDelay) {
    using L = std::array<int32_t, 8>;
    EXPECT_EQ(Zephyr::DiffuserLengths(1000), (L{155, 117, 167, 196, 228, 228, 127, 10}));
    EXPECT_EQ(Zephyr::DiffuserLengths(3960), (L{616, 464, 663, 777, 905, 905, 503, 10}));
    EXPECT_EQ(Zephyr::DiffuserLengths(48), (L{10, 10, 10, 10, 10, 10, 10, 10}));
    // The diffusers are built with them, and SetDelays gives them the new line's lengths.
    const Design d = MakeDesign({1000, 3960, 48, 1000, 1000, 1000, 1000, 1000}, -6.0f, -6.0f, 48000);
    auto net = Make(d, 64, 48000, Params(5.0f, 1.0f, 0.5f, 0.5f, 0.5f));
    auto stageDelays = [&](int32_t line) {
        L got{};
        for (int32_t j = 0; j < 4; ++j) {
            const IIRFilterAllpassNestedMod& head = net->Diffuser(line, j);
            got[static_cast<size_t>(2 * j)] = head.delay;
            got[static_cast<size_t>(2 * j + 1)] = head.next->delay;
            EXPECT_EQ(head.next->next, nullptr);
        }
        return got;
    };
    EXPECT_EQ(stageDelays(0), Zephyr::DiffuserLengths(1000));
    EXPECT_EQ(stageDelays(1), Zephyr::DiffuserLengths(3960));
    net->SetDelays({3960, 1000, 48, 1000, 1000, 1000, 1000, 1000});
    EXPECT_EQ(stageDelays(0), Zephyr::DiffuserLengths(3960));
    EXPECT_EQ(stageDelays(1), Zephyr::DiffuserLengths(1000));
}

TEST(FDNHadamardZephyr, MixingIsThreeRotationsFromHadamardTypeToMild) {
    const Design d = MakeDesign(kDelays48, -6.0f, -6.0f, 48000);
    auto column = [](const Zephyr& net, int32_t j) {
        float e[8] = {}, out[8];
        e[j] = 1.0f;
        net.Mix(e, out);
        return std::vector<float>(out, out + 8);
    };
    // rate2 0: the angle pi/4 (table entry 4096), every entry +-1/sqrt 8, row 7 and the
    // diagonal positive.
    auto full = Make(d, 64, 48000, Params(0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(full->RotationCos(), 0.7071068f);
    EXPECT_FLOAT_EQ(full->RotationSin(), 0.7071068f);
    for (int32_t j = 0; j < 8; ++j) {
        const auto c = column(*full, j);
        for (int32_t i = 0; i < 8; ++i) EXPECT_NEAR(std::fabs(c[static_cast<size_t>(i)]), 0.3535534f, 1e-6f) << i << j;
        EXPECT_GT(c[7], 0.0f) << j;
        EXPECT_GT(c[static_cast<size_t>(j)], 0.0f) << j;
    }
    // rate2 1: pi/8 (entry 2048), diagonal cos^3, corner -sin^3; orthogonal at any angle.
    auto mild = Make(d, 64, 48000, Params(0.0f, 0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(mild->RotationCos(), 0.9238795f);
    EXPECT_FLOAT_EQ(mild->RotationSin(), 0.3826834f);
    EXPECT_NEAR(column(*mild, 7)[0], -0.0560f, 5e-5f);
    for (int32_t j = 0; j < 8; ++j) {
        const auto cj = column(*mild, j);
        EXPECT_NEAR(cj[static_cast<size_t>(j)], 0.7886f, 5e-5f);
        for (int32_t k = 0; k < 8; ++k) {
            const auto ck = column(*mild, k);
            double dot = 0.0;
            for (size_t i = 0; i < 8; ++i) dot += static_cast<double>(cj[i]) * ck[i];
            EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, 1e-6) << j << k;
        }
    }
    // A new angle takes effect with SetModulation, without a ramp.
    mild->SetModulation(Params(0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(mild->RotationCos(), full->RotationCos());
}

TEST(FDNHadamardZephyr, BandPassWidthAndDiffuserGainFollowTheRecord) {
    const Design d = MakeDesign(kDelays48, -6.0f, -6.0f, 48000);
    struct Case {
        double hz, db;
    };
    auto net = Make(d, 64, 48000, Params(5.0f, 1.0f, 0.0f, 1.0f, 1.0f));  // Q 0.091
    for (const Case& c : {Case{250, 0.0}, Case{20, -3.6}, Case{4000, -4.9}, Case{20000, -16.3}}) {
        EXPECT_NEAR(GainDb(net->BandPass(0), c.hz, 48000), c.db, 0.05) << c.hz;
    }
    EXPECT_FLOAT_EQ(net->Diffuser(3, 2).gain, 0.31622776f);
    EXPECT_FLOAT_EQ(net->Diffuser(7, 3).next->gain, 0.31622776f);

    net->SetModulation(Params(5.0f, 1.0f, 0.0f, 0.0f, 0.13397f));  // Q 0.01306
    EXPECT_NEAR(GainDb(net->BandPass(5), 20000, 48000), -2.5, 0.05);
    EXPECT_EQ(net->Diffuser(0, 0).gain, 0.0f);

    net->SetModulation(Params(5.0f, 1.0f, 0.0f, 0.0f, 0.0f));  // Q 0.001: flat over the band
    for (double hz = 5.0; hz <= 20000.0; hz *= 1.25) EXPECT_NEAR(GainDb(net->BandPass(7), hz, 48000), 0.0, 0.05) << hz;
}

TEST(FDNHadamardZephyr, InputReachesEachLineAtFullLevelAfterItsDelay) {
    // Line i's first sample is the unit impulse through four diffusers (g each, their
    // delayed paths still empty), the band-pass's b0 and the damping's b; the output at the
    // shortest delay sums the lines that share it. Holds with the taps and diffusers swept.
    const float g = 0.75f * 0.31622776f;
    const Int32Array delays = {739, 1009, 739, 937, 761, 1051, 883, 797};
    const Design d = MakeDesign(delays, -20.0f, -60.0f, 48000);
    auto net = Make(d, 512, 48000, Params(5.0f, 1.0f, 0.25f, 0.75f, 0.5f));
    const auto y = RunBlocks(*net, Impulse(1200), 512);
    for (size_t k = 0; k < 739; ++k) ASSERT_EQ(y[k], 0.0f) << k;
    const float b0 = net->BandPass(0).b0;
    const float g4 = g * g * g * g;
    EXPECT_NEAR(y[739], g4 * b0 * (d.b[0] + d.b[2]), 1e-7f);
    for (int32_t i = 0; i < 8; ++i) {
        const auto& line = net->Line(i);
        const auto at = static_cast<size_t>(delays[static_cast<size_t>(i)] & line.mask);
        EXPECT_NEAR(line.samples[at], g4 * b0 * d.b[static_cast<size_t>(i)], 1e-7f) << i;
        EXPECT_EQ(line.samples[at - 1], 0.0f) << i;
    }
}

TEST(FDNHadamardZephyr, FourSampleRunsMatchOneSampleRunsWithTheRatesAtZero) {
    // Rates 0 freeze every offset (fractional, so the allpass interpolators work).
    const Design d = MakeDesign(kDelays48, -10.0f, -30.0f, 48000);
    const auto x = Noise(6000, 5);
    for (const ModParams& p : {Params(0.0f, 1.0f, 0.3f, 0.9f, 0.4f), Params(0.0f, 0.37f, 0.0f, 1.0f, 1.0f)}) {
        auto run = [&](const std::vector<int32_t>& sizes) {
            auto net = Make(d, 512, 48000, p);
            return RunBlocks(*net, x, sizes);
        };
        const auto ref = run({3});  // one sample at a time throughout
        const float peak = test::Peak(ref);
        EXPECT_GT(peak, 0.1f);
        std::vector<int32_t> random;
        RandomGenerator r(17);
        for (int k = 0; k < 64; ++k) random.push_back(1 + r.Next() % 512);
        for (const auto& sizes : {std::vector<int32_t>{4}, {509}, {512}, random}) {
            EXPECT_LT(test::MaxDifference(run(sizes), ref), 1e-5f * peak) << sizes.size() << " " << sizes[0];
        }
    }
}

TEST(FDNHadamardZephyr, PhasesFollowTheSamplesWhateverTheBlocks) {
    // Blocks of 3 frames never run four at a time, yet hand over to the four-sample form
    // and back at every block: the phases must keep moving.
    const int32_t fs = 48000;
    const float rate = 4.0f;
    const Design d = MakeDesign(kDelays48, -10.0f, -30.0f, fs);
    for (const std::vector<int32_t>& sizes : {std::vector<int32_t>{3}, {3000}}) {
        auto net = Make(d, 3000, fs, Params(rate, 1.0f, 0.5f, 0.75f, 0.5f));
        RunBlocks(*net, Noise(3000, 2), sizes);
        const double tapCycles = rate * 0.05 * 3000.0 / fs;
        EXPECT_NEAR(net->Modulation().ModPhase(), kTwoPi * tapCycles, 0.02) << sizes[0];
        for (int32_t i = 0; i < 8; ++i) {
            for (int32_t j = 0; j < 4; ++j) {
                const IIRFilterAllpassNestedMod& head = net->Diffuser(i, j);
                for (const IIRFilterAllpassNestedMod* s : {&head, static_cast<const IIRFilterAllpassNestedMod*>(head.next.get())}) {
                    const double want = std::fmod(s->phaseOffset + rate * 3000.0 / fs, 1.0);
                    EXPECT_LT(std::fabs(std::remainder(s->phase - want, 1.0)), 1e-3) << sizes[0] << " " << i << " " << j;
                    EXPECT_EQ(s->lanePhases[0], s->phase);
                }
            }
        }
    }
}

TEST(FDNHadamardZephyr, LosslessLoopKeepsItsEnergy) {
    // No damping, no tap sweep, a flat band-pass: mixing and diffusers are energy-preserving,
    // so a noise burst keeps its level in the loop.
    const int32_t fs = 48000;
    const Design d = test::Lossless(kDelays48);
    auto net = Make(d, 256, fs, Params(0.0f, 0.0f, 0.0f, 1.0f, 0.0f));
    std::vector<float> x = Noise(fs / 5, 9);
    x.resize(static_cast<size_t>(fs) * 3 / 2, 0.0f);
    const auto y = RunBlocks(*net, x, 256);
    const double early = Rms(y, fs, 0.3, 0.6), late = Rms(y, fs, 1.2, 1.5);
    EXPECT_NEAR(late / early, 1.0, 0.05);
}

TEST(FDNHadamardZephyr, DecayTimeStretchesWithTheDiffuserPaths) {
    // The damping is designed for the line delays, but each pass also runs through the four
    // diffusers (gain 0 makes each a plain delay of its stages' lengths and offsets), so
    // the decay time grows by the total path over the delays.
    const int32_t fs = 48000;
    const double t60 = 0.3;
    const float db = static_cast<float>(-60.0 / t60);
    const Design d = MakeDesign(kDelays48, db, db, fs);
    auto net = Make(d, 512, fs, Params(0.0f, 0.0f, 1.0f, 0.0f, 0.0f));
    double delays = 0.0, paths = 0.0;
    for (int32_t i = 0; i < 8; ++i) {
        delays += d.delays[static_cast<size_t>(i)];
        for (int32_t j = 0; j < 4; ++j) {
            const IIRFilterAllpassNestedMod& head = net->Diffuser(i, j);
            for (const IIRFilterAllpassNestedMod* s : {&head, static_cast<const IIRFilterAllpassNestedMod*>(head.next.get())}) {
                paths += s->delay + TriangleWave(s->phase) * static_cast<float>(s->depthSamples);
            }
        }
    }
    const double expected = t60 * (delays + paths) / delays;
    const auto y = RunBlocks(*net, Impulse(static_cast<size_t>(fs) * 6 / 5), 512);
    EXPECT_NEAR(test::DecayTime(test::ToDouble(y), fs), expected, 0.1 * expected) << expected;
}

TEST(FDNHadamardZephyr, LoopExtraIsThePassTheDiffusersTake) {
    // Gain 0 makes every diffuser stage a plain delay, read up to a quarter of its length
    // further back by its oscillator. Lines damped for a decay over their delay plus
    // LoopExtra then decay at that rate, measured from the impulse response (within 4.5 %,
    // the band-pass and the measure's spread); the stages' lengths alone fall 7 % short of
    // the pass (1.10 s).
    const int32_t fs = 48000;
    const double t60 = 1.0;
    Design d{kDelays48, SampleBlock(8), SampleBlock(8)};
    for (size_t i = 0; i < 8; ++i) {
        const int32_t delay = kDelays48[i];
        const auto pass = static_cast<double>(delay + Zephyr::LoopExtra(delay));
        const auto db = static_cast<float>(-60.0 / t60 * pass / static_cast<double>(delay));
        fdn::CoefficientsFromDecay(db, db, delay, fs, d.a[i], d.b[i]);
    }
    auto net = Make(d, 512, fs, Params(0.0f, 0.0f, 1.0f, 0.0f, 0.0f));
    const auto y = RunBlocks(*net, Impulse(static_cast<size_t>(fs) * 2), 512);
    EXPECT_NEAR(test::DecayTime(test::ToDouble(y), fs), t60, 0.045 * t60);
}

TEST(FDNHadamardZephyr, LowBandPassFollowsTheDelayAndTheDiffuserGain) {
    // What one network answers for its lines' delays as "Air" moves back and forth, and
    // for delays it has not seen, is what a network built at each "Air" answers: the
    // passes it keeps are found again only for the same delay and gain.
    const Design d = MakeDesign(kDelays48, -6.0f, -6.0f, 48000);
    auto moved = Make(d, 512, 48000, Params(0.0f, 0.0f, 1.0f, 0.1f, 0.0f));
    for (const float air : {0.1f, 1.0f, 0.1f, 1.0f}) {
        moved->SetModulation(Params(0.0f, 0.0f, 1.0f, air, 0.0f));
        auto fresh = Make(d, 512, 48000, Params(0.0f, 0.0f, 1.0f, air, 0.0f));
        for (const int32_t delay : kDelays48) {
            EXPECT_EQ(moved->LowBandLoopExtra(delay), fresh->LowBandLoopExtra(delay)) << "Air " << air << ", " << delay;
        }
    }
    for (const int32_t delay : {2003, 4001}) {
        auto fresh = Make(d, 512, 48000, Params(0.0f, 0.0f, 1.0f, 1.0f, 0.0f));
        EXPECT_EQ(moved->LowBandLoopExtra(delay), fresh->LowBandLoopExtra(delay)) << delay;
    }
    // The gain matters: at "Air" 1 the longest stages' peaks keep the low band longer.
    auto low = Make(d, 512, 48000, Params(0.0f, 0.0f, 1.0f, 0.1f, 0.0f));
    auto high = Make(d, 512, 48000, Params(0.0f, 0.0f, 1.0f, 1.0f, 0.0f));
    EXPECT_LT(low->LowBandLoopExtra(4001), high->LowBandLoopExtra(4001));
}

TEST(FDNHadamardZephyr, ResetAndModPhaseMatchAFreshNetwork) {
    const Design d = MakeDesign(kDelays48, -10.0f, -30.0f, 48000);
    const ModParams p = Params(5.0f, 1.0f, 0.25f, 0.75f, 0.5f);
    auto used = Make(d, 512, 48000, p), fresh = Make(d, 512, 48000, p);
    RunBlocks(*used, Noise(5001, 3), 512);
    used->Reset();
    used->SetModPhase(123456.0);
    fresh->SetModPhase(123456.0);
    const auto x = Noise(3000, 4);
    EXPECT_EQ(RunBlocks(*used, x, 512), RunBlocks(*fresh, x, 512));
}

TEST(FDNHadamardZephyr, SetDelaysAcrossRingSizesKeepsRunning) {
    const int32_t fs = 48000;
    const ModParams p = Params(10.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    const Design small = MakeDesign({101, 103, 107, 109, 113, 127, 131, 137}, -20.0f, -40.0f, fs);
    const Design large = MakeDesign({4001, 4003, 4007, 4013, 4019, 4021, 4027, 4049}, -20.0f, -40.0f, fs);
    test::ExpectRedesignEqualsBuilt<Zephyr>(large, small, 256, fs, &p);
    test::ExpectShrinkingRingsKeepTheirPast<Zephyr>(large, small, 256, 8192, fs, &p);
    // With signal inside, growing and shrinking the rings keeps the tail going.
    auto net = Make(small, 256, fs, p);
    RunBlocks(*net, Noise(3000, 8), 256);
    for (const Design* next : {&large, &small, &large}) {
        net->SetDelays(next->delays);
        net->SetFilterCoefficients(next->a, next->b);
        const auto y = RunBlocks(*net, Noise(6000, 9), {256, 3, 101});
        EXPECT_TRUE(test::AllFinite(y));
        EXPECT_GT(test::Energy(y), 1.0);
    }
}

TEST(FDNHadamardZephyr, ExtremesStayFiniteAndTheTailFalls) {
    // The fastest sweep, the longest decay with high frequencies losing the least a reverb
    // designs with (6 dB/s), delays of the smallest room, host blocks of 1 to 8192 frames,
    // and the depth automated down and up again while the noise plays.
    struct Case {
        int32_t fs, block;
        float bloom;
    };
    const Case cases[] = {{8000, 1, 0.0f}, {8000, 8192, 1.0f}, {48000, 3, 0.0f}, {192000, 8192, 1.0f}};
    for (const Case& c : cases) {
        Int32Array delays;
        for (int32_t d : kDelays48) delays.push_back(static_cast<int32_t>(static_cast<int64_t>(d) * c.fs / 74000));
        const Design d = MakeDesign(delays, -120.0f / 99.0f, -6.0f, c.fs);
        auto net = Make(d, c.block, c.fs, Params(0.5f, 1.0f, 1.0f - c.bloom, c.bloom, 0.0f));
        const auto noise = Noise(static_cast<size_t>(c.fs), 6);
        std::vector<float> y;
        const auto quarter = static_cast<long>(c.fs / 4);
        for (const float depth : {0.2f, 1.0f, 1.0f, 1.0f}) {
            const auto from = noise.begin() + static_cast<long>(y.size());
            const auto part = RunBlocks(*net, std::vector<float>(from, from + quarter), c.block);
            y.insert(y.end(), part.begin(), part.end());
            net->SetModulation(Params(0.5f, depth, 1.0f - c.bloom, c.bloom, 0.0f));
        }
        const auto tail = RunBlocks(*net, std::vector<float>(static_cast<size_t>(c.fs) * 2, 0.0f), c.block);
        y.insert(y.end(), tail.begin(), tail.end());
        ASSERT_TRUE(test::AllFinite(y)) << c.fs << " " << c.block;
        EXPECT_LT(test::Peak(y), 100.0f);
        const double early = Rms(y, c.fs, 1.1, 1.6), late = Rms(y, c.fs, 2.4, 2.9);
        EXPECT_LT(late, early) << c.fs << " " << c.block;
    }
}

// A step of the band-pass width or of the mixing angle redesigns the loop's filters or its
// rotations while steady noise plays: the output shows no pulse over the steady level of
// either setting, and once settled the network plays as one built at the new setting
// (exactly so when nothing changes). Also when the step is turned back part way through
// its glide and made again (3 to 10 ms apart): the glide restarts from the width in use.
TEST(FDNHadamardZephyr, LoopStepUnderSteadyNoiseGivesNoPulseAndSettlesOnTheNewDesign) {
    struct Case {
        float angleFrom, widthFrom, angleTo, widthTo;
        int32_t fs, block;
        double settledBelowDb;
        int32_t turnBackBlocks = 0;
    };
    const Case cases[] = {
        {0.25f, 0.0f, 0.25f, 1.0f, 96000, 64, -80.0},  // the widest band-pass to the narrowest
        {0.25f, 0.0f, 0.25f, 1.0f, 48000, 512, -80.0},
        {0.25f, 0.0f, 0.25f, 1.0f, 96000, 64, -80.0, 5},  // turned back after 3.3 ms
        {0.25f, 1.0f, 0.25f, 0.0f, 96000, 64, -20.0, 5},
        {0.25f, 0.0f, 0.25f, 1.0f, 48000, 512, -80.0, 1},  // after 10.7 ms
        // The widest band-pass keeps a pole a fraction of a hertz above 0 Hz: an offset from
        // before the step fades over seconds (also when built so), far below hearing.
        {0.25f, 1.0f, 0.25f, 0.0f, 48000, 64, -20.0},
        {1.0f, 0.5f, 0.0f, 0.5f, 48000, 512, -80.0},  // the mildest mixing to the strongest
        {0.25f, 0.5f, 0.25f, 0.5f, 48000, 512, -HUGE_VAL},  // no change
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "angle " << c.angleFrom << " -> " << c.angleTo << ", width " << c.widthFrom
                                          << " -> " << c.widthTo << ", turned back after " << c.turnBackBlocks << " blocks");
        test::ExpectRecordStepWithoutPulse<Zephyr>(kDelays48, c.fs, c.block, Params(5.0f, 1.0f, c.angleFrom, 0.75f, c.widthFrom),
                                                   Params(5.0f, 1.0f, c.angleTo, 0.75f, c.widthTo), c.settledBelowDb,
                                                   static_cast<size_t>(c.turnBackBlocks * c.block));
    }
}

// The mixing is orthogonal at every angle, so a jump of the angle releases no pulse, but it
// changes at once what every line carries: under a steady tone the output's phase and level
// jump, a click. The glide spreads the change, also when the step is turned back part way
// and made again (the glide restarts from the angle in use). Measured as the largest second
// difference of the output (a click's high frequencies) in the 100 ms from the first step,
// over the larger of those in the 200 ms before it and in the last 200 ms, the angle settled.
TEST(FDNHadamardZephyr, MixingAngleStepUnderASteadyToneGivesNoClick) {
    struct Case {
        float angleFrom, angleTo;
        int32_t fs, block, turnBackBlocks;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 48000, 64, 0},  {0.0f, 1.0f, 48000, 512, 0},
        {1.0f, 0.0f, 48000, 64, 5},  // turned back after 6.7 ms
        {0.0f, 1.0f, 48000, 64, 5},
        {1.0f, 0.0f, 96000, 64, 5},  // after 3.3 ms
        {1.0f, 0.0f, 48000, 512, 1},  // after 10.7 ms
    };
    const auto secondDifferencePeak = [](const std::vector<float>& y, size_t from, size_t to) {
        double peak = 0.0;
        for (size_t n = from; n < to; ++n) {
            peak = std::max(peak, std::fabs(static_cast<double>(y[n]) - 2.0 * y[n - 1] + static_cast<double>(y[n - 2])));
        }
        return peak;
    };
    for (const Case& c : cases) {
        const Design d = MakeDesign(kDelays48, -60.0f, -120.0f, c.fs);
        const ModParams from = Params(5.0f, 1.0f, c.angleFrom, 0.75f, 0.5f), to = Params(5.0f, 1.0f, c.angleTo, 0.75f, 0.5f);
        Zephyr net(d.delays, d.a, d.b, c.block, c.fs, &from);
        const auto fs = static_cast<size_t>(c.fs);
        std::vector<float> x(fs);
        for (size_t n = 0; n < x.size(); ++n) {
            x[n] = static_cast<float>(0.5 * std::sin(kTwoPi * 440.0 * static_cast<double>(n) / c.fs));
        }
        const size_t stepAt = fs / 2 / static_cast<size_t>(c.block) * static_cast<size_t>(c.block);
        const std::vector<float> y =
            test::PlayRecordStep(net, x, c.block, from, to, stepAt, static_cast<size_t>(c.turnBackBlocks * c.block));
        const double steady =
            std::max(secondDifferencePeak(y, stepAt - fs / 5, stepAt), secondDifferencePeak(y, fs - fs / 5, fs));
        EXPECT_LT(20.0 * std::log10(secondDifferencePeak(y, stepAt, stepAt + fs / 10) / steady), 3.0)
            << "angle " << c.angleFrom << " -> " << c.angleTo << ", " << c.fs << " Hz, blocks of " << c.block
            << ", turned back after " << c.turnBackBlocks << " blocks";
    }
}

TEST(FDNHadamardZephyr, LoopChangeWithNothingHeardTakesEffectAtOnce) {
    test::ExpectRecordTakenAtOnceWithNothingHeard<Zephyr>(MakeDesign(kDelays48, -30.0f, -60.0f, 48000), 48000, 64,
                                                          Params(5.0f, 1.0f, 1.0f, 0.75f, 0.0f),
                                                          Params(5.0f, 1.0f, 0.0f, 0.75f, 1.0f));
}
