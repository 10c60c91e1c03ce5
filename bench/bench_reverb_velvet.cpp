// Cost of the "Velvet" reverb (mode 0) at 48000 Hz, by "Quality": through the whole
// plug-in (default settings, the host's double-precision entry; one source, or all nine
// playing) in 512-frame blocks and in the small blocks of a low-latency session, and the reverb object alone with spatialization on (every image rendered
// through its HRTF pair) and off (panned).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/PluginBench.h"
#include "bench/ReverbBench.h"
#include "reverb/ReverbCalliope.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;

void VelvetPlugin(benchmark::State& state) {
    const auto block = static_cast<int>(state.range(1));
    const bool all = state.range(2) != 0;  // every source unmuted, every input playing
    bench::PluginBench plugin(kRate, block);
    plugin.Set(kQuality, static_cast<double>(state.range(0)));
    if (all) {
        for (int s = 0; s < kNumSources; ++s) plugin.Set(SourceParamIndex(s, kSourceMute), 0);
    }
    std::vector<std::vector<double>> in(8, std::vector<double>(static_cast<size_t>(block)));
    for (int c = 0; c < (all ? 8 : 1); ++c) {
        for (int k = 0; k < block; ++k) in[c][static_cast<size_t>(k)] = 0.1 * std::sin(0.01 * (c + 1) * k);
    }
    plugin.Run(state, in);
}

void VelvetReverbAlone(benchmark::State& state) {
    const auto quality = static_cast<int32_t>(state.range(0));
    const bool spatialization = state.range(1) != 0;
    HRTFDatabase database(kBlock, kRate, spatialization ? 0 : 1, 50.0f, 1.0f, true);
    ReverbCalliope reverb(kRate, kBlock, &database, 215, spatialization, false, {7.0f, 9.0f, 8.0f},
                          {0.0f, 0.0f, 0.0f}, quality, 0.5f, 1.0f, -30.0f, -90.0f);
    bench::RunReverb(state, reverb, kRate, kBlock);
}

}  // namespace

BENCHMARK(VelvetPlugin)->ArgNames({"quality", "block", "all"})->ArgsProduct({{1, 3, 5}, {512, 64, 32}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(VelvetReverbAlone)->ArgNames({"quality", "spatial"})->Args({3, 1})->Args({5, 1})->Args({3, 0})->Args({5, 0})
    ->Unit(benchmark::kMicrosecond);
