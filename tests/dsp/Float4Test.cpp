// The four-lane block loops against the plain loops they stand for, bit for bit, at
// lengths that leave every remainder after the four-sample steps.

#include <gtest/gtest.h>

#include <cstring>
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

TEST(Float4Blocks, ConversionsRoundAsCastsDo) {
    // Halfway cases, values beyond float's precision, subnormal and huge ones, signed zeros.
    const double in[8] = {1.0 + 0x1p-24, 1.0 + 3 * 0x1p-24, -0.1, 1e-40, -0.0, 3.4e38, 123456789.123, 0x1p-150};
    for (int at = 0; at < 8; at += 4) {
        float f[4];
        StoreFloat4(f, LoadFloat4FromDoubles(in + at));
        double back[4];
        StoreFloat4AsDoubles(back, LoadFloat4(f));
        for (int j = 0; j < 4; ++j) {
            const float cast = static_cast<float>(in[at + j]);
            EXPECT_EQ(std::memcmp(&f[j], &cast, sizeof cast), 0) << in[at + j];
            EXPECT_EQ(back[j], static_cast<double>(cast)) << in[at + j];
        }
    }
}
