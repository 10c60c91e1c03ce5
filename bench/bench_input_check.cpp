// What the processing entries' replacement of non-finite input costs: one host call of
// eight channels of 512 frames copied into the plug-in's buffers with the check, against
// the same copy without it, from double and from single precision. The whole plug-in
// takes about a millisecond for such a call (bench_plugin).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/BlockBench.h"
#include "framework/CopyFinite.h"

using namespace orlune;

namespace {

constexpr int kChannels = 8;
constexpr int kFrames = 512;

template <typename Sample, bool Check>
void BM_InputCopy(benchmark::State& state) {
    const SampleBlock noise = bench::NoiseBlock(kFrames);
    std::vector<std::vector<Sample>> in(kChannels, std::vector<Sample>(noise.begin(), noise.end()));
    std::vector<std::vector<double>> buffers(kChannels, std::vector<double>(kFrames));
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            const Sample* from = in[static_cast<size_t>(c)].data();
            double* to = buffers[static_cast<size_t>(c)].data();
            if constexpr (Check) {
                CopyFinite(from, to, kFrames);
            } else {
                std::copy(from, from + kFrames, to);
            }
            benchmark::DoNotOptimize(to);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kFrames);
}

}  // namespace

BENCHMARK(BM_InputCopy<double, false>)->Name("BM_InputCopyDouble")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InputCopy<double, true>)->Name("BM_InputCopyDoubleChecked")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InputCopy<float, false>)->Name("BM_InputCopyFloat")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InputCopy<float, true>)->Name("BM_InputCopyFloatChecked")->Unit(benchmark::kMicrosecond);
