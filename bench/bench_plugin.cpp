// The whole plug-in's cost: eight sources and the echo at 48000 Hz in 512-frame blocks,
// through the host's double-precision entry (block adapter path), with the reverb mode's
// class as it stands.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/PluginBench.h"

using namespace orlune;

namespace {

void BM_PluginEightSourcesAndEcho(benchmark::State& state) {
    const int block = 512;
    bench::PluginBench plugin(48000, block);
    for (int s = 0; s < kNumSources; ++s) plugin.Set(SourceParamIndex(s, kSourceMute), 0);
    plugin.Set(kDubDelay, 4);
    plugin.Set(kMix, 80);
    plugin.Set(kOrientationTurnRate, 0.1);  // the head turns: every renderer follows

    std::vector<std::vector<double>> in(8, std::vector<double>(block));
    for (int c = 0; c < 8; ++c) {
        for (int k = 0; k < block; ++k) in[c][k] = 0.1 * std::sin(0.01 * (c + 1) * k);
    }
    plugin.Run(state, in);
}

// Every reverb mode at its default settings with all nine sources unmuted and every input
// playing, in 512-, 64- and 32-frame blocks: where a mode's fixed work per block shows.
void BM_PluginModeAndBlock(benchmark::State& state) {
    const auto block = static_cast<int>(state.range(1));
    bench::PluginBench plugin(48000, block);
    plugin.Set(kReverbMode, static_cast<double>(state.range(0)));
    for (int s = 0; s < kNumSources; ++s) plugin.Set(SourceParamIndex(s, kSourceMute), 0);
    std::vector<std::vector<double>> in(8, std::vector<double>(static_cast<size_t>(block)));
    for (int c = 0; c < 8; ++c) {
        for (int k = 0; k < block; ++k) in[c][static_cast<size_t>(k)] = 0.1 * std::sin(0.01 * (c + 1) * k);
    }
    plugin.Run(state, in);
}

}  // namespace

BENCHMARK(BM_PluginEightSourcesAndEcho)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PluginModeAndBlock)->ArgNames({"mode", "block"})->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {512, 64, 32}})
    ->Unit(benchmark::kMicrosecond);
