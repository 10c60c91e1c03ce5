// Cost of the processing blocks the reverbs run per line and per block.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/BlockBench.h"
#include "dsp/IIRFilterAllpass.h"
#include "dsp/IIRFilterAllpassNestedMod.h"
#include "dsp/IIRFilterBiquad.h"
#include "dsp/IIRFilterCombDecayOnePole.h"
#include "dsp/QuickDelayModIIR.h"

using namespace orlune;

namespace {

constexpr int32_t kBlock = 512;

// Each benchmark gets the same fixed noise block of kBlock frames, so results compare across
// blocks and runs.
void RunOnNoise(benchmark::State& state, IIRFilter& f) { bench::RunBlocks(state, f, bench::NoiseBlock(kBlock)); }

void BM_Biquad(benchmark::State& state) {
    IIRFilterBiquad f;
    f.SetParams(6, 3.0f, 1000.0f, 48000.0f, 1.0f);
    RunOnNoise(state, f);
}

void BM_SchroederAllpass(benchmark::State& state) {
    // Gain 0.6 and a 1423-sample delay (given twice, as APLoopIIR builds its allpasses), sized for
    // kBlock frames.
    IIRFilterAllpass f(0.6f, 1423, 1423, kBlock);
    RunOnNoise(state, f);
}

void BM_CombOnePole(benchmark::State& state) {
    IIRFilterCombDecayOnePole f(-0.2f, 0.7f, 2011, 2011, kBlock);
    RunOnNoise(state, f);
}

void BM_NestedModAllpass(benchmark::State& state) {
    // Argument 1 runs the power-of-two variant, 0 the other; both are registered below.
    const bool pow2 = state.range(0) != 0;
    IIRFilterAllpassNestedMod f({0.5f, 0.3f}, {743, 311}, 743, kBlock, 48000, 0.7f, 0.05f, {0.0f, 0.5f}, 0, pow2);
    RunOnNoise(state, f);
}

void BM_NestedModTick4Allpass(benchmark::State& state) {
    IIRFilterAllpassNestedMod f({0.5f, 0.3f}, {743, 311}, 743, kBlock, 48000, 0.7f, 0.05f, {0.0f, 0.5f}, 0, true);
    const SampleBlock in = bench::NoiseBlock(kBlock);
    SampleBlock out(kBlock);
    for (auto _ : state) {
        // Four frames per call: 512 is a multiple of 4, so 128 calls cover the block with no
        // leftover frames.
        for (int32_t i = 0; i < kBlock; i += 4) StoreFloat4(&out[i], f.Tick4Allpass(LoadFloat4(&in[i])));
        benchmark::DoNotOptimize(out.data());
    }
    // Counted in frames, like RunBlocks, so its rate compares with BM_NestedModAllpass.
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void BM_QuickDelayMod(benchmark::State& state) {
    // Modulation rate 3 and a depth of 40 samples (equal to its maximum), at 48000 Hz.
    QuickDelayModIIR f(3, 40, 40, kBlock, 48000);
    RunOnNoise(state, f);
}

}  // namespace

BENCHMARK(BM_Biquad);
BENCHMARK(BM_SchroederAllpass);
BENCHMARK(BM_CombOnePole);
BENCHMARK(BM_NestedModAllpass)->Arg(1)->Arg(0);
BENCHMARK(BM_NestedModTick4Allpass);
BENCHMARK(BM_QuickDelayMod);
