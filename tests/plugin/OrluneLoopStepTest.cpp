// A parameter that redesigns a filter or a gain inside a feedback loop (a network's line
// damping, shelves, band-passes, mixing rotations or diffusers, the filters on the lines'
// inputs, "Indigo"'s pitch loop, the echo's comb) stepped while steady noise fills the
// loop, through the plug-in as a host drives it: the new design may not release what the
// old one held as a thump. Each step is measured as the peak in the 300 ms after it over
// the larger of the steady peaks in the 200 ms before it and in 1.0 to 1.3 s after it, and
// may be at most 3 dB. Every mode's loop parameters, each stepped from a to b and back at a
// block boundary, at 96000 Hz in blocks of 64 and at 48000 Hz in blocks of 512. The
// parameters that glide to a new design are also turned round part way: each step is
// followed 3 to 10 ms later (the next block at least) by a step back and as long after by
// the step again, so a glide restarts from wherever it had got to, in both directions.
//
// In a tail the same holds where a loop keeps one end of the spectrum: at the shortest
// "Reverb Time"s with no "High Frequency Dampening" the loops lose their low end at once and
// ring on near half the sample rate, barely heard, at the slowest decay. A step that damps
// that end may not turn what rings there into a click: in the few milliseconds after the
// step is heard, the output may be at most 3 dB over the louder of the tail just before and
// the same tail without the step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/OrluneParameters.h"
#include "tests/plugin/OrluneTestHost.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

constexpr int kEchoSource = kNumSources - 1;

// A parameter stepped between two values, a to b and back, in one mode ("Reverb Time" and
// "High Frequency Dampening" redesign every loop's damping). With `echo` the echo is heard
// and "Sends" is 0: only the echo's loop plays besides the direct sound.
struct LoopStep {
    const char* name;
    int mode;
    int param;
    double a, b;
    bool echo = false;
    bool turnBack = false;  // each step turned back and made again, 3 to 10 ms apart
};
void PrintTo(const LoopStep& step, std::ostream* os) { *os << step.name; }

enum Mode : int { kVelvet, kLime, kTwister, kIndigo, kSolarium, kOsmose, kHedera, kZyphire, kNeptune };

const LoopStep kSteps[] = {
    {"Velvet_ReverbTime", kVelvet, kReverbTime, 1.0, 8.0},
    {"Velvet_HighFrequencyDampening", kVelvet, kHighFrequencyDampening, 10.0, 400.0},
    {"Velvet_SpecularDecayMultiplier", kVelvet, kSpecularDecayMultiplier, 0.0, 1.0},
    {"Velvet_DiffuseDecayMultiplier", kVelvet, kDiffuseDecayMultiplier, 0.0, 1.0},
    {"Lime_ReverbTime", kLime, kReverbTime, 1.0, 8.0},
    {"Lime_HighFrequencyDampening", kLime, kHighFrequencyDampening, 10.0, 400.0},
    {"Lime_DiscreteAmount", kLime, kDiscreteAmount, 0.0, 1.0},
    {"Lime_BlendRate", kLime, kBlendRate, 0.0, 1.0},
    {"Twister_ReverbTime", kTwister, kReverbTime, 1.0, 8.0},
    {"Twister_HighFrequencyDampening", kTwister, kHighFrequencyDampening, 10.0, 400.0},
    {"Indigo_ReverbTime", kIndigo, kReverbTime, 1.0, 8.0},
    {"Indigo_HighFrequencyDampening", kIndigo, kHighFrequencyDampening, 10.0, 400.0},
    {"Indigo_Echo", kIndigo, kEcho, 0.0, 1.0},
    {"Indigo_PitchShift", kIndigo, kPitchShift, -12.0, 12.0},
    {"Indigo_PitchSlide", kIndigo, kPitchSlide, 0.0, 500.0},
    {"Solarium_ReverbTime", kSolarium, kReverbTime, 1.0, 8.0},
    {"Solarium_HighFrequencyDampening", kSolarium, kHighFrequencyDampening, 10.0, 400.0},
    {"Osmose_ReverbTime", kOsmose, kReverbTime, 1.0, 8.0},
    {"Osmose_HighFrequencyDampening", kOsmose, kHighFrequencyDampening, 10.0, 400.0},
    {"Osmose_OsmosisDirection", kOsmose, kOsmosisDirection, 0.0, 1.0},
    {"Osmose_Opacity", kOsmose, kOpacity, 0.0, 1.0},  // the lines' input low-passes, as "Lush"'s shelves
    {"Hedera_ReverbTime", kHedera, kReverbTime, 1.0, 8.0},
    {"Hedera_HighFrequencyDampening", kHedera, kHighFrequencyDampening, 10.0, 400.0},
    {"Hedera_Lush", kHedera, kLush, 0.0, 1.0},
    {"Hedera_LushToHalf", kHedera, kLush, 0.0, 0.5},
    {.name = "Hedera_LushTurnedBack", .mode = kHedera, .param = kLush, .a = 0.0, .b = 1.0, .turnBack = true},
    {"Hedera_Mask", kHedera, kMask, 0.0, 1.0},
    {"Zyphire_ReverbTime", kZyphire, kReverbTime, 1.0, 8.0},
    {"Zyphire_HighFrequencyDampening", kZyphire, kHighFrequencyDampening, 10.0, 400.0},
    {"Zyphire_Air", kZyphire, kAir, 1.0, 0.0},
    {"Zyphire_Bloom", kZyphire, kBloom, 0.0, 1.0},
    {.name = "Zyphire_AirTurnedBack", .mode = kZyphire, .param = kAir, .a = 1.0, .b = 0.0, .turnBack = true},
    {.name = "Zyphire_BloomTurnedBack", .mode = kZyphire, .param = kBloom, .a = 0.0, .b = 1.0, .turnBack = true},
    {"Neptune_ReverbTime", kNeptune, kReverbTime, 1.0, 8.0},
    {"Neptune_HighFrequencyDampening", kNeptune, kHighFrequencyDampening, 10.0, 400.0},
    {"Neptune_Density", kNeptune, kDensity, 0.0, 1.0},
    {"Echo_ReverbTime", kTwister, kReverbTime, 1.0, 8.0, true},
    {"Echo_HighFrequencyDampening", kTwister, kHighFrequencyDampening, 10.0, 400.0, true},
};

// A rate and block size, and how many noise seeds (each with its own moments) to try.
struct HostSetup {
    int rate, block, seeds;
};
constexpr HostSetup kSetups[] = {{96000, 64, 2}, {48000, 512, 3}};

constexpr double kLeadSeconds = 0.6, kSpacingSeconds = 1.3;
constexpr int kStepsPerRun = 4;  // a to b, back, and again

// How long after a step a turnBack row steps back: the steps of all seeds in turn, spread
// evenly from 3 to 10 ms, rounded up to whole blocks.
size_t TurnBackFrames(const HostSetup& setup, int seed, int step) {
    const int last = setup.seeds * kStepsPerRun - 1;
    const double ms = 3.0 + 7.0 * (seed * kStepsPerRun + step) / last;
    const auto blocks = static_cast<size_t>(std::ceil(ms * setup.rate / 1000.0 / setup.block - 1e-9));
    return std::max<size_t>(1, blocks) * static_cast<size_t>(setup.block);
}

class OrluneLoopStep : public ::testing::TestWithParam<LoopStep> {};

}  // namespace

TEST_P(OrluneLoopStep, AStepUnderSteadyNoiseIsNoLouderThanTheSteadySound) {
    const LoopStep& row = GetParam();
    for (const HostSetup& setup : kSetups) {
        const auto ms = static_cast<size_t>(setup.rate / 1000);
        const auto blockAligned = [&](double seconds) {
            const auto n = static_cast<size_t>(seconds * setup.rate);
            return n - n % static_cast<size_t>(setup.block);
        };
        double worst[2] = {-1e9, -1e9};  // a to b, b to a
        for (int seed = 0; seed < setup.seeds; ++seed) {
            // Each seed steps at its own moments.
            const size_t first = blockAligned(kLeadSeconds + 0.137 * seed);
            const size_t spacing = blockAligned(kSpacingSeconds);
            const Channel noise = Noise<Channel>(first + kStepsPerRun * spacing, 11 + 7 * seed, 0.5);
            Stream s(row.mode, setup.block, noise, setup.rate);
            s.host.Set(row.param, row.a);
            if (row.echo) {
                s.host.Set(SourceParamIndex(kEchoSource, kSourceMute), 0);
                s.host.Set(kSends, 0);
            }
            for (int k = 0; k < kStepsPerRun; ++k) {
                const size_t t = first + k * spacing;
                const double to = k % 2 == 0 ? row.b : row.a, from = k % 2 == 0 ? row.a : row.b;
                s.PlayTo(t);
                s.host.Set(row.param, to);
                if (row.turnBack) {
                    const size_t back = TurnBackFrames(setup, seed, k);
                    s.PlayTo(t + back);
                    s.host.Set(row.param, from);
                    s.PlayTo(t + 2 * back);
                    s.host.Set(row.param, to);
                }
            }
            s.PlayTo(noise.size());
            for (int k = 0; k < kStepsPerRun; ++k) {
                const size_t t = first + k * spacing;
                const double steady =
                    std::max(Peak(s.out, t - 200 * ms, t), Peak(s.out, t + 1000 * ms, t + 1300 * ms));
                worst[k % 2] = std::max(worst[k % 2], Db(Peak(s.out, t, t + 300 * ms) / std::max(steady, 1e-30)));
            }
        }
        for (int d = 0; d < 2; ++d) {
            EXPECT_LE(worst[d], 3.0) << row.name << " " << (d == 0 ? row.a : row.b) << " to "
                                     << (d == 0 ? row.b : row.a) << ", " << setup.rate << " Hz, blocks of "
                                     << setup.block;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLoopParameter, OrluneLoopStep, ::testing::ValuesIn(kSteps),
                         [](const ::testing::TestParamInfo<LoopStep>& info) { return std::string(info.param.name); });

namespace {

// A step in a tail: one second of noise into input 1, then silence; the parameter goes from
// a to b `intoTail` seconds after the noise ends, in a room of `metres` on every side, at
// "Reverb Time" `reverbTime` and no "High Frequency Dampening" (unless the step sets it).
// With `echo` the echo is heard, at "Dub Delay" 5 and "Sends" 0.6, and feeds the reverb.
struct TailStep {
    const char* name;
    int mode;
    int param;
    double a, b;
    int rate, block;
    double reverbTime, metres, intoTail;
    bool echo = false;
};
void PrintTo(const TailStep& step, std::ostream* os) { *os << step.name; }

// The corners where an undamped top released by the step clicked, in every mode: each at
// a rate and block size where it did, the louder of "Reverb Time" 0.1 s and 0.3 s.
const TailStep kTailSteps[] = {
    {"Velvet_Shortest", kVelvet, kHighFrequencyDampening, 0, 400, 48000, 64, 0.1, 23, 0.3},
    {"Velvet_Short", kVelvet, kHighFrequencyDampening, 0, 400, 96000, 2048, 0.3, 23, 0.5},
    {"Lime_Shortest", kLime, kHighFrequencyDampening, 0, 400, 48000, 2048, 0.1, 7, 0.3},
    {"Lime_Short", kLime, kHighFrequencyDampening, 0, 400, 96000, 512, 0.3, 23, 0.5},
    {"Twister_Shortest", kTwister, kHighFrequencyDampening, 0, 400, 48000, 64, 0.1, 7, 0.5},
    {"Indigo_Shortest", kIndigo, kHighFrequencyDampening, 0, 400, 96000, 512, 0.1, 7, 0.3},
    {"Indigo_Short", kIndigo, kHighFrequencyDampening, 0, 400, 96000, 64, 0.3, 23, 0.5},
    {"Solarium_Short", kSolarium, kHighFrequencyDampening, 0, 400, 96000, 64, 0.3, 23, 0.5},
    {"Hedera_Short", kHedera, kHighFrequencyDampening, 0, 400, 96000, 64, 0.3, 23, 0.5},
    {"Zyphire_Short", kZyphire, kHighFrequencyDampening, 0, 400, 96000, 512, 0.3, 23, 0.5},
    {"Neptune_Short", kNeptune, kHighFrequencyDampening, 0, 400, 48000, 512, 0.3, 23, 0.5},
    // The echo's comb: its repeats ring on at the top as the networks' lines do.
    {"Echo_Shortest", kTwister, kHighFrequencyDampening, 0, 400, 96000, 512, 0.1, 23, 0.5, true},
};

// The output of one instance over `frames`, the step made at frame `at` or not at all.
std::vector<Channel> RenderTail(const TailStep& row, size_t at, size_t frames, bool step) {
    Channel input = Noise<Channel>(static_cast<size_t>(row.rate), 7, 0.5);
    input.resize(frames, 0.0);
    Stream s(row.mode, row.block, input, row.rate);
    s.host.Set(kReverbTime, row.reverbTime);
    s.host.Set(kHighFrequencyDampening, 0.0);
    for (int axis : {kScaleX, kScaleY, kScaleZ}) s.host.Set(axis, row.metres);
    if (row.echo) {
        s.host.Set(SourceParamIndex(kEchoSource, kSourceMute), 0);
        s.host.Set(kDubDelay, 5);
        s.host.Set(kSends, 0.6);
    }
    s.host.Set(row.param, row.a);
    // Set up, then switched on, as a host starts playback.
    s.host.Dispatch(vst2::effMainsChanged, 0, 0);
    s.host.Dispatch(vst2::effMainsChanged, 0, 1);
    s.PlayTo(at);
    if (step) s.host.Set(row.param, row.b);
    s.PlayTo(frames);
    return s.out;
}

class OrluneTailStep : public ::testing::TestWithParam<TailStep> {};

}  // namespace

TEST_P(OrluneTailStep, AStepInATailIsNoLouderThanTheTail) {
    const TailStep& row = GetParam();
    const auto ms = static_cast<size_t>(row.rate / 1000);
    const auto block = static_cast<size_t>(row.block);
    auto at = static_cast<size_t>((1.0 + row.intoTail) * row.rate);
    at -= at % block;
    // The block adapter delays the output by one block: the step is heard a block later.
    const size_t heard = at + block, window = 4 * ms;
    const size_t frames = heard + 20 * ms;
    const std::vector<Channel> stepped = RenderTail(row, at, frames, true);
    const std::vector<Channel> plain = RenderTail(row, at, frames, false);
    const double tail = Peak(plain, heard - 10 * ms, heard + window);
    EXPECT_GT(tail, 0.0);
    EXPECT_LE(Db(Peak(stepped, heard, heard + window) / tail), 3.0)
        << row.name << ": tail at " << Db(tail) << " dBFS, " << row.rate << " Hz, blocks of " << row.block;
}

INSTANTIATE_TEST_SUITE_P(UndampedTops, OrluneTailStep, ::testing::ValuesIn(kTailSteps),
                         [](const ::testing::TestParamInfo<TailStep>& info) { return std::string(info.param.name); });

// A new "Reverb Time" and "High Frequency Dampening" reached through a glide leave every
// loop and the echo designed exactly as the same setting made before playback does: after
// a reset the two instances render the same input bit for bit, in every mode, also where the
// mode changed while the glide was under way.
TEST(OrluneDecayGlide, EndsOnTheDesignOfTheSettingBitForBit) {
    constexpr int rate = 48000, block = 512;
    const auto frames = [](double seconds) { return static_cast<size_t>(seconds * rate); };
    const Channel noise = Noise<Channel>(frames(0.3), 5, 0.5);
    const auto prepare = [&](OrluneTestHost& host, int mode) {
        host.Set(kReverbMode, mode);
        host.Set(SourceParamIndex(kEchoSource, kSourceMute), 0);
        host.Dispatch(vst2::effMainsChanged, 0, 0);
        host.Dispatch(vst2::effMainsChanged, 0, 1);
    };
    const auto setDecay = [](OrluneTestHost& host, double reverbTime, double damping) {
        host.Set(kReverbTime, reverbTime);
        host.Set(kHighFrequencyDampening, damping);
    };
    const auto restartAndRender = [&](OrluneTestHost& host) {
        host.Dispatch(vst2::effMainsChanged, 0, 0);
        host.Dispatch(vst2::effMainsChanged, 0, 1);
        return host.Render({noise}, noise.size(), block);
    };
    for (int mode = 0; mode < 9; ++mode) {
        for (const bool modeMidGlide : {false, true}) {
            if (modeMidGlide && mode != kLime) continue;  // one mode built mid-glide is enough
            OrluneTestHost glided(rate, block);
            prepare(glided, modeMidGlide ? kVelvet : mode);
            setDecay(glided, 0.3, 0.0);
            glided.Render({noise}, noise.size(), block);
            setDecay(glided, 5.0, 200.0);
            glided.Render({noise}, frames(0.005), block);
            if (modeMidGlide) glided.Set(kReverbMode, mode);
            glided.Render({noise}, frames(0.1), block);

            OrluneTestHost fresh(rate, block);
            prepare(fresh, mode);
            setDecay(fresh, 5.0, 200.0);
            fresh.Render({noise}, noise.size(), block);

            EXPECT_EQ(restartAndRender(glided), restartAndRender(fresh))
                << "mode " << mode << (modeMidGlide ? ", built during the glide" : "");
        }
    }
}
