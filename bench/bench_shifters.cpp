// Cost of the two pitch shifters and of the pitch-shifting loop per block of 512 samples
// at 48 kHz.
#include <benchmark/benchmark.h>

#include <cmath>

#include "dsp/APLoopShifterIIR.h"
#include "dsp/PitchShiftSB.h"
#include "dsp/PitchShiftSOLA.h"

namespace {

orlune::SampleBlock Signal(int32_t n) {
    orlune::SampleBlock x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(0.05 * i) + 0.3 * std::sin(0.31 * i));
    return x;
}

template <typename Block, typename Arg>
void Run(benchmark::State& state, Arg arg) {
    constexpr int32_t kBlock = 512;
    Block block(arg, kBlock, 48000);
    const orlune::SampleBlock in = Signal(kBlock);
    orlune::SampleBlock out(kBlock);
    for (auto _ : state) {
        block.Process(in, out, kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void PitchShiftSOLA512(benchmark::State& state) { Run<orlune::PitchShiftSOLA>(state, 1.5f); }
void PitchShiftSB512(benchmark::State& state) { Run<orlune::PitchShiftSB>(state, 100); }

// As the "Indigo" reverb builds it: four allpasses, a fifth up, 50 Hz slide.
void APLoopShifter512(benchmark::State& state) {
    constexpr int32_t kBlock = 512;
    orlune::APLoopShifterIIR loop({1031, 1327, 1523, 1871}, -20.0f, -20.0f, 0.6f, 0.125f, 0.125f, 50, 1.4983f, kBlock,
                                  48000);
    const orlune::SampleBlock in = Signal(kBlock);
    orlune::SampleBlock out(kBlock);
    for (auto _ : state) {
        loop.Process(in, out, kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(PitchShiftSOLA512);
BENCHMARK(PitchShiftSB512);
BENCHMARK(APLoopShifter512);
