// Cost of the "Velvet" reverb per 512-frame block at 48000 Hz, by "Quality", with
// spatialization on (every image rendered through its HRTF pair) and off (panned).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dsp/RandomGenerator.h"
#include "reverb/ReverbCalliope.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;

void VelvetReverb(benchmark::State& state) {
    const auto quality = static_cast<int32_t>(state.range(0));
    const bool spatialization = state.range(1) != 0;
    HRTFDatabase database(kBlock, kRate, spatialization ? 0 : 1, 50.0f, 1.0f, true);
    ReverbCalliope reverb(kRate, kBlock, &database, 215, spatialization, false, {7.0f, 9.0f, 8.0f},
                          {0.0f, 0.0f, 0.0f}, quality, 0.5f, 1.0f, -30.0f, -90.0f);
    SampleBlock in(kBlock), left(kBlock, 0.0f), right(kBlock, 0.0f);
    RandomGenerator noise(1);
    for (float& x : in) x = static_cast<float>(noise.Next()) / 32768.0f - 0.5f;
    for (auto _ : state) {
        reverb.ProcessBlock(in, left, right, kBlock);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    // Share of real time one block takes: block duration / time per block.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(VelvetReverb)->ArgNames({"quality", "spatial"})->Args({3, 1})->Args({5, 1})->Args({3, 0})->Args({5, 0})
    ->Unit(benchmark::kMicrosecond);
