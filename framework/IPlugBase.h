#pragma once
// Host-independent base of a plug-in: parameter records, program slots, saved state and
// its chunk layouts, the per-instance lock, sample rate and block size, input channel
// records and the editor it owns. A host wrapper (IPlugVST) derives from it and turns the
// host's calls into these operations; the plug-in derives from the wrapper and overrides
// the virtual operations of the first group.
//
// Threads: every operation that changes state takes the plug-in's recursive lock, and
// what it tells the host goes out after the lock is released (PluginMutex); parameter
// values may be read from any thread (they are atomic).

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/EditorInterface.h"
#include "framework/ParameterRecord.h"
#include "framework/PluginMutex.h"
#include "framework/PresetRecord.h"
#include "framework/StateChunk.h"
#include "framework/TransportRecord.h"

namespace orlune {

// What a plug-in hands its framework base when it is constructed (designated initialisers
// name the fields in this order).
struct PluginConfiguration {
    int parameterCount = 0;
    const char* channelConfigurations = "2-2";  // "in-out" pairs separated by spaces
    int presetCount = 0;
    const char* effectName = "";
    const char* productName = "";
    const char* vendorName = "";
    int32_t vendorVersion = 0x00010000;  // major << 16 | minor << 8 | patch
    int32_t uniqueID = 0;
    int latency = 0;
    bool doesMidi = false;
    bool doesStateChunks = false;
    bool isInstrument = false;
    // ProcessAudio runs with subnormal numbers flushed to zero (FlushSubnormals).
    bool flushSubnormals = false;
};

class IPlugBase {
public:
    static constexpr double kDefaultSampleRate = 44100.0;
    static constexpr int kDefaultBlockSize = 1024;   // until the host sets one
    static constexpr int kFallbackBlockSize = 512;   // used when the host set none (0)
    static constexpr double kMaxSampleRate = 768000.0;
    static constexpr int kMaxBlockSize = 65536;
    static constexpr int32_t kChunkMagic = 0x70666674;
    static constexpr int32_t kChunkVersion = 0x00010000;
    static constexpr int kMaxChunkSize = 64 << 20;

    explicit IPlugBase(const PluginConfiguration& configuration);
    IPlugBase(const IPlugBase&) = delete;
    IPlugBase& operator=(const IPlugBase&) = delete;

    // --- Operations a plug-in overrides ---
    // Threads: a host calls in from its user-interface (main) thread and from its audio
    // thread, and some hosts automate parameters from further threads; the editor runs on
    // the user-interface thread. Each operation below runs under the plug-in's lock, so no
    // two overlap. ProcessAudio always comes on the audio thread and ParameterChanged may
    // (automation): there they must allocate nothing and wait on nothing but the lock, and
    // a plug-in states at its override which parameters are exceptions (rebuild or
    // allocate). The others come from the host's other threads.
    virtual ~IPlugBase();
    // The host set the sample rate or block size, or switched processing off; and the host
    // switched processing on while it was off (at its first switch-on, or after it switched
    // it off: a switch-on while processing is on changes nothing and calls neither).
    // `transport` is where the host's transport stood, asked just before the lock was taken
    // (the host is never called while the lock is held): the fields the host did not report
    // keep TransportRecord's defaults.
    virtual void OnStreamReset(const TransportRecord& /*transport*/) {}
    virtual void OnStreamStart(const TransportRecord& /*transport*/) {}
    // A parameter's value changed (host, editor, preset, state restore, host open).
    virtual void ParameterChanged(int index);
    // One host block, always double precision: InputChannelCount() input blocks of finite
    // samples (silent for unconnected channels) and OutputChannelCount() output blocks of
    // nFrames, with 1 <= nFrames <= ProcessingBlockLimit(). Default: outputs silent.
    virtual void ProcessAudio(double** inputs, double** outputs, int nFrames);
    // The state writer and reader: by default the parameter values in index order.
    // ReadState returns the position after what it read, or -1.
    virtual bool WriteState(StateChunk* chunk);
    virtual int ReadState(const StateChunk* chunk, int startPos);

    // --- Host link ---
    // What the plug-in tells its host. Told while the lock is held (by this thread), a notice
    // reaches the host once the outermost hold is released; otherwise at once.
    void InformHostOfParamChange(int index, double normalized);
    void BeginInformHostOfParamChange(int index);
    void EndInformHostOfParamChange(int index);
    void InformHostOfProgramChange();
    // Overwrites only the fields the host reports as valid; false when the host said nothing.
    // Calls the host: never while the lock is held (the stream's operations are handed it).
    virtual bool GetTransport(TransportRecord* /*transport*/) { return false; }

    // --- Identity ---
    const std::string& EffectName() const { return effectName_; }
    const std::string& ProductName() const { return productName_; }
    const std::string& VendorName() const { return vendorName_; }
    int32_t VendorVersion() const { return vendorVersion_; }
    // major * 10000 + minor * 100 + patch
    int32_t EffectVersionDecimal() const;
    int32_t UniqueID() const { return uniqueID_; }
    // The delay of the output against the input, in frames, as the host is told it.
    int Latency() const { return latency_.load(std::memory_order_relaxed); }
    // Sets it (negative counts as 0); a change reaches the host wrapper (OnLatencyChanged).
    void SetLatency(int frames);
    bool DoesMidi() const { return doesMidi_; }
    bool DoesStateChunks() const { return doesStateChunks_; }
    bool IsInstrument() const { return isInstrument_; }
    bool FlushesSubnormals() const { return flushSubnormals_; }

    // --- Parameters ---
    int NumParams() const { return static_cast<int>(params_.size()); }
    // Null for an index outside 0..NumParams()-1.
    ParameterRecord* ParameterAt(int index);
    const ParameterRecord* ParameterAt(int index) const;
    ParameterRecord* GetParam(int index) { return ParameterAt(index); }
    // Editor-side change: sets the parameter, tells the host (automation) and runs
    // ParameterChanged, under the lock. Out-of-range indices and NaN do nothing.
    void SetParameterFromEditor(int index, double normalized);
    // Host-side change (a host's single-precision value): sets the parameter, updates the
    // editor and runs ParameterChanged.
    void SetParameterFromHost(int index, float normalized);
    // Runs ParameterChanged for every parameter in index order (the host opened us).
    void NotifyAllParameters();

    // --- Programs ---
    int NumPresets() const { return static_cast<int>(presets_.size()); }
    int CurrentPreset() const { return currentPreset_.load(std::memory_order_relaxed); }
    const PresetRecord* PresetAt(int index) const;
    std::string PresetName(int index) const;
    // Fills the first empty slot with the name and one value per parameter in index order
    // (int and bool values truncated to whole numbers); false when no slot is free or the
    // row is short. Values are stored as given and limited to the range when restored.
    bool AddPreset(const char* name, std::span<const double> values);
    // count times: the first empty slot takes the name ("Empty" when null) and the current
    // parameter values.
    void FillEmptyPresets(const char* name, int count);
    // Restores an initialised slot through ReadState; an empty slot becomes a
    // "user preset N" holding the current values. Informs the host. False when out of range.
    bool SelectPreset(int index);
    // Stores the current parameter values into the current slot, renaming it when a name is
    // given.
    void ModifyCurrentPreset(const char* name = nullptr);

    // --- State and chunks ---
    bool SerializeParams(StateChunk* chunk);
    // Reads one value per parameter (as ParameterRecord::Set takes it: clamped, whole
    // numbers rounded, NaN keeps the old value) and runs ParameterChanged for every
    // parameter. A chunk too short for all values changes nothing and gives -1.
    int UnserializeParams(const StateChunk* chunk, int startPos);
    bool SerializePresets(StateChunk* chunk);
    // Reads every slot (values as ParameterRecord::Conform gives them, NaN as the default)
    // and takes them over only when all of them read; otherwise changes nothing and gives -1.
    int UnserializePresets(const StateChunk* chunk, int startPos);
    static void WriteChunkHeader(StateChunk* chunk);
    // Returns the position after the header and sets *version; without the magic the
    // version is 0 and the position 0.
    static int ReadChunkHeader(const StateChunk* chunk, int32_t* version);
    // Program chunk: header + parameter values; bank chunk: header + all slots.
    // SetProgramChunk refuses a chunk with the header whose body is not exactly one program
    // (what WriteState writes); without the header it reads from the first byte. A refused
    // chunk, program or bank, changes nothing: no value, slot, name or current program.
    bool GetProgramChunk(StateChunk* chunk);
    bool SetProgramChunk(const StateChunk& chunk);
    bool GetBankChunk(StateChunk* chunk);
    bool SetBankChunk(const StateChunk& chunk);

    // --- Audio set-up ---
    double GetSampleRate() const { return sampleRate_; }
    int GetBlockSize() const { return blockSize_; }
    // The most frames ProcessAudio is ever given: the block size, or 512 while it is 0.
    int ProcessingBlockLimit() const { return blockSize_ > 0 ? blockSize_ : kFallbackBlockSize; }
    int InputChannelCount() const { return static_cast<int>(inputConnected_.size()); }
    int OutputChannelCount() const { return numOutputs_; }
    bool IsInputConnected(int channel) const {
        return channel >= 0 && channel < InputChannelCount() && inputConnected_[static_cast<size_t>(channel)];
    }
    void SetInputConnected(int channel, bool connected);
    // Channel configurations parsed from the configuration string.
    const std::vector<std::pair<int, int>>& ChannelConfigurations() const { return channelIO_; }
    bool LegalIO(int inputs, int outputs) const;

    // --- Lock ---
    PluginMutex& Mutex() { return mutex_; }

    // --- Editor ---
    // Takes ownership, pushes every parameter's value into it and tells the host wrapper.
    void AttachEditor(EditorInterface* editor);
    EditorInterface* GetEditor() { return editor_.get(); }
    // Pushes every parameter's normalised value into the editor, if there is one.
    void RedrawParamControls();

protected:
    // Stored sanitised: NaN, infinite or non-positive becomes 0 ("not set"), above the
    // limits the limit. The host wrapper calls these and then OnStreamReset.
    void SetSampleRate(double sampleRate);
    void SetBlockSize(int blockSize);
    virtual void OnEditorAttached() {}
    // The latency changed; called under the lock. The host wrapper updates what its host reads.
    virtual void OnLatencyChanged() {}
    // Makes one call to the host; filled in by the host wrapper. Never called with the lock held.
    virtual void SendToHost(const HostNotice& /*notice*/) {}
    // Sends a notice through SendToHost, after the lock's outermost hold (see PluginMutex).
    void Tell(const HostNotice& notice);
    // SelectPreset without telling the host (the host asked for it).
    void RestorePreset(int index);

private:
    // One slot of a bank chunk into *preset; the position after it, or -1.
    int ReadPresetRecord(const StateChunk& chunk, int pos, PresetRecord* preset) const;
    // The size of one program's state as WriteState writes it.
    int ProgramChunkBodySize();

    std::string effectName_, productName_, vendorName_;
    int32_t vendorVersion_;
    int32_t uniqueID_;
    std::atomic<int> latency_;
    bool doesMidi_, doesStateChunks_, isInstrument_, flushSubnormals_;
    int numOutputs_ = 0;
    std::vector<std::pair<int, int>> channelIO_;
    std::vector<char> inputConnected_;

    std::vector<std::unique_ptr<ParameterRecord>> params_;
    std::vector<PresetRecord> presets_;
    std::atomic<int> currentPreset_{0};  // read by the editor while it paints

    double sampleRate_ = kDefaultSampleRate;
    int blockSize_ = kDefaultBlockSize;

    mutable PluginMutex mutex_;
    std::unique_ptr<EditorInterface> editor_;
};

}  // namespace orlune
