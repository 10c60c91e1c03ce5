// The stream follows the host's timeline: the reverb's modulation and the head's turn stand
// where they would had the plug-in played from the start, and the plug-in's blocks fall
// where they would, so a stretch rendered from a position (a bounce of bars 33-40) is the
// same stretch of a render played through from the start, however long it played, and
// whatever the host did before. Through the plug-in, as a host drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "dsp/RandomGenerator.h"
#include "plugin/OrluneParameters.h"
#include "tests/plugin/OrluneTestHost.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

constexpr int kBlock = 512;
// "Indigo": its loop returns through its pitch shifters after about 0.3 s.
constexpr int kIndigo = 3;

// Largest difference between two stereo renders, relative to the peak of the second; the
// peak itself through `peak`.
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

// A call a host repeats while processing runs, at `position` on its transport.
struct RepeatedCall {
    const char* name;
    void (*call)(OrluneTestHost&, double position);
};

const RepeatedCall kRepeatedCalls[] = {
    {"switch-on, the transport moved 3.3 s on",
     [](OrluneTestHost& h, double position) {
         OrluneTestHost::samplePos = position + 3.3 * 48000.0;
         h.Dispatch(vst2::effMainsChanged, 0, 1);
     }},
    {"switch-on where the transport stands", [](OrluneTestHost& h, double) { h.Dispatch(vst2::effMainsChanged, 0, 1); }},
    {"the same sample rate", [](OrluneTestHost& h, double) { h.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f); }},
    {"the same block size", [](OrluneTestHost& h, double) { h.Dispatch(vst2::effSetBlockSize, 0, kBlock); }},
    {"the same rate and block size in one call",
     [](OrluneTestHost& h, double) { h.Dispatch(vst2::effSetBlockSizeAndSampleRate, 0, kBlock, nullptr, 48000.0f); }},
};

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
// grid; the played render's blocks run from 0). "Indigo" over 600 ms: its pitch shifters'
// frames fall as they fell, so its repeats through them are alike as well.
TEST_P(OrluneTimelinePlay, AStretchPlayedThroughSoundsAsTheSameStretchSwitchedOnThere) {
    const Play& p = GetParam();
    const size_t at = static_cast<size_t>(p.seconds) * static_cast<size_t>(p.rate) + 300;
    const size_t window = static_cast<size_t>(p.rate) / 5 * (p.mode == kIndigo ? 3 : 1);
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

// A call that hosts repeat while processing runs (no switch-off before it), 300 ms into
// steady noise: processing switched on again, with the host's transport moved 3.3 s on or
// where it stands, or the rate or block size set again as they are. The output goes on
// exactly as without that call (within 1e-6 of the peak).
TEST_P(OrluneSecondStart, ACallRepeatedWhileProcessingChangesNothing) {
    const int mode = GetParam();
    const int rate = 48000;
    const size_t frames = static_cast<size_t>(rate) * 6 / 10, callAt = 28 * kBlock + 100;
    const Channel noise = Noise<Channel>(frames, 3, 0.5);
    const auto render = [&](const RepeatedCall* again) {
        auto host = StartAt(rate, mode, 0.0, rate);  // playing from 1 s
        const Channel first(noise.begin(), noise.begin() + static_cast<long>(callAt));
        const Channel rest(noise.begin() + static_cast<long>(callAt), noise.end());
        host->Render({first}, callAt, kBlock);
        if (again) {
            OrluneTestHost::samplePos = static_cast<double>(rate + callAt);
            again->call(*host, OrluneTestHost::samplePos);
        }
        return host->Render({rest}, rest.size(), kBlock);
    };
    const auto plain = render(nullptr);
    for (const RepeatedCall& c : kRepeatedCalls) {
        double peak = 0.0;
        const double difference = RelativeDifference(render(&c), plain, &peak);
        ASSERT_GT(peak, 0.01) << "mode " << mode;
        EXPECT_LE(difference, 1e-6) << kModeNames[mode] << ", " << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OrluneSecondStart, ::testing::Range(0, kReverbModeCount));

namespace {

// What a host does between two bounces, with processing off: it stopped after a passage
// and switched off where its transport then stood; it may say so twice, or set the rate or
// block size again (the same, or another and back) before it switches on.
struct OffCalls {
    const char* name;
    double offAt;  // the transport's position at the switch-off
    void (*then)(OrluneTestHost&);
    double start;  // where the host switches on again: the timeline's start, or off its grid
};

void SetRate(OrluneTestHost& h, float rate) { h.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate); }
void SetBlockSize(OrluneTestHost& h, int size) { h.Dispatch(vst2::effSetBlockSize, 0, size); }

constexpr double kOffGrid = 77777.0;

const OffCalls kOffCalls[] = {
    {"off at 50000", 50000.0, [](OrluneTestHost&) {}, 0.0},
    {"off at 600", 600.0, [](OrluneTestHost&) {}, 0.0},
    {"off at 50000, again at 7000", 50000.0,
     [](OrluneTestHost& h) {
         OrluneTestHost::samplePos = 7000.0;
         h.Dispatch(vst2::effMainsChanged, 0, 0);
     },
     kOffGrid},
    {"off at 50000, the same rate at 9999", 50000.0,
     [](OrluneTestHost& h) {
         OrluneTestHost::samplePos = 9999.0;
         SetRate(h, 48000.0f);
     },
     0.0},
    {"off at 50000, the same block size at 9999", 50000.0,
     [](OrluneTestHost& h) {
         OrluneTestHost::samplePos = 9999.0;
         SetBlockSize(h, kBlock);
     },
     kOffGrid},
    {"off at 50000, 96000 Hz and back", 50000.0,
     [](OrluneTestHost& h) {
         SetRate(h, 96000.0f);
         OrluneTestHost::samplePos = 70000.0;
         SetRate(h, 48000.0f);
     },
     kOffGrid},
    {"off at 50000, blocks of 64 and back", 50000.0,
     [](OrluneTestHost& h) {
         SetBlockSize(h, 64);
         OrluneTestHost::samplePos = 3000.0;
         SetBlockSize(h, kBlock);
     },
     0.0},
};

class OrluneBounce : public ::testing::TestWithParam<int> {};

}  // namespace

// Two bounces of one passage null whatever the host did between them while processing was
// off. A host at 48000 Hz in blocks of 512, the head turning at 0.3 revolutions per second
// ("Indigo" still), switches on at 30000 and plays 10000 frames of noise. Then, bounce
// after bounce, it stops, switches off where its transport stands, does what the case
// says, switches on at the case's start and plays 0.4 s of noise ("Indigo"'s pitch
// shifters are heard from about 0.33 s). Against the first bounce from that start, made
// after a switch-off at 100 (within the first block) and nothing else, every sample within
// 1e-6 of the peak: the switch-on alone sets where the stream starts.
TEST_P(OrluneBounce, TwoBouncesOfOnePassageNullWhateverTheHostDidWhileOff) {
    const int mode = GetParam();
    const int rate = 48000;
    const Channel before = Noise<Channel>(10000, 9, 0.5), passage = Noise<Channel>(rate * 2 / 5, 5, 0.5);
    OrluneTestHost host(rate, kBlock);
    host.Set(kReverbMode, mode);
    host.Set(kOrientationTurnRate, mode == kIndigo ? 0.0 : 0.3);
    OrluneTestHost::samplePos = 30000.0;
    host.Dispatch(vst2::effMainsChanged, 0, 0);
    host.Dispatch(vst2::effMainsChanged, 0, 1);
    host.Render({before}, before.size(), kBlock);
    const auto bounce = [&](const OffCalls& c) {
        host.Dispatch(vst2::effStopProcess);
        OrluneTestHost::samplePos = c.offAt;
        host.Dispatch(vst2::effMainsChanged, 0, 0);
        c.then(host);
        OrluneTestHost::samplePos = c.start;
        host.Dispatch(vst2::effMainsChanged, 0, 1);
        host.Dispatch(vst2::effStartProcess);
        return host.Render({passage}, passage.size(), kBlock);
    };
    const auto nothing = [](OrluneTestHost&) {};
    const auto fromStart = bounce({"off at 100", 100.0, nothing, 0.0});
    const auto offGrid = bounce({"off at 100", 100.0, nothing, kOffGrid});
    for (const OffCalls& c : kOffCalls) {
        double peak = 0.0;
        const double difference = RelativeDifference(bounce(c), c.start == 0.0 ? fromStart : offGrid, &peak);
        ASSERT_GT(peak, 0.01) << c.name;
        EXPECT_LE(difference, 1e-6) << kModeNames[mode] << ", " << c.name << ", bounced from " << c.start;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OrluneBounce, ::testing::Range(0, kReverbModeCount));

namespace {

// Host calls of 1 to `largest` frames, drawn with a seed.
std::vector<int> CallSizes(uint32_t seed, int largest) {
    RandomGenerator r(seed);
    std::vector<int> sizes(4096);
    for (int& n : sizes) n = 1 + r.Next() % largest;
    return sizes;
}

// A way a stream reaches `at` on the timeline: switched on at `from` and played through in
// silence (with zero latency switched on and off on the way where `zeroLatencyOn` is set).
struct Approach {
    const char* name;
    const char* tag;  // in the test's name
    int rate;
    double turnRate;
    double from, at;
    int largestCall;          // host calls of 1 to this many frames (announced: 512)
    bool zeroLatency;         // "Enable Zero Latency" on throughout
    double zeroLatencyOn = 0.0, zeroLatencyOff = 0.0;  // or on and then off in play
    double tolerance = 1e-4;
};
void PrintTo(const Approach& a, std::ostream* os) { *os << a.name; }

constexpr double kTwo32 = 4294967296.0;

const Approach kApproaches[] = {
    {"past 2^32 frames at 96000 Hz", "Past2To32", 96000, 0.0, kTwo32 - 48000.0, kTwo32 + 24300.0, kBlock, false},
    {"a count-in of 1.3 s, turning", "CountIn", 48000, 0.37, -62400.0, 33900.0, kBlock, false},
    {"zero latency on and off in play, calls of 1-512, turning", "ZeroLatencyOnAndOff", 48000, 0.3, 4800.0, 57900.0, kBlock, false, 14400.0,
     28800.0},
    // The modulated lines give every sample the same offset in any grouping of the host's
    // calls: sample for sample alike.
    {"zero latency, calls of 1-64", "ZeroLatencySmallCalls", 48000, 0.0, 12000.0, 36300.0, 64, true, 0.0, 0.0, 1e-6},
};

class OrluneApproach : public ::testing::TestWithParam<std::tuple<Approach, int>> {};

}  // namespace

// However a stream reached a point of the timeline, it sounds from there as a stream
// switched on there: a host plays silence from the approach's start to `at` and noise from
// there; another switches on at `at` (calls drawn anew) and plays the same noise. Over the
// first 200 ms within 1e-4 of the peak (1e-6 where the case says). "Indigo" over 600 ms,
// its returns slid by 37 Hz as well as transposed: its shifters' frames and its frequency
// shifter's oscillator stand where they stood in the played render (either one restarted
// at the switch-on leaves 5e-4 to 18 % of the peak).
TEST_P(OrluneApproach, AStreamSoundsFromAnyPointAsOneSwitchedOnThere) {
    const auto& [a, mode] = GetParam();
    const size_t window = static_cast<size_t>(a.rate) / 5 * (mode == kIndigo ? 3 : 1);
    const Channel noise = Noise<Channel>(window, 5, 0.5);
    const auto start = [&](double position) {
        auto host = std::make_unique<OrluneTestHost>(a.rate, kBlock);
        host->Set(kReverbMode, mode);
        if (mode == kIndigo) host->Set(kPitchSlide, 37);
        host->Set(kOrientationTurnRate, a.turnRate);
        host->Set(kEnableZeroLatency, a.zeroLatency);
        OrluneTestHost::samplePos = position;
        host->Dispatch(vst2::effMainsChanged, 0, 0);
        host->Dispatch(vst2::effMainsChanged, 0, 1);
        return host;
    };
    auto played = start(a.from);
    const std::vector<int> calls = CallSizes(1, a.largestCall);
    double position = a.from;
    const auto playTo = [&](double to) {
        if (to > position) played->Render({}, static_cast<size_t>(to - position), calls);
        position = to;
    };
    if (a.zeroLatencyOff > 0.0) {
        playTo(a.zeroLatencyOn);
        played->Set(kEnableZeroLatency, 1);
        playTo(a.zeroLatencyOff);
        played->Set(kEnableZeroLatency, 0);
    }
    playTo(a.at);
    const auto throughOut = played->Render({noise}, window, calls);
    played.reset();
    const auto fromThere = start(a.at)->Render({noise}, window, CallSizes(2, a.largestCall));

    double peak = 0.0;
    const double difference = RelativeDifference(throughOut, fromThere, &peak);
    ASSERT_GT(peak, 0.01) << a.name;
    EXPECT_LE(difference, a.tolerance) << kModeNames[mode] << ", " << a.name;
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OrluneApproach,
                         ::testing::Combine(::testing::ValuesIn(kApproaches), ::testing::Range(0, kReverbModeCount)),
                         [](const ::testing::TestParamInfo<std::tuple<Approach, int>>& info) {
                             return std::string(std::get<0>(info.param).tag) + "_" + kModeNames[std::get<1>(info.param)];
                         });

namespace {

// A value a host sets right after switching processing on, before its first call: a
// parameter moved to `value` (in its own unit), with the host's rate from the switch-on,
// in one mode or (mode -1) in every mode. What glides or ramps from an old value once sound
// has been heard, and what the stream's lock follows: every loop's decay (with the echo's
// gains), the output gain and mix, the head's turn, a source's direction, a network's
// modulation depth and its own gliding settings.
struct SwitchOnValue {
    const char* name;
    int param;
    double value;
    int rate;
    int mode;
};

const SwitchOnValue kSwitchOnValues[] = {
    {"Reverb Time 3 to 0.5 s at 96000 Hz", kReverbTime, 0.5, 96000, -1},
    {"High Frequency Dampening 0 to 300 at 12345 Hz", kHighFrequencyDampening, 300.0, 12345, -1},
    {"Gain -6 to 4 dB", kGain, 4.0, 48000, 1},
    {"Mix 100 to 40 % at 96000 Hz", kMix, 40.0, 96000, 0},
    {"Orientation Turn Rate 0.3 to -0.5", kOrientationTurnRate, -0.5, 48000, 1},
    {"Source 1 Azimuth to 120", SourceParamIndex(0, kSourceAzimuth), 120.0, 48000, 0},
    {"Delay Modulation Depth 0.1 to 0.6", kDelayModulationDepth, 0.6, 48000, 2},
    {"Vib. Modulation Depth 0.1 to 0.7 at 96000 Hz", kVibModulationDepth, 0.7, 96000, 4},
    {"Lush 0.5 to 0.9", kLush, 0.9, 48000, 6},
    {"Air 0.75 to 0.2", kAir, 0.2, 48000, 7},
};

class OrluneSwitchOnValue : public ::testing::TestWithParam<int> {};

}  // namespace

// A host at 48000 Hz in blocks of 512, the head turning at 0.3 revolutions per second and
// "Reverb Time" 3 s, plays 20000 frames of noise, stops, switches off, takes the case's
// rate and switches on at 41000 frames, and only then sets the value. The next 100 ms of
// noise sound as with the value set before the switch-on (within 1e-6 of the peak): up to
// its first call nothing has been heard, so the value applies at once, as it does before.
TEST_P(OrluneSwitchOnValue, AValueSetBeforeTheFirstCallSoundsAsOneSetBeforeTheSwitchOn) {
    const int mode = GetParam();
    const Channel before = Noise<Channel>(20000, 9, 0.5);
    for (const SwitchOnValue& v : kSwitchOnValues) {
        if (v.mode >= 0 && v.mode != mode) continue;
        const size_t frames = static_cast<size_t>(v.rate) / 10;
        const Channel passage = Noise<Channel>(frames, 5, 0.5);
        const auto render = [&](bool afterSwitchOn) {
            OrluneTestHost host(48000, kBlock);
            host.Set(kReverbMode, mode);
            host.Set(kOrientationTurnRate, 0.3);
            host.Set(kReverbTime, 3.0);
            host.Render({before}, before.size(), kBlock);
            host.Dispatch(vst2::effStopProcess);
            host.Dispatch(vst2::effMainsChanged, 0, 0);
            SetRate(host, static_cast<float>(v.rate));
            if (!afterSwitchOn) host.Set(v.param, v.value);
            OrluneTestHost::samplePos = 41000.0;
            host.Dispatch(vst2::effMainsChanged, 0, 1);
            host.Dispatch(vst2::effStartProcess);
            if (afterSwitchOn) host.Set(v.param, v.value);
            return host.Render({passage}, frames, kBlock);
        };
        double peak = 0.0;
        const double difference = RelativeDifference(render(true), render(false), &peak);
        ASSERT_GT(peak, 0.01) << v.name;
        EXPECT_LE(difference, 1e-6) << kModeNames[mode] << ", " << v.name;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OrluneSwitchOnValue, ::testing::Range(0, kReverbModeCount),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(kModeNames[info.param]); });

// A stream started after a reset is the stream of a fresh instance, bit for bit: nothing
// the earlier stream left (the send's anti-subnormal offset, a ramp, a glide, the adapter)
// reaches it. One instance plays 19 blocks and 100 frames of noise, the echo heard, "Indigo"
// slid, part of it with zero latency on; then it sets "Gain" and "Reverb Time", stops and
// switches off. Another is made with those values. Both switch on at 41000 frames and play
// 100 ms of noise.
TEST(OrluneFreshStart, AStreamAfterAResetIsTheStreamOfAFreshInstanceBitForBit) {
    const Channel before = Noise<Channel>(19 * kBlock + 100, 9, 0.5), passage = Noise<Channel>(4800, 5, 0.5);
    for (int mode = 0; mode < kReverbModeCount; ++mode) {
        const auto start = [&](bool played) {
            auto host = std::make_unique<OrluneTestHost>(48000, kBlock);
            host->Set(kReverbMode, mode);
            host->Set(kOrientationTurnRate, 0.3);
            host->Set(kPitchSlide, 37);
            host->Set(SourceParamIndex(kNumSources - 1, kSourceMute), 0);
            if (played) {
                host->Render({before}, before.size() / 2, kBlock);
                host->Set(kEnableZeroLatency, 1);
                host->Render({before}, before.size() - before.size() / 2, kBlock);
                host->Set(kEnableZeroLatency, 0);
            }
            host->Set(kGain, 2.0);
            host->Set(kReverbTime, 1.5);
            host->Dispatch(vst2::effStopProcess);
            host->Dispatch(vst2::effMainsChanged, 0, 0);
            OrluneTestHost::samplePos = 41000.0;
            host->Dispatch(vst2::effMainsChanged, 0, 1);
            host->Dispatch(vst2::effStartProcess);
            return host->Render({passage}, passage.size(), kBlock);
        };
        const auto fresh = start(false), reset = start(true);
        ASSERT_GT(Peak(fresh, 0, passage.size()), 0.01) << kModeNames[mode];
        for (size_t c = 0; c < 2; ++c) {
            for (size_t k = 0; k < passage.size(); ++k) {
                if (reset[c][k] == fresh[c][k]) continue;
                ADD_FAILURE() << kModeNames[mode] << ": channel " << c << " frame " << k << " differs by "
                              << reset[c][k] - fresh[c][k];
                break;
            }
        }
    }
}
