#include <gtest/gtest.h>

#include <algorithm>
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
// delays, its swept taps or a loop feeding another would stretch a tail beyond that, the
// design holds it. Measured as a listener meets it: noise (uniform, peak 0.5) into input
// 1, then silence; the RMS of output 1 over 1 s windows 20 s and 80 s after the input
// ends, whole, in the band within 400 Hz of half the sample rate (where a loop that keeps
// its top rings on) and below 200 Hz (where swept taps pump and filters run longest). The
// bound here leaves 3 dB for what the noise and the modes' own spread make of one minute;
// a tail that keeps its top falls hardly at all. A shorter render asks the same rate of
// its last window against the window 5 s after the input.
constexpr double kLeastFallDb = 33.0;
// A tail below this has ended: the arithmetic's floor, not a decay.
constexpr double kEndedDb = -150.0;
// At the longest "Reverb Time", with nothing that asks for a faster decay, the tail also
// keeps that time: a fall of more than this over the minute (60 dB in 78 s) is a loop
// designed over a longer pass than it takes. A sweep deep and fast enough for its floor, or
// high-frequency damping, rightly falls faster: such cases leave `longest` off.
constexpr double kMostFallDb = 46.0;
// A tail never grows: no window after the first is louder than the first by more than
// kLouderDb (whole; an echo heard still feeds the first seconds), and no band comes back by
// more than kLeastReturnDb over its quietest window so far (while it has not ended); the
// modes' spread moves a band by a few decibels from one second to the next.
constexpr double kLouderDb = 1.0;
constexpr double kLeastReturnDb = 10.0;

using Settings = std::vector<std::pair<int, double>>;  // in the parameters' own units

struct TailCase {
    std::string name;
    int rate;
    double noiseSeconds;
    Settings settings;
    bool longest = false;  // also falls at most kMostFallDb
    int tailSeconds = 81;  // windows rendered after the input; 81 measures 20 s to 80 s
};

// CTest names the cases by their names alone.
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

constexpr int kEchoMute = kFirstSourceParam + 4 * 8 + kSourceMute;  // source 9, the echo

Settings Room(double metres) { return {{kScaleX, metres}, {kScaleY, metres}, {kScaleZ, metres}}; }

Settings operator+(Settings a, const Settings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "Twister" at full "Delay Modulation Depth" with these sweep and wind rates (Hz).
Settings Twister(double rate, double wind) {
    return {{kReverbMode, 2}, {kDelayModulationRate, rate}, {kDelayModulationDepth, 1}, {kWindModulationRate, wind}};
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

// One band's levels over the windows after the input.
struct BandLevels {
    std::vector<double> db;  // dBFS RMS of each 1 s window

    // The fall from window `from` to the last, against the bound over that span.
    bool Fell(int from) const {
        const double span = static_cast<double>(db.size() - 1 - static_cast<size_t>(from));
        return db.back() < kEndedDb || db.back() <= db[static_cast<size_t>(from)] - kLeastFallDb * span / 60.0;
    }
    // The most any window rises over the quietest window before it, while not ended.
    double Return() const {
        double quietest = db.front(), most = 0.0;
        for (const double level : db) {
            if (level > kEndedDb) most = std::max(most, level - quietest);
            quietest = std::min(quietest, level);
        }
        return most;
    }
    // The loudest window after the first, over the first.
    double OverFirst() const {
        double most = -1e300;
        for (size_t s = 1; s < db.size(); ++s) most = std::max(most, db[s] - db.front());
        return most;
    }
    std::string Describe(int from) const {
        return std::to_string(from) + " s " + std::to_string(db[static_cast<size_t>(from)]) + " dBFS, " +
               std::to_string(db.size() - 1) + " s " + std::to_string(db.back()) + " dBFS";
    }
};

struct TailLevels {
    BandLevels whole, top, low;
    int from = 20;  // the window the fall is measured from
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
    // Half the sample rate moved to 0 Hz ((-1)^n), then low-passed at 400 Hz; and the
    // signal itself low-passed at 200 Hz.
    LowPass8 top(400.0, c.rate), low(200.0, c.rate);
    const Channel silence(second, 0.0);
    TailLevels levels;
    levels.from = c.tailSeconds > 80 ? 20 : 5;
    const auto db = [second](double sum) { return 10.0 * std::log10(sum / static_cast<double>(second) + 1e-300); };
    for (int s = 0; s < c.tailSeconds; ++s) {
        const std::vector<Channel> out = host.Render({silence}, second, 512);
        double whole = 0.0, band = 0.0, bass = 0.0;
        for (size_t k = 0; k < second; ++k) {
            const double x = out[0][k];
            const double y = top.Tick((k & 1) ? -x : x);
            const double z = low.Tick(x);
            whole += x * x;
            band += y * y;
            bass += z * z;
        }
        levels.whole.db.push_back(db(whole));
        levels.top.db.push_back(db(band));
        levels.low.db.push_back(db(bass));
    }
    if (c.tailSeconds > 80) {
        // From 20 s to 80 s exactly, whatever else was rendered.
        for (BandLevels* b : {&levels.whole, &levels.top, &levels.low}) b->db.resize(81);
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
        // "Twister"'s wind turns the mixing: at a whole ratio of the sweep's rate (and near
        // one) it hands the swept taps' stretch on from pass to pass and the tail grew
        // without end; within seconds at the longest "Reverb Time", slowly at 20 s.
        {"Twister_Depth1_Rate2_Wind1_Room5m_Longest", 48000, 1.0, Twister(2, 1) + Settings{{kReverbTime, 99}} + Room(5), false, 30},
        {"Twister_Depth1_Rate4_Wind1_Room5m_Longest_Dampened_44100", 44100, 1.0,
         Twister(4, 1) + Settings{{kReverbTime, 99}, {kHighFrequencyDampening, 90}} + Room(5), false, 30},
        {"Twister_Depth1_Rate2_Wind1_Room5m_20s_Dampened", 48000, 1.0,
         Twister(2, 1) + Settings{{kReverbTime, 20}, {kHighFrequencyDampening, 90}} + Room(5)},
        {"Twister_Depth1_Rate3p5_Wind1_Room5m_Longest_192000", 192000, 1.0, Twister(3.5, 1) + Settings{{kReverbTime, 99}} + Room(5), false, 30},
        // "Solarium"'s send diffuser: sixteen allpasses ringing together at half the sample
        // rate rose out of the tail half a minute after the input.
        {"Solarium_Swell1_Rooms5x21x23_Shortest_Dampened_96000", 96000, 5.0,
         Settings{{kReverbMode, 4}, {kReverbTime, 0.1}, {kSwellSends, 1}, {kHighFrequencyDampening, 90}, {kScaleX, 5},
                  {kScaleY, 21}, {kScaleZ, 23}},
         false, 40},
        // "Zyphire" with "Air" 1: nothing in its loop cuts the low band, where its diffusers
        // run longest; the rest of the band runs shorter, and keeps the longest time.
        {"Zyphire_Air1_Bloom1_Room23m_Longest", 48000, 1.0,
         Settings{{kReverbMode, 7}, {kReverbTime, 99}, {kAir, 1}, {kBloom, 1}} + Room(23), true},
        // Taps swept a few times a second with the mixing standing: what a tap's stretch
        // lowers and gains flows down the spectrum pass by pass, and the band below 200 Hz
        // fell more slowly than the rest (31 to 32 dB over the minute); in small rooms the
        // taps' offsets add much to each pass, which the floor's decay is held over.
        {"Twister_Depth1_Rate3p5_Wind0_Room23m_Longest_96000", 96000, 1.0, Twister(3.5, 0) + Settings{{kReverbTime, 99}} + Room(23)},
        {"Solarium_Vib1_Rate1_Room5m_Longest_44100", 44100, 1.0,
         Settings{{kReverbMode, 4}, {kReverbTime, 99}, {kVibModulationRate, 1}, {kVibModulationDepth, 1}} + Room(5)},
        {"Solarium_Vib1_Rate3_Room23m_Longest", 48000, 1.0,
         Settings{{kReverbMode, 4}, {kReverbTime, 99}, {kVibModulationRate, 3}, {kVibModulationDepth, 1}} + Room(23)},
        // "Hedera"'s slow sweep spreads the louder band below into the top of the spectrum,
        // which "Lush" leaves nearly empty: that band fell 18 dB over the minute.
        {"Hedera_Lush1_Twirl10_Room5m_Longest_44100", 44100, 1.0,
         Settings{{kReverbMode, 6}, {kReverbTime, 99}, {kLush, 1}, {kTwirlRate, 10}} + Room(5)},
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
// least kLeastFallDb from 20 s to 80 s, whole, in the top band and below 200 Hz, or has
// ended, and never grows; at the longest "Reverb Time" the whole falls no more than
// kMostFallDb.
TEST_P(OrluneTail, FallsAtLeastAtTheSlowestDecay) {
    const TailLevels t = MeasureTail(GetParam());
    const std::pair<const char*, const BandLevels*> bands[] = {{"whole", &t.whole}, {"top band", &t.top}, {"below 200 Hz", &t.low}};
    for (const auto& [name, band] : bands) {
        EXPECT_TRUE(band->Fell(t.from)) << name << ": " << band->Describe(t.from);
        EXPECT_LE(band->Return(), kLeastReturnDb) << name << " comes back over its quietest window";
    }
    if (GetParam().longest) {
        EXPECT_LE(t.whole.db[static_cast<size_t>(t.from)] - t.whole.db.back(), kMostFallDb) << "whole: " << t.whole.Describe(t.from);
    }
    EXPECT_LE(t.whole.OverFirst(), kLouderDb) << "a window after the first is louder than the first";
}

INSTANTIATE_TEST_SUITE_P(Tails, OrluneTail, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

namespace {

// "Twister" (default depth 0.1 and rate 1 Hz unless set) with the "High Frequency
// Dampening" a user starts from (90), so the whole follows "Reverb Time".
TailCase TwisterTail(const std::string& name, double reverbTime, const Settings& more, int tailSeconds) {
    return {name, 48000, 1.0, Settings{{kReverbMode, 2}, {kReverbTime, reverbTime}, {kHighFrequencyDampening, 90}} + more,
            false, tailSeconds};
}

// dB the whole falls per second from the window `from` to the last.
double FallRate(const TailLevels& t) {
    const auto from = static_cast<size_t>(t.from);
    return (t.whole.db[from] - t.whole.db.back()) / static_cast<double>(t.whole.db.size() - 1 - from);
}

}  // namespace

// A wind that turns the mixing little within a sweep period, or a shallow sweep, hands on
// nothing of what the swept taps gain: at the longest "Reverb Time" the whole falls from
// 5 s to 45 s after the input as fast as with the wind still. The default depth with the
// wind turning slowly and at half the sweep rate (where a deep sweep's gain is handed on in
// step), within 5 %; full depth at 2 Hz in 5 m rooms with a wind of 0.05 Hz within 10 %, as
// the wind alone moves a deep sweep's modes by a few percent (a guard that grew with the
// wind's rate alone took 24 % there).
TEST(OrluneTwisterWind, LeavesTheTailItsLengthWhereNothingIsHandedOn) {
    struct Case {
        Settings sweep;
        std::vector<double> winds;
        double tolerance;
    };
    const Case cases[] = {
        {{}, {0.01, 0.5}, 0.05},
        {Settings{{kDelayModulationDepth, 1}, {kDelayModulationRate, 2}} + Room(5), {0.05}, 0.1},
    };
    for (const Case& c : cases) {
        const double still = FallRate(MeasureTail(TwisterTail("still", 99, c.sweep + Settings{{kWindModulationRate, 0}}, 46)));
        for (const double wind : c.winds) {
            const double windy = FallRate(MeasureTail(TwisterTail("windy", 99, c.sweep + Settings{{kWindModulationRate, wind}}, 46)));
            EXPECT_NEAR(windy / still, 1.0, c.tolerance)
                << "wind " << wind << " Hz: " << 60.0 * windy << " dB a minute, still " << 60.0 * still;
        }
    }
}

// With the wind at half the sweep rate, depth 0.3 at 2 Hz in 7 m rooms, "Reverb Time" 30 s
// and 60 s give two lengths, each near the time asked (from 5 s to 30 s after the input;
// a guard that asks every pass for the whole of the taps' gain held both near 22 s).
TEST(OrluneTwisterWind, ReverbTimeStillSetsTheLength) {
    const Settings sweep = Settings{{kDelayModulationDepth, 0.3}, {kDelayModulationRate, 2}, {kWindModulationRate, 1}} + Room(7);
    for (const double reverbTime : {30.0, 60.0}) {
        const double rate = FallRate(MeasureTail(TwisterTail("sweep", reverbTime, sweep, 31)));
        const double measured = 60.0 / rate;
        EXPECT_GT(measured, 0.8 * reverbTime) << "Reverb Time " << reverbTime;
        EXPECT_LT(measured, 1.1 * reverbTime) << "Reverb Time " << reverbTime;
    }
}
