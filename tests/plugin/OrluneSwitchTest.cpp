// Switching a part of the audio path out and back in, through the plug-in as a host drives
// it. A part that sits out while switched out (the block adapter under "Enable Zero
// Latency", renderers under "Solo Reverb", a mute or a disconnected input, the echo while
// muted, the reverb's renderers on another output path, "Velvet"'s voices under a lower
// "Quality") must come back without what it held from before: switched back after the
// input has ended, it may be no louder than the tail around it. And under steady noise no
// switch, either way, may be louder than the steady output around it. "Enable Zero Latency"
// switched on loses nothing that waits in the block adapter for its block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "plugin/OrluneParameters.h"
#include "tests/plugin/OrluneTestHost.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

constexpr int kRate = 48000;
constexpr size_t kMs = kRate / 1000;
constexpr int kEchoSource = kNumSources - 1;
constexpr int kBlocks[] = {512, 64};

std::vector<uint8_t> ProgramChunk(OrluneTestHost& host) {
    void* data = nullptr;
    const intptr_t size = host.Dispatch(vst2::effGetChunk, 1, 0, &data);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return size > 0 ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
}

void SetMute(OrluneTestHost& host, int source, bool muted) { host.Set(SourceParamIndex(source, kSourceMute), muted); }
void ConnectInput1(OrluneTestHost& host, bool connected) { host.Dispatch(vst2::effConnectInput, 0, connected); }

// A part switched out under noise and back in once the noise has ended. `chunk` is the
// program as it stood before the switch out.
struct SwitchBack {
    const char* name;
    bool echoHeard;  // "Source 9 Mute" off throughout but for the switch
    bool solo;       // "Solo Reverb" on throughout
    void (*out)(OrluneTestHost&);
    void (*back)(OrluneTestHost&, std::vector<uint8_t>& chunk);
    double backSeconds;
    double outSeconds = 0.9;
    double noiseSeconds = 1.0;
    bool sendsOff = false;  // "Sends" 0: no reverb, only the sources and the echo
};

const SwitchBack kSwitchBacks[] = {
    {"Enable Zero Latency on, then off", false, false, [](OrluneTestHost& h) { h.Set(kEnableZeroLatency, 1); },
     [](OrluneTestHost& h, std::vector<uint8_t>&) { h.Set(kEnableZeroLatency, 0); }, 2.0},
    {"Solo Reverb on, then off", false, false, [](OrluneTestHost& h) { h.Set(kSoloReverb, 1); },
     [](OrluneTestHost& h, std::vector<uint8_t>&) { h.Set(kSoloReverb, 0); }, 2.0},
    {"source 1 muted, then unmuted", false, false, [](OrluneTestHost& h) { SetMute(h, 0, true); },
     [](OrluneTestHost& h, std::vector<uint8_t>&) { SetMute(h, 0, false); }, 2.0},
    {"input 1 disconnected, then connected", false, false, [](OrluneTestHost& h) { ConnectInput1(h, false); },
     [](OrluneTestHost& h, std::vector<uint8_t>&) { ConnectInput1(h, true); }, 2.0},
    {"echo muted, then unmuted", true, false, [](OrluneTestHost& h) { SetMute(h, kEchoSource, true); },
     [](OrluneTestHost& h, std::vector<uint8_t>&) { SetMute(h, kEchoSource, false); }, 4.0},
    {"echo muted, then unmuted, Solo Reverb on", true, true, [](OrluneTestHost& h) { SetMute(h, kEchoSource, true); },
     [](OrluneTestHost& h, std::vector<uint8_t>&) { SetMute(h, kEchoSource, false); }, 4.0},
    {"echo muted, then unmuted by a restored program", true, false, [](OrluneTestHost& h) { SetMute(h, kEchoSource, true); },
     [](OrluneTestHost& h, std::vector<uint8_t>& chunk) {
         ASSERT_EQ(h.Dispatch(vst2::effSetChunk, 1, static_cast<intptr_t>(chunk.size()), chunk.data()), 1);
     },
     4.0},
    {"Enable Spatialization off, then on", false, false, [](OrluneTestHost& h) { h.Set(kEnableSpatialization, 0); },
     [](OrluneTestHost& h, std::vector<uint8_t>&) { h.Set(kEnableSpatialization, 1); }, 2.0},
    {"Spin Modulation on, then off", false, false, [](OrluneTestHost& h) { h.Set(kSpinModulation, 1); },
     [](OrluneTestHost& h, std::vector<uint8_t>&) { h.Set(kSpinModulation, 0); }, 2.0},
    {"Quality 1, then 3", false, false, [](OrluneTestHost& h) { h.Set(kQuality, 1); },
     [](OrluneTestHost& h, std::vector<uint8_t>&) { h.Set(kQuality, 3); }, 2.0},
    // The echo repeats once a second: out while its first repeat of 0.3 s of noise sounds,
    // back in the gap before the next, where a render that never switched is silent.
    {"Solo Reverb on during a repeat, then off between repeats, Sends 0", true, false,
     [](OrluneTestHost& h) { h.Set(kSoloReverb, 1); },
     [](OrluneTestHost& h, std::vector<uint8_t>&) { h.Set(kSoloReverb, 0); }, 1.6, 1.2, 0.3, true},
};

class OrluneSwitchBack : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(OrluneSwitchBack, NothingSwitchedOutPlaysWhatItHeldWhenItComesBack) {
    // Noise (peak 0.5), then silence; the part goes out while the noise or its echo sounds
    // and comes back after it. The 300 ms after it may be at most 3 dB above the larger of
    // the 200 ms before it and the same moment of a render that never switched, and where
    // both are silent, no louder than -120 dBFS.
    const int mode = GetParam();
    const size_t after = 300 * kMs, before = 200 * kMs;
    const double floor = 1e-6;
    // One input for each length of noise the cases use, as long as the latest of them needs.
    std::vector<std::pair<double, Channel>> inputs;
    for (const SwitchBack& c : kSwitchBacks) {
        if (std::any_of(inputs.begin(), inputs.end(), [&](const auto& i) { return i.first == c.noiseSeconds; })) continue;
        double longest = 0.0;
        for (const SwitchBack& d : kSwitchBacks)
            if (d.noiseSeconds == c.noiseSeconds) longest = std::max(longest, d.backSeconds);
        Channel input = Noise<Channel>(static_cast<size_t>(longest * kRate) + after, 7, 0.5);
        std::fill(input.begin() + static_cast<long>(c.noiseSeconds * kRate), input.end(), 0.0);
        inputs.emplace_back(c.noiseSeconds, std::move(input));
    }
    const auto inputFor = [&](const SwitchBack& c) -> const Channel& {
        return std::find_if(inputs.begin(), inputs.end(), [&](const auto& i) { return i.first == c.noiseSeconds; })->second;
    };
    for (int block : kBlocks) {
        // The renders that never switch, one for each set-up the cases share.
        std::vector<std::pair<const SwitchBack*, std::unique_ptr<Stream>>> steady;
        const auto sameSetUp = [](const SwitchBack& a, const SwitchBack& b) {
            return a.echoHeard == b.echoHeard && a.solo == b.solo && a.noiseSeconds == b.noiseSeconds &&
                   a.sendsOff == b.sendsOff;
        };
        const auto setUp = [](Stream& s, const SwitchBack& c) {
            SetMute(s.host, kEchoSource, !c.echoHeard);
            s.host.Set(kSoloReverb, c.solo);
            if (c.sendsOff) s.host.Set(kSends, 0);
        };
        const auto steadyFor = [&](const SwitchBack& c) -> const Stream& {
            for (const auto& [k, stream] : steady)
                if (sameSetUp(*k, c)) return *stream;
            auto stream = std::make_unique<Stream>(mode, block, inputFor(c));
            setUp(*stream, c);
            stream->PlayTo(stream->input.size());
            steady.emplace_back(&c, std::move(stream));
            return *steady.back().second;
        };
        for (const SwitchBack& c : kSwitchBacks) {
            const size_t backAt = static_cast<size_t>(c.backSeconds * kRate);
            Stream switched(mode, block, inputFor(c));
            setUp(switched, c);
            std::vector<uint8_t> chunk = ProgramChunk(switched.host);
            switched.PlayTo(static_cast<size_t>(c.outSeconds * kRate));
            c.out(switched.host);
            switched.PlayTo(backAt);
            c.back(switched.host, chunk);
            switched.PlayTo(backAt + after);

            const double reference =
                std::max(Peak(switched.out, backAt - before, backAt), Peak(steadyFor(c).out, backAt, backAt + after));
            const double peak = Peak(switched.out, backAt, backAt + after);
            EXPECT_TRUE(peak <= floor || Db(peak / reference) <= 3.0)
                << c.name << ", mode " << mode << ", blocks of " << block << ": " << Db(peak) << " dBFS after, "
                << Db(reference) << " dBFS around";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OrluneSwitchBack, ::testing::Range(0, kReverbModeCount));

namespace {

// A switch under steady noise: what it turns, and which way.
struct Switch {
    const char* name;
    void (*turn)(OrluneTestHost&, bool on);
    bool on;
};

void Spatialization(OrluneTestHost& h, bool on) { h.Set(kEnableSpatialization, on); }
void Spin(OrluneTestHost& h, bool on) { h.Set(kSpinModulation, on); }
void Solo(OrluneTestHost& h, bool on) { h.Set(kSoloReverb, on); }
void ZeroLatency(OrluneTestHost& h, bool on) { h.Set(kEnableZeroLatency, on); }
void MuteSource1(OrluneTestHost& h, bool on) { SetMute(h, 0, on); }
void DisconnectInput1(OrluneTestHost& h, bool on) { ConnectInput1(h, !on); }
void MuteEcho(OrluneTestHost& h, bool on) { SetMute(h, kEchoSource, on); }

// From "Enable Spatialization" and "Spin Modulation" on with the reverb solo, the first eight
// switches pass every setting of those two and turn each over there once (the first moves
// the reverb from the spin path into the binaural path while its tail plays); then each
// other switch goes out and back.
const Switch kWalk[] = {
    {"Enable Spatialization off", Spatialization, false},
    {"Spin Modulation off", Spin, false},
    {"Enable Spatialization on", Spatialization, true},
    {"Spin Modulation on", Spin, true},
    {"Spin Modulation off", Spin, false},
    {"Enable Spatialization off", Spatialization, false},
    {"Spin Modulation on", Spin, true},
    {"Enable Spatialization on", Spatialization, true},
    {"Solo Reverb off", Solo, false},
    {"Solo Reverb on", Solo, true},
    {"Solo Reverb off", Solo, false},
    {"Enable Zero Latency on", ZeroLatency, true},
    {"Enable Zero Latency off", ZeroLatency, false},
    {"source 1 muted", MuteSource1, true},
    {"source 1 unmuted", MuteSource1, false},
    {"input 1 disconnected", DisconnectInput1, true},
    {"input 1 connected", DisconnectInput1, false},
    {"echo muted", MuteEcho, true},
    {"echo unmuted", MuteEcho, false},
};

}  // namespace

TEST(OrluneSwitch, NoSwitchUnderSteadyNoiseIsLouderThanTheSteadyOutput) {
    // A switch every 250 ms after 400 ms of noise, the echo heard. Each is measured as the
    // largest sample in the 50 ms after it over the larger of the steady peaks in the 150 ms
    // before it and in 100 to 250 ms after it (after a "Spin Modulation" switch the reverb
    // starts again, after an unmute the source's sound builds up again).
    const size_t warmUp = 400 * kMs, spacing = 250 * kMs;
    const Channel noise = Noise<Channel>(warmUp + std::size(kWalk) * spacing, 7, 0.5);
    for (int block : kBlocks) {
        for (int mode = 0; mode < kReverbModeCount; ++mode) {
            Stream s(mode, block, noise);
            s.host.Set(kSoloReverb, 1);
            s.host.Set(kEnableSpatialization, 1);
            s.host.Set(kSpinModulation, 1);
            SetMute(s.host, kEchoSource, false);
            s.PlayTo(warmUp);
            for (const Switch& w : kWalk) {
                w.turn(s.host, w.on);
                s.PlayTo(s.at + spacing);
            }
            for (size_t i = 0; i < std::size(kWalk); ++i) {
                const size_t t = warmUp + i * spacing;
                const double steady = std::max(Peak(s.out, t - 150 * kMs, t), Peak(s.out, t + 100 * kMs, t + 250 * kMs));
                EXPECT_LE(Db(Peak(s.out, t, t + 50 * kMs) / steady), 3.0)
                    << "mode " << mode << ", blocks of " << block << ", switch " << i + 1 << " (" << kWalk[i].name << ")";
            }
        }
    }
}

TEST(OrluneSwitch, ALowerSpreadAfterTheSoundEndedReplaysNothing) {
    // "Neptune" with a short tail ("Reverb Time" 0.1 s): a burst of noise, then, long after
    // its reverb has died, a lower "Spread" shortens the network's lines and the ring of the
    // send that feeds them while they still hold the burst. The 400 ms after the change may be
    // at most 3 dB above the larger of the 200 ms before it and a render that never changed.
    constexpr int kNeptune = 8;
    const size_t burst = 200 * kMs, changeAt = 1250 * kMs, window = 400 * kMs, before = 200 * kMs;
    Channel input = Noise<Channel>(changeAt + window, 3, 0.5);
    std::fill(input.begin() + static_cast<long>(burst), input.end(), 0.0);
    for (double lower : {0.3, 0.0}) {
        std::vector<Channel> out[2];
        for (int changed = 0; changed < 2; ++changed) {
            Stream s(kNeptune, 512, input);
            s.host.Set(kSoloReverb, 1);
            s.host.Set(kReverbTime, 0.1);
            s.host.Set(kSpread, 0.85);
            s.PlayTo(changeAt);
            if (changed) s.host.Set(kSpread, lower);
            s.PlayTo(input.size());
            out[changed] = s.out;
        }
        const double reference = std::max(Peak(out[1], changeAt - before, changeAt), Peak(out[0], changeAt, changeAt + window));
        EXPECT_LE(Db(Peak(out[1], changeAt, changeAt + window) / std::max(reference, 1e-30)), 3.0) << "Spread " << lower;
    }
}

namespace {

// The block size a host announces and the size of the calls it then makes.
struct HostBlocks {
    int announced;
    int calls;
};
constexpr HostBlocks kUnevenCalls[] = {{512, 100}, {2048, 300}};

// "Enable Zero Latency" goes on at the first call starting after `at`; returns that frame.
size_t ZeroLatencyFrom(const HostBlocks& b, size_t at) {
    return (at / static_cast<size_t>(b.calls) + 1) * static_cast<size_t>(b.calls);
}

class OrluneZeroLatencyOn : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(OrluneZeroLatencyOn, TheInputWaitingForItsBlockStillReachesTheReverb) {
    // An impulse into input 1 54 frames after the adapter's last block boundary, or in the
    // last frame before the switch, and "Enable Zero Latency" on at the next host call after
    // the 54th frame, while the impulse still waits for its block: the reverb's tail from
    // 50 ms to 1 s after it is within 6 dB of the tail of a render that never switched (which
    // plays it one block later).
    const int mode = GetParam();
    for (const HostBlocks& b : kUnevenCalls) {
        const size_t n = static_cast<size_t>(b.announced), on = ZeroLatencyFrom(b, n + 54);
        for (const size_t impulse : {n + 54, on - 1}) {
            ASSERT_LT(on, 2 * n);  // no boundary between the impulse and the switch
            const Channel input = Impulse<Channel>(impulse + n + kRate + kRate / 20, impulse);
            Stream never(mode, b.announced, input, kRate, b.calls), switched(mode, b.announced, input, kRate, b.calls);
            never.PlayTo(input.size());
            switched.PlayTo(on);
            switched.host.Set(kEnableZeroLatency, 1);
            switched.PlayTo(input.size());

            const auto tail = [&](const Stream& s, size_t latency) {
                const size_t from = impulse + latency + 50 * kMs, to = impulse + latency + 1000 * kMs;
                return Energy(s.out[0], from, to) + Energy(s.out[1], from, to);
            };
            const double reference = tail(never, n);
            ASSERT_GT(reference, 1e-12) << "mode " << mode;
            EXPECT_NEAR(10.0 * std::log10(std::max(tail(switched, 0), 1e-300) / reference), 0.0, 6.0)
                << "mode " << mode << ", blocks of " << b.announced << " in calls of " << b.calls << ", impulse "
                << on - impulse << " frames before the switch";
        }
    }
}

TEST_P(OrluneZeroLatencyOn, UnderASteadySineTheSwitchIsNoLouderThanTheSteadyOutput) {
    // A 440 Hz sine (peak 0.5) into input 1; "Enable Zero Latency" on at one of the host calls
    // starting in the 1200 frames after 400 ms (each leaves another part of a cycle waiting):
    // the largest sample in the 50 ms after the switch over the larger of the steady peaks in
    // the 150 ms before it and 100 to 250 ms after it, at most 3 dB (a render that never
    // switches reads up to about 1.2 dB by this measure, where the reverb swells).
    const int mode = GetParam();
    Channel sine(400 * kMs + 1200 + 250 * kMs);
    for (size_t k = 0; k < sine.size(); ++k) sine[k] = 0.5 * std::sin(2.0 * 3.14159265358979323846 * 440.0 * k / kRate);
    for (const HostBlocks& b : kUnevenCalls) {
        for (size_t on = ZeroLatencyFrom(b, 400 * kMs - 1); on < 400 * kMs + 1200; on += static_cast<size_t>(b.calls)) {
            Stream s(mode, b.announced, sine, kRate, b.calls);
            s.PlayTo(on);
            s.host.Set(kEnableZeroLatency, 1);
            s.PlayTo(on + 250 * kMs);
            const double steady = std::max(Peak(s.out, on - 150 * kMs, on), Peak(s.out, on + 100 * kMs, on + 250 * kMs));
            const double level = Db(Peak(s.out, on, on + 50 * kMs) / steady);
            EXPECT_LE(level, 3.0) << "mode " << mode << ", blocks of " << b.announced << " in calls of " << b.calls
                                  << ", on at frame " << on;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, OrluneZeroLatencyOn, ::testing::Range(0, kReverbModeCount));
