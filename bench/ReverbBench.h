#pragma once
// What the benchmarks of the reverb algorithms share: one block of fixed noise through a
// reverb object per iteration, its outputs added to as the plug-in does.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/PluginBench.h"
#include "dsp/RandomGenerator.h"
#include "dsp/SampleBlock.h"
#include "reverb/ReverbOrlune.h"

namespace orlune::bench {

// Reports frames per second and the CPU time per second of audio at `rate`.
inline void RunReverb(benchmark::State& state, ReverbOrlune& reverb, int32_t rate, int32_t block) {
    SampleBlock in(static_cast<size_t>(block)), left(static_cast<size_t>(block), 0.0f),
        right(static_cast<size_t>(block), 0.0f);
    RandomGenerator noise(1);
    for (float& x : in) x = static_cast<float>(noise.Next()) / 32768.0f - 0.5f;
    for (auto _ : state) {
        reverb.ProcessBlock(in, left, right, block);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["cpu_per_audio_second"] = CpuPerAudioSecond(state, block, rate);
}

}  // namespace orlune::bench
