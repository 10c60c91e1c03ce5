// The renderers against the plain reference (ReferenceRenderer.h) on noise with random
// source moves, distance changes, head turns and small ITD-scale steps, at several host
// rates and block sizes from 1 to 4096; the convolution kernels against each other and the
// plain sums; the ears of one ring rendered together against each ear alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ReferenceRenderer.h"
#include "dsp/ProcessorTier.h"
#include "spatial/HRTFEar.h"
#include "spatial/HRTFInputRing.h"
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

// The fused sums: over several signals and responses at once, the bits of RunAddFused for
// each in turn (and, apart, of their total from zero added once); against the plain sums
// within 1e-6 of the peak (the same bits where no kernel fuses); nothing written past the end.
TEST(ShortConvolution, RunAddManyStaysOnThePlainSumsAddedInTurn) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int32_t tier = 0; tier <= ShortConvolution::WidestTier(); ++tier) {
        ASSERT_TRUE(ShortConvolution::SelectTier(tier));
        for (int L : {1, 5, 16, 17, 32}) {
            for (int sets : {1, 3, 8, 20}) {
                std::vector<std::vector<float>> xs(static_cast<size_t>(sets), std::vector<float>(700 + 64));
                std::vector<std::vector<float>> hs(static_cast<size_t>(sets), std::vector<float>(static_cast<size_t>(L)));
                std::vector<const float*> xp, hp;
                for (int i = 0; i < sets; ++i) {
                    for (float& v : xs[static_cast<size_t>(i)]) v = u(rng);
                    for (float& v : hs[static_cast<size_t>(i)]) v = u(rng);
                    xp.push_back(xs[static_cast<size_t>(i)].data() + 64);
                    hp.push_back(hs[static_cast<size_t>(i)].data());
                }
                for (int count : {1, 15, 16, 33, 512, 700}) {
                    std::vector<float> y(static_cast<size_t>(count) + 1, 0.25f), inTurn = y;
                    ShortConvolution::RunAddMany(xp.data(), hp.data(), sets, L, y.data(), count);
                    for (int i = 0; i < sets; ++i) {
                        ShortConvolution::RunAddFused(xp[static_cast<size_t>(i)], hp[static_cast<size_t>(i)], L,
                                                      inTurn.data(), count);
                    }
                    ASSERT_EQ(y, inTurn) << tier << " " << L << " " << sets << " " << count;
                    // Apart: the same sums totalled from zero, the total added to y once.
                    std::vector<float> apart(static_cast<size_t>(count) + 1, 0.25f), total(apart.size(), 0.0f);
                    ShortConvolution::RunAddManyApart(xp.data(), hp.data(), sets, L, apart.data(), count);
                    for (int i = 0; i < sets; ++i) {
                        ShortConvolution::RunAddFused(xp[static_cast<size_t>(i)], hp[static_cast<size_t>(i)], L,
                                                      total.data(), count);
                    }
                    for (int m = 0; m < count; ++m) total[static_cast<size_t>(m)] += 0.25f;
                    total[static_cast<size_t>(count)] = 0.25f;
                    ASSERT_EQ(apart, total) << tier << " " << L << " " << sets << " " << count;
                    std::vector<float> fused(static_cast<size_t>(count) + 1, 99.0f);
                    ShortConvolution::RunFused(xp[0], hp[0], L, fused.data(), count);
                    EXPECT_EQ(fused[static_cast<size_t>(count)], 99.0f);
                    std::vector<float> plain(static_cast<size_t>(count), 0.25f);
                    for (int i = 0; i < sets; ++i) {
                        for (int m = 0; m < count; ++m) {
                            const float* x = xp[static_cast<size_t>(i)];
                            const float* h = hp[static_cast<size_t>(i)];
                            float a = h[0] * x[m];
                            for (int k = 1; k < L; ++k) a = a + h[k] * x[m - k];
                            plain[static_cast<size_t>(m)] += a;
                        }
                    }
                    // The first pair alone, plainly (RunFused's reference).
                    std::vector<float> one(static_cast<size_t>(count));
                    for (int m = 0; m < count; ++m) {
                        float a = hp[0][0] * xp[0][m];
                        for (int k = 1; k < L; ++k) a = a + hp[0][k] * xp[0][m - k];
                        one[static_cast<size_t>(m)] = a;
                    }
                    float peak = 0.0f, err = 0.0f, peakOne = 0.0f, errOne = 0.0f;
                    for (int m = 0; m < count; ++m) {
                        const auto k = static_cast<size_t>(m);
                        peak = std::max(peak, std::fabs(plain[k]));
                        err = std::max(err, std::fabs(plain[k] - y[k]));
                        peakOne = std::max(peakOne, std::fabs(one[k]));
                        errOne = std::max(errOne, std::fabs(one[k] - fused[k]));
                    }
                    EXPECT_LE(errOne, 1e-6f * peakOne) << tier << " " << L << " " << count;
                    EXPECT_LE(err, 1e-6f * peak) << tier << " " << L << " " << sets << " " << count;
                    if (tier < ProcessorTier::kAvx512) {
                        EXPECT_EQ(err, 0.0f) << tier << " " << L << " " << sets;
                        EXPECT_EQ(errOne, 0.0f) << tier << " " << L;
                    }
                    EXPECT_EQ(y[static_cast<size_t>(count)], 0.25f);
                }
            }
        }
    }
    ShortConvolution::SelectTier(ShortConvolution::WidestTier());
}

// A source's images through HRTFEar::RenderAll (ears with fused sums) against Render for
// each such ear in turn, bit for bit, and for each plain ear within 1e-6 of the peak: over
// blocks of 1 .. 64 frames (blocks in place and wrapped around the ring's end) while some
// images move (their blocks cross-fade through Render between the still ones).
TEST(HRTFEar, RenderAllStaysOnRenderForEachEarInTurn) {
    constexpr int kMaxBlock = 64;
    HRTFDatabase db(kMaxBlock, 48000, 0, 50.0f, 1.0f, false);
    HRTFInputRing ringA(&db, kMaxBlock), ringB(&db, kMaxBlock), ringC(&db, kMaxBlock);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), chance(0.0f, 1.0f);
    std::vector<HRTFEar> all, each, fusedEach;
    for (int e = 0; e < 8; ++e) {
        const Point3 p = RandomDirection(rng);
        all.emplace_back(&db, p, e % 2, e == 3 ? 0.5f : 1.0f);
        each.emplace_back(&db, p, e % 2, e == 3 ? 0.5f : 1.0f);
        fusedEach.emplace_back(&db, p, e % 2, e == 3 ? 0.5f : 1.0f);
        all.back().SetFusedSums(true);
        fusedEach.back().SetFusedSums(true);
    }
    std::uniform_int_distribution<int> sizes(1, kMaxBlock);
    std::vector<float> outAll, outEach, outFused, in;
    for (int pos = 0; pos < 48000;) {
        const int n = sizes(rng);
        if (chance(rng) < 0.1f) {
            const size_t e = rng() % all.size();
            const Point3 p = RandomDirection(rng);
            all[e].SetPosition(p), each[e].SetPosition(p), fusedEach[e].SetPosition(p);
        }
        in.resize(static_cast<size_t>(n));
        for (float& v : in) v = u(rng);
        ringA.Write(in.data(), n), ringB.Write(in.data(), n), ringC.Write(in.data(), n);
        outAll.resize(static_cast<size_t>(pos + n), 0.0f), outEach.resize(static_cast<size_t>(pos + n), 0.0f);
        outFused.resize(static_cast<size_t>(pos + n), 0.0f);
        HRTFEar::RenderAll(all.data(), all.size(), ringA, n, outAll.data() + pos);
        for (HRTFEar& ear : each) ear.Render(ringB, n, outEach.data() + pos, true);
        for (HRTFEar& ear : fusedEach) ear.Render(ringC, n, outFused.data() + pos, true);
        pos += n;
    }
    float peak = 0.0f, err = 0.0f;
    for (size_t k = 0; k < outEach.size(); ++k) {
        peak = std::max(peak, std::fabs(outEach[k]));
        err = std::max(err, std::fabs(outEach[k] - outAll[k]));
    }
    ASSERT_EQ(outAll, outFused);
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(err, 1e-6f * peak);
    if (ShortConvolution::Tier() < ProcessorTier::kAvx512) {
        EXPECT_EQ(err, 0.0f);
    }
}

// The images of one ring through RenderAll with a summed response, against each ear's own
// Render in turn: within 1e-6 of the peak over 10 s of noise in blocks of 1 .. 64 frames
// (in place and wrapped around the ring's end) while images move now and then (the sum is
// dropped, the moved ear glides, and the sum is made again once all are still). Eight
// images anywhere: the sum serves most blocks. Two, to either side of the head: their
// delays lie too far apart for fewer pieces than ears, so each ear renders.
TEST(HRTFEar, SummedStillImagesSoundAsEachEarInTurn) {
    struct Case {
        int ears;
        int rate;
        bool sums;  // whether the sum should serve some blocks
    };
    for (const Case c : {Case{8, 48000, true}, Case{8, 96000, true}, Case{2, 48000, false}}) {
        constexpr int kMaxBlock = 64;
        HRTFDatabase db(kMaxBlock, c.rate, 0, 50.0f, 1.0f, false);
        HRTFInputRing ringA(&db, kMaxBlock), ringB(&db, kMaxBlock);
        HRTFEar::StillSum sum(db, kMaxBlock);
        std::mt19937 rng(static_cast<uint32_t>(c.ears));
        std::uniform_real_distribution<float> u(-1.0f, 1.0f), chance(0.0f, 1.0f);
        std::vector<HRTFEar> summed, each;
        for (int e = 0; e < c.ears; ++e) {
            const Point3 p = c.sums ? RandomDirection(rng) : Point3(0.0f, e == 0 ? 1.0f : -1.0f, 0.0f);
            summed.emplace_back(&db, p, 0, 1.0f);
            each.emplace_back(&db, p, 0, 1.0f);
            summed.back().SetFusedSums(true);
        }
        std::uniform_int_distribution<int> sizes(1, kMaxBlock);
        std::vector<float> outSummed, outEach, in;
        int blocksSummed = 0, blocks = 0;
        for (int pos = 0; pos < 10 * c.rate; ++blocks) {
            const int n = sizes(rng);
            if (c.sums && chance(rng) < 0.05f) {
                const size_t e = rng() % summed.size();
                const Point3 p = RandomDirection(rng);
                summed[e].SetPosition(p), each[e].SetPosition(p);
                sum.Clear();
            }
            in.resize(static_cast<size_t>(n));
            for (float& v : in) v = u(rng);
            ringA.Write(in.data(), n), ringB.Write(in.data(), n);
            outSummed.resize(static_cast<size_t>(pos + n), 0.0f), outEach.resize(static_cast<size_t>(pos + n), 0.0f);
            HRTFEar::RenderAll(summed.data(), summed.size(), ringA, n, outSummed.data() + pos, sum);
            for (HRTFEar& ear : each) ear.Render(ringB, n, outEach.data() + pos, true);
            blocksSummed += sum.InForce() ? 1 : 0;
            pos += n;
        }
        float peak = 0.0f, err = 0.0f;
        for (size_t k = 0; k < outEach.size(); ++k) {
            peak = std::max(peak, std::fabs(outEach[k]));
            err = std::max(err, std::fabs(outEach[k] - outSummed[k]));
        }
        EXPECT_GT(peak, 0.1f);
        EXPECT_LE(err, 1e-6f * peak) << c.ears << " " << c.rate;
        if (c.sums) {
            EXPECT_GT(blocksSummed, blocks / 2) << c.ears << " " << c.rate;
        } else {
            EXPECT_EQ(blocksSummed, 0) << c.ears << " " << c.rate;
        }
    }
}
