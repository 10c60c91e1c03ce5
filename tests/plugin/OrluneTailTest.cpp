#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "OrluneTestHost.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

// No setting lets a tail fall more slowly than 60 dB in 99 s (the longest "Reverb Time"):
// 36.4 dB from 20 s to 80 s after the input stops. Where a loop's damping design, its own
// delays or a loop feeding another would stretch a tail beyond that, the design holds it.
// Measured as a listener meets it: noise (uniform, peak 0.5) into input 1, then silence;
// the RMS of output 1 over 1 s windows 20 s and 80 s after the input ends, whole and in the
// band within 400 Hz of half the sample rate (where a loop that keeps its top rings on).
// The bound here leaves 3 dB for what the noise and the modes' own spread make of one
// minute; a tail that keeps its top falls hardly at all.
constexpr double kLeastFallDb = 33.0;
// A tail below this has ended: the arithmetic's floor, not a decay.
constexpr double kEndedDb = -150.0;
// At the longest "Reverb Time", with nothing that asks for a faster decay, the tail also
// keeps that time: a fall of more than this over the minute (60 dB in 78 s) is a loop
// designed over a longer pass than it takes. A sweep deep and fast enough for its floor, or
// high-frequency damping, rightly falls faster: such cases leave `longest` off.
constexpr double kMostFallDb = 46.0;

using Settings = std::vector<std::pair<int, double>>;  // in the parameters' own units

struct TailCase {
    std::string name;
    int rate;
    double noiseSeconds;
    Settings settings;
    bool longest = false;  // also falls at most kMostFallDb
};

// CTest names the cases by their names alone.
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

constexpr int kEchoMute = kFirstSourceParam + 4 * 8 + kSourceMute;  // source 9, the echo

Settings Room(double metres) { return {{kScaleX, metres}, {kScaleY, metres}, {kScaleZ, metres}}; }

Settings operator+(Settings a, const Settings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Eighth-order Butterworth low-pass, in double precision: four biquads.
struct LowPass8 {
    struct Biquad {
        double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double Tick(double x) {
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
    std::vector<Biquad> stages;

    LowPass8(double cutoff, double rate) {
        const double w = 2.0 * M_PI * cutoff / rate;
        for (double q : {0.50979558, 0.60134489, 0.89997622, 2.5629154}) {
            const double alpha = std::sin(w) / (2.0 * q), c = std::cos(w), a0 = 1.0 + alpha;
            stages.push_back({(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0});
        }
    }
    double Tick(double x) {
        for (Biquad& s : stages) x = s.Tick(x);
        return x;
    }
};

struct TailLevels {
    double whole20, whole80, top20, top80;  // dBFS RMS
};

TailLevels MeasureTail(const TailCase& c) {
    OrluneTestHost host(c.rate, 512);
    host.Set(kHighFrequencyDampening, 0.0);
    for (const auto& [index, value] : c.settings) host.Set(index, value);
    // Set up, then processing switched on, as a host starts playback.
    host.Dispatch(vst2::effMainsChanged, 0, 0);
    host.Dispatch(vst2::effMainsChanged, 0, 1);
    const auto second = static_cast<size_t>(c.rate);
    const auto noiseFrames = static_cast<size_t>(c.noiseSeconds * c.rate);
    host.Render({Noise<Channel>(noiseFrames, 7, 0.5)}, noiseFrames, 512);
    // Half the sample rate moved to 0 Hz ((-1)^n), then low-passed at 400 Hz.
    LowPass8 top(400.0, c.rate);
    const Channel silence(second, 0.0);
    TailLevels levels{};
    for (int s = 0; s < 81; ++s) {
        const std::vector<Channel> out = host.Render({silence}, second, 512);
        double whole = 0.0, band = 0.0;
        for (size_t k = 0; k < second; ++k) {
            const double x = out[0][k];
            const double y = top.Tick((k & 1) ? -x : x);
            whole += x * x;
            band += y * y;
        }
        const double wholeDb = 10.0 * std::log10(whole / second + 1e-300);
        const double bandDb = 10.0 * std::log10(band / second + 1e-300);
        if (s == 20) levels = {wholeDb, 0.0, bandDb, 0.0};
        if (s == 80) {
            levels.whole80 = wholeDb;
            levels.top80 = bandDb;
        }
    }
    return levels;
}

class OrluneTail : public ::testing::TestWithParam<TailCase> {};

const Settings kEchoHeard = {{kEchoMute, 0.0}};

// The cases: the corners where a tail once outlasted the slowest decay, then every mode at
// the default "Reverb Time" and at the longest, the echo muted and heard.
std::vector<TailCase> Cases() {
    std::vector<TailCase> cases = {
        // A short "Reverb Time" with no high-frequency damping: a pass of the longest lines
        // loses 100 dB or more at 0 Hz and the slowest decay at the top, where the damping
        // filter then adds thousands of samples to every pass.
        {"Velvet_Quality5_Room5m_Shortest", 48000, 5.0, Settings{{kReverbMode, 0}, {kReverbTime, 0.1}, {kQuality, 5}} + Room(5)},
        {"Velvet_Room23m_Shortest", 48000, 1.0, Settings{{kReverbMode, 0}, {kReverbTime, 0.1}} + Room(23)},
        {"Lime_Lattice5_Shortest_44100", 44100, 5.0, {{kReverbMode, 1}, {kReverbTime, 0.1}, {kLatticePattern, 5}}},
        {"Lime_Room23m_Shortest", 48000, 1.0, Settings{{kReverbMode, 1}, {kReverbTime, 0.1}} + Room(23)},
        {"Indigo_Room23m_Shortest_96000", 96000, 1.0, Settings{{kReverbMode, 3}, {kReverbTime, 0.1}} + Room(23)},
        // The echo's repeats feed the networks: two loops in series.
        {"Velvet_Quality5_Room23m_Shortest_EchoHeard_Stereo", 48000, 5.0,
         Settings{{kReverbMode, 0}, {kReverbTime, 0.1}, {kQuality, 5}, {kEnableSpatialization, 0}} + Room(23) + kEchoHeard},
        {"Lime_EchoHeard_DubDelay1", 48000, 1.0, Settings{{kReverbMode, 1}, {kDubDelay, 1}} + kEchoHeard},
        {"Lime_EchoHeard_DubDelay16", 48000, 1.0, Settings{{kReverbMode, 1}, {kDubDelay, 16}} + kEchoHeard},
        {"Velvet_Room5m_Longest_EchoHeard", 48000, 1.0, Settings{{kReverbMode, 0}, {kReverbTime, 99}} + Room(5) + kEchoHeard, true},
        {"Hedera_Room5m_Longest_EchoHeard", 48000, 1.0, Settings{{kReverbMode, 6}, {kReverbTime, 99}} + Room(5) + kEchoHeard, true},
        // Taps that stand still sit at fixed offsets up to 50 ms, each line its own; they
        // stop after the room is set, so the lines are designed again for where they stand.
        {"Hedera_Room5m_Longest_Standing_Lush1", 48000, 5.0,
         Settings{{kReverbMode, 6}, {kReverbTime, 99}, {kLush, 1}} + Room(5) + Settings{{kTwirlRate, 0}}, true},
        {"Osmose_Room5m_Longest_Standing", 48000, 1.0, Settings{{kReverbMode, 5}, {kReverbTime, 99}, {kOsmosisRate, 0}} + Room(5), true},
        // "Zyphire"'s loop runs through its diffusers: every pass is longer than the line.
        {"Zyphire_Room23m_Longest_Standing", 48000, 1.0,
         Settings{{kReverbMode, 7}, {kReverbTime, 99}, {kZyphireModRate, 0}} + Room(23), true},
    };
    const char* modes[] = {"Velvet", "Lime", "Twister", "Indigo", "Solarium", "Osmose", "Hedera", "Zyphire", "Neptune"};
    for (int mode = 0; mode < 9; ++mode) {
        for (const double reverbTime : {2.0, 99.0}) {
            for (const bool echo : {false, true}) {
                if (reverbTime == 99.0 && echo && mode != 7) continue;  // above, where it mattered
                const std::string name = std::string(modes[mode]) + (reverbTime == 2.0 ? "_Default" : "_Longest") +
                                         (echo ? "_EchoHeard" : "");
                cases.push_back({name, 48000, 1.0,
                                 Settings{{kReverbMode, mode}, {kReverbTime, reverbTime}} + (echo ? kEchoHeard : Settings{}),
                                 reverbTime == 99.0});
            }
        }
    }
    return cases;
}

}  // namespace

// No "High Frequency Dampening" at all, the slowest setting at the top: every case falls at
// least kLeastFallDb from 20 s to 80 s, whole and in the top band, or has ended; at the
// longest "Reverb Time" the whole falls no more than kMostFallDb.
TEST_P(OrluneTail, FallsAtLeastAtTheSlowestDecay) {
    const TailLevels t = MeasureTail(GetParam());
    const auto fell = [](double at20, double at80) { return at80 < kEndedDb || at80 <= at20 - kLeastFallDb; };
    EXPECT_TRUE(fell(t.whole20, t.whole80)) << "whole: 20 s " << t.whole20 << " dBFS, 80 s " << t.whole80 << " dBFS";
    EXPECT_TRUE(fell(t.top20, t.top80)) << "top band: 20 s " << t.top20 << " dBFS, 80 s " << t.top80 << " dBFS";
    if (GetParam().longest) {
        EXPECT_LE(t.whole20 - t.whole80, kMostFallDb) << "whole: 20 s " << t.whole20 << " dBFS, 80 s " << t.whole80 << " dBFS";
    }
}

INSTANTIATE_TEST_SUITE_P(Tails, OrluneTail, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });
