#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/DecayMeasure.h"
#include "fdn/FDNDecayHouseholderKron.h"
#include "fdn/NetworkTestKit.h"

using namespace orlune;

using test::Design;
using test::Impulse;
using test::MakeDesign;
using test::Noise;
using test::RunBlocks;

namespace {

// n distinct delays from `first` on, in steps of `step`, skipping `avoid`.
Int32Array Delays(int32_t n, int32_t first, int32_t step = 1, int32_t avoid = -1) {
    Int32Array d;
    for (int32_t v = first; static_cast<int32_t>(d.size()) < n; v += step) {
        if (v != avoid) d.push_back(v);
    }
    return d;
}

// The Kronecker power of the 4-point reflection I - 2 v v^T, v = (1/2, 1/2, 1/2, 1/2), as
// an n x n matrix (row-major) from the definition (A x B)[i][j] = A[i / m][j / m] B[i % m][j % m],
// m the order of B.
std::vector<double> KroneckerPower(int32_t n) {
    double h[4][4];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) h[r][c] = (r == c ? 1.0 : 0.0) - 2.0 * 0.5 * 0.5;
    }
    std::vector<double> m{1.0};
    for (size_t order = 1; order < static_cast<size_t>(n); order *= 4) {
        const size_t next = order * 4;
        std::vector<double> k(next * next);
        for (size_t i = 0; i < next; ++i) {
            for (size_t j = 0; j < next; ++j) k[i * next + j] = m[(i / 4) * order + j / 4] * h[i % 4][j % 4];
        }
        m = std::move(k);
    }
    return m;
}

float LastWritten(const FDNDecayHouseholderKron& net, int32_t line) {
    const BufferCircular<float>& ring = net.Line(line);
    return ring.samples[static_cast<size_t>((ring.writeIndex - 1) & ring.mask)];
}

}  // namespace

// Line 0 (5 samples) returns the impulse's 1/N at sample 10; every other line is still
// silent there, so what each line receives at sample 10 is column 0 of the mixing / N.
TEST(FDNDecayHouseholderKron, MixingIsTheKroneckerPowerOfTheFourPointReflection) {
    for (int32_t n : {4, 16, 64, 256, 1024}) {
        Int32Array delays = Delays(n - 1, 6, 1, 10);
        delays.insert(delays.begin(), 5);
        const Design d = test::Lossless(delays);
        const std::vector<double> m = KroneckerPower(n);
        for (int32_t block : {11, 3}) {  // the four-sample kernel and the one-sample head
            FDNDecayHouseholderKron net(d.delays, d.a, d.b, 16);
            RunBlocks(net, Impulse(11), block);
            for (int32_t i = 0; i < n; ++i) {
                const double expected = m[static_cast<size_t>(i) * static_cast<size_t>(n)] / n;
                ASSERT_EQ(LastWritten(net, i), static_cast<float>(expected)) << n << " line " << i;
            }
        }
    }
    // By hand: four lines get (0.5, -0.5, -0.5, -0.5) / 4; sixteen get 0.25 / 16 on line 0,
    // -0.25 / 16 on lines 1, 2, 3, 4, 8, 12 (one non-zero base-4 digit), +0.25 / 16 elsewhere.
    const Design four = test::Lossless({5, 6, 7, 8}), sixteen = test::Lossless(Delays(16, 5, 1, 10));
    FDNDecayHouseholderKron net4(four.delays, four.a, four.b, 16), net16(sixteen.delays, sixteen.a, sixteen.b, 16);
    RunBlocks(net4, Impulse(11), 11);
    RunBlocks(net16, Impulse(11), 11);
    const float column4[] = {0.5f, -0.5f, -0.5f, -0.5f};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(LastWritten(net4, i), column4[i] / 4.0f) << i;
    for (int32_t i : {0, 5, 6, 7, 9, 10, 11, 13, 14, 15}) EXPECT_EQ(LastWritten(net16, i), 0.25f / 16.0f) << i;
    for (int32_t i : {1, 2, 3, 4, 8, 12}) EXPECT_EQ(LastWritten(net16, i), -0.25f / 16.0f) << i;
}

TEST(FDNDecayHouseholderKron, ImpulseIsSilentUntilTheShortestLineThenOneOverN) {
    struct Case {
        Int32Array delays;
        float first;
    };
    const Case cases[] = {
        {{37, 41, 43, 47}, 0.25f},
        {{41, 37, 37, 47}, 0.5f},  // two lines share the shortest delay
        {Delays(16, 31, 2), 1.0f / 16.0f},
        {Delays(64, 29, 3), 1.0f / 64.0f},
        {Delays(8, 23, 2), 1.0f / 8.0f},  // the general path
    };
    for (const Case& c : cases) {
        const Design d = MakeDesign(c.delays, -3.0f, -6.0f, 8000);
        FDNDecayHouseholderKron net(d.delays, d.a, d.b, 64);
        const auto y = RunBlocks(net, Impulse(400), 64);
        const int32_t first = *std::min_element(c.delays.begin(), c.delays.end());
        for (int32_t k = 0; k < first; ++k) ASSERT_EQ(y[static_cast<size_t>(k)], 0.0f) << k;
        EXPECT_FLOAT_EQ(y[static_cast<size_t>(first)], c.first) << c.delays.size();
    }
}

// With unit gains the mixing is orthogonal: what the lines hold stays constant once the
// input has passed, for every fixed kernel and for the general path (4096 lines).
TEST(FDNDecayHouseholderKron, LosslessWithUnitGains) {
    for (int32_t n : {4, 16, 64, 256, 1024, 4096}) {
        const Design d = test::Lossless(Delays(n, 7, 1));
        FDNDecayHouseholderKron net(d.delays, d.a, d.b, 256);
        EXPECT_EQ(net.StageCount(), static_cast<int32_t>(std::log2(n) / 2)) << n;
        const auto x = Noise(64, 5);
        RunBlocks(net, x, 64);
        RunBlocks(net, std::vector<float>(static_cast<size_t>(n + 7), 0.0f), 256);  // the input ring drains
        const double held = test::LineEnergy(net, d.delays);
        ASSERT_GT(held, 0.0) << n;
        for (int32_t step = 0; step < 3; ++step) {
            RunBlocks(net, std::vector<float>(509, 0.0f), 128);
            EXPECT_NEAR(test::LineEnergy(net, d.delays) / held, 1.0, 1e-4) << n << " step " << step;
        }
    }
}

TEST(FDNDecayHouseholderKron, BlockSizesGiveTheSameSignal) {
    for (int32_t n : {4, 16, 64, 256}) {
        const Design d = MakeDesign(Delays(n, 41, 7), -20.0f, -70.0f, 16000);
        const auto x = Noise(8192, 7);
        FDNDecayHouseholderKron whole(d.delays, d.a, d.b, 8192);
        const auto ref = RunBlocks(whole, x, 8192);
        const float tolerance = 1e-5f * test::Peak(ref);
        for (const std::vector<int32_t>& sizes : {std::vector<int32_t>{1}, {2}, {3}, {4}, {5}, {4096}, {1, 2, 3, 4, 5}}) {
            FDNDecayHouseholderKron net(d.delays, d.a, d.b, 4096);
            const auto y = RunBlocks(net, x, sizes);
            EXPECT_LE(test::MaxDifference(y, ref), tolerance) << n << " blocks of " << sizes[0];
        }
    }
}

// The energy the lines hold falls at the designed rate (a decay of 60 dB takes
// 60 / |dB per second|), and so does the output of a network of a few lines.
TEST(FDNDecayHouseholderKron, DecaysAtTheDesignedRate) {
    const int32_t fs = 8000;
    struct Case {
        int32_t lines;
        float dbPerSecond;
    };
    for (const Case c : {Case{4, -120.0f}, Case{16, -60.0f}, Case{64, -120.0f}, Case{64, -30.0f}, Case{8, -120.0f}}) {
        // Delays within a ratio of 1.5, as the reverbs draw them.
        const Design d = MakeDesign(Delays(c.lines, 401, 192 / c.lines), c.dbPerSecond, c.dbPerSecond, fs);
        FDNDecayHouseholderKron net(d.delays, d.a, d.b, 256);
        const double expected = 60.0 / std::fabs(c.dbPerSecond);
        const auto y = RunBlocks(net, Impulse(static_cast<size_t>(expected * fs)), 256);
        const double early = test::LineEnergy(net, d.delays);
        RunBlocks(net, std::vector<float>(static_cast<size_t>(expected * fs / 4), 0.0f), 256);
        const double late = test::LineEnergy(net, d.delays);
        const double measured = -60.0 / (10.0 * std::log10(late / early) / (expected / 4));
        EXPECT_NEAR(measured, expected, 0.05 * expected) << c.lines << " " << c.dbPerSecond;
        if (c.lines < 64) {
            EXPECT_NEAR(test::DecayTime(test::ToDouble(y), fs), expected, 0.05 * expected) << c.lines;
        }
    }
}

TEST(FDNDecayHouseholderKron, ResetReturnsToAFreshNetworkAndEmptyBlocksChangeNothing) {
    for (int32_t n : {16, 64, 8}) {
        test::ExpectResetEqualsFresh<FDNDecayHouseholderKron>(MakeDesign(Delays(n, 53, 2), -10.0f, -40.0f, 8000), 64);
    }
}

// Delays that cross ring sizes (powers of two) both ways while signal runs: nothing is
// read or written outside a ring (the sanitizer build checks), taps move at once, and a
// network moved to a design answers like one built with it.
TEST(FDNDecayHouseholderKron, SetDelaysAcrossRingSizesKeepsTheTail) {
    const Design small = MakeDesign(Delays(16, 5, 1), -6.0f, -6.0f, 8000);
    const Design large = MakeDesign(Delays(16, 3001, 37), -6.0f, -6.0f, 8000);
    test::ExpectRedesignEqualsBuilt<FDNDecayHouseholderKron>(large, small, 64);
    test::ExpectShrinkingRingsKeepTheirPast<FDNDecayHouseholderKron>(large, small, 64, 4096);

    FDNDecayHouseholderKron net(small.delays, small.a, small.b, 64);
    const auto x = Noise(300, 9);
    for (const Design* d : {&large, &small, &large, &small}) {
        RunBlocks(net, x, {61, 3});
        net.SetDelays(d->delays);
        EXPECT_EQ(net.Delays(), d->delays);
        const auto tail = RunBlocks(net, std::vector<float>(4000, 0.0f), 64);
        EXPECT_TRUE(test::AllFinite(tail));
        EXPECT_GT(test::Energy(tail), 1e-6);
    }
}
