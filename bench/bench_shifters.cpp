// Cost of the two pitch shifters and of the pitch-shifting loop per block of 512 samples
// at 48 kHz, and of one forward and inverse real transform of each size and kind they
// could use.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/BlockBench.h"
#include "dsp/APLoopShifterIIR.h"
#include "dsp/PitchShiftSB.h"
#include "dsp/PitchShiftSOLA.h"
#include "dsp/RealFFT.h"

namespace {

orlune::SampleBlock Signal(int32_t n) {
    orlune::SampleBlock x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) x[i] = static_cast<float>(std::sin(0.05 * i) + 0.3 * std::sin(0.31 * i));
    return x;
}

constexpr int32_t kBlock = 512;

void PitchShiftSOLA512(benchmark::State& state) {
    orlune::PitchShiftSOLA shifter(1.5f, kBlock, 48000);
    orlune::bench::RunBlocks(state, shifter, Signal(kBlock));
}

void PitchShiftSB512(benchmark::State& state) {
    orlune::PitchShiftSB shifter(100, kBlock, 48000);
    orlune::bench::RunBlocks(state, shifter, Signal(kBlock));
}

// As the "Indigo" reverb builds it: four allpasses, a fifth up, 50 Hz slide.
void APLoopShifter512(benchmark::State& state) {
    orlune::APLoopShifterIIR loop({1031, 1327, 1523, 1871}, -20.0f, -20.0f, 0.6f, 0.125f, 0.125f, 50, 1.4983f, kBlock,
                                  48000);
    orlune::bench::RunBlocks(state, loop, Signal(kBlock));
}

// Argument: size.
void RealFFTForwardInverse(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    orlune::RealFFT fft(n);
    const orlune::SampleBlock x = Signal(n);
    orlune::SampleBlock re(static_cast<size_t>(fft.BinCount())), im(re.size()), y(x.size());
    for (auto _ : state) {
        fft.ForwardSplit(x.data(), re.data(), im.data());
        fft.InverseSplit(re.data(), im.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
}

}  // namespace

BENCHMARK(RealFFTForwardInverse)->Arg(1024)->Arg(4096);
BENCHMARK(PitchShiftSOLA512);
BENCHMARK(PitchShiftSB512);
BENCHMARK(APLoopShifter512);
