// The whole plug-in's cost: eight sources and the echo at 48000 Hz in 512-frame blocks,
// through the host's double-precision entry (block adapter path), with the reverb mode's
// class as it stands.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "framework/VSTEntry.h"
#include "plugin/Orlune.h"

using namespace orlune;

namespace {

void SetParam(vst2::AEffect* e, Orlune* p, int index, double value) {
    e->setParameter(e, index, static_cast<float>(p->ParameterAt(index)->ToNormalized(value)));
}

void BM_PluginEightSourcesAndEcho(benchmark::State& state) {
    const int rate = 48000, block = 512;
    vst2::AEffect* e = CreateVSTInstance<Orlune>(nullptr);
    auto* p = static_cast<Orlune*>(IPlugVST::FromEffect(e));
    e->dispatcher(e, vst2::effOpen, 0, 0, nullptr, 0);
    e->dispatcher(e, vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    e->dispatcher(e, vst2::effSetBlockSize, 0, block, nullptr, 0);
    e->dispatcher(e, vst2::effMainsChanged, 0, 1, nullptr, 0);
    for (int s = 0; s < kNumSources; ++s) SetParam(e, p, SourceParamIndex(s, kSourceMute), 0);
    SetParam(e, p, kDubDelay, 4);
    SetParam(e, p, kMix, 80);
    SetParam(e, p, kOrientationTurnRate, 0.1);  // the head turns: every renderer follows

    std::vector<std::vector<double>> in(8, std::vector<double>(block)), out(2, std::vector<double>(block));
    for (int c = 0; c < 8; ++c) {
        for (int k = 0; k < block; ++k) in[c][k] = 0.1 * std::sin(0.01 * (c + 1) * k);
    }
    double* ins[8];
    double* outs[2] = {out[0].data(), out[1].data()};
    for (int c = 0; c < 8; ++c) ins[c] = in[c].data();
    for (auto _ : state) {
        e->processDoubleReplacing(e, ins, outs, block);
        benchmark::DoNotOptimize(out[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * block);
    // CPU time per second of audio (the real-time factor, shown in time units).
    state.counters["cpu_per_audio_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * block / rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0);
}

}  // namespace

BENCHMARK(BM_PluginEightSourcesAndEcho)->Unit(benchmark::kMicrosecond);
