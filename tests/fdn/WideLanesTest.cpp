// The networks' eight-sample AVX2 kernels against their four-sample forms: the same order
// of operations in every lane, so the same bits, over 10 s of noise at a long decay with
// the default high-frequency damping, the sweep on (where there is one) and its depth
// ramping halfway through, in blocks that mix the one-, four- and eight-sample steps.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/ProcessorTier.h"
#include "fdn/FDNDecayHadamardKronMod.h"
#include "fdn/FDNDecayHouseholderKron.h"
#include "fdn/FDNDecayHouseholderKronMod.h"
#include "fdn/FDNHadamardIvy.h"
#include "fdn/FDNHadamardOsmose.h"
#include "fdn/FDNHouseholderNonlin.h"
#include "fdn/NetworkTestKit.h"

using namespace orlune;

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kMaxBlock = 512;

// What a run leaves: the output and every line's ring.
struct NetworkRun {
    std::vector<float> out;
    std::vector<std::vector<float>> lines;
};

// Runs x through net, the modulation changed to `second` halfway (a plain network has none).
template <class Network>
NetworkRun RunNetwork(Network& net, const std::vector<float>& x, const ModParams& second, int32_t lineCount = Network::kLines) {
    // Block sizes are mixed so that runs end at every kind of remainder: 512 and 8 are whole
    // eights, 509 and 7 leave ragged tails, and 1 and 3 are single steps. No block is larger than
    // kMaxBlock.
    const std::vector<int32_t> blocks = {512, 1, 509, 8, 3, 64, 12, 500, 7, 256};
    const size_t half = x.size() / 2;
    NetworkRun r;
    r.out = test::RunBlocks(net, std::vector<float>(x.begin(), x.begin() + static_cast<long>(half)), blocks);
    // Only a network that has SetModulation takes the second record; for a plain network this line
    // drops out at compile time.
    if constexpr (requires { net.SetModulation(second); }) net.SetModulation(second);
    const auto rest = test::RunBlocks(net, std::vector<float>(x.begin() + static_cast<long>(half), x.end()), blocks);
    r.out.insert(r.out.end(), rest.begin(), rest.end());
    // Copies each whole ring, not just the last delays[i] samples, so the comparison covers every
    // stored value, including stale ones.
    for (int32_t i = 0; i < lineCount; ++i) r.lines.emplace_back(net.Line(i).samples.begin(), net.Line(i).samples.end());
    return r;
}

// Compares raw bytes rather than float values, so a sign-of-zero or NaN-payload difference counts
// as a mismatch. The size check runs first, so memcmp never reads past the shorter vector.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A named way to build one network and run it; each call builds a fresh network, so the four- and
// eight-sample runs start from the same state.
struct Case {
    const char* name;
    std::function<NetworkRun(const test::Design&, const std::vector<float>&)> run;
};

// The two records differ only in their first three fields; the rest stay equal, so only those
// values change at the halfway point.
const ModParams kFirst{0.9f, 0.6f, 0.3f, 1.2f, 0.5f, 0.0f};
const ModParams kSecond{1.7f, 0.25f, 0.1f, 1.2f, 0.5f, 0.0f};

const Case kCases[] = {
    {"Lime", [](const test::Design& d, const std::vector<float>& x) {
         FDNDecayHouseholderKron net(d.delays, d.a, d.b, kMaxBlock);
         // lineCount is passed explicitly here (64 lines) instead of taking the default
         // Network::kLines.
         return RunNetwork(net, x, kSecond, 64);
     }},
    {"Indigo", [](const test::Design&, const std::vector<float>& x) {
         // Ignores the shared design and builds its own 16-line one: primes from 401, same decay.
         const test::Design sixteen = test::MakeDesign(test::Primes(16, 401), -6.0f, -96.0f, kRate);
         FDNDecayHouseholderKron net(sixteen.delays, sixteen.a, sixteen.b, kMaxBlock);
         return RunNetwork(net, x, kSecond, 16);
     }},
    {"Twister", [](const test::Design& d, const std::vector<float>& x) {
         FDNDecayHouseholderKronMod net(d.delays, d.a, d.b, kMaxBlock, kRate, &kFirst);
         return RunNetwork(net, x, kSecond);
     }},
    {"Solarium", [](const test::Design& d, const std::vector<float>& x) {
         FDNDecayHadamardKronMod net(d.delays, d.a, d.b, kMaxBlock, kRate, &kFirst);
         return RunNetwork(net, x, kSecond);
     }},
    {"Osmose", [](const test::Design& d, const std::vector<float>& x) {
         FDNHadamardOsmose net(d.delays, d.a, d.b, kMaxBlock, kRate, &kFirst);
         return RunNetwork(net, x, kSecond);
     }},
    {"Hedera", [](const test::Design&, const std::vector<float>& x) {
         const test::Design sixteen = test::MakeDesign(test::Primes(16, 1009), -6.0f, -96.0f, kRate);
         FDNHadamardIvy net(sixteen.delays, sixteen.a, sixteen.b, kMaxBlock, kRate, &kFirst);
         return RunNetwork(net, x, kSecond);
     }},
    {"Neptune", [](const test::Design& d, const std::vector<float>& x) {
         // Sixty-four prime pre-delays starting at 3, one per line, alongside the shared line
         // delays.
         const Int32Array preDelays = test::Primes(64, 3);
         FDNHouseholderNonlin net(d.delays, preDelays, d.a, d.b, kMaxBlock, kRate, &kFirst);
         return RunNetwork(net, x, kSecond);
     }},
};

}  // namespace

TEST(WideLanes, NetworksGiveTheFourSampleBits) {
    if (ProcessorTier::Widest() < ProcessorTier::kAvx2) GTEST_SKIP() << "no AVX2 on this processor";
    // A 10 s decay (-6 dB/s) with 90 dB/s more at the Nyquist frequency.
    const test::Design d = test::MakeDesign(test::Primes(64, 1009), -6.0f, -96.0f, kRate);
    const auto x = test::Noise(10 * kRate, 5);
    for (const Case& c : kCases) {
        // The tier is selected before each run, and the call's result is asserted, so a refused
        // tier stops the test instead of comparing a tier with itself.
        ASSERT_TRUE(FDNLines::SelectTier(ProcessorTier::kSse2));
        const NetworkRun four = c.run(d, x);
        ASSERT_TRUE(FDNLines::SelectTier(ProcessorTier::kAvx2));
        const NetworkRun eight = c.run(d, x);
        EXPECT_TRUE(SameBits(four.out, eight.out)) << c.name;
        int32_t linesDiffering = 0;
        // Counts every differing line instead of stopping at the first one, so a failure shows how
        // widespread the mismatch is.
        for (size_t i = 0; i < four.lines.size(); ++i) linesDiffering += SameBits(four.lines[i], eight.lines[i]) ? 0 : 1;
        EXPECT_EQ(linesDiffering, 0) << c.name;
    }
    // Restores the widest tier so later tests run with the default kernels.
    FDNLines::SelectTier(ProcessorTier::Widest());
    // A tier one past the widest is refused, so SelectTier cannot enable kernels this processor
    // lacks.
    EXPECT_FALSE(FDNLines::SelectTier(ProcessorTier::Widest() + 1));
}

// Delays under eight samples keep the four-sample steps: eight at a time would read values
// not yet written.
TEST(WideLanes, ShortDelaysStayWithFourSamples) {
    if (ProcessorTier::Widest() < ProcessorTier::kAvx2) GTEST_SKIP() << "no AVX2 on this processor";
    Int32Array delays(64);
    // i % 9 cycles the delays through 4 to 12: i = 0 gives 4, i = 8 gives 12 and i = 9 gives 4
    // again. Most lines are therefore under eight samples, which must take the four-sample path.
    for (size_t i = 0; i < delays.size(); ++i) delays[i] = 4 + static_cast<int32_t>(i % 9);  // 4 .. 12
    const test::Design d = test::MakeDesign(delays, -6.0f, -96.0f, kRate);
    // The plain network gets the first 16 of those delays, so it also mixes short and long lines.
    const test::Design sixteen = test::MakeDesign(Int32Array(delays.begin(), delays.begin() + 16), -6.0f, -96.0f, kRate);
    const auto x = test::Noise(kRate / 4, 6);
    const auto plain = [&] {
        FDNDecayHouseholderKron net(sixteen.delays, sixteen.a, sixteen.b, kMaxBlock);
        return RunNetwork(net, x, kSecond, 16);
    };
    const auto swept = [&] {
        FDNDecayHadamardKronMod net(d.delays, d.a, d.b, kMaxBlock, kRate, &kFirst);
        return RunNetwork(net, x, kSecond);
    };
    ASSERT_TRUE(FDNLines::SelectTier(ProcessorTier::kSse2));
    // The four-sample results are computed once; each AVX2 comparison below builds and runs a new
    // network.
    const NetworkRun plainFour = plain(), sweptFour = swept();
    ASSERT_TRUE(FDNLines::SelectTier(ProcessorTier::kAvx2));
    EXPECT_TRUE(SameBits(plainFour.out, plain().out));
    EXPECT_TRUE(SameBits(sweptFour.out, swept().out));
    FDNLines::SelectTier(ProcessorTier::Widest());
}
