// Cost of the "Velvet" reverb (mode 0) at 48000 Hz in 512-frame blocks, by "Quality":
// through the whole plug-in (default settings, one source, the host's double-precision
// entry), and the reverb object alone with spatialization on (every image rendered
// through its HRTF pair) and off (panned).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/RandomGenerator.h"
#include "framework/VSTEntry.h"
#include "plugin/Orlune.h"
#include "reverb/ReverbCalliope.h"
#include "spatial/HRTFDatabase.h"

using namespace orlune;

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 512;

// CPU time per second of audio (the real-time factor, shown in time units).
benchmark::Counter CpuPerAudioSecond(const benchmark::State& state) {
    return benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void VelvetPlugin(benchmark::State& state) {
    vst2::AEffect* e = CreateVSTInstance<Orlune>(nullptr);
    auto* p = static_cast<Orlune*>(IPlugVST::FromEffect(e));
    e->dispatcher(e, vst2::effOpen, 0, 0, nullptr, 0);
    e->dispatcher(e, vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    e->dispatcher(e, vst2::effSetBlockSize, 0, kBlock, nullptr, 0);
    e->dispatcher(e, vst2::effMainsChanged, 0, 1, nullptr, 0);
    e->setParameter(e, kQuality, static_cast<float>(p->ParameterAt(kQuality)->ToNormalized(state.range(0))));

    std::vector<std::vector<double>> in(8, std::vector<double>(kBlock)), out(2, std::vector<double>(kBlock));
    for (int k = 0; k < kBlock; ++k) in[0][static_cast<size_t>(k)] = 0.1 * std::sin(0.01 * k);
    double* ins[8];
    double* outs[2] = {out[0].data(), out[1].data()};
    for (size_t c = 0; c < 8; ++c) ins[c] = in[c].data();
    for (auto _ : state) {
        e->processDoubleReplacing(e, ins, outs, kBlock);
        benchmark::DoNotOptimize(out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["cpu_per_audio_second"] = CpuPerAudioSecond(state);
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0);
}

void VelvetReverbAlone(benchmark::State& state) {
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
    state.counters["cpu_per_audio_second"] = CpuPerAudioSecond(state);
}

}  // namespace

BENCHMARK(VelvetPlugin)->ArgName("quality")->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(VelvetReverbAlone)->ArgNames({"quality", "spatial"})->Args({3, 1})->Args({5, 1})->Args({3, 0})->Args({5, 0})
    ->Unit(benchmark::kMicrosecond);
