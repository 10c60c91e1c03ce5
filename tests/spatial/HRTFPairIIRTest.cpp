// The renderers against the plain reference (ReferenceRenderer.h) on noise with random
// source moves, distance changes, head turns and small ITD-scale steps, at several host
// rates and block sizes from 1 to 4096; and the two convolution kernels against each other.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ReferenceRenderer.h"
#include "spatial/HRTFIIR.h"
#include "spatial/HRTFPairIIR.h"
#include "spatial/ShortConvolution.h"

using namespace orlune;
using orlune::test::ReferenceRenderer;

namespace {

struct Outputs {
    std::vector<float> single[2];     // HRTFIIR per ear
    std::vector<float> pair[2];       // HRTFPairIIR::ProcessAdd onto `base`
    std::vector<float> reference[2];  // ReferenceRenderer per ear
    std::vector<float> base[2];       // what the pair added to
};

Point3 RandomDirection(std::mt19937& rng) {
    std::normal_distribution<float> g;
    Point3 p(g(rng), g(rng), g(rng));
    return p.Length() < 1e-3f ? Point3(1, 0, 0) : p;
}

// Renders `frames` of noise in random blocks of 1 .. maxBlock (or always maxBlock when
// `fixed`), changing the scene before some blocks.
Outputs RenderScene(int rate, int maxBlock, bool fixed, int frames, unsigned seed) {
    HRTFDatabase db(maxBlock, rate, 0, 50.0f, 1.0f, false);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), chance(0.0f, 1.0f);
    const Point3 start = RandomDirection(rng);
    const float weights[] = {1.0f, 0.5f, 2.5f, 0.0f, 0.8f, 4.0f};
    HRTFIIR single0(&db, start, maxBlock, 0, 1.0f), single1(&db, start, maxBlock, 1, 1.0f);
    HRTFPairIIR pair(&db, start, maxBlock, 1.0f);
    ReferenceRenderer ref0(db, start, maxBlock, 0, 1.0f), ref1(db, start, maxBlock, 1, 1.0f);

    Outputs o;
    SampleBlock in, out0, out1;
    std::vector<float> acc0, acc1, r0, r1;
    std::uniform_int_distribution<int> sizes(1, maxBlock);
    for (int pos = 0; pos < frames;) {
        const int n = std::min(fixed ? maxBlock : sizes(rng), frames - pos);
        if (chance(rng) < 0.3f) {
            const Point3 p = RandomDirection(rng);
            single0.SetPosition(p), single1.SetPosition(p), pair.SetPosition(p), ref0.SetPosition(p), ref1.SetPosition(p);
        }
        if (chance(rng) < 0.15f) {
            const float w = weights[static_cast<size_t>(rng() % 6)];
            single0.SetDistanceWeight(w), single1.SetDistanceWeight(w), pair.SetDistanceWeight(w);
            ref0.SetDistanceWeight(w), ref1.SetDistanceWeight(w);
        }
        if (chance(rng) < 0.1f) db.orientation = Quaternion::FromEuler(Point3(0.0f, u(rng), 3.0f * u(rng)));
        if (chance(rng) < 0.1f) db.SetITDScale(db.ItdScale() + 0.05f * u(rng) + 0.02f);  // drifts upwards
        in.resize(static_cast<size_t>(n));
        for (float& x : in) x = u(rng);
        out0.assign(static_cast<size_t>(n), 0.0f);
        out1.assign(static_cast<size_t>(n), 0.0f);
        single0.Process(in, out0, n);
        single1.Process(in, out1, n);
        acc0.resize(static_cast<size_t>(n));
        acc1.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) acc0[static_cast<size_t>(k)] = u(rng), acc1[static_cast<size_t>(k)] = u(rng);
        o.base[0].insert(o.base[0].end(), acc0.begin(), acc0.end());
        o.base[1].insert(o.base[1].end(), acc1.begin(), acc1.end());
        pair.ProcessAdd(in.data(), acc0.data(), acc1.data(), n);
        r0.resize(static_cast<size_t>(n));
        r1.resize(static_cast<size_t>(n));
        ref0.Process(in.data(), r0.data(), n);
        ref1.Process(in.data(), r1.data(), n);
        o.single[0].insert(o.single[0].end(), out0.begin(), out0.end());
        o.single[1].insert(o.single[1].end(), out1.begin(), out1.end());
        o.pair[0].insert(o.pair[0].end(), acc0.begin(), acc0.end());
        o.pair[1].insert(o.pair[1].end(), acc1.begin(), acc1.end());
        o.reference[0].insert(o.reference[0].end(), r0.begin(), r0.end());
        o.reference[1].insert(o.reference[1].end(), r1.begin(), r1.end());
        pos += n;
    }
    return o;
}

float Peak(const std::vector<float>& y) {
    float p = 0.0f;
    for (float v : y) p = std::max(p, std::fabs(v));
    return p;
}

}  // namespace

TEST(HRTFPairIIR, BothRenderersMatchThePlainReferenceUnderRandomMoves) {
    const struct {
        int rate, maxBlock;
        bool fixed;
        int frames;
    } cases[] = {{48000, 512, false, 24000}, {48000, 4096, false, 40000}, {48000, 1, true, 3000},
                 {44100, 64, false, 12000},  {96000, 512, false, 20000},  {192000, 300, false, 20000},
                 {48000, 512, true, 24000}};
    for (const auto& c : cases) {
        const Outputs o = RenderScene(c.rate, c.maxBlock, c.fixed, c.frames, 11u + static_cast<unsigned>(c.maxBlock));
        for (int e = 0; e < 2; ++e) {
            const auto& ref = o.reference[e];
            const float tolerance = 1e-6f * Peak(ref);
            ASSERT_GT(Peak(ref), 0.0f);
            for (size_t t = 0; t < ref.size(); ++t) {
                ASSERT_NEAR(o.single[e][t], ref[t], tolerance) << c.rate << " " << c.maxBlock << " ear " << e << " at " << t;
                ASSERT_NEAR(o.pair[e][t], o.base[e][t] + ref[t], tolerance) << c.rate << " " << c.maxBlock << " pair ear " << e << " at " << t;
            }
        }
    }
}

// Long still spells, where a block is read straight from the ring, between moves, weight
// changes, head turns and changes of the interaural-delay rule: ten seconds of noise against the plain reference, in the small
// blocks where that read matters most, in full blocks and in random ones.
TEST(HRTFPairIIR, StillSpellsStayOnThePlainReferenceOverTenSeconds) {
    constexpr int kRate = 48000, kFrames = 10 * kRate;
    for (const int block : {32, 64, 512, 0}) {
        const int maxBlock = block > 0 ? block : 512;
        HRTFDatabase db(maxBlock, kRate, 0, 2.0f, 1.0f, true);
        const Point3 start(0.3f, 1.0f, 0.2f);
        HRTFPairIIR pair(&db, start, maxBlock, 1.0f);
        ReferenceRenderer ref0(db, start, maxBlock, 0, 1.0f), ref1(db, start, maxBlock, 1, 1.0f);
        std::mt19937 rng(17u + static_cast<unsigned>(block));
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::uniform_int_distribution<int> sizes(1, maxBlock);
        std::vector<float> in(static_cast<size_t>(maxBlock)), l(in.size()), r(in.size()), e0(in.size()), e1(in.size());
        float peak = 0.0f, largest = 0.0f;
        int nextChange = kRate;
        for (int pos = 0, change = 0; pos < kFrames;) {
            const int n = std::min(block > 0 ? block : sizes(rng), kFrames - pos);
            if (pos >= nextChange) {
                // A move, a weight, a head turn, the interaural-delay rule, in turn, each
                // followed by a second of stillness.
                if (change % 4 == 0) {
                    const Point3 p = RandomDirection(rng);
                    pair.SetPosition(p), ref0.SetPosition(p), ref1.SetPosition(p);
                } else if (change % 4 == 1) {
                    const float w = change % 8 == 1 ? 0.6f : 1.0f;
                    pair.SetDistanceWeight(w), ref0.SetDistanceWeight(w), ref1.SetDistanceWeight(w);
                } else if (change % 4 == 2) {
                    db.orientation = Quaternion::FromEuler(Point3(0.0f, 0.2f * u(rng), 2.0f * u(rng)));
                } else {
                    db.hemisphereITD = !db.hemisphereITD;
                }
                ++change;
                nextChange += kRate;
            }
            for (int k = 0; k < n; ++k) in[static_cast<size_t>(k)] = u(rng), l[static_cast<size_t>(k)] = r[static_cast<size_t>(k)] = 0.0f;
            pair.ProcessAdd(in.data(), l.data(), r.data(), n);
            ref0.Process(in.data(), e0.data(), n);
            ref1.Process(in.data(), e1.data(), n);
            for (size_t k = 0; k < static_cast<size_t>(n); ++k) {
                peak = std::max({peak, std::fabs(e0[k]), std::fabs(e1[k])});
                largest = std::max({largest, std::fabs(l[k] - e0[k]), std::fabs(r[k] - e1[k])});
            }
            pos += n;
        }
        ASSERT_GT(peak, 0.0f);
        EXPECT_LE(largest, 1e-6f * peak) << "block " << block;
    }
}

TEST(HRTFPairIIR, ProcessWritesWhatProcessAddAdds) {
    HRTFDatabase db(128, 48000, 0, 50.0f, 1.0f, false);
    HRTFPairIIR writing(&db, Point3(1, 2, 0), 128, 0.5f), adding(&db, Point3(1, 2, 0), 128, 0.5f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int b = 0; b < 6; ++b) {
        std::vector<float> in(100), l(100), r(100), zl(100, 0.0f), zr(100, 0.0f);
        for (float& x : in) x = u(rng);
        if (b == 3) writing.SetPosition(Point3(-1, 0, 1)), adding.SetPosition(Point3(-1, 0, 1));
        writing.Process(in.data(), l.data(), r.data(), 100);
        adding.ProcessAdd(in.data(), zl.data(), zr.data(), 100);
        EXPECT_EQ(l, zl) << b;
        EXPECT_EQ(r, zr) << b;
    }
}

// The scaled input goes into the ring directly: the same bits as scaling a block and adding
// its rendering, over blocks of every size that wrap the ring at every place, and a move.
TEST(HRTFPairIIR, ProcessAddScaledGivesTheScaledBlocksBits) {
    HRTFDatabase db(128, 48000, 0, 50.0f, 1.0f, false);
    HRTFPairIIR scaling(&db, Point3(1, -2, 0.5f), 128, 1.0f), plain(&db, Point3(1, -2, 0.5f), 128, 1.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_int_distribution<int> sizes(1, 128);
    for (int b = 0; b < 60; ++b) {
        const int n = sizes(rng);
        const float gain = u(rng);
        std::vector<float> in(static_cast<size_t>(n)), scaled(in.size()), l(in.size()), r(in.size());
        for (size_t k = 0; k < in.size(); ++k) in[k] = u(rng), scaled[k] = gain * in[k], l[k] = u(rng), r[k] = u(rng);
        std::vector<float> pl = l, pr = r;
        if (b == 20) scaling.SetPosition(Point3(-1, 0, 1)), plain.SetPosition(Point3(-1, 0, 1));
        scaling.ProcessAddScaled(in.data(), gain, l.data(), r.data(), n);
        plain.ProcessAdd(scaled.data(), pl.data(), pr.data(), n);
        ASSERT_EQ(l, pl) << b;
        ASSERT_EQ(r, pr) << b;
    }
}

TEST(ShortConvolution, EveryKernelGivesThePlainSumBitForBit) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int32_t tier = 0; tier <= ShortConvolution::WidestTier(); ++tier) {
        ASSERT_TRUE(ShortConvolution::SelectTier(tier));
        for (int L : {1, 3, 8, 15, 16, 17, 30, 32, 64}) {
            std::vector<float> x(700 + 64), h(static_cast<size_t>(L));
            for (float& v : x) v = u(rng);
            for (float& v : h) v = u(rng);
            for (int count : {1, 7, 8, 15, 31, 33, 63, 64, 97, 512, 700}) {
                std::vector<float> y(static_cast<size_t>(count) + 1, 99.0f), added(static_cast<size_t>(count) + 1, 0.25f);
                ShortConvolution::Run(x.data() + 64, h.data(), L, y.data(), count);
                ShortConvolution::RunAdd(x.data() + 64, h.data(), L, added.data(), count);
                for (int m = 0; m < count; ++m) {
                    float a = h[0] * x[static_cast<size_t>(64 + m)];
                    for (int k = 1; k < L; ++k) a = a + h[static_cast<size_t>(k)] * x[static_cast<size_t>(64 + m - k)];
                    ASSERT_EQ(y[static_cast<size_t>(m)], a) << tier << " " << L << " " << count << " " << m;
                    ASSERT_EQ(added[static_cast<size_t>(m)], 0.25f + a) << tier << " " << L << " " << count << " " << m;
                }
                EXPECT_EQ(y[static_cast<size_t>(count)], 99.0f);  // nothing written past the end
                EXPECT_EQ(added[static_cast<size_t>(count)], 0.25f);
            }
        }
    }
    ShortConvolution::SelectTier(ShortConvolution::WidestTier());
    EXPECT_FALSE(ShortConvolution::SelectTier(ShortConvolution::WidestTier() + 1));
}
