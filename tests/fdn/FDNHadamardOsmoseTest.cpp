/*
 * Checks the 64-line FDNHadamardOsmose network through its public and inspection members: an
 * impulse's first arrival, the mixing matrix and its per-stage rotation angles, the per-line
 * lowpass cutoffs and Q, frozen tap positions once the sweep rate drops to zero, ring sizes,
 * designed decay times, agreement across block sizes, Reset, and redesigns through SetModulation
 * and SetDelays. Each test builds networks with Make from a Design (delays plus per-line damping
 * coefficients a and b) and a ModParams record whose rate, depth, aux1 and aux2 it sets. It then
 * drives them with RunBlocks and compares outputs, line histories or coefficients.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <vector>

#include "common/DecayMeasure.h"
#include "fdn/FDNFrame.h"
#include "fdn/FDNHadamardOsmose.h"
#include "fdn/NetworkTestKit.h"

using namespace orlune;

using test::Design;
using test::Impulse;
using test::MakeDesign;
using test::Noise;
using test::RunBlocks;

namespace {

constexpr int32_t kN = FDNHadamardOsmose::kLines;

// 64 distinct delays first, first + step, ... in a scrambled line order.
Int32Array Delays(int32_t first, int32_t step) {
    Int32Array d(kN);
    for (int32_t i = 0; i < kN; ++i) d[static_cast<size_t>(i)] = first + step * ((i * 37) % kN);
    return d;
}

ModParams Params(float rate, float depth, float aux1, float aux2) {
    ModParams p;
    p.rate = rate;
    p.depth = depth;
    p.aux1 = aux1;
    p.aux2 = aux2;
    return p;
}

FDNHadamardOsmose Make(const Design& d, int32_t maxBlock, int32_t fs, const ModParams& p) {
    return FDNHadamardOsmose(d.delays, d.a, d.b, maxBlock, fs, &p);
}

// The last `count` values written into line i, oldest first.
std::vector<float> History(const BufferCircular<float>& line, int32_t count) {
    std::vector<float> h(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        // Masking wraps the index around the power-of-two ring, so with count 3 and writeIndex 5
        // the slots read are 2, 3 and 4.
        h[static_cast<size_t>(k)] = line.samples[static_cast<size_t>((line.writeIndex - count + k) & line.mask)];
    }
    return h;
}

// |H(e^jw)| of a biquad at frequency f.
double Magnitude(const IIRFilterBiquad& q, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / fs);
    // Horner form in z^-1, giving (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2) at this
    // frequency.
    const std::complex<double> num = static_cast<double>(q.b0) + z1 * (static_cast<double>(q.b1) + z1 * static_cast<double>(q.b2));
    const std::complex<double> den = 1.0 + z1 * (static_cast<double>(q.a1) + z1 * static_cast<double>(q.a2));
    return std::abs(num / den);
}

}  // namespace

TEST(FDNHadamardOsmose, FirstArrivalIsTheFilteredInputOnceDirectAndOnceThroughTheDamping) {
    Int32Array delays = Delays(300, 7);
    // Every other delay is at least 300, so these three lines alone reach the output at sample
    // 200.
    delays[5] = delays[40] = delays[63] = 200;  // three lines share the shortest delay
    const Design d = MakeDesign(delays, -20.0f, -60.0f, 44100);
    for (float depth : {0.0f, 1.0f}) {  // the input ring is read unmodulated
        FDNHadamardOsmose net = Make(d, 256, 44100, Params(0.3f, depth, 0.5f, 0.5f));
        const auto y = RunBlocks(net, Impulse(400), 256);
        // No path is shorter than 200 samples, so every earlier output must be exactly zero.
        for (size_t k = 0; k < 200; ++k) ASSERT_EQ(y[k], 0.0f) << k;
        double expected = 0.0;
        for (int32_t i : {5, 40, 63}) {
            // An impulse leaves the lowpass as b0 on its first sample. Each shared line adds it
            // once directly and once scaled by its damping b, all over 64; b = 0.5 gives 1.5 b0 /
            // 64 per line.
            expected += (1.0 + d.b[static_cast<size_t>(i)]) * net.Lowpass(i).b0 / 64.0;
        }
        EXPECT_NEAR(y[200], expected, 1e-6 * expected) << depth;
    }
}

TEST(FDNHadamardOsmose, MixingIsAReversedHadamardAtZeroAndOrthogonalAtAnyAmount) {
    const Design d = test::Lossless(Delays(100, 3));
    {
        FDNHadamardOsmose net = Make(d, 64, 44100, Params(0.0f, 1.0f, 1.0f, 0.0f));
        std::vector<float> in(kN), out(kN);
        for (int32_t c = 0; c < kN; ++c) {
            std::fill(in.begin(), in.end(), 0.0f);
            in[static_cast<size_t>(c)] = 1.0f;
            net.Mix(in.data(), out.data());
            for (int32_t r = 0; r < kN; ++r) {
                // Entry of the Sylvester Hadamard matrix with its rows reversed, times 1/8 =
                // 1/sqrt 64. Row 63 is all +0.125, and row 0 at column 63 is positive too, since
                // popcount(63) = 6 is even.
                const float sign = (std::popcount(static_cast<unsigned>((63 - r) & c)) % 2) ? -1.0f : 1.0f;
                ASSERT_NEAR(out[static_cast<size_t>(r)], sign * 0.125f, 1e-7f) << c << " " << r;
            }
        }
    }
    const auto x = Noise(kN, 5);
    for (float amount : {-1.0f, 0.0f, 0.5f, 1.0f}) {
        FDNHadamardOsmose net = Make(d, 64, 44100, Params(0.0f, 1.0f, 1.0f, amount));
        std::vector<float> out(kN);
        net.Mix(x.data(), out.data());
        // Output energy equals input energy for every amount from -1 to 1, as an orthogonal mix
        // requires.
        EXPECT_NEAR(test::Energy(out) / test::Energy(x), 1.0, 1e-5) << amount;
    }
}

TEST(FDNHadamardOsmose, StageAnglesFallByTheRotationAmount) {
    const Design d = test::Lossless(Delays(100, 3));
    struct Case {
        float amount;
        double degrees[6];
    };
    // Stage k sits at 45 - 7.5 * amount * k degrees: amount 0.5 steps down by 3.75 to 26.25 at
    // stage 5, amount 1 by 7.5 to 7.5.
    const Case cases[] = {
        {0.0f, {45, 45, 45, 45, 45, 45}},
        {0.5f, {45, 41.25, 37.5, 33.75, 30, 26.25}},
        {1.0f, {45, 37.5, 30, 22.5, 15, 7.5}},
        {-1.0f, {7.5, 15, 22.5, 30, 37.5, 45}},  // +1's angles in reverse stage order
    };
    // One entry is about 0.011 degrees, so the tolerance allows half an entry of rounding plus a
    // small margin.
    const double entry = 360.0 / 32768.0;  // the tables' resolution
    for (const Case& c : cases) {
        FDNHadamardOsmose net = Make(d, 64, 48000, Params(0.0f, 1.0f, 1.0f, c.amount));
        for (int32_t k = 0; k < 6; ++k) {
            const double deg = std::atan2(net.StageSin(k), net.StageCos(k)) * 180.0 / M_PI;
            EXPECT_NEAR(deg, c.degrees[k], entry * 0.5 + 1e-4) << c.amount << " stage " << k;
            EXPECT_NEAR(std::hypot(net.StageSin(k), net.StageCos(k)), 1.0, 1e-6);
        }
    }
}

TEST(FDNHadamardOsmose, LowpassCutoffsRiseInEqualStepsAndStayStable) {
    struct Case {
        int32_t fs;
        float f1, f32, f63;
    };
    // The values fit cutoff(i) = 20 + i (top - 20) / 64, with top the lower of 8000 Hz and 0.45
    // fs. At 16000 Hz, top is 7200 and the step is (7200 - 20) / 64 = 112.1875.
    const Case cases[] = {
        {44100, 144.6875f, 4010.0f, 7875.3125f},
        {48000, 144.6875f, 4010.0f, 7875.3125f},
        {16000, 20.0f + 112.1875f, 20.0f + 32 * 112.1875f, 20.0f + 63 * 112.1875f},
        {8000, 20.0f + 55.9375f, 20.0f + 32 * 55.9375f, 3600.0f - 55.9375f},  // top 0.45 fs = 3600
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FDNHadamardOsmose::CutoffFrequency(0, c.fs), 20.0f);
        EXPECT_EQ(FDNHadamardOsmose::CutoffFrequency(1, c.fs), c.f1) << c.fs;
        EXPECT_EQ(FDNHadamardOsmose::CutoffFrequency(32, c.fs), c.f32) << c.fs;
        EXPECT_EQ(FDNHadamardOsmose::CutoffFrequency(63, c.fs), c.f63) << c.fs;
    }
    // aux1 0.1 gives 0.1 / sqrt 2; zero and negative aux1 are both floored at 0.01.
    EXPECT_NEAR(FDNHadamardOsmose::LowpassQ(0.1f), 0.070710678f, 1e-9f);
    EXPECT_EQ(FDNHadamardOsmose::LowpassQ(0.0f), 0.01f);
    EXPECT_EQ(FDNHadamardOsmose::LowpassQ(-1.0f), 0.01f);
    // The designed filters: gain Q at their cut-off, about 1 at DC, poles inside the circle.
    const Design d = test::Lossless(Delays(100, 3));
    for (int32_t fs : {8000, 44100, 192000}) {
        for (float aux1 : {0.0f, 0.1f, 1.0f}) {
            FDNHadamardOsmose net = Make(d, 64, fs, Params(0.0f, 1.0f, aux1, 0.0f));
            const double q = FDNHadamardOsmose::LowpassQ(aux1);
            for (int32_t i = 0; i < kN; ++i) {
                const IIRFilterBiquad& f = net.Lowpass(i);
                // These two checks are the stability triangle of a second-order denominator: |a2|
                // < 1 and |a1| < 1 + a2 keep both poles inside the unit circle.
                ASSERT_LT(std::fabs(f.a2), 1.0f) << fs << " " << aux1 << " " << i;
                ASSERT_LT(std::fabs(f.a1), 1.0f + f.a2) << fs << " " << aux1 << " " << i;
                if (i == 0 && fs == 192000) continue;  // 20 Hz at 192 kHz: float coefficients only
                const double fc = FDNHadamardOsmose::CutoffFrequency(i, fs);
                EXPECT_NEAR(Magnitude(f, fc, fs) / q, 1.0, 0.02) << fs << " " << aux1 << " " << i;
                EXPECT_NEAR(Magnitude(f, 0.0, fs), 1.0, 0.02) << fs << " " << aux1 << " " << i;
            }
        }
    }
}

// Rate 0 after a running oscillator: one block longer than a quarter second draws the phase
// to exactly 0, where the taps freeze at delay + maxDepth x triangle(i / 64). Checked on the
// line histories of a lossless network at aux2 0: once the filtered input has died away,
// line r holds m_r = sum over c of H[r][c] tap_c, so the taps are H^T w, and each must be
// what its line held delay + offset samples before.
TEST(FDNHadamardOsmose, AtRateZeroTheTapsFreezeAcrossTheSweep) {
    const int32_t fs = 44100, block = 12000;
    const Design d = test::Lossless(Delays(150, 5));
    FDNHadamardOsmose net = Make(d, block, fs, Params(0.2f, 1.0f, 1.0f, 0.0f));
    // The full sweep is 50 ms of samples: 0.05 * 44100 = 2205.
    EXPECT_EQ(net.Modulation().MaxDepth(), 2205.0f);
    net.SetModPhase(987654.0);
    EXPECT_GT(net.Modulation().ModPhase(), 0.5f);
    net.SetModulation(Params(0.0f, 1.0f, 1.0f, 0.0f));
    RunBlocks(net, Impulse(static_cast<size_t>(3 * block)), block);
    ASSERT_EQ(net.Modulation().ModPhase(), 0.0f);

    // The longest look-back is the largest delay, 150 + 5*63 = 465, plus the 2205 offset plus one
    // sample for interpolation, giving 2671, which fits within this span.
    const int32_t span = 2205 + 600;
    std::vector<std::vector<float>> w(kN);
    for (int32_t i = 0; i < kN; ++i) w[static_cast<size_t>(i)] = History(net.Line(i), span);
    const size_t now = static_cast<size_t>(span - 1);
    auto tap = [&](int32_t c) {
        double t = 0.0;
        for (int32_t r = 0; r < kN; ++r) {
            // Same reversed-Hadamard entry as in the mixing test, but summed over r, so this
            // applies the transpose to the newest line samples.
            const double h = (std::popcount(static_cast<unsigned>((63 - r) & c)) % 2) ? -0.125 : 0.125;
            t += h * w[static_cast<size_t>(r)][now];
        }
        return t;
    };
    double peak = 0.0;
    for (const auto& line : w) peak = std::max(peak, static_cast<double>(test::Peak(line)));
    // Without remaining signal every comparison below would pass trivially.
    ASSERT_GT(peak, 1e-4);
    struct Case {
        int32_t line;
        double offset;
    };
    for (const Case c : {Case{16, 2205.0}, Case{48, 0.0}, Case{0, 1102.5}, Case{32, 1102.5}}) {
        const std::vector<float>& h = w[static_cast<size_t>(c.line)];
        const double back = d.delays[static_cast<size_t>(c.line)] + c.offset;
        const auto whole = static_cast<size_t>(back);
        const double frac = back - static_cast<double>(whole);
        const double expected = h[now - whole] + (h[now - whole - 1] - h[now - whole]) * frac;
        EXPECT_NEAR(tap(c.line), expected, 1e-5 * peak) << c.line;
    }
}

TEST(FDNHadamardOsmose, RingsAreSizedForTheFullSweepAtAnyDepth) {
    struct Case {
        int32_t fs, delay, maxBlock, length;
    };
    const Case cases[] = {
        {44100, 1017, 1024, 8192},  // 1017 + 2205 + 8 + 1024 = 4254
        {44100, 2000, 512, 8192},   // 4725
        {48000, 1000, 512, 4096},   // 1000 + 2400 + 8 + 512 = 3920
        {48000, 1176, 512, 8192},   // 4096 itself needs the next power of two
    };
    for (const Case& c : cases) {
        Int32Array delays = Delays(100, 3);
        delays[9] = c.delay;
        const Design d = test::Lossless(delays);
        // Depth is 0 here, yet the expected lengths still include the full 2205- or 2400-sample
        // sweep.
        FDNHadamardOsmose net = Make(d, c.maxBlock, c.fs, Params(0.0f, 0.0f, 1.0f, 0.0f));
        EXPECT_EQ(static_cast<int32_t>(net.Line(9).samples.size()), c.length) << c.fs << " " << c.delay;
    }
}

TEST(FDNHadamardOsmose, WithoutSweepBothBandsDecayAtTheDesignedTime) {
    const int32_t fs = 16000;
    const Design d = MakeDesign(Delays(401, 13), -60.0f, -60.0f, fs);  // 60 dB in 1 s
    // Rate and depth 0 hold the taps still, so only the damping sets the decay, checked to within
    // 5% in two octave bands.
    FDNHadamardOsmose net = Make(d, 256, fs, Params(0.0f, 0.0f, 1.0f, 0.5f));
    const auto y = RunBlocks(net, Impulse(32000), 256);
    for (double band : {500.0, 1000.0}) {
        EXPECT_NEAR(test::DecayTime(test::OctaveBand(y, band, fs), fs), 1.0, 0.05) << band;
    }
}

TEST(FDNHadamardOsmose, BlockSizesAndTheFourSamplePathAgree) {
    const Design d = MakeDesign(Delays(211, 9), -10.0f, -40.0f, 44100);
    const ModParams p = Params(0.0f, 1.0f, 0.5f, 0.7f);
    const auto x = Noise(12000, 3);
    FDNHadamardOsmose ref = Make(d, 4096, 44100, p);
    const auto yRef = RunBlocks(ref, x, 1024);
    const float tolerance = 1e-5f * test::Peak(yRef);
    // Sizes 1 and 3 stay below four samples per call, 509 is prime, 4096 equals maxBlock, and the
    // mixed list changes size between calls. All must match the 1024-sample reference.
    for (const std::vector<int32_t>& sizes : {std::vector<int32_t>{1}, {3}, {509}, {4096}, {5, 1, 4, 7}}) {
        FDNHadamardOsmose net = Make(d, 4096, 44100, p);
        const auto y = RunBlocks(net, x, sizes);
        EXPECT_LE(test::MaxDifference(y, yRef), tolerance) << sizes[0];
    }
}

TEST(FDNHadamardOsmose, ResetReturnsToAFreshNetworkAndARedesignClearsNothing) {
    const Design d = MakeDesign(Delays(97, 4), -10.0f, -40.0f, 48000);
    const ModParams p = Params(0.0f, 1.0f, 0.3f, 0.5f);
    FDNHadamardOsmose fresh = Make(d, 128, 48000, p), used = Make(d, 128, 48000, p);
    RunBlocks(used, Noise(3001, 3), 128);  // fills lines and filter histories
    used.Reset();
    SampleBlock in(128), out(128, 5.0f);
    // A zero-length call must leave the prefilled 5.0 in the output untouched.
    used.Process(in, out, 0);
    EXPECT_EQ(out[0], 5.0f);
    const auto x = Noise(2000, 11);
    // After Reset the output must match a fresh network exactly, not merely within a tolerance.
    EXPECT_EQ(RunBlocks(used, x, 128), RunBlocks(fresh, x, 128));

    // The same record again mid-stream: filter states and lines go on untouched.
    FDNHadamardOsmose a = Make(d, 128, 48000, p), b = Make(d, 128, 48000, p);
    RunBlocks(a, x, 128);
    RunBlocks(b, x, 128);
    b.SetModulation(p);
    const auto tail = Noise(1000, 12);
    EXPECT_EQ(RunBlocks(a, tail, 128), RunBlocks(b, tail, 128));
}

TEST(FDNHadamardOsmose, SetDelaysAcrossPowersOfTwoKeepsTheTailAndAnswersLikeANewNetwork) {
    const ModParams p = Params(0.5f, 1.0f, 0.5f, 0.5f);
    const Design small = MakeDesign(Delays(40, 3), -6.0f, -12.0f, 8000);
    const Design large = MakeDesign(Delays(900, 31), -6.0f, -12.0f, 8000);
    // Before any input, a changed design answers as a network built with it.
    FDNHadamardOsmose moved = Make(large, 64, 8000, p), built = Make(small, 64, 8000, p);
    moved.SetDelays(small.delays);
    moved.SetFilterCoefficients(small.a, small.b);
    // Exact equality: SetDelays then SetFilterCoefficients on an unused network must answer as the
    // construction with the small design.
    EXPECT_EQ(RunBlocks(moved, Impulse(3000), 64), RunBlocks(built, Impulse(3000), 64));
    // Growing and shrinking the rings mid-stream keeps the signal going and in bounds.
    FDNHadamardOsmose net = Make(small, 64, 8000, p);
    RunBlocks(net, Noise(500, 2), 64);
    net.SetDelays(large.delays);
    // The ring is resized to ModulatedLineLength for the new delay, the 400-sample sweep (0.05 *
    // 8000) and the block of 64.
    EXPECT_EQ(net.Line(0).samples.size(), static_cast<size_t>(fdn::ModulatedLineLength(large.delays[0], 400.0f, 64)));
    auto y = RunBlocks(net, Noise(3000, 4), 64);
    net.SetDelays(small.delays);
    const auto tail = RunBlocks(net, std::vector<float>(3000, 0.0f), 64);
    EXPECT_TRUE(test::AllFinite(y) && test::AllFinite(tail));
    // Energy remaining after shrinking back shows that the signal in the rings survived both
    // resizes.
    EXPECT_GT(test::Energy(tail), 1e-6);
    EXPECT_EQ(net.Delays(), small.delays);
}
