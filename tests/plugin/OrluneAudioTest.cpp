#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "OrluneTestHost.h"
#include "RecordingReverb.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;
using namespace orlune::testing;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int> RandomSizes(int maxSize, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> size(1, maxSize);
    std::vector<int> sizes(500);
    for (int& s : sizes) s = size(random);
    return sizes;
}

}  // namespace

TEST(OrluneAudio, AdapterLatencyIsTheBlockSizeAndZeroWithZeroLatency) {
    UseSilentReverb silent;  // the reverb plays no part here
    const int n = 64;
    const size_t frames = 3000;
    std::vector<double> x = Noise<Channel>(frames, 1, 0.5);
    for (bool zeroLatency : {false, true}) {
        OrluneTestHost host(48000, n);
        host.Set(kMix, 0);  // dry only: the output is the input, delayed by the latency
        host.Set(kEnableZeroLatency, zeroLatency ? 1 : 0);
        auto out = host.Render({x, Noise<Channel>(frames, 9, 0.5)}, frames, RandomSizes(n, zeroLatency ? 2u : 1u));
        const size_t latency = zeroLatency ? 0 : n;
        for (size_t k = 2 * n; k < frames; ++k) {
            ASSERT_EQ(out[0][k], x[k - latency]) << "frame " << k << (zeroLatency ? " zero latency" : "");
        }
    }
}

// What the host compensates is where the sound is: an impulse straight ahead first
// arrives the reported latency plus the response's one leading sample after it went in,
// whatever sizes the host's calls have.
TEST(OrluneAudio, ReportedLatencyIsWhereAnImpulseFirstArrives) {
    UseSilentReverb silent;  // the direct sound alone
    const int n = 256;
    const size_t at = 700, frames = 2048;
    auto firstArrival = [](const std::vector<double>& x) {
        return static_cast<size_t>(std::find_if(x.begin(), x.end(), [](double v) { return v != 0.0; }) - x.begin());
    };
    for (bool zeroLatency : {false, true}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            OrluneTestHost host(48000, n);
            host.Set(kEnableZeroLatency, zeroLatency ? 1 : 0);
            const auto latency = static_cast<size_t>(host.effect->initialDelay);
            EXPECT_EQ(latency, zeroLatency ? 0u : static_cast<size_t>(n));
            auto out = host.Render({Impulse<Channel>(frames, at)}, frames, RandomSizes(n, seed));
            for (const auto& ear : out) EXPECT_EQ(firstArrival(ear), at + latency + 1) << zeroLatency << " " << seed;
        }
    }
}

// A change of the latency while the host has the plug-in open reaches the host as a
// changed set-up; settings that leave it as it was do not.
TEST(OrluneAudio, LatencyChangesAreToldToTheHost) {
    UseSilentReverb silent;
    OrluneTestHost host(48000, 512);
    EXPECT_EQ(OrluneTestHost::ioChanges, 1);  // the block size went from 1024 to 512
    struct Step {
        const char* what;
        std::function<void()> change;
        int latency;
        int calls;
    };
    const Step steps[] = {
        {"zero latency on", [&] { host.Set(kEnableZeroLatency, 1); }, 0, 1},
        {"zero latency on again", [&] { host.Set(kEnableZeroLatency, 1); }, 0, 0},
        {"block size with zero latency on", [&] { host.Dispatch(vst2::effSetBlockSize, 0, 128); }, 0, 0},
        {"zero latency off", [&] { host.Set(kEnableZeroLatency, 0); }, 128, 1},
        {"block size", [&] { host.Dispatch(vst2::effSetBlockSize, 0, 300); }, 300, 1},
        {"sample rate", [&] { host.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 96000.0f); }, 300, 0},
        {"processing off and on", [&] { host.Dispatch(vst2::effMainsChanged, 0, 0); host.Dispatch(vst2::effMainsChanged, 0, 1); }, 300, 0},
    };
    for (const Step& step : steps) {
        host.Render({Noise<Channel>(1000, 1, 0.5)}, 1000, 100);  // processing goes on between the changes
        const int before = OrluneTestHost::ioChanges;
        step.change();
        EXPECT_EQ(host.effect->initialDelay, step.latency) << step.what;
        EXPECT_EQ(OrluneTestHost::ioChanges - before, step.calls) << step.what;
    }
}

// One NaN on input 1 and one infinity on input 2 at 1 s, with both sources, the echo and
// the reverb running and some dry signal mixed in: the output stays finite and is exactly
// what the same run gives with zeros in their place.
TEST(OrluneAudio, NonFiniteInputSamplesLeaveNoTrace) {
    const size_t frames = 60000, at = 48000;
    auto render = [&](double bad1, double bad2) {
        OrluneTestHost host(48000, 512);
        host.Set(SourceParamIndex(1, kSourceMute), 0);
        host.Set(SourceParamIndex(8, kSourceMute), 0);  // the echo
        host.Set(kDubDelay, 8);
        host.Set(kMix, 70);
        std::vector<double> in1 = Noise<Channel>(frames, 1, 0.3), in2 = Noise<Channel>(frames, 2, 0.3);
        in1[at] = bad1;
        in2[at] = bad2;
        return host.Render({in1, in2}, frames, 512);
    };
    const auto clean = render(0.0, 0.0);
    const auto faulty = render(std::nan(""), INFINITY);
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_TRUE(std::all_of(faulty[c].begin(), faulty[c].end(), [](double v) { return std::isfinite(v); })) << c;
        EXPECT_EQ(faulty[c], clean[c]) << c;
    }
    EXPECT_GT(Energy(clean[0], at + 1024), 1.0);  // the run goes on sounding
}

TEST(OrluneAudio, SourceAtNinetyDegreesReachesThatEarFirstAndLouder) {
    UseSilentReverb silent;  // the direct sound alone
    for (double azimuth : {90.0, -90.0}) {
        OrluneTestHost host(48000, 256);
        host.Set(kEnableZeroLatency, 1);
        host.Set(SourceParamIndex(0, kSourceAzimuth), azimuth);
        auto out = host.Render({Impulse<Channel>(2048, 100)}, 2048, 256);
        const int near = azimuth > 0 ? 1 : 0, far = 1 - near;
        EXPECT_LT(Onset(out[near]), Onset(out[far])) << azimuth;
        EXPECT_GT(Energy(out[near]), 2.0 * Energy(out[far])) << azimuth;
    }
}

TEST(OrluneAudio, MutedSourceAndSoloReverbRemoveTheDirectSound) {
    UseSilentReverb silent;  // the direct sound alone
    auto x = Noise<Channel>(1024, 1, 0.5);
    OrluneTestHost host(48000, 256);
    host.Set(kEnableZeroLatency, 1);
    auto out = host.Render({x}, 1024, 256);
    EXPECT_GT(Energy(out[0]), 1.0);
    host.Set(SourceParamIndex(0, kSourceMute), 1);  // now all sources are muted
    out = host.Render({x, x, x, x, x, x, x, x}, 1024, 256);
    EXPECT_LT(Energy(out[0]) + Energy(out[1]), 1e-20);
    host.Set(SourceParamIndex(0, kSourceMute), 0);
    host.Set(kSoloReverb, 1);
    out = host.Render({x, x}, 1024, 256);
    EXPECT_LT(Energy(out[0]) + Energy(out[1]), 1e-20);  // the silent reverb adds nothing
}

TEST(OrluneAudio, GainAndMixRampsAcrossOneBlock) {
    UseSilentReverb silent;  // the reverb plays no part here
    auto x = Noise<Channel>(80, 3, 0.5);
    auto part = [&](size_t begin) { return std::vector<std::vector<double>>{std::vector<double>(x.begin() + begin, x.end())}; };
    OrluneTestHost steady(48000, 4), changed(48000, 4);
    for (auto* h : {&steady, &changed}) {
        h->Set(kEnableZeroLatency, 1);
        h->Render(part(0), 40, 4);
    }
    changed.Set(kGain, 0);  // -6 dB -> 0 dB
    auto a = steady.Render(part(40), 8, 4);
    auto b = changed.Render(part(40), 8, 4);
    const double expected[8] = {0.5012, 0.6259, 0.7506, 0.8753, 1, 1, 1, 1};
    for (int k = 0; k < 8; ++k) {
        ASSERT_GT(std::fabs(a[0][static_cast<size_t>(k)]), 1e-6);
        EXPECT_NEAR(b[0][static_cast<size_t>(k)] / a[0][static_cast<size_t>(k)] * 0.501187, expected[k], 1e-4) << k;
    }

    // Mix 100 -> 0 weights the new mix by 0, 0.25, 0.5 and 0.75, then runs dry.
    steady.Set(kGain, 0);
    steady.Render(part(48), 4, 4);
    changed.Render(part(48), 4, 4);
    changed.Set(kMix, 0);
    auto w = steady.Render(part(52), 8, 4);
    auto m = changed.Render(part(52), 8, 4);
    for (int k = 0; k < 8; ++k) {
        const double t = k < 4 ? k / 4.0 : 1.0;
        const double dry = x[static_cast<size_t>(52 + k)];
        EXPECT_NEAR(m[0][static_cast<size_t>(k)], w[0][static_cast<size_t>(k)] * (1 - t) + dry * t, 1e-12) << k;
        // The right output's dry part is the second input channel: silent here.
        EXPECT_NEAR(m[1][static_cast<size_t>(k)], w[1][static_cast<size_t>(k)] * (1 - t), 1e-12) << k;
    }
}

TEST(OrluneAudio, DubDelaySetsTheEchoDelay) {
    UseSilentReverb silent;  // the direct sound alone
    OrluneTestHost host(48000, 512);
    EXPECT_EQ(host.plug->EchoDelay(), 48000);  // one tap per second
    host.Set(kDubDelay, 16);
    EXPECT_EQ(host.plug->EchoDelay(), 3000);
    host.Set(kDubDelay, 4);
    EXPECT_EQ(host.plug->EchoDelay(), 12000);
    // Heard: the echo (source 9) repeats the input 12000 frames later.
    host.Set(kEnableZeroLatency, 1);
    host.Set(SourceParamIndex(8, kSourceMute), 0);
    auto out = host.Render({Impulse<Channel>(16000, 100)}, 16000, 512);
    EXPECT_LT(Energy(out[0], 2000, 12000) + Energy(out[1], 2000, 12000), 1e-20);
    EXPECT_GT(Energy(out[0], 12100, 12400) + Energy(out[1], 12100, 12400), 1e-6);
    // 44100 Hz: 7 taps per second gives 6300 samples, the quotient truncated.
    OrluneTestHost cd(44100, 512);
    cd.Set(kDubDelay, 7);
    EXPECT_EQ(cd.plug->EchoDelay(), 6300);
}

TEST(OrluneAudio, SetUpFromDefaults) {
    OrluneTestHost host(44100, 512);
    EXPECT_EQ(host.plug->SourcePosition(0).x, 1.0f);
    EXPECT_NEAR(host.plug->SourcePosition(0).y, 0.0f, 1e-7f);
    EXPECT_NEAR(host.plug->SourcePosition(0).z, 0.0f, 1e-7f);
    EXPECT_EQ(host.plug->SourceDistance(0), 1.5f);
    EXPECT_FALSE(host.plug->SourceMuted(0));
    for (int s = 1; s < 9; ++s) EXPECT_TRUE(host.plug->SourceMuted(s));
    EXPECT_EQ(host.plug->CurrentReverbMode(), 0);
    EXPECT_EQ(host.plug->EchoDelay(), 44100);
    EXPECT_NEAR(host.plug->Echo().g1, 0.015827f, 2e-6f);
    EXPECT_NEAR(host.plug->Echo().g2, 0.015796f, 2e-6f);
    EXPECT_FLOAT_EQ(Orlune::DistanceWeight(1.0f), 1.0f);
    EXPECT_NEAR(Orlune::DistanceWeight(0.5f), 0.8409f, 1e-4f);
    EXPECT_NEAR(Orlune::DistanceWeight(0.25f), 0.7071f, 1e-4f);
    EXPECT_EQ(Orlune::DistanceWeight(0.0f), 0.0f);
    host.Set(kOrientationPitch, 30);
    EXPECT_NEAR(host.plug->BaseOrientation().y, -kPi / 6, 1e-6);
}

TEST(OrluneAudio, StreamResetAlignsTheTurnWithTheHostPosition) {
    // Blocks of 441 at 44100 Hz: the positions below are whole blocks on the timeline, so
    // the first block starts at the position, and at a switch-on the silent lead-in block
    // before it.
    UseRecordingReverb recording;
    OrluneTestHost host(44100, 441);
    host.Set(kOrientationTurnRate, 1);  // one revolution per second
    OrluneTestHost::samplePos = 66150;  // 1.5 s
    RecordingReverb::calls.clear();
    // Switched off: locked there, the lead-in left to the stream the switch-on starts.
    host.Dispatch(vst2::effMainsChanged, 0, 0);
    EXPECT_NEAR(host.plug->TurnPhase(), kPi, 1e-5);  // 1.5 turns, at the first block
    EXPECT_NEAR(host.plug->CurrentOrientation().z, kPi, 1e-5);
    EXPECT_EQ(RecordingReverb::Named("Reset").size(), 1u);
    ASSERT_EQ(RecordingReverb::Named("SetModPhase").size(), 1u);
    EXPECT_EQ(RecordingReverb::Named("SetModPhase")[0].values[0], 66150.0);
    // A count-in: a quarter second before 0 is three quarters of a turn (its mirror image
    // would be one quarter).
    OrluneTestHost::samplePos = -11025;
    host.Dispatch(vst2::effMainsChanged, 0, 0);
    EXPECT_NEAR(host.plug->TurnPhase(), 1.5 * kPi, 1e-5);
    EXPECT_EQ(RecordingReverb::Named("SetModPhase").back().values[0], -11025.0);
    // No transport from the host: position 0, where the timeline starts.
    OrluneTestHost::giveTime = false;
    host.Dispatch(vst2::effMainsChanged, 0, 0);
    EXPECT_EQ(host.plug->TurnPhase(), 0.0f);
    EXPECT_EQ(RecordingReverb::Named("SetModPhase").back().values[0], 0.0);
    // Switched on, from the host's position then, locked at the first call: the lead-in
    // from 2.24 s, and after the call's block of 441 a quarter turn and a hundredth more;
    // switched on again while on: nothing.
    OrluneTestHost::giveTime = true;
    OrluneTestHost::samplePos = 99225;
    host.Dispatch(vst2::effMainsChanged, 0, 1);
    host.Render({}, 441, 441);
    EXPECT_NEAR(host.plug->TurnPhase(), kPi / 2 + kPi / 50, 1e-5);
    EXPECT_EQ(RecordingReverb::Named("SetModPhase").back().values[0], 99225.0 - 441.0);
    const size_t locks = RecordingReverb::Named("SetModPhase").size();
    OrluneTestHost::samplePos = 12345;
    host.Dispatch(vst2::effMainsChanged, 0, 1);
    host.Render({}, 441, 441);
    EXPECT_EQ(RecordingReverb::Named("SetModPhase").size(), locks);
    EXPECT_NEAR(host.plug->TurnPhase(), kPi / 2 + 2 * kPi / 50, 1e-5);
    EXPECT_EQ(RecordingReverb::Named("Reset").size(), 3u);  // one per switch-off; switching on clears nothing
    // Garbage positions never overflow: the phase stays a finite angle below a turn.
    for (double pos : {1e300, -1e300, 4e15, std::nan(""), double(INFINITY)}) {
        OrluneTestHost::samplePos = pos;
        host.Dispatch(vst2::effMainsChanged, 0, 0);
        EXPECT_TRUE(std::isfinite(host.plug->TurnPhase())) << pos;
        EXPECT_LT(std::fabs(host.plug->TurnPhase()), 2 * kPi + 1e-6) << pos;
        EXPECT_TRUE(std::isfinite(RecordingReverb::Named("SetModPhase").back().values[0])) << pos;
    }
}

TEST(OrluneAudio, StreamResetRebuildsOnlyWhenRateOrBlockSizeChange) {
    UseRecordingReverb recording;
    OrluneTestHost host(44100, 512);
    ReverbOrlune* reverb = host.plug->CurrentReverb();
    HRTFDatabase* dataSet = host.plug->DataSet();
    const int created = RecordingReverb::created;
    host.Dispatch(vst2::effMainsChanged, 0, 0);
    EXPECT_EQ(host.plug->CurrentReverb(), reverb);
    EXPECT_EQ(RecordingReverb::created, created);
    EXPECT_EQ(host.plug->DataSet(), dataSet);
    host.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 96000.0f);
    // A new data set for the new rate (its address may be the old one's, reused).
    EXPECT_EQ(host.plug->DataSet()->SampleRate(), 96000);
    EXPECT_EQ(RecordingReverb::created, created + 1);
    EXPECT_EQ(RecordingReverb::destroyed, RecordingReverb::created - 1);  // the old one is freed
    EXPECT_EQ(host.plug->SetupSampleRate(), 96000);
    EXPECT_EQ(host.plug->EchoDelay(), 96000);
    // Bad values from the host fall back to the defaults.
    host.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, -5.0f);
    host.Dispatch(vst2::effSetBlockSize, 0, 0);
    EXPECT_EQ(host.plug->SetupSampleRate(), 44100);
    EXPECT_EQ(host.plug->SetupBlockSize(), 512);
    EXPECT_EQ(RecordingReverb::lastArguments.sampleRate, 44100);
    EXPECT_EQ(RecordingReverb::lastArguments.blockSize, 512);
    auto out = host.Render({Noise<Channel>(3000, 1, 0.5)}, 3000, 700);  // longer calls than the block: split
    EXPECT_GT(Energy(out[0]), 0.0);
}

// A host rate below 8000 Hz plays as 8000 Hz: every mode builds delay lines it can run
// (the checked build asserts on them) and sounds, the echo one tap per second at 8000.
TEST(OrluneAudio, HostRatesBelowTheSupportedRangePlayAtItsLowerEnd) {
    for (float rate : {100.0f, 1.0f, 492.0f, 7999.5f}) {
        OrluneTestHost host(48000, 512);
        host.Set(kReverbMode, 6);
        host.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_EQ(host.plug->SetupSampleRate(), 8000) << rate;
        EXPECT_EQ(host.plug->EchoDelay(), 8000) << rate;
        for (int mode = 0; mode < 9; ++mode) {
            host.Set(kReverbMode, mode);
            const auto out = host.Render({Impulse<Channel>(2048, 10)}, 2048, 512);
            EXPECT_GT(Energy(out[0]), 0.0) << rate << " Hz, mode " << mode;
            EXPECT_TRUE(std::all_of(out[0].begin(), out[0].end(), [](double v) { return std::isfinite(v); }));
        }
    }
}

TEST(OrluneAudio, ZeroLatencyInPlaceReadsTheDryInputFirst) {
    UseSilentReverb silentReverb;  // the reverb plays no part here
    OrluneTestHost host(48000, 256);
    host.Set(kEnableZeroLatency, 1);
    host.Set(kMix, 0);
    host.Render({Noise<Channel>(512, 1, 0.5)}, 512, 256);  // past the mix ramp
    std::vector<double> left = Noise<Channel>(256, 4, 0.5), right = Noise<Channel>(256, 5, 0.5);
    const std::vector<double> dryLeft = left, dryRight = right;
    std::vector<std::vector<double>> silent(6, std::vector<double>(256, 0.0));
    double* ins[8] = {left.data(), right.data()};
    for (int c = 2; c < 8; ++c) ins[c] = silent[static_cast<size_t>(c - 2)].data();
    double* outs[2] = {left.data(), right.data()};  // the host processes in place
    host.effect->processDoubleReplacing(host.effect, ins, outs, 256);
    EXPECT_EQ(left, dryLeft);
    EXPECT_EQ(right, dryRight);
}

TEST(OrluneAudio, SavedStateRestoresBitExactly) {
    std::mt19937 random(11);
    OrluneTestHost a(48000, 256);
    for (int i = 0; i < kNumParams; ++i) {
        if (i == kReverbMode) continue;
        a.Set(i, a.plug->ParameterAt(i)->FromNormalized(std::uniform_real_distribution<double>(0, 1)(random)));
    }
    void* data = nullptr;
    const intptr_t size = a.Dispatch(vst2::effGetChunk, 1, 0, &data);
    ASSERT_GT(size, 0);
    std::vector<uint8_t> chunk(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);

    OrluneTestHost b(48000, 256);
    ASSERT_EQ(b.Dispatch(vst2::effSetChunk, 1, size, chunk.data()), 1);
    for (int i = 0; i < kNumParams; ++i) ASSERT_EQ(b.Get(i), a.Get(i)) << i;
    void* again = nullptr;
    ASSERT_EQ(b.Dispatch(vst2::effGetChunk, 1, 0, &again), size);
    EXPECT_EQ(std::memcmp(again, chunk.data(), static_cast<size_t>(size)), 0);
    // Rendered the same from a reset on.
    for (auto* h : {&a, &b}) h->Dispatch(vst2::effMainsChanged, 0, 0);
    std::vector<std::vector<double>> in(8);
    for (unsigned c = 0; c < 8; ++c) in[c] = Noise<Channel>(2048, c + 1, 0.5);
    auto outA = a.Render(in, 2048, 256);
    auto outB = b.Render(in, 2048, 256);
    EXPECT_EQ(outA, outB);
}

TEST(OrluneAudio, HeadTurnAdvancesPerBlockAndSwings) {
    UseSilentReverb silent;  // the reverb plays no part here
    OrluneTestHost host(48000, 480);
    host.Set(kEnableZeroLatency, 1);
    host.Set(kOrientationTurnRate, 1);
    host.Render({}, 480, 480);
    EXPECT_NEAR(host.plug->CurrentOrientation().z, 2 * kPi / 100, 1e-5);
    host.Render({}, 98 * 480, 480);
    EXPECT_NEAR(host.plug->TurnPhase(), 2 * kPi * 99 / 100, 1e-4);
    host.Render({}, 480, 480);
    EXPECT_LT(std::fabs(host.plug->TurnPhase()), 1e-3);  // wrapped on the 100th block

    host.Set(kOrientationTurnRate, -1);
    host.Render({}, 480 * 10, 480);
    EXPECT_LT(host.plug->TurnPhase(), 0.0f);  // a negative rate runs toward -2 pi

    // A swing of +-90 degrees about the yaw follows the sine of the phase.
    OrluneTestHost swing(48000, 480);
    swing.Set(kEnableZeroLatency, 1);
    swing.Set(kOrientationTurnRate, 1);
    swing.Set(kRotationRange, 90);
    swing.Render({}, 25 * 480, 480);  // a quarter turn: sin = 1
    EXPECT_NEAR(swing.plug->CurrentOrientation().z, kPi / 2, 1e-4);
    swing.Set(kSwapTurnAxis, 1);
    swing.Render({}, 50 * 480, 480);  // three quarters: sin = -1, now about the pitch
    EXPECT_NEAR(swing.plug->CurrentOrientation().y, -kPi / 2, 1e-4);
    EXPECT_NEAR(swing.plug->CurrentOrientation().z, 0, 1e-6);
}

TEST(OrluneAudio, DistanceChangesTheLevelAListenerHears) {
    UseSilentReverb silent;  // the direct sound alone
    auto level = [](double distance) {
        OrluneTestHost host(48000, 256);
        host.Set(kEnableZeroLatency, 1);
        host.SetExact(SourceParamIndex(0, kSourceDistance), distance);
        host.Render({Noise<Channel>(1024, 1, 0.5)}, 1024, 256);  // past the weight's cross-fade
        auto out = host.Render({Noise<Channel>(4096, 7, 0.5)}, 4096, 256);
        return Energy(out[0]) + Energy(out[1]);
    };
    const double one = level(1.0), three = level(3.0);
    EXPECT_NEAR(three / one, 1.0 / 9.0, 0.01);  // far field attenuated by 1 / distance
    EXPECT_GT(level(0.3), 0.0);
}
