/*
 * Tests for FDNDecayHouseholder, a network of delay lines whose outputs are mixed by a Householder
 * reflection, filtered per line, fed back and summed to the output. The tests check when the first
 * sound arrives and how large it is, and that any block split gives the same signal. They compare
 * the network with a plain sample-by-sample version, and check that it keeps energy with unit
 * gains and decays at the designed rate. Reset, delay changes and move assignment are checked to
 * leave it behaving like a freshly built network.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common/DecayMeasure.h"
#include "fdn/FDNDecayHouseholder.h"
#include "fdn/NetworkTestKit.h"

using namespace orlune;

using test::Design;
using test::Impulse;
using test::MakeDesign;
using test::Noise;
using test::RunBlocks;

// The impulse enters every line at 1/N and leaves a line after its delay, so the first output
// equals the number of lines sharing the shortest delay over N; for {41, 37, 37, 47}, two lines of
// 37 each give 0.25, summing to 0.5.
TEST(FDNDecayHouseholder, ImpulseIsSilentUntilTheShortestLineThenOneOverN) {
    struct Case {
        Int32Array delays;
        float first;
    };
    const Case cases[] = {
        {{37, 41, 43, 47}, 0.25f},      // four-line kernel
        {{41, 37, 37, 47}, 0.5f},       // two lines share the shortest delay
        {{29, 31, 37, 41, 43}, 0.2f},   // general kernel
    };
    for (const Case& c : cases) {
        const Design d = MakeDesign(c.delays, -3.0f, -6.0f, 8000);
        FDNDecayHouseholder net(d.delays, d.a, d.b, 64);
        const auto y = RunBlocks(net, Impulse(200), 64);
        const int32_t first = *std::min_element(c.delays.begin(), c.delays.end());
        for (int32_t k = 0; k < first; ++k) ASSERT_EQ(y[static_cast<size_t>(k)], 0.0f) << k;
        EXPECT_FLOAT_EQ(y[static_cast<size_t>(first)], c.first);
        // Recirculation: something arrives after twice the shortest delay.
        float later = 0.0f;
        // A sample must cross a line, be mixed and cross a line again before it returns, so
        // anything from twice the shortest delay on is recirculated signal.
        for (size_t k = 2 * static_cast<size_t>(first); k < y.size(); ++k) later += std::fabs(y[k]);
        EXPECT_GT(later, 0.0f);
    }
}

TEST(FDNDecayHouseholder, FourSampleKernelMatchesOneSampleAtATime) {
    const Design d = MakeDesign({149, 211, 263, 307}, -20.0f, -70.0f, 16000);
    const auto x = Noise(3000, 7);
    // Blocks of 3 go entirely through the one-sample recursion; the others mostly four at a time.
    FDNDecayHouseholder scalar(d.delays, d.a, d.b, 512);
    // The scalar and four-sample paths add in different orders, so the check allows a small error
    // relative to each sample rather than demanding equality.
    const auto ref = RunBlocks(scalar, x, 3);
    for (int32_t block : {4, 5, 512, 509}) {
        FDNDecayHouseholder net(d.delays, d.a, d.b, 512);
        const auto y = RunBlocks(net, x, block);
        for (size_t k = 0; k < y.size(); ++k) ASSERT_NEAR(y[k], ref[k], 1e-5f * (1.0f + std::fabs(ref[k]))) << block << " " << k;
    }
}

// The four-line network written the plain way, sample by sample over whole histories:
// the first (n mod 4) samples of a block as the one-sample recursion sums them (in line
// order), the others as the four-sample kernel does (pairwise).
std::vector<float> PlainFourLineNetwork(const Design& d, const std::vector<float>& x, const std::vector<int>& blocks) {
    // Each line keeps its whole history, so a delay d is read as written[t - d] with no ring
    // indexing to get wrong.
    std::vector<std::vector<float>> written(4, std::vector<float>(x.size(), 0.0f));
    std::vector<float> input(x.size()), y(x.size());
    float state[4] = {};
    // Times before zero read as silence, matching a network built empty.
    auto past = [](const std::vector<float>& v, long t) { return t < 0 ? 0.0f : v[static_cast<size_t>(t)]; };
    size_t t = 0;
    for (size_t b = 0; t < x.size(); ++b) {
        const int n = std::min<int>(blocks[b % blocks.size()], static_cast<int>(x.size() - t));
        for (int k = 0; k < n; ++k, ++t) {
            // The first n mod 4 samples of a block take the one-sample path; for n = 7, k = 0, 1,
            // 2 are single and k = 3 to 6 form one four-sample group.
            const bool single = k < n % 4;
            input[t] = single ? x[t] / 4.0f : x[t] * 0.25f;
            float m[4], w[4];
            for (int i = 0; i < 4; ++i) m[i] = past(written[static_cast<size_t>(i)], static_cast<long>(t) - d.delays[static_cast<size_t>(i)]);
            // m - s with s half the sum is the four-point reflection I - (1/2) 1 1^T; the
            // bracketing copies each path's summation order so rounding matches.
            const float s = single ? (((m[0] + m[1]) + m[2]) + m[3]) * 0.5f : ((m[3] + m[2]) + (m[1] + m[0])) * 0.5f;
            for (int i = 0; i < 4; ++i) {
                // Each line's one-pole filter scales the mixed value by b and subtracts a times
                // its previous output, which it carries from sample to sample.
                state[i] = (m[i] - s) * d.b[static_cast<size_t>(i)] - d.a[static_cast<size_t>(i)] * state[i];
                w[i] = state[i] + past(input, static_cast<long>(t) - d.delays[static_cast<size_t>(i)]);
                written[static_cast<size_t>(i)][t] = w[i];
            }
            // Starting the single-path sum from 0.0f mirrors an accumulator that begins at zero.
            y[t] = single ? (((0.0f + w[0]) + w[1]) + w[2]) + w[3] : (w[3] + w[2]) + (w[1] + w[0]);
        }
    }
    return y;
}

TEST(FDNDecayHouseholder, MatchesThePlainNetworkAtAnyBlockSize) {
    const struct {
        Int32Array delays;
        int maxBlock;
    } cases[] = {{{691, 757, 829, 997}, 512}, {{4, 5, 7, 9}, 64}, {{41, 37, 37, 47}, 256}, {{1499, 1523, 1601, 1709}, 4096}};
    // A fixed seed makes the 40 block sizes repeatable. The same list goes to the reference, so
    // both split every block into single and four-sample parts at the same place.
    std::mt19937 rng(17);
    for (const auto& c : cases) {
        const Design d = MakeDesign(c.delays, -20.0f, -70.0f, 48000);
        const auto x = Noise(12000, 3);
        std::vector<int> blocks(40);
        for (int& b : blocks) b = 1 + static_cast<int>(rng() % static_cast<unsigned>(c.maxBlock));
        FDNDecayHouseholder net(d.delays, d.a, d.b, c.maxBlock);
        std::vector<float> y;
        SampleBlock in, out;
        for (size_t t = 0, b = 0; t < x.size(); ++b) {
            const int n = std::min<int>(blocks[b % blocks.size()], static_cast<int>(x.size() - t));
            in.assign(x.begin() + static_cast<long>(t), x.begin() + static_cast<long>(t) + n);
            out.assign(static_cast<size_t>(n), 0.0f);
            net.Process(in, out, n);
            y.insert(y.end(), out.begin(), out.end());
            t += static_cast<size_t>(n);
        }
        const auto ref = PlainFourLineNetwork(d, x, blocks);
        float peak = 0.0f;
        for (float v : ref) peak = std::max(peak, std::fabs(v));
        // Because the reference keeps the network's own addition order, the tolerance can be a
        // millionth of the peak.
        for (size_t k = 0; k < y.size(); ++k) ASSERT_NEAR(y[k], ref[k], 1e-6f * peak) << c.delays[0] << " " << k;
    }
}

TEST(FDNDecayHouseholder, LosslessWithUnitGainsAndDecaysAtTheDesignedRate) {
    const int32_t fs = 8000;
    // Unit gains and no damping: the reflection is orthogonal, so the line energy stays.
    {
        const Design d = test::Lossless({41, 53, 67, 79});
        FDNDecayHouseholder net(d.delays, d.a, d.b, 32);
        const auto y = RunBlocks(net, Impulse(4000), 32);
        double early = 0, late = 0;
        for (size_t k = 0; k < 2000; ++k) early += static_cast<double>(y[k]) * y[k];
        for (size_t k = 2000; k < 4000; ++k) late += static_cast<double>(y[k]) * y[k];
        // The output only samples what the lines hold, so with lossless mixing its energy over two
        // equal halves agrees only roughly, hence the wide 0.15 margin.
        EXPECT_NEAR(late / early, 1.0, 0.15);
    }
    // A decay of 60 dB per 0.5 s on every line: T60 = 0.5 s, for four and for seven lines.
    for (const Int32Array& delays : {Int32Array{101, 127, 149, 173}, Int32Array{89, 97, 113, 131, 151, 167, 181}}) {
        const Design d = MakeDesign(delays, -120.0f, -120.0f, fs);
        FDNDecayHouseholder net(d.delays, d.a, d.b, 256);
        const auto y = RunBlocks(net, Impulse(5000), 256);
        // With -120 dB per second on every line, 60 dB of decay takes 0.5 s, whatever the line
        // count.
        EXPECT_NEAR(test::DecayTime(test::ToDouble(y), fs), 0.5, 0.05) << delays.size();
    }
}

TEST(FDNDecayHouseholder, ResetReturnsToAFreshNetworkAndEmptyBlocksChangeNothing) {
    test::ExpectResetEqualsFresh<FDNDecayHouseholder>(MakeDesign({53, 59, 61, 67}, -10.0f, -40.0f, 8000), 64);
}

TEST(FDNDecayHouseholder, SetDelaysMovesTapsAndKeepsTheTail) {
    const Design longer = MakeDesign({301, 307, 311, 313}, -6.0f, -6.0f, 8000);
    const Design shorter = MakeDesign({41, 43, 47, 53}, -6.0f, -6.0f, 8000);
    test::ExpectRedesignEqualsBuilt<FDNDecayHouseholder>(longer, shorter, 64);
    // Moving to shorter delays must keep the samples already in the rings, up to the 1024-sample
    // history given.
    test::ExpectShrinkingRingsKeepTheirPast<FDNDecayHouseholder>(longer, shorter, 64, 1024);
    // With signal in the lines, a change clears nothing: the tail goes on.
    FDNDecayHouseholder net(shorter.delays, shorter.a, shorter.b, 64);
    RunBlocks(net, Impulse(400), 64);
    // The delays change while the impulse is still circulating, so the energy check below shows
    // the tail was not cleared.
    net.SetDelays({43, 47, 53, 59});
    const auto tail = RunBlocks(net, std::vector<float>(200, 0.0f), 64);
    double energy = 0;
    for (float v : tail) energy += static_cast<double>(v) * v;
    EXPECT_GT(energy, 1e-4);
    EXPECT_EQ(net.Delays(), (Int32Array{43, 47, 53, 59}));
}

TEST(FDNDecayHouseholder, MoveAssignmentTakesOverTheLines) {
    const Design d = MakeDesign({37, 41, 43, 47}, -6.0f, -12.0f, 8000);
    FDNDecayHouseholder member;
    EXPECT_EQ(member.LineCount(), 0);
    SampleBlock in(8, 1.0f), out(8);
    // Process with no lines must run without touching the blocks' sizes or reading any ring.
    member.Process(in, out, 8);  // an empty network does nothing
    // After the move, member must answer sample for sample like a network built directly with the
    // same design.
    member = FDNDecayHouseholder(d.delays, d.a, d.b, 64);
    FDNDecayHouseholder ref(d.delays, d.a, d.b, 64);
    EXPECT_EQ(RunBlocks(member, Impulse(300), 64), RunBlocks(ref, Impulse(300), 64));
}
