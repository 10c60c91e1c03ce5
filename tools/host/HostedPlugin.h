#pragma once
// A VST2 plug-in loaded from a shared library, driven the way a host drives it: load by
// path (VSTPluginMain, falling back to main), open, set rate and block size, resume,
// process in single or double precision, parameters, programs and chunks, close.
// The host callback answers the usual host queries and keeps a transport position that
// advances with every processed frame. One thread drives an instance.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/vst2/VstInterface.h"

namespace orlune::host {

class HostedPlugin {
public:
    HostedPlugin() = default;
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;
    ~HostedPlugin();

    // Loads the library and creates the instance; on failure returns false with a message.
    bool Load(const std::string& path, std::string* error);
    void Close();

    vst2::AEffect* Effect() const { return effect_; }
    intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;

    // Open the instance and set it up: rate, block size, mains on.
    void Start(double sampleRate, int blockSize);
    // Mains off, then on again (a stream reset).
    void Suspend();
    void Resume();

    std::string EffectName() const;
    std::string VendorString() const;
    std::string ProductString() const;
    int VendorVersion() const;
    bool EditorRect(int* width, int* height) const;

    int NumParams() const { return effect_ ? effect_->numParams : 0; }
    int NumPrograms() const { return effect_ ? effect_->numPrograms : 0; }
    int NumInputs() const { return effect_ ? effect_->numInputs : 0; }
    int NumOutputs() const { return effect_ ? effect_->numOutputs : 0; }
    std::string ParamName(int index) const;
    std::string ParamLabel(int index) const;
    std::string ParamDisplay(int index) const;
    float GetParameter(int index) const;
    void SetParameter(int index, float normalized);
    // Index of the parameter with this name, or -1.
    int FindParameter(const std::string& name) const;

    std::string ProgramName(int index) const;
    int CurrentProgram() const;
    void SetProgram(int index);
    int FindProgram(const std::string& name) const;

    // Bank chunk (program = false) or program chunk; empty when the plug-in gives none.
    std::vector<uint8_t> GetChunk(bool program) const;
    bool SetChunk(const std::vector<uint8_t>& data, bool program);

    // Processes one call of `frames`; buffers hold NumInputs() / NumOutputs() channels.
    void ProcessFloat(float** inputs, float** outputs, int frames, bool accumulate);
    void ProcessDouble(double** inputs, double** outputs, int frames);

    // What the host callback saw.
    int automationCount = 0;
    int lastAutomatedIndex = -1;
    float lastAutomatedValue = 0.0f;
    int beginEditCount = 0;
    int endEditCount = 0;

    intptr_t OnHostCall(vst2::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                        void* ptr, float opt);

private:
    void* library_ = nullptr;
    vst2::AEffect* effect_ = nullptr;
    double sampleRate_ = 44100.0;
    int blockSize_ = 512;
    double samplePos_ = 0.0;
    vst2::VstTimeInfo timeInfo_{};
};

}  // namespace orlune::host
