/*
 * Builds HRTF databases from a synthetic table and checks several behaviours: response length
 * against host rate, right-ear data mirrored from the left, nearest-direction lookup under a head
 * orientation, spherical-head interaural delays, ITD-scale clamping, and far/near convolution in
 * response and one-tap level modes. Sets 0 and 1 hold the far-field left and right ears, and sets
 * 2 and 3 the near-field ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "SyntheticTable.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;
using orlune::test::SyntheticTable;

namespace {

constexpr float kPi = SyntheticTable::kPi;

std::unique_ptr<HRTFDatabase> Make(SyntheticTable& table, int rate = 48000, int mode = 0, float scale = 1.0f,
                                   bool hemisphere = false) {
    return std::make_unique<HRTFDatabase>(512, rate, mode, 50.0f, scale, hemisphere, table.View());
}

// Copies Taps() values from the raw pointer so whole responses can be compared with EXPECT_EQ.
std::vector<float> Response(const HRTFDatabase& db, int set, int i) {
    const float* h = db.Response(set, i);
    return {h, h + db.Taps()};
}

}  // namespace

TEST(HRTFDatabase, ResponseLengthFollowsTheHostRateAndLevelsDoNot) {
    SyntheticTable table;
    const auto reference = Make(table);
    const struct {
        int rate, taps, sampleRate;
    } cases[] = {{48000, 16, 48000}, {44100, 15, 44100}, {88200, 30, 88200}, {96000, 32, 96000},
                 {192000, 64, 192000}, {0, 16, 48000}, {-44100, 16, 48000}};
    for (const auto& c : cases) {
        const auto db = Make(table, c.rate);
        EXPECT_EQ(db->Taps(), c.taps) << c.rate;
        EXPECT_EQ(db->SampleRate(), c.sampleRate) << c.rate;
        for (int s = 0; s < 4; ++s) {
            for (int i = 0; i < table.Count(); ++i) ASSERT_EQ(db->Level(s, i), reference->Level(s, i)) << c.rate;
        }
    }
    for (int i = 0; i < table.Count(); ++i) {
        EXPECT_EQ(Response(*reference, 0, i), std::vector<float>(&table.At(0, i, 0), &table.At(0, i, 0) + 16));
        EXPECT_EQ(Response(*reference, 2, i), std::vector<float>(&table.At(2, i, 0), &table.At(2, i, 0) + 16));
    }
}

TEST(HRTFDatabase, RightEarMirrorsTheLeftAcrossTheMedianPlane) {
    SyntheticTable table;
    for (int rate : {48000, 44100}) {
        const auto db = Make(table, rate);
        for (int i = 0; i < table.Count(); ++i) {
            const Point3& d = db->Direction(i);
            const int j = db->FindNearest(Point3(d.x, -d.y, d.z));
            int expected = table.Find(table.polar[static_cast<size_t>(i)], -table.azimuth[static_cast<size_t>(i)]);
            // Find returns a negative index when the mirrored azimuth is not in the table; azimuth
            // pi is its own mirror, so the direction maps onto itself.
            if (expected < 0) expected = i;  // azimuth pi mirrors onto itself
            EXPECT_EQ(j, expected) << i;
            EXPECT_EQ(Response(*db, 1, i), Response(*db, 0, j));
            EXPECT_EQ(Response(*db, 3, i), Response(*db, 2, j));
            EXPECT_EQ(db->Level(1, i), db->Level(0, j));
            EXPECT_EQ(db->Level(3, i), db->Level(2, j));
        }
    }
}

TEST(HRTFDatabase, NearestDirectionFollowsTheHeadOrientation) {
    SyntheticTable table;
    const auto db = Make(table);
    for (int i = 0; i < table.Count(); ++i) {
        const Point3& d = db->Direction(i);
        EXPECT_EQ(db->FindNearest(d), i);
        EXPECT_EQ(db->FindNearest(Point3(2 * d.x, 2 * d.y, 2 * d.z)), i);
    }
    // A yaw of pi/2 turns the head, so world +x lands on the table direction at polar and azimuth
    // pi/2.
    db->orientation = Quaternion::FromEuler(Point3(0, 0, kPi / 2));
    EXPECT_EQ(db->FindNearest(Point3(1, 0, 0)), table.Find(kPi / 2, kPi / 2));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN direction must still yield an index inside the table.
    const int i = db->FindNearest(Point3(nan, 0, 0));
    EXPECT_GE(i, 0);
    EXPECT_LT(i, table.Count());
}

TEST(HRTFDatabase, SphericalHeadDelays) {
    SyntheticTable table;
    const int right = table.Find(kPi / 2, kPi / 2);
    const int left = table.Find(kPi / 2, -kPi / 2);
    const int front = table.Find(kPi / 2, 0);
    const int back = table.Find(kPi / 2, kPi);
    const auto db = Make(table);
    // Far ear: 0.09 x (pi/2 + 2) / 340.29 x 48000 = 45.33 samples; near ear 0.09 / 340.29 x 48000
    // = 12.69 samples.
    EXPECT_NEAR(db->InterauralDelay(0, right), 0.09 * (kPi / 2 + 2) / 340.29 * 48000, 1e-3);
    EXPECT_NEAR(db->InterauralDelay(1, right), 0.09 / 340.29 * 48000, 1e-3);
    EXPECT_EQ(db->MaxDelay(), 46);
    const struct {
        int direction;
        bool hemisphere;
        float scale;
        float ear0, ear1;
    } cases[] = {
        {right, false, 1.0f, 45, 12}, {right, true, 1.0f, 32, 0}, {right, false, 0.0f, 0, 0},
        {left, false, 1.0f, 12, 45},  {left, true, 1.0f, 0, 32},  {front, false, 1.0f, 0, 0},
        {back, false, 1.0f, 0, 0},    {right, false, 2.0f, 90, 25},
    };
    // GetDelay truncates the scaled delay: 45.33 and 12.69 give 45 and 12, and scale 2 gives 90.66
    // and 25.39, so 90 and 25. Front and back give 0 on both ears.
    for (const auto& c : cases) {
        db->hemisphereITD = c.hemisphere;
        db->SetITDScale(c.scale);
        EXPECT_EQ(db->GetDelay(c.direction, 0), c.ear0) << c.direction << " " << c.hemisphere << " " << c.scale;
        EXPECT_EQ(db->GetDelay(c.direction, 1), c.ear1) << c.direction << " " << c.hemisphere << " " << c.scale;
    }
    EXPECT_NEAR(Make(table, 96000)->InterauralDelay(0, right), 2 * db->InterauralDelay(0, right), 1e-3);
}

TEST(HRTFDatabase, ItdScaleStaysWithinZeroAndTheLimit) {
    SyntheticTable table;
    // The scale is clamped to [0, 50], 50 being the limit Make passes; NaN is stored as 0.
    EXPECT_EQ(Make(table, 48000, 0, 60.0f)->ItdScale(), 50.0f);
    EXPECT_EQ(Make(table, 48000, 0, -2.0f)->ItdScale(), 0.0f);
    const auto db = Make(table);
    const struct {
        float in, stored;
    } cases[] = {{80.0f, 50.0f}, {0.5f, 0.5f}, {50.0f, 50.0f}, {-3.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& c : cases) {
        db->SetITDScale(c.in);
        EXPECT_EQ(db->ItdScale(), c.stored) << c.in;
    }
}

TEST(HRTFDatabase, ConvolveBlendsFarAndNearByWeight) {
    SyntheticTable table;
    const auto db = Make(table);
    const int i = 7;
    const SampleBlock in = {1.0f, -0.5f, 0.25f, 2.0f, 0.0f, -1.0f};
    const int n = static_cast<int>(in.size());
    for (int ear : {0, 1}) {
        // Reference convolution in double. A weight above 1 divides the far response by it, a
        // weight in (0, 1] blends far and near, and zero or below uses the near response alone.
        auto expected = [&](float w) {
            std::vector<float> y(static_cast<size_t>(n + 15), 0.0f);
            const float* far = db->Response(ear, i);
            const float* near = db->Response(2 + ear, i);
            for (int m = 0; m < n + 15; ++m) {
                double acc = 0.0;
                for (int k = 0; k < 16; ++k) {
                    if (m - k < 0 || m - k >= n) continue;
                    double h = w > 1 ? far[k] / w : (w > 0 ? w * far[k] + (1 - w) * near[k] : near[k]);
                    acc += h * in[static_cast<size_t>(m - k)];
                }
                y[static_cast<size_t>(m)] = static_cast<float>(acc);
            }
            return y;
        };
        for (float w : {2.0f, 1.0f, 0.25f, 0.0f, -1.0f}) {
            SampleBlock out(64, 7.0f);
            // Convolve returns n + L - 1, here 6 + 15 = 21, and must leave out[21] at its 7.0
            // fill.
            EXPECT_EQ(db->Convolve(i, w, ear, n, in, out), n + 15);
            const auto e = expected(w);
            for (int m = 0; m < n + 15; ++m) EXPECT_NEAR(out[static_cast<size_t>(m)], e[static_cast<size_t>(m)], 1e-5f) << w << " " << m;
            EXPECT_EQ(out[static_cast<size_t>(n + 15)], 7.0f) << "wrote past n + L - 1";
        }
    }
    // A unit impulse gives the far-field response exactly, weight 2 exactly half of it.
    SampleBlock impulse = {1.0f};
    SampleBlock out(16), half(16);
    EXPECT_EQ(db->Convolve(i, 1.0f, 1, 1, impulse, out), 16);
    EXPECT_EQ(std::vector<float>(out.begin(), out.end()), Response(*db, 1, i));
    db->Convolve(i, 2.0f, 1, 1, impulse, half);
    // Halving is exact in float, so weight 2 can be checked bit for bit.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(half[static_cast<size_t>(k)], 0.5f * out[static_cast<size_t>(k)]);
}

TEST(HRTFDatabase, ModeOneUsesOneTapLevels) {
    SyntheticTable table;
    const auto db = Make(table, 96000, 1);
    // Mode 1 replaces the responses with one level per direction, so Convolve acts as a gain and
    // returns n, not n + 15.
    EXPECT_EQ(db->ActiveTaps(), 1);
    const SampleBlock in = {1.0f, -2.0f, 0.5f};
    SampleBlock out(8, 5.0f);
    EXPECT_EQ(db->Convolve(3, 1.0f, 0, 3, in, out), 3);
    for (int m = 0; m < 3; ++m) EXPECT_FLOAT_EQ(out[static_cast<size_t>(m)], in[static_cast<size_t>(m)] * db->Level(0, 3));
    EXPECT_EQ(out[3], 5.0f);
    db->Convolve(3, 0.25f, 1, 3, in, out);
    // The level blend at weight 0.25 takes a quarter of the far level (set 1) and three quarters
    // of the near level (set 3).
    EXPECT_FLOAT_EQ(out[0], 0.25f * db->Level(1, 3) + 0.75f * db->Level(3, 3));

    db->SetMode(0);
    EXPECT_EQ(db->ActiveTaps(), 32);
    // SetMode ignores an unknown mode. A construction with mode 5 falls back to the responses, and
    // -1 reads back as mode 0.
    db->SetMode(7);  // not a mode: the responses stay in use
    EXPECT_EQ(db->ActiveTaps(), 32);
    EXPECT_EQ(Make(table, 48000, 5)->ActiveTaps(), 16);
    EXPECT_EQ(Make(table, 48000, -1)->Mode(), 0);
}
