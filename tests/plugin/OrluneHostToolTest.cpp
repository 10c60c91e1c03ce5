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
    // The product string Orlune gives is empty, which shows.
    for (const char* expected : {"Name:        Orlune", "Product:     (none)\n", "Unique ID:   'HOnL'", "Version:     10000", "Programs:    175",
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

// The plug-in runs the latency's frames longer: with a reverb tail sounding to the end, the
// compensated render is the --keep-latency render (given the latency's frames more tail)
// moved earlier by one block, sample for sample over its whole length, its last block too.
TEST(OrluneHostTool, CompensatedRenderIsTheLateRenderMovedEarlierToItsEnd) {
    const std::string in = TempPath("burst.wav"), compensated = TempPath("compensated.wav"), late = TempPath("late.wav");
    AudioBuffer burst;
    burst.sampleRate = 48000;
    burst.channels.assign(1, orlune::test::Noise(4800, 3, 0.5));
    std::string error;
    ASSERT_TRUE(WriteWav(in, burst, &error)) << error;
    const std::string common = "-i " + in + " -b 512 ";
    int status = 0;
    // 0.2 s of tail: 9600 frames; 0.2106667 s: 10112 frames, 512 more.
    std::string text = RunHost(common + "--tail 0.2 -o " + compensated, &status);
    ASSERT_EQ(status, 0) << text;
    ASSERT_NE(text.find("Latency compensated: 512 frames"), std::string::npos) << text;
    text = RunHost(common + "--tail 0.2106667 --keep-latency -o " + late, &status);
    ASSERT_EQ(status, 0) << text;
    AudioBuffer a, b;
    ASSERT_TRUE(ReadWav(compensated, &a, &error)) << error;
    ASSERT_TRUE(ReadWav(late, &b, &error)) << error;
    ASSERT_EQ(a.Frames(), 4800 + 9600);
    ASSERT_EQ(b.Frames(), a.Frames() + 512);
    ASSERT_EQ(a.Channels(), 2);
    ASSERT_EQ(b.Channels(), 2);
    for (int c = 0; c < 2; ++c) {
        const auto& x = a.channels[static_cast<size_t>(c)];
        const auto& y = b.channels[static_cast<size_t>(c)];
        // The tail still sounds in the last block: losing it would show.
        ASSERT_GT(Energy(y, y.size() - 512), 1e-6 * Energy(y)) << c;
        int differ = 0, first = -1;
        for (size_t k = 0; k < x.size(); ++k) {
            if (x[k] != y[k + 512]) {
                ++differ;
                if (first < 0) first = static_cast<int>(k);
            }
        }
        EXPECT_EQ(differ, 0) << "channel " << c << ", first at frame " << first << " of " << x.size();
    }
    for (const auto& path : {in, compensated, late}) std::filesystem::remove(path);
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

// A chunk that is not the plug-in's own is refused and changes nothing, whether the file
// lacks the tool's header line or the chunk behind it lacks the plug-in's header (which the
// plug-in would read as an old saved state, whatever its bytes); --legacy-chunk hands
// either to the plug-in as it stands.
TEST(OrluneHostTool, RefusesAChunkThatIsNotThePluginsUnlessALegacyReadIsAsked) {
    const std::string path = TempPath("random.chunk"), state = TempPath("state.txt"), defaults = TempPath("defaults.txt");
    std::mt19937 random(5);
    std::string bytes(2000, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    int status = 0;
    std::string text = RunHost("--save-state " + defaults, &status);
    ASSERT_EQ(status, 0) << text;
    const struct {
        const char* headerLine;
        const char* flags;
        const char* refusal;  // null: read
    } cases[] = {
        {"", "", "no \"orlune-host-chunk 1\" header line; refused"},
        {"orlune-host-chunk 1 bank 0\n", "",
         "the chunk behind the header line does not start with the plug-in's own chunk header; refused "
         "(--legacy-chunk"},
        {"orlune-host-chunk 1 program 0\n", "",
         "the chunk behind the header line does not start with the plug-in's own chunk header; refused"},
        {"", "--legacy-chunk", nullptr},
        {"orlune-host-chunk 1 bank 0\n", "--legacy-chunk", nullptr},
        {"orlune-host-chunk 1 program 0\n", "--legacy-chunk", nullptr},
    };
    for (const auto& c : cases) {
        const std::string label = "[" + std::string(c.headerLine) + c.flags + "] ";
        std::ofstream(path, std::ios::binary) << c.headerLine << bytes;
        std::filesystem::remove(state);
        text = RunHost("--load-chunk " + path + " " + c.flags + " --save-state " + state, &status);
        if (c.refusal != nullptr) {
            EXPECT_EQ(WEXITSTATUS(status), 1) << label << text;
            EXPECT_NE(text.find(c.refusal), std::string::npos) << label << text;
            EXPECT_FALSE(std::filesystem::exists(state)) << label;
        } else {
            // Read as an old saved state: the values change.
            EXPECT_EQ(status, 0) << label << text;
            EXPECT_NE(ReadText(state), ReadText(defaults)) << label;
        }
    }
    for (const auto& p : {path, state, defaults}) std::filesystem::remove(p);
}

// A --set refusal says which part was wrong; nothing is set and the host exits 1.
TEST(OrluneHostTool, SetRefusalsSayWhatWasWrong) {
    const struct {
        const char* set;
        const char* message;  // null: taken
    } cases[] = {
        {"Loudness=0.5", "--set Loudness=0.5: no parameter named Loudness (--info lists them)"},
        {"89=0.5", "--set 89=0.5: index 89 out of range; the parameters are 0 to 88"},
        {"-1=0.5", "--set -1=0.5: index -1 out of range; the parameters are 0 to 88"},
        {"Gain=1.5", "--set Gain=1.5: value 1.5 outside 0..1"},
        {"3=-0.25", "--set 3=-0.25: value -0.25 outside 0..1"},
        {"Gain=loud", "--set Gain=loud: loud is not a number; the value is normalised, 0 to 1"},
        {"Gain=1e999", "--set Gain=1e999: value 1e999 outside 0..1"},
        {"88=0", nullptr},
    };
    for (const auto& c : cases) {
        int status = 0;
        const std::string text = RunHost(std::string("--set \"") + c.set + "\" --info", &status);
        const std::string label = std::string("[") + c.set + "] ";
        if (c.message == nullptr) {
            EXPECT_EQ(status, 0) << label << text;
            EXPECT_NE(text.find("Parameter list"), std::string::npos) << label << text;
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1) << label << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << label << text;
            EXPECT_EQ(text.find("Parameter list"), std::string::npos) << label << text;
        }
    }
}
