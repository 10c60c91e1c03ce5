#pragma once
// What the benchmarks of single processing blocks share: a fixed noise input and the loop
// that times one block per iteration.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "dsp/IIRFilter.h"
#include "dsp/SampleBlock.h"

namespace orlune::bench {

// Uniform noise in -1 .. 1 from a fixed linear congruential sequence: the same on every run.
inline SampleBlock NoiseBlock(int32_t n) {
    SampleBlock b(static_cast<size_t>(n));
    unsigned s = 1;
    for (auto& v : b) {
        s = s * 1664525u + 1013904223u;
        v = static_cast<float>(s >> 9) / 8388608.0f - 1.0f;
    }
    return b;
}

// Runs `in` (one block of in.size() frames) through `f` once per iteration; reports frames
// per second.
inline void RunBlocks(benchmark::State& state, IIRFilter& f, const SampleBlock& in) {
    const auto n = static_cast<int32_t>(in.size());
    SampleBlock out(in.size());
    for (auto _ : state) {
        f.Process(in, out, n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace orlune::bench
