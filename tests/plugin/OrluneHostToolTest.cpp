#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Signals.h"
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
