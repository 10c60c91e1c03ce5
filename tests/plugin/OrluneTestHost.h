#pragma once
// A small in-process host for the plug-in's audio tests: creates an instance through the
// entry point, sets rate and block size, sets parameters in their own units, and renders
// double-precision blocks of eight inputs. Its callback reports a settable transport
// position and counts automation.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "common/Signals.h"
#include "framework/VSTEntry.h"
#include "plugin/Orlune.h"
#include "plugin/OrluneParameters.h"

namespace orlune::testing {

struct OrluneTestHost {
    static inline double samplePos = 0.0;
    static inline bool giveTime = true;
    static inline int automations = 0;
    static inline int lastAutomatedIndex = -1;
    static inline int ioChanges = 0;  // the plug-in's set-up (its latency) changed
    static inline vst2::VstTimeInfo timeInfo{};

    static intptr_t Callback(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float) {
        switch (opcode) {
            case vst2::audioMasterVersion:
                return vst2::kVstVersion;
            case vst2::audioMasterAutomate:
                ++automations;
                lastAutomatedIndex = index;
                return 0;
            case vst2::audioMasterIOChanged:
                ++ioChanges;
                return 1;
            case vst2::audioMasterGetTime:
                if (!giveTime) return 0;
                timeInfo = {};
                timeInfo.samplePos = samplePos;
                timeInfo.sampleRate = 44100;
                return reinterpret_cast<intptr_t>(&timeInfo);
            default:
                return 0;
        }
    }

    vst2::AEffect* effect = nullptr;
    Orlune* plug = nullptr;

    explicit OrluneTestHost(int rate = 48000, int block = 512) {
        samplePos = 0.0;
        giveTime = true;
        automations = 0;
        ioChanges = 0;
        effect = CreateVSTInstance<Orlune>(&Callback);
        plug = static_cast<Orlune*>(IPlugVST::FromEffect(effect));
        Dispatch(vst2::effOpen);
        // Rate and block size in one call: one rebuild.
        Dispatch(vst2::effSetBlockSizeAndSampleRate, 0, block, nullptr, static_cast<float>(rate));
        Dispatch(vst2::effMainsChanged, 0, 1);
    }
    ~OrluneTestHost() { Dispatch(vst2::effClose); }
    OrluneTestHost(const OrluneTestHost&) = delete;

    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    // Sets a parameter in its own unit, the way a host does (normalised).
    void Set(int index, double value) {
        const ParameterRecord* p = plug->ParameterAt(index);
        effect->setParameter(effect, index, static_cast<float>(p->ToNormalized(value)));
    }
    // Sets a parameter to exactly this value (as the editor or a state restore would).
    void SetExact(int index, double value) {
        plug->ParameterAt(index)->Set(value);
        plug->ParameterChanged(index);
    }
    double Get(int index) const { return plug->ParameterAt(index)->Value(); }

    // Renders `inputs` (eight channels or fewer, missing ones silent) in host calls of the
    // given sizes (cycled); returns the two outputs.
    std::vector<std::vector<double>> Render(const std::vector<std::vector<double>>& inputs, size_t frames,
                                            const std::vector<int>& sizes) {
        std::vector<std::vector<double>> out(2, std::vector<double>(frames, 0.0));
        std::vector<std::vector<double>> in(8);
        size_t pos = 0, call = 0;
        while (pos < frames) {
            const size_t n = std::min(static_cast<size_t>(sizes[call++ % sizes.size()]), frames - pos);
            double* ins[8];
            for (size_t c = 0; c < 8; ++c) {
                in[c].assign(n, 0.0);
                if (c < inputs.size()) {
                    for (size_t k = 0; k < n; ++k) in[c][k] = pos + k < inputs[c].size() ? inputs[c][pos + k] : 0.0;
                }
                ins[c] = in[c].data();
            }
            double* outs[2] = {out[0].data() + pos, out[1].data() + pos};
            effect->processDoubleReplacing(effect, ins, outs, static_cast<int32_t>(n));
            pos += n;
        }
        return out;
    }
    std::vector<std::vector<double>> Render(const std::vector<std::vector<double>>& inputs, size_t frames, int size) {
        return Render(inputs, frames, std::vector<int>{size});
    }
};

// Host channels are doubles; impulses, noise and energy come from common/Signals.h.
using Channel = std::vector<double>;
using test::Energy;
using test::Impulse;
using test::Noise;

// First frame whose magnitude reaches `fraction` of the channel's peak.
inline size_t Onset(const std::vector<double>& x, double fraction = 0.1) {
    double peak = 0;
    for (double v : x) peak = std::max(peak, std::fabs(v));
    for (size_t k = 0; k < x.size(); ++k) {
        if (std::fabs(x[k]) >= fraction * peak && peak > 0) return k;
    }
    return x.size();
}

// Largest magnitude on either output over [from, to).
inline double Peak(const std::vector<Channel>& out, size_t from, size_t to) {
    double p = 0.0;
    for (const Channel& channel : out)
        for (size_t k = from; k < std::min(to, channel.size()); ++k) p = std::max(p, std::fabs(channel[k]));
    return p;
}

inline double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

// One instance in one mode, streaming one input channel into its first input in host calls
// of one size (the announced block size unless given), the output kept whole.
struct Stream {
    OrluneTestHost host;
    const Channel& input;
    int block;
    std::vector<Channel> out;
    size_t at = 0;

    Stream(int mode, int blockSize, const Channel& in, int rate = 48000, int hostBlock = 0)
        : host(rate, blockSize), input(in), block(hostBlock > 0 ? hostBlock : blockSize), out(2, Channel(in.size())) {
        host.Set(kReverbMode, mode);
        host.Dispatch(vst2::effMainsChanged, 0, 0);
        host.Dispatch(vst2::effMainsChanged, 0, 1);
    }
    void PlayTo(size_t until) {
        // In pieces of whole host calls, as a host streams.
        const size_t piece = static_cast<size_t>(block) * std::max<size_t>(1, 4096 / static_cast<size_t>(block));
        while (at < until) {
            const size_t end = std::min(until, at + piece);
            const auto part = host.Render(
                {Channel(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(end))}, end - at,
                block);
            for (size_t c = 0; c < 2; ++c) std::copy(part[c].begin(), part[c].end(), out[c].begin() + static_cast<long>(at));
            at = end;
        }
    }
};

}  // namespace orlune::testing
