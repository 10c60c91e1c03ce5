// The four-lane block loops against the plain loops they stand for, bit for bit, at
// lengths that leave every remainder after the four-sample steps.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dsp/Float4.h"

using namespace orlune;

TEST(Float4Blocks, EveryBlockLoopGivesThePlainLoopsBits) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int32_t n : {0, 1, 2, 3, 4, 5, 7, 8, 13, 64, 67}) {
        std::vector<float> a(static_cast<size_t>(n) + 1), b(a.size()), dst(a.size());
        for (size_t k = 0; k < a.size(); ++k) a[k] = u(rng), b[k] = u(rng), dst[k] = u(rng);
        const float gain = u(rng);
        std::vector<float> scaled = dst, added = dst, addedScaled = dst, mean = dst;
        ScaleBlock(scaled.data(), a.data(), gain, n);
        AddBlock(added.data(), a.data(), n);
        AddScaledBlock(addedScaled.data(), a.data(), gain, n);
        AddMeanBlock(mean.data(), a.data(), b.data(), n);
        for (int32_t t = 0; t <= n; ++t) {
            const auto k = static_cast<size_t>(t);
            // The sample past the end stays as it was.
            const bool in = t < n;
            EXPECT_EQ(scaled[k], in ? gain * a[k] : dst[k]) << n << " " << t;
            EXPECT_EQ(added[k], in ? dst[k] + a[k] : dst[k]) << n << " " << t;
            EXPECT_EQ(addedScaled[k], in ? dst[k] + gain * a[k] : dst[k]) << n << " " << t;
            EXPECT_EQ(mean[k], in ? dst[k] + (a[k] + b[k]) * 0.5f : dst[k]) << n << " " << t;
        }
    }
}
