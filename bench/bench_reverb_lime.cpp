// Cost of the "Lime" reverb (mode 1) alone at 48000 Hz in 512-frame blocks, default room,
// in each of its four paths, and in its binaural path once a tail has died away: with an
// exactly silent send (the lines' values sink towards the smallest floats) and with the
// plug-in's alternating +-1e-18 send.

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/BlockBench.h"
#include "bench/PluginBench.h"
#include "reverb/ReverbClio.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;

void Run(benchmark::State& state, ReverbClio& reverb, const SampleBlock& in, bool alternate) {
    SampleBlock left(kBlock, 0.0f), right(kBlock, 0.0f), send(in);
    for (auto _ : state) {
        if (alternate) {
            for (float& x : send) x = -x;
        }
        reverb.ProcessBlock(send, left, right, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["cpu_per_audio_second"] = bench::CpuPerAudioSecond(state, kBlock, kRate);
}

// Paths: 0 stereo, 1 binaural, 2 turning stereo, 3 spin.
void LimePath(benchmark::State& state) {
    const auto path = state.range(0);
    const bool spatialization = path == 1 || path == 3;
    HRTFDatabase database(kBlock, kRate, spatialization ? 0 : 1, 50.0f, 1.0f, true);
    ReverbClio reverb(kRate, kBlock, &database, 215, spatialization, path >= 2, {7.0f, 9.0f, 8.0f},
                      {0.0f, 0.0f, 0.0f}, 3, 0.5f, 1.0f, -30.0f, -90.0f);
    Run(state, reverb, bench::NoiseBlock(kBlock), false);
}

// Binaural path after 40 s of silence behind one block of noise ("Reverb Time" 2 s):
// 0 a silent send, 1 the plug-in's alternating +-1e-18.
void LimeDecayedTail(benchmark::State& state) {
    const bool floor = state.range(0) != 0;
    HRTFDatabase database(kBlock, kRate, 0, 50.0f, 1.0f, true);
    ReverbClio reverb(kRate, kBlock, &database, 215, true, false, {7.0f, 9.0f, 8.0f}, {0.0f, 0.0f, 0.0f}, 3, 0.5f,
                      1.0f, -30.0f, -90.0f);
    SampleBlock send(kBlock, floor ? 1e-18f : 0.0f), left(kBlock, 0.0f), right(kBlock, 0.0f);
    const SampleBlock noise = bench::NoiseBlock(kBlock);
    reverb.ProcessBlock(noise, left, right, kBlock);
    for (int32_t b = 0; b < 40 * kRate / kBlock; ++b) {
        for (float& x : send) x = -x;
        reverb.ProcessBlock(send, left, right, kBlock);
    }
    Run(state, reverb, send, floor);
}

}  // namespace

BENCHMARK(LimePath)->ArgName("path")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(LimeDecayedTail)->ArgName("floor")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
