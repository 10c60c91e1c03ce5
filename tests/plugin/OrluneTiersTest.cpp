// The plug-in at every instruction tier this processor runs. The tier is fixed when the
// plug-in loads (ORLUNE_CPU_TIER caps it), so every tier runs in a process of its own: the
// command-line host with the module, or this test program rendering in-process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/AllpassNestedBank.h"
#include "dsp/PhaseVocoderBins.h"
#include "dsp/ProcessorTier.h"
#include "dsp/RealFFT.h"
#include "fdn/FDNLines.h"
#include "plugin/OrluneParameters.h"
#include "plugin/editor/ReverbModeNames.h"
#include "reverb/CalliopeVoice.h"
#include "spatial/ShortConvolution.h"
#include "tests/plugin/OrluneTestHost.h"

using namespace orlune;
using orlune::testing::Channel;
using orlune::testing::OrluneTestHost;

namespace {

// Set for a process of this program that renders every mode into the file it names.
constexpr const char* kRenderFile = "ORLUNE_TIERS_RENDER_FILE";
constexpr int kRate = 48000, kBlock = 512;
constexpr size_t kFrames = 24000;  // 0.5 s: the bursts and the start of their tails

// A command's output, standard error with it.
std::string RunCommand(const std::string& command, int* status) {
    std::string text;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    *status = pipe ? pclose(pipe) : -1;
    return text;
}

std::string CapFor(int32_t tier) { return std::string("ORLUNE_CPU_TIER=") + ProcessorTier::Name(tier); }

// Each kernel family's form in use against its widest form within `tier`.
void ExpectEveryFamilyAt(int32_t tier) {
    const int32_t upToAvx2 = std::min(tier, ProcessorTier::kAvx2);
    const struct {
        const char* family;
        int32_t inUse, expected;
    } cases[] = {
        {"ShortConvolution", ShortConvolution::Tier(), tier},
        {"AllpassNestedBank", AllpassNestedBank::Tier(), tier},
        {"PhaseVocoderBins", PhaseVocoderBins::Tier(), tier},
        {"RealFFT", RealFFT::Tier(), tier},
        {"CalliopeVoice (AVX2 at most)", CalliopeVoice::Tier(), upToAvx2},
        {"FDNLines (wide lanes from AVX2 on)", FDNLines::WideLanes() ? ProcessorTier::kAvx2 : ProcessorTier::kSse2,
         upToAvx2},
    };
    for (const auto& c : cases) EXPECT_EQ(c.inUse, c.expected) << c.family << " at " << ProcessorTier::Name(tier);
}

}  // namespace

// Nothing in this program selects another tier: every family is as it loaded.
TEST(KernelFamilies, EachLoadsWithItsWidestFormTheProcessorRuns) { ExpectEveryFamilyAt(ProcessorTier::Widest()); }

// The module through the host: --info names the tier the kernels use, the cap where the
// processor runs it; a value that names no tier is reported and leaves the widest the
// processor runs. (Without a cap: OrluneHostTool.InfoAndARenderThroughTheHost.)
TEST(OrluneTiers, InfoNamesTheKernelsTierWithinWhatTheProcessorRuns) {
    const int32_t widest = ProcessorTier::Detected();
    const struct {
        const char* environment;
        int32_t tier;
        bool reported;
    } cases[] = {{"ORLUNE_CPU_TIER=sse2", ProcessorTier::kSse2, false},
                 {"ORLUNE_CPU_TIER=avx2", std::min(widest, ProcessorTier::kAvx2), false},
                 {"ORLUNE_CPU_TIER=avx-512", widest, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        int status = 0;
        const std::string command = std::string(c.environment) + " " + ORLUNE_HOST_PATH + " " + ORLUNE_PLUGIN_PATH;
        const std::string info = RunCommand(command + " --info", &status);
        ASSERT_EQ(status, 0) << info;
        const std::string line = std::string("\nKernels:     ") + ProcessorTier::Name(c.tier) + "\n";
        EXPECT_NE(info.find(line), std::string::npos) << info;
        EXPECT_EQ(info.find("ORLUNE_CPU_TIER=avx-512 ignored") != std::string::npos, c.reported) << info;
    }
}

// Run by EveryModeRendersAlikeAtEveryTier in a process of its own, at the tier its
// ORLUNE_CPU_TIER names: the families at that tier, then the first factory program of every
// mode with every source unmuted, each fed a noise burst at its own time and level, written
// out as both channels of each mode in mode order (doubles).
TEST(OrluneTiers, RendersEveryModeIntoTheNamedFile) {
    const char* path = std::getenv(kRenderFile);
    if (!path) GTEST_SKIP() << "a step of EveryModeRendersAlikeAtEveryTier";
    const char* cap = std::getenv("ORLUNE_CPU_TIER");  // a tier the processor runs
    ASSERT_NE(cap, nullptr);
    ASSERT_STREQ(ProcessorTier::Name(ProcessorTier::Widest()), cap);
    ExpectEveryFamilyAt(ProcessorTier::Widest());
    std::vector<Channel> input;
    for (uint32_t c = 0; c < 8; ++c) {
        Channel x = orlune::testing::Noise<Channel>(kFrames / 2, c + 1, 0.1 + 0.05 * c);
        for (size_t k = 0; k < x.size(); ++k) x[k] = k < 600 * c || k > 600 * c + 4800 ? 0.0 : x[k];
        input.push_back(x);
    }
    OrluneTestHost host(kRate, kBlock);
    const std::vector<int32_t>& modes = host.plug->PresetModes();
    std::ofstream out(path, std::ios::binary);
    for (int32_t mode = 0; mode < static_cast<int32_t>(kReverbModeNames.size()); ++mode) {
        const auto program = std::find(modes.begin(), modes.end(), mode) - modes.begin();
        ASSERT_LT(program, static_cast<ptrdiff_t>(modes.size())) << kReverbModeNames[static_cast<size_t>(mode)];
        host.Dispatch(vst2::effSetProgram, 0, program);
        for (int s = 0; s < kNumSources; ++s) host.Set(SourceParamIndex(s, kSourceMute), 0);
        host.Dispatch(vst2::effMainsChanged, 0, 0);
        host.Dispatch(vst2::effMainsChanged, 0, 1);
        for (const Channel& ch : host.Render(input, kFrames, kBlock)) {
            out.write(reinterpret_cast<const char*>(ch.data()), static_cast<std::streamsize>(kFrames * sizeof(double)));
        }
    }
    ASSERT_TRUE(out.good());
}

// The first factory program of every mode rendered at every tier this processor runs: SSE2
// and AVX2 give the same bits; AVX-512 (whose "Velvet" images are convolved with fused
// multiply-adds) within 1e-6 of peak of them.
TEST(OrluneTiers, EveryModeRendersAlikeAtEveryTier) {
    const size_t values = kReverbModeNames.size() * 2 * kFrames;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::vector<double>> renders;
    for (int32_t tier = ProcessorTier::kSse2; tier <= ProcessorTier::Detected(); ++tier) {
        const std::string name = "orlune-tiers-" + std::to_string(getpid()) + "-" + ProcessorTier::Name(tier);
        const std::string path = (std::filesystem::temp_directory_path() / name).string();
        const std::string environment = CapFor(tier) + " " + kRenderFile + "=" + path;
        int status = 0;
        const std::string filter = " --gtest_filter=OrluneTiers.RendersEveryModeIntoTheNamedFile";
        const std::string text = RunCommand(environment + " " + self + filter, &status);
        ASSERT_EQ(status, 0) << text;
        std::vector<double> samples(values);
        std::ifstream in(path, std::ios::binary);
        in.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(values * sizeof(double)));
        ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(values * sizeof(double))) << ProcessorTier::Name(tier);
        renders.push_back(std::move(samples));
        std::filesystem::remove(path);
    }
    for (size_t mode = 0; mode < kReverbModeNames.size(); ++mode) {
        SCOPED_TRACE(kReverbModeNames[mode]);
        const size_t from = mode * 2 * kFrames, to = from + 2 * kFrames;
        double peak = 0.0;
        for (size_t k = from; k < to; ++k) peak = std::max(peak, std::fabs(renders[0][k]));
        ASSERT_GT(peak, 0.01);
        for (size_t tier = 1; tier < renders.size(); ++tier) {
            double largest = 0.0;
            for (size_t k = from; k < to; ++k) largest = std::max(largest, std::fabs(renders[tier][k] - renders[0][k]));
            if (static_cast<int32_t>(tier) == ProcessorTier::kAvx2) {
                const size_t bytes = 2 * kFrames * sizeof(double);
                EXPECT_EQ(std::memcmp(renders[0].data() + from, renders[tier].data() + from, bytes), 0)
                    << "AVX2 against SSE2: " << largest / peak << " of peak";
            } else {
                EXPECT_LE(largest, 1e-6 * peak) << "AVX-512 against SSE2";
            }
        }
    }
}
