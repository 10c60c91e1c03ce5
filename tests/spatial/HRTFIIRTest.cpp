#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "SyntheticTable.h"
#include "common/Signals.h"
#include "spatial/HRTFIIR.h"

using namespace orlune;
using orlune::test::Noise;
using orlune::test::SyntheticTable;

namespace {

constexpr float kPi = SyntheticTable::kPi;

// Runs `signal` through the renderer in blocks whose sizes cycle through `sizes`; before
// block b, `beforeBlock(b)` may change the renderer or the data set.
std::vector<float> Render(HRTFIIR& r, const std::vector<float>& signal, std::vector<int> sizes,
                          const std::function<void(int)>& beforeBlock = {}) {
    std::vector<float> y;
    SampleBlock in, out;
    size_t pos = 0;
    for (int b = 0; pos < signal.size(); ++b) {
        const int n = std::min<int>(sizes[static_cast<size_t>(b) % sizes.size()], static_cast<int>(signal.size() - pos));
        if (beforeBlock) beforeBlock(b);
        in.assign(signal.begin() + static_cast<long>(pos), signal.begin() + static_cast<long>(pos) + n);
        out.assign(static_cast<size_t>(n), 123.0f);
        r.Process(in, out, n);
        y.insert(y.end(), out.begin(), out.end());
        pos += static_cast<size_t>(n);
    }
    return y;
}

// The response a renderer applies for (direction, weight, ear): the data set's
// convolution of a unit impulse.
std::vector<double> Effective(HRTFDatabase& db, int direction, float w, int ear) {
    SampleBlock impulse = {1.0f}, out(static_cast<size_t>(db.Taps()));
    db.Convolve(direction, w, ear, 1, impulse, out);
    return {out.begin(), out.end()};
}

// Reference of one cross-fade: `oldH` on x * (1 - g), `newH` on x * g, with g 0 before
// sample `start`, (t - start) / n inside the block and 1 after it.
std::vector<double> CrossFadeReference(const std::vector<float>& x, const std::vector<double>& oldH,
                                       const std::vector<double>& newH, int start, int n) {
    std::vector<double> y(x.size(), 0.0);
    for (size_t t = 0; t < x.size(); ++t) {
        const int ti = static_cast<int>(t);
        const double g = ti < start ? 0.0 : (ti >= start + n ? 1.0 : static_cast<double>(static_cast<float>(ti - start) / static_cast<float>(n)));
        for (size_t k = 0; k < oldH.size() && k + t < x.size(); ++k) {
            y[t + k] += oldH[k] * x[t] * (1.0 - g) + newH[k] * x[t] * g;
        }
    }
    return y;
}

}  // namespace

TEST(HRTFIIR, ImpulseFromTheRightReachesEachEarAfterItsDelay) {
    SyntheticTable table;
    HRTFDatabase db(64, 48000, 0, 50.0f, 1.0f, false, table.View());
    HRTFIIR left(&db, Point3(0, 3, 0), 64, 0, 1.0f);
    HRTFIIR right(&db, Point3(0, 3, 0), 64, 1, 1.0f);
    EXPECT_EQ(left.Delay(), 45);
    EXPECT_EQ(right.Delay(), 12);
    std::vector<float> x(256, 0.0f);
    x[40] = 1.0f;  // the right ear's response straddles the first block boundary
    const auto yl = Render(left, x, {64});
    const auto yr = Render(right, x, {64});
    const int direction = table.Find(kPi / 2, kPi / 2);
    ASSERT_EQ(left.Direction(), direction);
    for (int t = 0; t < 256; ++t) {
        const float el = t >= 85 && t < 101 ? db.Response(0, direction)[t - 85] : 0.0f;
        const float er = t >= 52 && t < 68 ? db.Response(1, direction)[t - 52] : 0.0f;
        EXPECT_EQ(yl[static_cast<size_t>(t)], el) << t;
        EXPECT_EQ(yr[static_cast<size_t>(t)], er) << t;
    }
}

TEST(HRTFIIR, MeasuredSourceOnTheRightIsEarlierAndLouderAtTheRightEar) {
    HRTFDatabase db(512, 48000, 0, 50.0f, 1.0f, false);
    HRTFIIR left(&db, SphericalToCartesian(kPi / 2, kPi / 2), 512, 0, 1.0f);
    HRTFIIR right(&db, SphericalToCartesian(kPi / 2, kPi / 2), 512, 1, 1.0f);
    std::vector<float> x(512, 0.0f);
    x[0] = 1.0f;
    const auto yl = Render(left, x, {512});
    const auto yr = Render(right, x, {512});
    auto onset = [](const std::vector<float>& y) {
        for (size_t t = 0; t < y.size(); ++t) {
            if (y[t] != 0.0f) return static_cast<int>(t);
        }
        return -1;
    };
    auto energy = [](const std::vector<float>& y) {
        double e = 0.0;
        for (float v : y) e += static_cast<double>(v) * v;
        return e;
    };
    // One leading zero tap in every response.
    EXPECT_EQ(onset(yr), 12 + 1);
    EXPECT_EQ(onset(yl), 45 + 1);
    EXPECT_GT(10.0 * std::log10(energy(yr) / energy(yl)), 6.0);
}

TEST(HRTFIIR, BlockSizeDoesNotChangeTheSignal) {
    SyntheticTable table;
    HRTFDatabase db(512, 48000, 0, 50.0f, 1.0f, false, table.View());
    const auto x = Noise(3000);
    const Point3 p(0.3f, 0.8f, -0.2f);
    HRTFIIR a(&db, p, 512, 0, 0.6f), b(&db, p, 512, 0, 0.6f), c(&db, p, 512, 0, 0.6f);
    const auto ya = Render(a, x, {512});
    const auto yb = Render(b, x, {64});
    const auto yc = Render(c, x, {1, 7, 300, 512, 33});
    for (size_t t = 0; t < x.size(); ++t) {
        ASSERT_NEAR(yb[t], ya[t], 1e-6f) << t;
        ASSERT_NEAR(yc[t], ya[t], 1e-6f) << t;
    }
#ifdef NDEBUG
    // A block longer than the set-up size is rendered in pieces, not past the work blocks.
    HRTFIIR d(&db, p, 512, 0, 0.6f);
    const auto yd = Render(d, x, {1500});
    for (size_t t = 0; t < x.size(); ++t) ASSERT_NEAR(yd[t], ya[t], 1e-6f) << t;
#endif
}

TEST(HRTFIIR, DirectionWeightOrHeadChangeCrossFadesOverOneBlock) {
    SyntheticTable table;
    HRTFDatabase db(64, 48000, 0, 50.0f, 0.0f, false, table.View());  // no delays: responses only
    const int n = 64;
    const auto x = Noise(4 * n, 7);
    const int front = table.Find(kPi / 2, 0);
    const int up = table.Find(0, 0);
    const int right = table.Find(kPi / 2, kPi / 2);
    const struct {
        const char* name;
        std::function<void(HRTFIIR&)> change;
        int newDirection;
        float newWeight;
    } cases[] = {
        {"position", [](HRTFIIR& r) { r.SetPosition(Point3(0, 0, 2)); }, up, 1.0f},
        {"weight", [](HRTFIIR& r) { r.SetDistanceWeight(0.25f); }, front, 0.25f},
        {"both", [](HRTFIIR& r) { r.SetPosition(Point3(0, 0, 2)); r.SetDistanceWeight(3.0f); }, up, 3.0f},
        {"head turn", [&db](HRTFIIR&) { db.orientation = Quaternion::FromEuler(Point3(0, 0, kPi / 2)); }, right, 1.0f},
    };
    for (const auto& c : cases) {
        db.orientation = Quaternion::FromEuler(Point3());
        HRTFIIR r(&db, Point3(1, 0, 0), n, 1, 1.0f);
        const auto y = Render(r, x, {n}, [&](int b) {
            if (b == 1) c.change(r);
        });
        EXPECT_EQ(r.Direction(), c.newDirection) << c.name;
        const auto expected = CrossFadeReference(x, Effective(db, front, 1.0f, 1), Effective(db, c.newDirection, c.newWeight, 1), n, n);
        for (size_t t = 0; t < x.size(); ++t) ASSERT_NEAR(y[t], expected[t], 2e-6) << c.name << " " << t;
    }
}

TEST(HRTFIIR, UnchangedDirectionOrWeightCausesNoCrossFade) {
    SyntheticTable table;
    HRTFDatabase db(64, 48000, 0, 50.0f, 1.0f, false, table.View());
    const auto x = Noise(256, 3);
    HRTFIIR still(&db, Point3(1, 0, 0), 64, 0, 0.5f), moved(&db, Point3(1, 0, 0), 64, 0, 0.5f);
    const auto a = Render(still, x, {64});
    const auto b = Render(moved, x, {64}, [&](int blockIndex) {
        moved.SetPosition(Point3(5.0f, 0.01f * static_cast<float>(blockIndex), 0.0f));  // same nearest direction
        moved.SetDistanceWeight(0.5f);
    });
    EXPECT_EQ(a, b);
}

TEST(HRTFIIR, InterauralDelayChangeGlidesWithoutCrossFade) {
    SyntheticTable table;
    for (int i = 0; i < table.Count(); ++i) {
        for (int k = 0; k < table.taps; ++k) table.At(0, i, k) = k == 0 ? 1.0f : 0.0f;  // ear 0 hears the delayed input itself
    }
    const int n = 256;
    std::vector<float> ramp(3 * n);
    for (size_t t = 0; t < ramp.size(); ++t) ramp[t] = static_cast<float>(t);
    for (float scale : {2.0f, 50.0f}) {
        HRTFDatabase db(n, 48000, 0, 50.0f, 1.0f, false, table.View());
        HRTFIIR r(&db, Point3(0, 1, 0), n, 0, 1.0f);
        const auto y = Render(r, ramp, {n}, [&](int b) {
            if (b == 1) db.SetITDScale(scale);
        });
        const int newDelay = static_cast<int>(db.GetDelay(r.Direction(), 0));
        EXPECT_EQ(newDelay, scale == 2.0f ? 90 : 2266);
        for (int t = 0; t < n; ++t) ASSERT_FLOAT_EQ(y[static_cast<size_t>(t)], std::max(t - 45, 0)) << t;
        // The block after the change moves its read position from 45 samples behind by
        // max(n + 45 - newDelay, 1) samples over the block, linearly.
        const float span = static_cast<float>(std::max(n + 45 - newDelay, 1));
        for (int k = 0; k < n; ++k) {
            const float expected = std::max(static_cast<float>(n - 45) + static_cast<float>(k) * span / static_cast<float>(n), 0.0f);
            ASSERT_NEAR(y[static_cast<size_t>(n + k)], expected, 1e-3f) << scale << " " << k;
        }
        for (int t = 2 * n; t < 3 * n; ++t) ASSERT_FLOAT_EQ(y[static_cast<size_t>(t)], std::max(t - newDelay, 0)) << scale << " " << t;
    }
}

TEST(HRTFIIR, ResetSilencesWithoutATransition) {
    SyntheticTable table;
    HRTFDatabase db(64, 48000, 0, 50.0f, 1.0f, false, table.View());
    HRTFIIR r(&db, Point3(0, 1, 1), 64, 0, 0.7f), fresh(&db, Point3(0, 1, 1), 64, 0, 0.7f);
    Render(r, Noise(200), {64});
    r.Reset();
    const auto silence = Render(r, std::vector<float>(300, 0.0f), {64});
    for (float v : silence) ASSERT_EQ(v, 0.0f);
    const auto x = Noise(200, 5);
    EXPECT_EQ(Render(r, x, {64}), Render(fresh, x, {64}));
}

// A reset also settles what changed since the last block (the source moved, the head
// turned, the weight changed): the next block starts at the new response and delay, as a
// new renderer there would, instead of cross-fading and gliding from before the reset.
TEST(HRTFIIR, ResetSettlesAPendingChangeAsANewRendererStartsThere) {
    SyntheticTable table;
    const struct {
        const char* name;
        Point3 position;
        float weight;
        float yaw;
    } cases[] = {{"position", Point3(-1, 0, 0.5f), 0.7f, 0.0f},
                 {"weight", Point3(0, 1, 1), 0.2f, 0.0f},
                 {"head turn", Point3(0, 1, 1), 0.7f, 2.0f}};
    const auto x = Noise(200, 5);
    for (const auto& c : cases) {
        HRTFDatabase db(64, 48000, 0, 50.0f, 1.0f, false, table.View());
        HRTFIIR r(&db, Point3(0, 1, 1), 64, 0, 0.7f);
        Render(r, Noise(200), {64});
        r.SetPosition(c.position);
        r.SetDistanceWeight(c.weight);
        db.orientation = Quaternion::FromEuler(Point3(0, 0, c.yaw));
        r.Reset();
        HRTFIIR fresh(&db, c.position, 64, 0, c.weight);
        EXPECT_EQ(Render(r, x, {64}), Render(fresh, x, {64})) << c.name;
    }
}

// A reset renderer writes its input from the start again, as a new one: a delay glide over
// a block whose step is no binary fraction (3 frames) rounds its read positions with the
// write position, so a used renderer's glides would otherwise differ from a new one's.
TEST(HRTFIIR, AfterAResetDelayGlidesRenderAsInANewRenderer) {
    SyntheticTable table;
    HRTFDatabase db(3, 48000, 0, 50.0f, 1.0f, false, table.View());
    HRTFIIR used(&db, Point3(0, 1, 0), 3, 0, 1.0f);
    Render(used, Noise(1001), {3});
    used.Reset();
    HRTFIIR fresh(&db, Point3(0, 1, 0), 3, 0, 1.0f);
    const auto x = Noise(600, 5);
    SampleBlock a(3), b(3);
    for (size_t pos = 0, block = 0; pos < x.size(); pos += 3, ++block) {
        db.SetITDScale(1.0f + 0.25f * static_cast<float>(block % 5));  // the delay changes every block
        const SampleBlock in(x.begin() + static_cast<long>(pos), x.begin() + static_cast<long>(pos) + 3);
        used.Process(in, a, 3);
        fresh.Process(in, b, 3);
        ASSERT_EQ(a, b) << "block " << block;
    }
}

TEST(HRTFIIR, ModeOneRendersLevelsThroughTheSameRenderer) {
    SyntheticTable table;
    HRTFDatabase db(64, 48000, 1, 50.0f, 0.0f, false, table.View());
    HRTFIIR r(&db, Point3(-1, 0, 0), 64, 1, 1.0f);
    const auto x = Noise(128, 9);
    const auto y = Render(r, x, {64});
    const float level = db.Level(1, r.Direction());
    for (size_t t = 0; t < x.size(); ++t) ASSERT_FLOAT_EQ(y[t], x[t] * level);
}
