#pragma once
// The whole plug-in as a host runs it, for the benchmarks: opened through the VST2 entry
// at a rate and block size with processing on, parameters set in their own units, and a
// timed loop over the host's double-precision entry. Closing it deletes the instance.

#include <benchmark/benchmark.h>

#include <vector>

#include "framework/VSTEntry.h"
#include "plugin/Orlune.h"

namespace orlune::bench {

// CPU time per second of audio (the real-time factor, shown in time units) for one block
// of `block` frames at `rate` per iteration.
inline benchmark::Counter CpuPerAudioSecond(const benchmark::State& state, int block, int rate) {
    return benchmark::Counter(static_cast<double>(state.iterations()) * block / rate,
                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class PluginBench {
public:
    PluginBench(int rate, int block) : rate_(rate), block_(block) {
        effect_ = CreateVSTInstance<Orlune>(nullptr);
        plug_ = static_cast<Orlune*>(IPlugVST::FromEffect(effect_));
        Dispatch(vst2::effOpen, 0, nullptr);
        Dispatch(vst2::effSetSampleRate, 0, nullptr, static_cast<float>(rate));
        Dispatch(vst2::effSetBlockSize, block, nullptr);
        Dispatch(vst2::effMainsChanged, 1, nullptr);
    }
    ~PluginBench() { Dispatch(vst2::effClose, 0, nullptr); }
    PluginBench(const PluginBench&) = delete;
    PluginBench& operator=(const PluginBench&) = delete;

    // Sets a parameter in its own unit, normalised as a host sends it.
    void Set(int index, double value) {
        effect_->setParameter(effect_, index, static_cast<float>(plug_->ParameterAt(index)->ToNormalized(value)));
    }

    // One block of the eight `inputs` per iteration; reports frames per second and the CPU
    // time per second of audio.
    void Run(benchmark::State& state, std::vector<std::vector<double>>& inputs) {
        std::vector<std::vector<double>> out(2, std::vector<double>(static_cast<size_t>(block_)));
        double* ins[8];
        for (size_t c = 0; c < 8; ++c) ins[c] = inputs[c].data();
        double* outs[2] = {out[0].data(), out[1].data()};
        for (auto _ : state) {
            effect_->processDoubleReplacing(effect_, ins, outs, block_);
            benchmark::DoNotOptimize(out[0][0]);
        }
        state.SetItemsProcessed(state.iterations() * block_);
        state.counters["cpu_per_audio_second"] = CpuPerAudioSecond(state, block_, rate_);
    }

private:
    void Dispatch(int32_t opcode, intptr_t value, void* ptr, float opt = 0.0f) {
        effect_->dispatcher(effect_, opcode, 0, value, ptr, opt);
    }

    int rate_;
    int block_;
    vst2::AEffect* effect_ = nullptr;
    Orlune* plug_ = nullptr;
};

}  // namespace orlune::bench
