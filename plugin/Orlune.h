#pragma once
// The plug-in: a binaural mixer of up to eight inputs and an echo, with one reverb of nine
// modes. Built on the framework's VST2 wrapper; overrides exactly the destructor,
// OnStreamReset, ParameterChanged, ProcessAudio and ReadState. Everything the host calls
// runs under the plug-in's lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/IPlugVST.h"
#include "plugin/OrluneParameters.h"
#include "reverb/ReverbFactory.h"
#include "reverb/ReverbOrlune.h"
#include "spatial/Point3.h"

namespace orlune {

class OrluneEditor;

class Orlune : public IPlugVST {
public:
    static constexpr int kEditorWidth = 600;
    static constexpr int kEditorHeight = 325;
    static constexpr int kDefaultSampleRate = 44100;  // when the framework's rate is 0
    static constexpr int kDefaultBlockSize = 512;     // when the framework's block size is 0

    explicit Orlune(vst2::HostCallback host);
    ~Orlune() override;

    void OnStreamReset() override;
    void ParameterChanged(int index) override;
    void ProcessAudio(double** inputs, double** outputs, int nFrames) override;
    int ReadState(const StateChunk* chunk, int startPos) override;

    // The framework's rate truncated to whole hertz, 44100 when it is 0 (or not a number).
    int GetSampleRateOrDefault() const;
    // The framework's block size, 512 when it is 0 or less.
    int GetBlockSizeOrDefault() const;

    // "Reverb Mode" of each factory preset, for the preset menu.
    const std::vector<int32_t>& PresetModes() const { return presetModes_; }

    // Keeps "Mix" through preset changes and state restores; switched by the editor on the
    // user-interface thread and read by the state restore on the host's thread.
    std::atomic<bool> mixLock{false};

    // The editor's layout and the controls the routing keeps in step (null only while
    // the constructor runs).
    OrluneEditor* Editor() const { return editor_.get(); }

    int SetupSampleRate() const { return sampleRate_; }
    int SetupBlockSize() const { return blockSize_; }
    int CurrentReverbMode() const { return reverbMode_; }
    ReverbOrlune* CurrentReverb() const { return reverbs_[static_cast<size_t>(reverbMode_)]; }

private:
    // Editor touch points, filled in by the editor (OrluneEditorLink.cpp).
    void CreateEditorSurface();
    void AddParameterControl(int index);
    void ShowReverbModeControls(int mode);
    void AddRemainingControls();
    void AttachEditorSurface();
    double MixControlValue() const;
    void SetMixControlValue(double normalized);
    // Keeps the editor in step with a parameter's new value: the controls of the active
    // source, the source map's tables and head orientation.
    void KeepEditorInStep(int index);
    // Shows the four controls of source `active` (0..8) and hides the other sources'.
    void ShowActiveSourceControls(int active);
    // The source map's tables and head orientation (angles: roll, pitch, yaw in radians).
    void SetMapSourceDirection(int source, const Point3& direction);
    void SetMapSourceDistance(int source, float distance);
    void SetMapSourceMuted(int source, bool muted);
    void SetMapOrientation(const Point3& angles);

    void InitDSP();
    void FreeDSP();
    void CreateReverb();
    ReverbArguments CurrentReverbArguments() const;

    int sampleRate_ = kDefaultSampleRate;
    int blockSize_ = kDefaultBlockSize;
    int reverbMode_ = 0;
    ReverbOrlune* reverbs_[kReverbModeCount] = {};
    bool restoreMark_ = true;  // set from construction on, so the mix lock applies from the first restore
    std::vector<int32_t> presetModes_;
    std::shared_ptr<OrluneEditor> editor_;  // the layout; the framework owns the surface once attached
};

}  // namespace orlune
