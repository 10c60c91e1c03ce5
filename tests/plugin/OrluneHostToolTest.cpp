#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/Signals.h"
#include "dsp/ProcessorTier.h"
#include "tools/host/AudioFile.h"

using namespace orlune::host;
using orlune::test::Energy;

namespace {

std::string RunHost(const std::string& arguments, int* status) {
    std::string command = std::string(ORLUNE_HOST_PATH) + " " + ORLUNE_PLUGIN_PATH + " " + arguments + " 2>&1";
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    *status = pipe ? pclose(pipe) : -1;
    return text;
}

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("orlune-host-" + std::to_string(getpid()) + "-" + name)).string();
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The frame of the loudest sample over both channels.
int PeakFrame(const AudioBuffer& audio) {
    int peak = 0;
    float best = -1.0f;
    for (int k = 0; k < audio.Frames(); ++k) {
        const float v = std::abs(audio.channels[0][static_cast<size_t>(k)]) + std::abs(audio.channels[1][static_cast<size_t>(k)]);
        if (v > best) best = v, peak = k;
    }
    return peak;
}

}  // namespace

// The plug-in as the command-line host loads and renders it: a source turned to +90
// degrees comes out on the right.
TEST(OrluneHostTool, InfoAndARenderThroughTheHost) {
    int status = 0;
    std::string info = RunHost("--info", &status);
    ASSERT_EQ(status, 0) << info;
    for (const char* expected : {"Name:        Orlune", "Unique ID:   'HOnL'", "Version:     10000", "Programs:    175",
                                 "Parameters:  89", "Inputs:      8", "Outputs:     2", "Latency:     512",
                                 "Source 9 Mute", "Staircase"}) {
        EXPECT_NE(info.find(expected), std::string::npos) << expected;
    }
    // The tier the kernels use, as this program's own kernels read it (from the same
    // processor and environment).
    using orlune::ProcessorTier;
    EXPECT_NE(info.find(std::string("\nKernels:     ") + ProcessorTier::Name(ProcessorTier::Widest()) + "\n"),
              std::string::npos)
        << info;
    // The latency reported is one block of the host's size (512 above), none with zero latency on.
    EXPECT_NE(RunHost("--info --set \"Enable Zero Latency=1\"", &status).find("Latency:     0\n"), std::string::npos);
    const auto path =
        (std::filesystem::temp_directory_path() / ("orlune-host-render-" + std::to_string(getpid()) + ".wav")).string();
    // "Source 1 Azimuth" 0.75 is +90 degrees; zero latency; nothing sent to the reverb, which
    // runs no voices.
    std::string out = RunHost("--seconds 2 --tail 0.2 --set \"Source 1 Azimuth=0.75\" --set \"Enable Zero Latency=1\" "
                              "--set Sends=0 --set Quality=0 "
                          "--vary-blocks -o " + path, &status);
    ASSERT_EQ(status, 0) << out;
    AudioBuffer audio;
    std::string error;
    ASSERT_TRUE(ReadWav(path, &audio, &error)) << error;
    ASSERT_EQ(audio.Channels(), 2);
    EXPECT_GT(Energy(audio.channels[1]), 2.0 * Energy(audio.channels[0]));
    std::filesystem::remove(path);
}

TEST(OrluneModule, ExportsOnlyTheTwoEntryPoints) {
    FILE* pipe = popen((std::string("nm -D --defined-only ") + ORLUNE_PLUGIN_PATH).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512], type = 0, name[400];
    unsigned long long address = 0;
    while (std::fgets(line, sizeof line, pipe)) {
        if (std::sscanf(line, "%llx %c %399s", &address, &type, name) == 3 && type != 'A') names.push_back(name);
    }
    pclose(pipe);
    EXPECT_EQ(names, (std::vector<std::string>{"VSTPluginMain", "main"}));
}

// A render is in time with its input: with the plug-in's block of latency, a click comes
// out on the frame where the plug-in with zero latency puts it, and with --tail 0 nothing
// of it is lost; --keep-latency writes the plug-in's output as it is, one block late.
TEST(OrluneHostTool, RendersAreLatencyCompensated) {
    const std::string in = TempPath("click.wav"), out = TempPath("click-out.wav");
    AudioBuffer click;
    click.sampleRate = 48000;
    click.channels.assign(1, std::vector<float>(3000, 0.0f));
    click.channels[0][100] = 0.5f;
    std::string error;
    ASSERT_TRUE(WriteWav(in, click, &error)) << error;
    const std::string common = "-i " + in + " -o " + out + " --tail 0 -b 512 --set Sends=0 --set Quality=0 ";
    const struct {
        const char* arguments;
        int delay;  // frames after the zero-latency render's click
    } cases[] = {{"--set \"Enable Zero Latency=1\"", 0}, {"", 0}, {"--vary-blocks", 0}, {"--keep-latency", 512}};
    int zeroLatencyPeak = -1;
    double zeroLatencyEnergy = 0.0;
    for (const auto& c : cases) {
        int status = 0;
        const std::string text = RunHost(common + c.arguments, &status);
        ASSERT_EQ(status, 0) << text;
        AudioBuffer audio;
        ASSERT_TRUE(ReadWav(out, &audio, &error)) << error;
        ASSERT_EQ(audio.Frames(), 3000) << c.arguments;
        const double energy = Energy(audio.channels[0]) + Energy(audio.channels[1]);
        if (zeroLatencyPeak < 0) {
            zeroLatencyPeak = PeakFrame(audio);
            zeroLatencyEnergy = energy;
            EXPECT_LT(zeroLatencyPeak, 110);
            ASSERT_GT(energy, 0.0);
            continue;
        }
        EXPECT_EQ(PeakFrame(audio), zeroLatencyPeak + c.delay) << c.arguments;
        if (c.delay == 0) {
            EXPECT_NEAR(energy, zeroLatencyEnergy, 1e-3 * zeroLatencyEnergy) << c.arguments;
        }
        EXPECT_EQ(text.find("Latency compensated: 512 frames") != std::string::npos, c.delay == 0) << text;
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

// A saved chunk loads back as it was saved: a program changed after it was selected comes
// back, program and values, from a bank chunk (saved with the current program's number)
// and from a program chunk.
TEST(OrluneHostTool, ChunkRoundTripRestoresWhatWasSaved) {
    const std::string chunk = TempPath("rt.chunk"), before = TempPath("before.txt"), after = TempPath("after.txt");
    for (const char* kind : {"", "--program-chunk"}) {
        int status = 0;
        std::string text = RunHost(std::string("--program \"Deep Sea\" --set Gain=1 --set \"Reverb Mode=0.5\" ") + kind +
                                       " --save-chunk " + chunk + " --save-state " + before,
                                   &status);
        ASSERT_EQ(status, 0) << text;
        text = RunHost("--load-chunk " + chunk + " --save-state " + after, &status);
        ASSERT_EQ(status, 0) << text;
        const std::string saved = ReadText(before);
        EXPECT_NE(saved.find("\nparam 3 1\n"), std::string::npos) << saved;   // Gain +20 dB
        EXPECT_NE(saved.find("\nparam 64 0.5\n"), std::string::npos) << saved;  // "Reverb Mode" 4
        EXPECT_EQ(ReadText(after), saved) << kind;
    }
    for (const auto& path : {chunk, before, after}) std::filesystem::remove(path);
}

// A file that is not a chunk this tool saved is refused, unless a legacy read is asked for
// (which hands it to the plug-in as it stands).
TEST(OrluneHostTool, RefusesAChunkFileWithoutTheHeader) {
    const std::string path = TempPath("random.chunk");
    std::mt19937 random(5);
    std::string bytes(2000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    std::ofstream(path, std::ios::binary) << bytes;
    int status = 0;
    const std::string text = RunHost("--load-chunk " + path + " --info", &status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("no \"orlune-host-chunk 1\" header line; refused"), std::string::npos) << text;
    EXPECT_EQ(text.find("Parameter list"), std::string::npos) << text;
    std::filesystem::remove(path);
}
