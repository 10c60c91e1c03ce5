#pragma once
// A small test plug-in on the framework: a gain in dB with a polarity switch, mono or
// stereo, two presets. It proves the framework end to end through a host.

#include "framework/IPlugVST.h"

namespace orlune::testing {

class GainPlugin : public IPlugVST {
public:
    enum Param { kGain, kInvert, kNumParams };
    static constexpr int kNumPresets = 3;

    explicit GainPlugin(vst2::HostCallback host);

    void ParameterChanged(int index) override;
    void ProcessAudio(double** inputs, double** outputs, int nFrames) override;
    void OnStreamReset(const TransportRecord& transport) override {
        ++resets;
        lastPosition = transport.samplePos;
    }
    void OnStreamStart(const TransportRecord& transport) override {
        ++starts;
        lastPosition = transport.samplePos;
    }

    int resets = 0;
    int starts = 0;
    double lastPosition = 0.0;  // the host's sample position the last reset or start was handed
    int parameterCalls = 0;

private:
    double gain_ = 1.0;
};

}  // namespace orlune::testing
