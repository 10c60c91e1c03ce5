#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "plugin/BlockAdapter.h"
#include "plugin/MixDryWetRamp.h"

using namespace orlune;

namespace {

// Feeds a ramp through the adapter in calls of the given sizes; the render copies input 0
// to the left output and input 1 (the ramp negated) to the right, counting renders.
struct FeedResult {
    std::vector<double> left, right;
    int renders = 0;
    int maxRendersPerCall = 0;
};

FeedResult Feed(BlockAdapter& adapter, const std::vector<int>& sizes) {
    FeedResult run;
    double next = 1.0;
    for (int n : sizes) {
        std::vector<double> a(static_cast<size_t>(n)), b(static_cast<size_t>(n)), l(static_cast<size_t>(n)),
            r(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            a[static_cast<size_t>(k)] = next;
            b[static_cast<size_t>(k)] = -next;
            next += 1.0;
        }
        double* in[2] = {a.data(), b.data()};
        double* out[2] = {l.data(), r.data()};
        int rendersThisCall = 0;
        adapter.Process(in, out, n, 2, [&](double** bi, double** bo, int32_t frames) {
            for (int k = 0; k < frames; ++k) {
                bo[0][k] = bi[0][k];
                bo[1][k] = bi[1][k];
            }
            ++rendersThisCall;
        });
        run.renders += rendersThisCall;
        run.maxRendersPerCall = std::max(run.maxRendersPerCall, rendersThisCall);
        run.left.insert(run.left.end(), l.begin(), l.end());
        run.right.insert(run.right.end(), r.begin(), r.end());
    }
    return run;
}

void ExpectDelayedBy(const FeedResult& run, int delay) {
    for (size_t k = 0; k < run.left.size(); ++k) {
        const double expected = k < static_cast<size_t>(delay) ? 0.0 : static_cast<double>(k - static_cast<size_t>(delay) + 1);
        ASSERT_EQ(run.left[k], expected) << "frame " << k;
        ASSERT_EQ(run.right[k], -expected) << "frame " << k;
    }
}

}  // namespace

TEST(BlockAdapter, DelayIsExactlyOneBlockForAnySequenceOfCallSizes) {
    std::mt19937 random(5);
    for (int n : {1, 7, 64, 512}) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            BlockAdapter adapter;
            adapter.Init(n);
            std::vector<int> sizes;
            std::uniform_int_distribution<int> size(1, n);
            for (int i = 0; i < 60; ++i) sizes.push_back(pattern == 0 ? n : pattern == 1 ? std::max(1, n / 2) : size(random));
            if (pattern == 3) {
                // Whole blocks, in step with the blocking and out of step with it.
                const int third = std::max(1, n / 3);
                sizes = {n, n, third, n, n, n - third, n, n, third, n - third, n};
                sizes.erase(std::remove(sizes.begin(), sizes.end(), 0), sizes.end());
            }
            FeedResult run = Feed(adapter, sizes);
            ExpectDelayedBy(run, n);
            EXPECT_LE(run.maxRendersPerCall, 1);
            if (pattern == 0) {
                EXPECT_EQ(run.renders, 60);
            }
        }
    }
}

// A stream reset starts the blocking afresh: the same stream after it renders the same
// blocks whatever came before.
TEST(BlockAdapter, ResetSilencesAndStartsTheBlockingAfresh) {
    BlockAdapter adapter;
    adapter.Init(8);
    Feed(adapter, {5, 5, 5});
    adapter.Reset();
    EXPECT_EQ(adapter.WritePosition(), 0);
    EXPECT_EQ(adapter.ReadPosition(), 0);
    FeedResult run = Feed(adapter, {8});
    for (double v : run.left) EXPECT_EQ(v, 0.0);
}

// A reset with a lead: the first block holds that many silent frames and then the stream's
// first, so it is rendered early; every frame still comes out exactly one block later. A
// lead-in block is N silent frames, its output dropped, the positions untouched.
TEST(BlockAdapter, AResetWithALeadStartsTheFirstBlockOnSilence) {
    for (int lead : {0, 3, 7}) {
        BlockAdapter adapter;
        adapter.Init(8);
        Feed(adapter, {5, 6});
        std::vector<std::vector<double>> blocks;
        adapter.RenderLeadIn([&](double** bi, double** bo, int32_t frames) {
            blocks.emplace_back(bi[0], bi[0] + frames);
            bo[0][0] = 99.0;
        });
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0], std::vector<double>(8, 0.0));
        adapter.Reset(lead);
        std::vector<double> a{1, 2, 3, 4, 5, 6, 7, 8}, l(8), r(8);
        double* in[1] = {a.data()};
        double* out[2] = {l.data(), r.data()};
        const int first = 8 - lead;
        adapter.Process(in, out, first, 1, [&](double** bi, double**, int32_t frames) {
            blocks.emplace_back(bi[0], bi[0] + frames);
        });
        ASSERT_EQ(blocks.size(), 2u) << lead;
        std::vector<double> expected(static_cast<size_t>(lead), 0.0);
        expected.insert(expected.end(), a.begin(), a.begin() + first);
        EXPECT_EQ(blocks[1], expected) << lead;
        EXPECT_EQ(l, std::vector<double>(8, 0.0)) << lead;  // the block's latency: silence, 99 dropped

        // Frame k of the stream still comes out at k + 8.
        BlockAdapter ramp;
        ramp.Init(8);
        ramp.Reset(lead);
        ExpectDelayedBy(Feed(ramp, {first, 5, 8, 3, 8, 8}), 8);
    }
}

// Resumed `into` frames into a block (its earlier frames rendered elsewhere), the first block
// rendered holds the N - into frames up to that block's end, the next ones whole blocks on
// the same grid; every frame still comes out exactly one block later, the first N silent.
TEST(BlockAdapter, AResumeMidBlockEndsTheFirstBlockWhereTheGridDoes) {
    for (int into : {0, 3, 7}) {
        for (const std::vector<int>& calls : {std::vector<int>{8, 8, 8, 8}, std::vector<int>{2, 5, 1, 8, 7, 3, 6}}) {
            BlockAdapter adapter;
            adapter.Init(8);
            Feed(adapter, {5, 6});
            adapter.Resume(into);
            std::vector<int> rendered;
            double next = 1.0;
            std::vector<double> left;
            for (int n : calls) {
                std::vector<double> a(static_cast<size_t>(n)), l(static_cast<size_t>(n)), r(static_cast<size_t>(n));
                for (double& v : a) v = next++;
                double* in[1] = {a.data()};
                double* out[2] = {l.data(), r.data()};
                adapter.Process(in, out, n, 1, [&](double** bi, double** bo, int32_t frames) {
                    std::copy(bi[0], bi[0] + frames, bo[0]);
                    rendered.push_back(frames);
                });
                left.insert(left.end(), l.begin(), l.end());
            }
            ASSERT_GE(rendered.size(), 2u) << into;
            EXPECT_EQ(rendered[0], 8 - into) << into;
            for (size_t b = 1; b < rendered.size(); ++b) EXPECT_EQ(rendered[b], 8) << into << " " << b;
            for (size_t k = 0; k < left.size(); ++k) {
                ASSERT_EQ(left[k], k < 8 ? 0.0 : static_cast<double>(k - 7)) << into << " frame " << k;
            }
        }
    }
}

TEST(BlockAdapter, CallsOutsideOneToNDoNothing) {
    BlockAdapter adapter;
    adapter.Init(4);
    std::vector<double> a(8, 1.0), l(8, 7.0);
    double* in[1] = {a.data()};
    double* out[2] = {l.data(), l.data()};
    int renders = 0;
    adapter.Process(in, out, 0, 1, [&](double**, double**, int32_t) { ++renders; });
    adapter.Process(in, out, 5, 1, [&](double**, double**, int32_t) { ++renders; });
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(l[0], 7.0);
    EXPECT_EQ(adapter.WritePosition(), 0);
}

TEST(MixDryWetRamp, SteadyAndRampedBlends) {
    std::vector<double> wet(4, 1.0), dry(4, 0.0);
    MixDryWetRamp(wet.data(), dry.data(), 0.0, 1.0, 4);  // 1 -> 0: new mix weighted 0, .25, .5, .75
    EXPECT_EQ(wet, (std::vector<double>{1.0, 0.75, 0.5, 0.25}));
    std::vector<double> wet2{2.0, 4.0}, dry2{1.0, -1.0};
    MixDryWetRamp(wet2.data(), dry2.data(), 0.25, 0.25, 2);
    EXPECT_DOUBLE_EQ(wet2[0], 1.25);
    EXPECT_DOUBLE_EQ(wet2[1], 0.25);
    std::vector<double> wet3{3.0}, dry3{5.0};
    MixDryWetRamp(wet3.data(), dry3.data(), 0.0, 0.0, 1);  // mix 0: the dry signal
    EXPECT_EQ(wet3[0], 5.0);
}
