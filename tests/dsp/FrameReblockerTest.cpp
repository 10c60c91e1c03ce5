#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "dsp/DspTestUtil.h"
#include "dsp/PitchShiftSB.h"
#include "dsp/PitchShiftSOLA.h"

using namespace orlune;
using namespace orlune::test;

namespace {

constexpr int32_t kRate = 48000;
constexpr int kBlock = 512;

struct Shifter {
    const char* name;
    std::function<std::unique_ptr<FrameReblocker>()> make;
};

const Shifter kShifters[] = {
    {"frequency shifter +100 Hz", [] { return std::make_unique<PitchShiftSB>(100, kBlock, kRate); }},
    {"frequency shifter 0 Hz", [] { return std::make_unique<PitchShiftSB>(0, kBlock, kRate); }},
    {"pitch shifter x1.5", [] { return std::make_unique<PitchShiftSOLA>(1.5f, kBlock, kRate); }},
};

}  // namespace

// Frames below -200 dBFS are not transformed. A burst followed by such a whisper sounds
// like the burst followed by a whisper at -180 dBFS, which is transformed: the burst's
// tail, carried over from the loud frames, ends the same way.
TEST(FrameReblocker, QuietFramesAddNothingAndLoudTailsStillEnd) {
    const SampleBlock burst = Noise<SampleBlock>(5500, 3);  // ends in the first half of a frame
    const SampleBlock whisper = Noise<SampleBlock>(30000, 8);
    const auto after = [&](float level) {
        SampleBlock x(burst);
        for (float v : whisper) x.push_back(level * v);
        return x;
    };
    for (const Shifter& s : kShifters) {
        SCOPED_TRACE(s.name);
        auto a = s.make(), b = s.make();
        const SampleBlock quiet = RunBlocks(*a, after(1e-12f), {kBlock});
        const SampleBlock heard = RunBlocks(*b, after(1e-9f), {kBlock});
        // The burst's tail reaches past its last input sample by the latency.
        const long end = static_cast<long>(burst.size()) + a->maxBlock;
        EXPECT_GT(*std::max_element(heard.begin() + end - 400, heard.begin() + end), 1e-3f);
        float diff = 0.0f;
        for (size_t k = 0; k < quiet.size(); ++k) diff = std::max(diff, std::fabs(quiet[k] - heard[k]));
        EXPECT_LT(diff, 2e-6f);  // rounding where the burst and the whisper share frames
    }
}

// The plug-in keeps its send at +-1e-18; once a sound has passed, the transforms of that
// floor would underflow in every frame.
TEST(FrameReblocker, AQuietFloorCostsNoSubnormalArithmetic) {
    const SampleBlock noise = Noise<SampleBlock>(8 * kBlock, 5);
    for (const Shifter& s : kShifters) {
        SCOPED_TRACE(s.name);
        auto shifter = s.make();
        SampleBlock in(kBlock), out(kBlock);
        for (int k = 0; k < 8; ++k) {
            std::copy_n(noise.begin() + k * kBlock, kBlock, in.begin());
            shifter->Process(in, out, kBlock);
        }
        for (int k = 0; k < 40; ++k) shifter->Process(QuietFloorBlock(kBlock, k), out, kBlock);
        EXPECT_FALSE(MeetsSubnormals([&] {
            for (int k = 0; k < 40; ++k) shifter->Process(QuietFloorBlock(kBlock, k), out, kBlock);
        }));
    }
}

// A shifter restarted at a position of the timeline sounds as one that heard silence up to
// there from an earlier position (from 0: a new one, a stream played from the start): its
// frames fall on the same grid, those under way there included, and the frequency
// shifter's oscillator stands at the same entry. Within the first frame of the timeline (no
// frame starts before 0), off every grid, before 0 (a count-in), and past 2^32 frames.
TEST(FrameReblocker, ARestartOnTheTimelineSoundsAsSilencePlayedUpToThere) {
    constexpr double kTwo32 = 4294967296.0;
    struct Case {
        double from, at;
    };
    const Case cases[] = {{0.0, 1000.0}, {0.0, 77777.0}, {-20000.0, -5000.0}, {3 * kTwo32 - 9000.0, 3 * kTwo32 + 4321.0}};
    const SampleBlock noise = Noise<SampleBlock>(12000, 4);
    for (const Shifter& s : kShifters) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << s.name << ", from " << c.from << " at " << c.at);
            auto played = s.make(), there = s.make();
            if (c.from != 0.0) played->ResetAt(c.from);
            RunBlocks(*played, SampleBlock(static_cast<size_t>(c.at - c.from), 0.0f), {kBlock});
            there->ResetAt(c.at);
            EXPECT_EQ(RunBlocks(*played, noise, {300, kBlock, 77}), RunBlocks(*there, noise, {kBlock}));
        }
    }
}
