// The stream follows the host's timeline: the reverb's modulation and the head's turn stand
// where they would had the plug-in played from the start, and the plug-in's blocks fall
// where they would, so a stretch rendered from a position (a bounce of bars 33-40) is the
// same stretch of a render played through from the start, however long it played, and
// whatever the host did before. Through the plug-in, as a host drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/OrluneParameters.h"
#include "tests/plugin/OrluneTestHost.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

constexpr int kBlock = 512;

// Largest difference between two stereo renders over their length, relative to the peak of
// the second; the peak itself through `peak`.
double RelativeDifference(const std::vector<Channel>& a, const std::vector<Channel>& b, double* peak) {
    double p = 0.0, d = 0.0;
    for (size_t c = 0; c < 2; ++c) {
        for (size_t k = 0; k < b[c].size(); ++k) {
            p = std::max(p, std::fabs(b[c][k]));
            d = std::max(d, std::fabs(a[c][k] - b[c][k]));
        }
    }
    *peak = p;
    return p > 0.0 ? d / p : d;
}

// An instance in one mode with the head turning at turnRate (revolutions per second),
// switched off and on with the host's transport at `position`.
std::unique_ptr<OrluneTestHost> StartAt(int rate, int mode, double turnRate, double position) {
    auto host = std::make_unique<OrluneTestHost>(rate, kBlock);
    host->Set(kReverbMode, mode);
    host->Set(kOrientationTurnRate, turnRate);
    OrluneTestHost::samplePos = position;
    host->Dispatch(vst2::effMainsChanged, 0, 0);
    host->Dispatch(vst2::effMainsChanged, 0, 1);
    return host;
}

const char* const kModeNames[kReverbModeCount] = {"Velvet", "Lime",   "Twister", "Indigo", "Solarium",
                                                  "Osmose", "Hedera", "Zyphire", "Neptune"};

// A mode, and the head's turn rate (revolutions per second) it plays with.
struct Timeline {
    const char* name;
    int mode;
    double turnRate;
};
void PrintTo(const Timeline& t, std::ostream* os) { *os << t.name; }

const Timeline kTimelines[] = {
    {"Velvet", 0, 0.0},  {"Lime turning", 1, 0.37}, {"Twister", 2, 0.0}, {"Indigo turning", 3, -0.23}, {"Solarium", 4, 0.0},
    {"Osmose", 5, 0.0},  {"Hedera", 6, 0.0},        {"Zyphire", 7, 0.0}, {"Neptune", 8, 0.0},
};

class OrluneTimeline : public ::testing::TestWithParam<Timeline> {};

// A stretch of play: a mode, the head's turn, the rate, and the seconds played before it.
struct Play {
    std::string name;
    int mode;
    double turnRate;
    int rate;
    int seconds;
};
void PrintTo(const Play& p, std::ostream* os) { *os << p.name; }

// Ten seconds in every mode, still and turning (forward at 48000 Hz, backward at 96000), at
// both rates; a minute where each kind of modulator is counted: the tap and wind
// oscillators of "Twister", the diffusers of "Zyphire" (allpass family) and "Hedera"
// (linear family), the nested allpasses "Neptune" runs block by block, and the turn.
std::vector<Play> Plays() {
    std::vector<Play> plays;
    const auto add = [&plays](int mode, double turnRate, int rate, int seconds) {
        const std::string turn = turnRate == 0.0 ? "" : " turning";
        plays.push_back({std::string(kModeNames[mode]) + turn + " " + std::to_string(rate) + " Hz after " +
                             std::to_string(seconds) + " s",
                         mode, turnRate, rate, seconds});
    };
    for (int rate : {48000, 96000}) {
        for (int mode = 0; mode < kReverbModeCount; ++mode) {
            add(mode, 0.0, rate, 10);
            add(mode, rate == 48000 ? 0.37 : -0.23, rate, 10);
        }
    }
    add(2, 0.0, 48000, 60);
    add(7, 0.37, 48000, 60);
    add(6, -0.23, 96000, 60);
    add(8, 0.0, 96000, 60);
    return plays;
}

class OrluneTimelinePlay : public ::testing::TestWithParam<Play> {};

class OrluneSecondStart : public ::testing::TestWithParam<int> {};

}  // namespace

// The modulation and the head's turn follow the host's timeline: a host that stops at 3.7 s,
// switches processing off, moves its playhead to 10 s and switches processing on renders
// what a host stopped at 10 s (that never moved) renders, within 1e-6 of the peak.
TEST_P(OrluneTimeline, AResumeAfterTheHostMovedRendersAsIfItHadStoppedThere) {
    const Timeline& t = GetParam();
    const int rate = 48000;
    const size_t frames = static_cast<size_t>(rate) / 4;
    const Channel noise = Noise<Channel>(frames, 5, 0.5);
    const auto render = [&](double stoppedAt) {
        OrluneTestHost host(rate, kBlock);
        host.Set(kReverbMode, t.mode);
        host.Set(kOrientationTurnRate, t.turnRate);
        OrluneTestHost::samplePos = stoppedAt * rate;
        host.Dispatch(vst2::effMainsChanged, 0, 0);
        OrluneTestHost::samplePos = 10.0 * rate;
        host.Dispatch(vst2::effMainsChanged, 0, 1);
        return host.Render({noise}, frames, kBlock);
    };
    const auto moved = render(3.7), still = render(10.0);
    double peak = 0.0;
    const double difference = RelativeDifference(moved, still, &peak);
    ASSERT_GT(peak, 0.01) << t.name;
    EXPECT_LE(difference, 1e-6) << t.name;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OrluneTimeline, ::testing::ValuesIn(kTimelines),
                         [](const ::testing::TestParamInfo<Timeline>& info) { return std::to_string(info.param.mode); });

// A host plays from the start: silence, then from a point on noise into input 1. Another
// switches on at that point and plays the same noise from there. In the 200 ms after it,
// while the tails build up, the two are alike within 1e-4 of the peak: the modulation and
// the turn stand where they stood in the played render (no rounding piled up), and the
// blocks fall as they fell (the point lies 300 frames past a whole second, off the 512-frame
// grid; the played render's blocks run from 0). "Indigo"'s loop returns through its pitch
// shifters after about a quarter second, and they carry the phases of all they have heard
// (silence too), which no position sets: the window ends before that.
TEST_P(OrluneTimelinePlay, AStretchPlayedThroughSoundsAsTheSameStretchSwitchedOnThere) {
    const Play& p = GetParam();
    const size_t at = static_cast<size_t>(p.seconds) * static_cast<size_t>(p.rate) + 300;
    const size_t window = static_cast<size_t>(p.rate) / 5;
    const Channel noise = Noise<Channel>(window, 5, 0.5);

    auto played = StartAt(p.rate, p.mode, p.turnRate, 0.0);
    for (size_t done = 0; done < at;) {
        const size_t n = std::min<size_t>(at - done, 64 * kBlock);
        played->Render({}, n, kBlock);
        done += n;
    }
    const auto throughOut = played->Render({noise}, window, kBlock);
    played.reset();
    auto switched = StartAt(p.rate, p.mode, p.turnRate, static_cast<double>(at));
    const auto fromThere = switched->Render({noise}, window, kBlock);

    double peak = 0.0;
    const double difference = RelativeDifference(throughOut, fromThere, &peak);
    ASSERT_GT(peak, 0.01) << p.name;
    EXPECT_LE(difference, 1e-4) << p.name;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OrluneTimelinePlay, ::testing::ValuesIn(Plays()),
                         [](const ::testing::TestParamInfo<Play>& info) { return std::to_string(info.index); });

// A mode chosen mid-stream joins the timeline: its modulators start where they would stand
// in a stream switched on in that mode there. A host plays 2.3 s of silence in "Velvet",
// chooses the mode between two calls and plays noise from there; another switches on there
// in that mode: alike within 1e-4 of the peak over the next 200 ms.
TEST(OrluneTimelineMode, AModeChosenMidStreamJoinsTheTimeline) {
    const int rate = 48000;
    const size_t at = 2 * static_cast<size_t>(rate) + 14700, window = static_cast<size_t>(rate) / 5;
    const Channel noise = Noise<Channel>(window, 7, 0.5);
    for (int mode : {2, 4, 5, 6, 7, 8}) {  // the modes whose networks are modulated
        auto played = StartAt(rate, 0, 0.0, 0.0);
        played->Render({}, at, kBlock);
        played->Set(kReverbMode, mode);
        const auto throughOut = played->Render({noise}, window, kBlock);
        played.reset();
        const auto fromThere = StartAt(rate, mode, 0.0, static_cast<double>(at))->Render({noise}, window, kBlock);
        double peak = 0.0;
        const double difference = RelativeDifference(throughOut, fromThere, &peak);
        ASSERT_GT(peak, 0.01) << kModeNames[mode];
        EXPECT_LE(difference, 1e-4) << kModeNames[mode];
    }
}

// Processing switched on again while it is on (no switch-off before it), 300 ms into steady
// noise, with the host's transport moved 3.3 s on or where it stands: the output goes on
// exactly as without that call (within 1e-6 of the peak).
TEST_P(OrluneSecondStart, ASecondSwitchOnWhileProcessingChangesNothing) {
    const int mode = GetParam();
    const int rate = 48000;
    const size_t frames = static_cast<size_t>(rate) * 6 / 10, callAt = 28 * kBlock + 100;
    const Channel noise = Noise<Channel>(frames, 3, 0.5);
    const auto render = [&](bool again, double movedBy) {
        auto host = StartAt(rate, mode, 0.0, rate);  // playing from 1 s
        const Channel first(noise.begin(), noise.begin() + static_cast<long>(callAt));
        const Channel rest(noise.begin() + static_cast<long>(callAt), noise.end());
        host->Render({first}, callAt, kBlock);
        if (again) {
            OrluneTestHost::samplePos = static_cast<double>(rate + callAt) + movedBy * rate;
            host->Dispatch(vst2::effMainsChanged, 0, 1);
        }
        return host->Render({rest}, rest.size(), kBlock);
    };
    const auto plain = render(false, 0.0);
    for (double movedBy : {3.3, 0.0}) {
        double peak = 0.0;
        const double difference = RelativeDifference(render(true, movedBy), plain, &peak);
        ASSERT_GT(peak, 0.01) << "mode " << mode;
        EXPECT_LE(difference, 1e-6) << "mode " << mode << ", transport moved " << movedBy << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OrluneSecondStart, ::testing::Range(0, kReverbModeCount));
