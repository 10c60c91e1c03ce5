// Cost of the "Solarium" reverb (mode 4) at 48000 Hz in 512-frame blocks: the reverb object
// alone with spatialization on (64 lines rendered through their HRTF pairs) and off
// (panned), the vibrato sweeping the taps and half the send through the diffuser; and the
// modulated Hadamard network alone.

#include <benchmark/benchmark.h>

#include "bench/BlockBench.h"
#include "bench/PluginBench.h"
#include "bench/ReverbBench.h"
#include "fdn/FDNDecayHadamardKronMod.h"
#include "reverb/ReverbMelpomene.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;

void SolariumReverbAlone(benchmark::State& state) {
    const bool spatialization = state.range(0) != 0;
    HRTFDatabase database(kBlock, kRate, spatialization ? 0 : 1, 50.0f, 1.0f, true);
    ReverbMelpomene reverb(kRate, kBlock, &database, 215, spatialization, false, {7.0f, 9.0f, 8.0f},
                           {0.0f, 0.0f, 0.0f}, 1.0f, 0.1f, 0.5f, -30.0f, -90.0f);
    bench::RunReverb(state, reverb, kRate, kBlock);
}

void HadamardNetworkAlone(benchmark::State& state) {
    Int32Array delays;
    for (int32_t i = 0; i < 64; ++i) delays.push_back(1009 + 37 * i);
    const ModParams mod{1.0f, 0.1f, 0.0f};
    FDNDecayHadamardKronMod network(delays, SampleBlock(64, 0.0f), SampleBlock(64, 0.999f), kBlock, kRate, &mod);
    bench::RunBlocks(state, network, bench::NoiseBlock(kBlock));
    state.counters["cpu_per_audio_second"] = bench::CpuPerAudioSecond(state, kBlock, kRate);
}

}  // namespace

BENCHMARK(SolariumReverbAlone)->ArgName("spatial")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(HadamardNetworkAlone)->Unit(benchmark::kMicrosecond);
