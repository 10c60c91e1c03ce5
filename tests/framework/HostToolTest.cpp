#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/host/AudioFile.h"

using namespace orlune::host;
namespace fs = std::filesystem;

namespace {

struct HostTool : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("orlune-host-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const char* name) const { return (dir / name).string(); }

    // Runs the host; returns its exit status and stores its output.
    int Run(const std::string& arguments, std::string* output = nullptr) const {
        std::string command = std::string(ORLUNE_HOST_PATH) + " " + arguments + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        int status = pclose(pipe);
        if (output) *output = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

AudioBuffer Sine(int channels, int rate, int frames, double frequency, float level) {
    AudioBuffer audio;
    audio.sampleRate = rate;
    audio.channels.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < frames; ++k) {
            audio.channels[static_cast<size_t>(c)][static_cast<size_t>(k)] =
                level * static_cast<float>(std::sin(2 * M_PI * frequency * k / rate + c));
        }
    }
    return audio;
}

double Rms(const std::vector<float>& x, size_t begin, size_t end) {
    double sum = 0;
    for (size_t k = begin; k < end && k < x.size(); ++k) sum += double(x[k]) * x[k];
    return std::sqrt(sum / double(std::max<size_t>(1, std::min(end, x.size()) - begin)));
}

}  // namespace

TEST_F(HostTool, PrintsWhatAHostSees) {
    std::string out;
    ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --info", &out), 0) << out;
    for (const char* expected : {"Name:        Orlune Test Gain", "Vendor:      Orlune", "Unique ID:   'OtGn'",
                                 "Programs:    3", "Parameters:  2", "Gain", "dB", "Invert", "off", "Unity", "Half",
                                 "Empty", "Version:     10203"}) {
        EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
    }
}

TEST_F(HostTool, RendersAWavThroughTheGainInEveryProcessingForm) {
    std::string error;
    AudioBuffer input = Sine(2, 44100, 10000, 440.0, 0.5f);
    ASSERT_TRUE(WriteWav(Path("in.wav"), input, &error)) << error;
    for (const char* form : {"--vary-blocks --seed 7", "--accumulate", "--block 100 --double --vary-blocks"}) {
        std::string out;
        // Gain -60 + 0.75 * 72 = -6 dB; inverted.
        ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " -i " + Path("in.wav") + " -o " + Path("out.wav") +
                          " --tail 0 --set Gain=0.75 --set 1=1 " + form,
                      &out),
                  0)
            << out;
        EXPECT_NE(out.find("Wrote " + Path("out.wav")), std::string::npos) << out;
        EXPECT_NE(out.find("Real-time factor"), std::string::npos);
        AudioBuffer output;
        ASSERT_TRUE(ReadWav(Path("out.wav"), &output, &error)) << error;
        ASSERT_EQ(output.Frames(), input.Frames());
        ASSERT_EQ(output.sampleRate, 44100);
        const float g = static_cast<float>(-std::pow(10.0, -6.0 / 20.0));
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < input.Frames(); k += 97) {
                ASSERT_NEAR(output.channels[c][k], g * input.channels[c][k], 1e-6f) << form << " frame " << k;
            }
        }
    }
}

TEST_F(HostTool, SavesAndLoadsStateAndChunks) {
    std::string out;
    ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --program Half --set Invert=1 --save-state " +
                      Path("state.txt") + " --save-chunk " + Path("bank.bin"),
                  &out),
              0)
        << out;
    ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-state " + Path("state.txt") + " --info", &out), 0);
    EXPECT_NE(out.find("-6.0"), std::string::npos) << out;
    EXPECT_NE(out.find(" on "), std::string::npos) << out;
    ASSERT_EQ(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-chunk " + Path("bank.bin") + " --info", &out), 0);
    EXPECT_NE(out.find("Half"), std::string::npos) << out;
    // Garbage files are refused or harmless, never a crash.
    std::ofstream(Path("junk.bin")) << "junk junk junk";
    EXPECT_NE(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-state " + Path("junk.bin")), 0);
    int status = Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --load-chunk " + Path("junk.bin") + " --info");
    EXPECT_TRUE(status == 0 || status == 1);
}

TEST_F(HostTool, RejectsBadArguments) {
    EXPECT_NE(Run(""), 0);
    EXPECT_NE(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --set Nothing=0.5 --info"), 0);
    EXPECT_NE(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --set Gain=2 --info"), 0);
    EXPECT_NE(Run(std::string(ORLUNE_TEST_GAIN_PATH) + " --block 0 --info"), 0);
    EXPECT_NE(Run("/nonexistent/plugin.so --info"), 0);
}

// A VST2 plug-in of another maker, loaded and rendered the way other hosts do: a short
// burst followed by silence comes out with a reverb tail.
TEST_F(HostTool, RendersThroughAnotherMakersPluginWithAReverbTail) {
    const char* path = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
    if (!fs::exists(path)) GTEST_SKIP() << "dragonfly-reverb-vst is not installed";
    const int rate = 48000;
    AudioBuffer input = Sine(2, rate, rate, 330.0, 0.0f);
    for (int k = 0; k < rate / 20; ++k) {  // 50 ms burst
        float v = 0.5f * std::sin(2 * M_PI * 330.0 * k / rate) * std::exp(-k / 800.0f);
        input.channels[0][k] = input.channels[1][k] = v;
    }
    std::string error, out;
    ASSERT_TRUE(WriteWav(Path("burst.wav"), input, &error)) << error;
    ASSERT_EQ(Run(std::string(path) + " -i " + Path("burst.wav") + " -o " + Path("room.wav") + " --tail 1 --block 256", &out),
              0)
        << out;
    AudioBuffer output;
    ASSERT_TRUE(ReadWav(Path("room.wav"), &output, &error)) << error;
    ASSERT_EQ(output.Channels(), 2);
    ASSERT_EQ(output.Frames(), 2 * rate);
    const double early = Rms(output.channels[0], rate / 5, rate / 5 + rate / 10);        // 200..300 ms
    const double late = Rms(output.channels[0], rate + rate / 5, rate + rate / 5 + rate / 10);  // 1.2..1.3 s
    EXPECT_GT(early, 1e-4) << "no reverb after the burst";
    EXPECT_LT(late, early) << "the tail does not decay";
    for (float v : output.channels[1]) ASSERT_TRUE(std::isfinite(v));
}
