// The default reverb mode "Velvet" heard through the whole plug-in: every factory preset
// of mode 0 sounds as a reverb, and the command-line host renders one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "common/DecayMeasure.h"
#include "plugin/OrluneParameters.h"
#include "reverb/ReverbCalliope.h"
#include "tests/plugin/OrluneTestHost.h"
#include "tools/host/AudioFile.h"

using namespace orlune;
using namespace orlune::testing;

TEST(VelvetInThePlugin, SoloReverbHearsTheRoomAfterItsFirstImage) {
    // Defaults: "Velvet" in a 7 x 9 x 8 m room; the first image, 7 m away, arrives 988
    // frames after the sound, and nothing of the direct sound is left before it.
    const auto x = Noise<Channel>(1024, 1, 0.5);
    OrluneTestHost solo(48000, 256);
    solo.Set(kEnableZeroLatency, 1);
    solo.Set(kSoloReverb, 1);
    auto out = solo.Render({x, x}, 2048, 256);
    EXPECT_LT(Energy(out[0], 0, 980) + Energy(out[1], 0, 980), 1e-20);
    EXPECT_GT(Energy(out[0], 980) + Energy(out[1], 980), 1e-3);
    // Without sends it adds nothing.
    OrluneTestHost dry(48000, 256);
    dry.Set(kSoloReverb, 1);
    dry.Set(kSends, 0);
    out = dry.Render({x, x}, 2048, 256);
    EXPECT_LT(Energy(out[0]) + Energy(out[1]), 1e-20);
}

// The presets of mode 0 in four shards, each a test of its own.
class VelvetPresets : public ::testing::TestWithParam<int> {};

TEST_P(VelvetPresets, EveryModeZeroPresetIsAReverb) {
    constexpr int kShards = 4;
    OrluneTestHost host(8000, 256);
    const auto& modes = host.plug->PresetModes();
    int heard = 0, checked = 0;
    for (size_t p = 0; p < modes.size(); ++p) {
        if (modes[p] != 0 || (checked++ % kShards) != GetParam()) continue;
        host.Dispatch(vst2::effSetProgram, 0, static_cast<intptr_t>(p));
        ASSERT_EQ(host.Get(kReverbMode), 0.0);
        ASSERT_NE(dynamic_cast<ReverbCalliope*>(host.plug->CurrentReverb()), nullptr) << p;
        // Start from silence; only the reverb is listened to.
        host.Dispatch(vst2::effMainsChanged, 0, 0);
        host.Dispatch(vst2::effMainsChanged, 0, 1);
        host.Set(kSoloReverb, 1);
        const std::vector<std::vector<double>> in(8, Impulse<Channel>(4000, 0, 0.5));
        const auto out = host.Render(in, 4000, 256);
        const double total = Energy(out[0]) + Energy(out[1]);
        ASSERT_TRUE(std::isfinite(total)) << p;
        const bool silent = host.Get(kQuality) == 0 || host.Get(kSends) == 0;
        if (silent) {
            EXPECT_LT(total, 1e-20) << p;
            continue;
        }
        EXPECT_GT(total, 1e-4) << p;
        ++heard;
    }
    EXPECT_GT(heard, 5);
}

INSTANTIATE_TEST_SUITE_P(Shards, VelvetPresets, ::testing::Range(0, 4));

TEST(VelvetInThePlugin, HostRendersAHallPresetWithItsDecay) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / (std::string("orlune-velvet-host-test-") + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string input = (dir / "impulse.wav").string(), output = (dir / "hall.wav").string();
    host::AudioBuffer impulse;
    impulse.sampleRate = 32000;
    impulse.channels.assign(1, std::vector<float>(480, 0.0f));
    impulse.channels[0][0] = 0.5f;
    std::string error;
    ASSERT_TRUE(host::WriteWav(input, impulse, &error)) << error;
    const std::string command = std::string(ORLUNE_HOST_PATH) + " " + ORLUNE_PLUGIN_PATH +
                                " --program Hall --set 'Solo Reverb=1' --tail 1.4 --quiet -i " + input + " -o " +
                                output + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    host::AudioBuffer rendered;
    ASSERT_TRUE(host::ReadWav(output, &rendered, &error)) << error;
    fs::remove_all(dir);
    ASSERT_EQ(rendered.Channels(), 2);
    // "Hall": 2.4 s reverb time, "Diffuse Decay Multiplier" 0.9, so a diffuse decay of
    // 2.4 / 1.69 = 1.42 s; measured on both ears in the 1 kHz octave.
    for (const auto& ear : rendered.channels) {
        const double t = test::DecayTime(test::OctaveBand(ear, 1000.0, 32000.0), 32000.0);
        EXPECT_NEAR(t, 2.4 / ReverbCalliope::DecayMultiplier(0.9f), 0.2 * 1.42);
    }
}
