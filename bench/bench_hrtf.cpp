// Cost of rendering one source for one ear, and of preparing the HRTF data set.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/BlockBench.h"
#include "spatial/HRTFDatabase.h"
#include "spatial/HRTFIIR.h"

using namespace orlune;

namespace {

constexpr int32_t kBlock = 512;

// A still source: one convolution per block. Argument: the host rate.
void BM_HRTFIIRStill(benchmark::State& state) {
    HRTFDatabase db(kBlock, static_cast<int32_t>(state.range(0)), 0, 50.0f, 1.0f, false);
    HRTFIIR r(&db, Point3(0.5f, 0.7f, 0.2f), kBlock, 0, 1.0f);
    bench::RunBlocks(state, r, bench::NoiseBlock(kBlock));
}
BENCHMARK(BM_HRTFIIRStill)->Arg(48000)->Arg(96000);

// The worst case: the source moves to a new direction every block (lookup, two
// convolutions for the cross-fade, delay glide).
void BM_HRTFIIRMovingEveryBlock(benchmark::State& state) {
    HRTFDatabase db(kBlock, 48000, 0, 50.0f, 1.0f, false);
    HRTFIIR r(&db, Point3(1.0f, 0.0f, 0.0f), kBlock, 0, 1.0f);
    const SampleBlock in = bench::NoiseBlock(kBlock);
    SampleBlock out(kBlock);
    float azimuth = 0.0f;
    for (auto _ : state) {
        azimuth += 0.1f;
        r.SetPosition(Point3(std::cos(azimuth), std::sin(azimuth), 0.0f));
        r.Process(in, out, kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_HRTFIIRMovingEveryBlock);

// Set-up of the data set at a host rate (resampling, k-d tree, delays, mirror).
void BM_HRTFDatabaseSetUp(benchmark::State& state) {
    for (auto _ : state) {
        HRTFDatabase db(kBlock, static_cast<int32_t>(state.range(0)), 0, 50.0f, 1.0f, false);
        benchmark::DoNotOptimize(db.Taps());
    }
}
BENCHMARK(BM_HRTFDatabaseSetUp)->Arg(48000)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);

}  // namespace
