#pragma once
// The host of the battery: one plug-in instance driven through its effect record exactly
// as a host drives it (dispatcher, parameter and the three processing entries), with
// buffers for eight inputs and two outputs, and a callback that answers what the plug-in
// asks and takes no lock. Processing calls are counted for allocations.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "AllocationCounter.h"
#include "framework/VSTEntry.h"
#include "plugin/Orlune.h"

namespace orlune::testing {

enum class Entry { Float, Double, Accumulate };

class BatteryHost {
public:
    static intptr_t Callback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        switch (opcode) {
            case vst2::audioMasterVersion:
                return vst2::kVstVersion;
            case vst2::audioMasterAutomate:
                automations.fetch_add(1, std::memory_order_relaxed);
                return 0;
            case vst2::audioMasterGetTime: {
                // The transport stands at the start: a restart puts every oscillator at 0.
                thread_local vst2::VstTimeInfo time{};
                time = {};
                return reinterpret_cast<intptr_t>(&time);
            }
            default:
                return 0;
        }
    }
    static inline std::atomic<int64_t> automations{0};

    // `create` builds the instance (a test may pass a probed subclass of the plug-in).
    using Create = vst2::AEffect* (*)(vst2::HostCallback);
    BatteryHost(int rate, int block, Create create = &CreateVSTInstance<Orlune>) : block_(block) {
        effect = create(&Callback);
        plug = static_cast<Orlune*>(IPlugVST::FromEffect(effect));
        Dispatch(vst2::effOpen);
        Dispatch(vst2::effSetBlockSizeAndSampleRate, 0, block, nullptr, static_cast<float>(rate));
        Dispatch(vst2::effMainsChanged, 0, 1);
        const size_t largest = static_cast<size_t>(std::max(block, 1)) * 3 + 64;
        for (auto& c : inF) c.assign(largest, 0.0f);
        for (auto& c : inD) c.assign(largest, 0.0);
        for (auto& c : outF) c.assign(largest, 0.0f);
        for (auto& c : outD) c.assign(largest, 0.0);
    }
    ~BatteryHost() { Dispatch(vst2::effClose); }
    BatteryHost(const BatteryHost&) = delete;
    BatteryHost& operator=(const BatteryHost&) = delete;

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void SetNormalized(int index, float value) { effect->setParameter(effect, index, value); }
    // Sets a parameter in its own unit, the way a host does (normalised).
    void Set(int index, double value) {
        SetNormalized(index, static_cast<float>(plug->ParameterAt(index)->ToNormalized(value)));
    }
    double Get(int index) { return plug->ParameterAt(index)->Value(); }
    int Block() const { return block_; }
    // Switched off and on again: the next stream starts clean at position 0.
    void Restart() {
        Dispatch(vst2::effMainsChanged, 0, 0);
        Dispatch(vst2::effMainsChanged, 0, 1);
    }

    // One host call of `frames` (at most the buffers' size) through `entry`: input channel c
    // sample k is in(c, k); the output lands in out[0..1][0..frames). The call is counted
    // for allocations. Accumulating calls start from silent outputs.
    template <class Input>
    void Call(Entry entry, int frames, Input in, std::vector<float> out[2]) {
        const size_t n = static_cast<size_t>(frames);
        float* fi[8];
        double* di[8];
        for (size_t c = 0; c < 8; ++c) {
            for (size_t k = 0; k < n; ++k) {
                inD[c][k] = in(c, k);
                inF[c][k] = static_cast<float>(inD[c][k]);
            }
            fi[c] = inF[c].data();
            di[c] = inD[c].data();
        }
        float* fo[2] = {outF[0].data(), outF[1].data()};
        double* dout[2] = {outD[0].data(), outD[1].data()};
        {
            CountAllocations counting;
            switch (entry) {
                case Entry::Float:
                    effect->processReplacing(effect, fi, fo, frames);
                    break;
                case Entry::Double:
                    effect->processDoubleReplacing(effect, di, dout, frames);
                    break;
                case Entry::Accumulate:
                    for (auto& c : outF) std::fill_n(c.begin(), n, 0.0f);
                    effect->process(effect, fi, fo, frames);
                    break;
            }
        }
        for (size_t c = 0; c < 2; ++c) {
            out[c].resize(n);
            for (size_t k = 0; k < n; ++k) out[c][k] = entry == Entry::Double ? static_cast<float>(outD[c][k]) : outF[c][k];
        }
    }

    // Largest host call the buffers take: three announced blocks and a little more.
    int LargestCall() const { return static_cast<int>(inF[0].size()); }

    vst2::AEffect* effect = nullptr;
    Orlune* plug = nullptr;

private:
    int block_;
    std::vector<float> inF[8], outF[2];
    std::vector<double> inD[8], outD[2];
};

}  // namespace orlune::testing
