#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dsp/AllpassNestedBank.h"
#include "dsp/ProcessorTier.h"
#include "fdn/FDNHadamardIvy.h"
#include "fdn/FDNHadamardZephyr.h"
#include "fdn/NetworkTestKit.h"

using namespace orlune;

using test::Design;
using test::MakeDesign;
using test::Noise;
using test::RunBlocks;

namespace {

// Ten seconds of noise through a network whose diffusers run in the bank's widest kernel
// and through one whose diffusers run their own four-lane ticks, in blocks of 512, 61 and
// 7 frames (so that blocks start with one-sample heads).
template <class Network>
void ExpectSameWithEitherKernel(const Design& d, const ModParams& p) {
    const std::vector<float> x = Noise(480000, 5);
    const std::vector<int32_t> sizes = {512, 61, 7};
    const int32_t widest = AllpassNestedBank::Tier();
    Network wide(d.delays, d.a, d.b, 512, 48000, &p);
    const std::vector<float> a = RunBlocks(wide, x, sizes);
    AllpassNestedBank::SelectTier(ProcessorTier::kSse2);
    Network narrow(d.delays, d.a, d.b, 512, 48000, &p);
    const std::vector<float> b = RunBlocks(narrow, x, sizes);
    AllpassNestedBank::SelectTier(widest);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_GT(test::Peak(a), 0.1f);
    for (size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k], b[k]) << k;
}

}  // namespace

// Both diffusing networks at a long decay (6 dB a second at every frequency) give the same
// output bit for bit whichever kernel their diffusers take.
TEST(DiffuserBankNetworks, ZephyrSoundsTheSameWithEitherKernel) {
    ModParams p;
    p.rate = 0.7f;
    p.depth = 0.8f;
    p.rate2 = 0.3f;
    p.aux1 = 0.75f;
    p.aux3 = 0.5f;
    ExpectSameWithEitherKernel<FDNHadamardZephyr>(MakeDesign({739, 1009, 853, 937, 761, 1051, 883, 797}, -6.0f, -6.0f, 48000), p);
}

TEST(DiffuserBankNetworks, IvySoundsTheSameWithEitherKernel) {
    const ModParams p{2.5f, 0.8f, 0.0f, 0.5f, 0.75f, 0.0f};
    ExpectSameWithEitherKernel<FDNHadamardIvy>(
        MakeDesign({1381, 1543, 1567, 1699, 1759, 1931, 2011, 2063, 461, 467, 503, 541, 577, 601, 631, 659}, -6.0f, -6.0f,
                   48000),
        p);
}
