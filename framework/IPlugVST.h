#pragma once
// VST 2.4 host wrapper: builds the effect record from the plug-in's configuration, answers
// the host's dispatcher, parameter and processing calls, and turns the plug-in's own
// requests (automation, edits, transport) into host-callback calls.
//
// Everything the host hands in is checked: indices against their ranges, strings copied
// bounded to the host's buffers, chunks parsed with bounds checks, processing calls with
// more frames than the block size split into pieces, zero frames ignored, non-finite
// input samples replaced by 0 (in copies of our own; the host's buffers stay as given).
// A plug-in configured to flush subnormals processes with them flushed to zero; the host's
// control word is restored after (the copies of input and output stay exact).
// No exception leaves a host call; a null host callback is tolerated.

#include <vector>

#include "framework/IPlugBase.h"
#include "framework/vst2/VstInterface.h"

namespace orlune {

class IPlugVST : public IPlugBase {
public:
    IPlugVST(vst2::HostCallback host, const PluginConfiguration& configuration);

    vst2::AEffect* Effect() { return &effect_; }
    static IPlugVST* FromEffect(vst2::AEffect* effect);

    bool GetTransport(TransportRecord* transport) override;

    // The host's version number and product string (0 / empty when it gives none).
    int GetHostVersion();
    std::string GetHostProductString();

protected:
    void OnEditorAttached() override;
    // The effect record's initial delay follows; once the host has opened us, it is told
    // that the set-up changed, so that it reads the delay again.
    void OnLatencyChanged() override;
    void SendToHost(const HostNotice& notice) override;
    // The host's vendor-specific call (effVendorSpecific, its arguments as the host passes
    // them), under the plug-in's lock; the answer goes back to the host. Default: 0, none.
    virtual intptr_t VendorSpecific(int32_t /*index*/, intptr_t /*value*/, void* /*ptr*/, float /*opt*/) { return 0; }
    // Processing is switched on (effMainsChanged) and not off since; read under the lock, as
    // in OnStreamReset (a switch-off has already cleared it there).
    bool Processing() const { return processing_; }

private:
    intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    intptr_t HostCall(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    void AllocateBuffers();
    // The calls that reset or start the stream (rate, block size, processing on or off).
    intptr_t StreamCall(int32_t opcode, intptr_t value, float opt);
    void SetSpeakerInputs(int inputs);

    template <typename Sample, bool Accumulate>
    void ProcessHostBlock(Sample** inputs, Sample** outputs, int32_t frames);

    static intptr_t DispatcherEntry(vst2::AEffect* effect, int32_t opcode, int32_t index,
                                    intptr_t value, void* ptr, float opt);
    static void ProcessEntry(vst2::AEffect* effect, float** inputs, float** outputs, int32_t frames);
    static void ProcessReplacingEntry(vst2::AEffect* effect, float** inputs, float** outputs,
                                      int32_t frames);
    static void ProcessDoubleReplacingEntry(vst2::AEffect* effect, double** inputs,
                                            double** outputs, int32_t frames);
    static void SetParameterEntry(vst2::AEffect* effect, int32_t index, float value);
    static float GetParameterEntry(vst2::AEffect* effect, int32_t index);

    vst2::HostCallback host_;
    vst2::AEffect effect_{};
    bool open_ = false;  // between the host's open and close; under the lock
    bool processing_ = false;  // switched on by the host (effMainsChanged) and not off since; under the lock
    vst2::ERect editorRect_{};
    StateChunk chunkForHost_;

    // Conversion and substitute buffers, ProcessingBlockLimit() samples each.
    std::vector<std::vector<double>> inputBuffers_;
    std::vector<std::vector<double>> outputBuffers_;
    std::vector<double> silence_;
    std::vector<double*> inputPointers_;
    std::vector<double*> outputPointers_;
};

}  // namespace orlune
