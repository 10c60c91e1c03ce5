// Cost of the "Neptune" reverb (mode 8) at 48000 Hz in 512-frame blocks: through the whole
// plug-in (default settings, one source, the host's double-precision entry; also in the
// small blocks whose fixed work per block shows), and the
// reverb object alone with spatialization on (64 lines through their HRTF pairs) and off
// (each line to one side), with pre-delays of up to a quarter second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/PluginBench.h"
#include "bench/ReverbBench.h"
#include "reverb/ReverbUrania.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;

void NeptunePlugin(benchmark::State& state) {
    const auto block = static_cast<int>(state.range(0));
    bench::PluginBench plugin(kRate, block);
    plugin.Set(kReverbMode, 8.0);
    std::vector<std::vector<double>> in(8, std::vector<double>(static_cast<size_t>(block)));
    for (int k = 0; k < block; ++k) in[0][static_cast<size_t>(k)] = 0.1 * std::sin(0.01 * k);
    plugin.Run(state, in);
}

void NeptuneReverbAlone(benchmark::State& state) {
    const bool spatialization = state.range(0) != 0;
    HRTFDatabase database(kBlock, kRate, spatialization ? 0 : 1, 50.0f, 1.0f, true);
    ReverbUrania reverb(kRate, kBlock, &database, 215, spatialization, false, {7.0f, 9.0f, 8.0f}, {0.0f, 0.0f, 0.0f},
                        5.0f, 0.5f, 0.75f, -30.0f, -90.0f);
    bench::RunReverb(state, reverb, kRate, kBlock);
}

}  // namespace

BENCHMARK(NeptunePlugin)->ArgName("block")->Arg(kBlock)->Arg(64)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(NeptuneReverbAlone)->ArgName("spatial")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
