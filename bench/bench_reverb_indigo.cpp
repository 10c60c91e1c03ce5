// Cost of the "Indigo" reverb (mode 3) at 48000 Hz in 512-frame blocks: through the whole
// plug-in (default settings, one source, the host's double-precision entry), and the
// reverb object alone, an octave up with a 50 Hz slide, with spatialization on (48 lines
// through their HRTF pairs) and off (each line to one side). The pitch-shifting loop
// runs in both.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/PluginBench.h"
#include "bench/ReverbBench.h"
#include "reverb/ReverbEuterpe.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;

void IndigoPlugin(benchmark::State& state) {
    bench::PluginBench plugin(kRate, kBlock);
    plugin.Set(kReverbMode, 3.0);
    std::vector<std::vector<double>> in(8, std::vector<double>(kBlock));
    for (int k = 0; k < kBlock; ++k) in[0][static_cast<size_t>(k)] = 0.1 * std::sin(0.01 * k);
    plugin.Run(state, in);
}

void IndigoReverbAlone(benchmark::State& state) {
    const bool spatialization = state.range(0) != 0;
    HRTFDatabase database(kBlock, kRate, spatialization ? 0 : 1, 50.0f, 1.0f, true);
    ReverbEuterpe reverb(kRate, kBlock, &database, 215, spatialization, false, {7.0f, 9.0f, 8.0f},
                         {0.0f, 0.0f, 0.0f}, 12.0f, 50, 0.5f, -30.0f, -90.0f);
    bench::RunReverb(state, reverb, kRate, kBlock);
}

}  // namespace

BENCHMARK(IndigoPlugin)->Unit(benchmark::kMicrosecond);
BENCHMARK(IndigoReverbAlone)->ArgName("spatial")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
