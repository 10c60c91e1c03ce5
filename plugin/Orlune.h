#pragma once
// The plug-in: a binaural mixer of up to eight mono inputs and an echo ("Dub Delay"),
// each placed around the listener and rendered to stereo through its own pair of HRTF
// renderers, with a reverb of nine modes fed from their sum, an output gain and a dry/wet
// mix. Built on the framework's VST2 wrapper; overrides exactly the destructor,
// OnStreamReset, OnStreamStart, ParameterChanged, ProcessAudio, ReadState and
// VendorSpecific.
//
// Ownership: the plug-in owns the HRTF data set, the eighteen renderers, the echo, the
// block adapter and exactly one reverb. Threads: everything the host calls takes the
// plug-in's recursive lock; the audio path allocates nothing and reads only the cached
// parameter values that ParameterChanged keeps.
//
// Files: Orlune.cpp holds the life cycle and the rendering, OrluneRouting.cpp the routing
// of parameter changes (one table row per parameter), OrluneEditorLink.cpp the editor's
// side.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/IIRFilterCombDecay.h"
#include "dsp/SampleBlock.h"
#include "dsp/TimelinePhase.h"
#include "fdn/DesignGlide.h"
#include "framework/IPlugVST.h"
#include "plugin/BlockAdapter.h"
#include "plugin/OrluneParameters.h"
#include "reverb/ReverbFactory.h"
#include "reverb/ReverbOrlune.h"
#include "spatial/Point3.h"

namespace orlune {

class HRTFDatabase;
class HRTFPairIIR;
class OrluneEditor;

class Orlune : public IPlugVST {
public:
    static constexpr int kDefaultSampleRate = 44100;  // when the framework's rate is 0
    // The rates it plays at: a host rate outside them counts as the nearer end (below
    // 8000 Hz the reverbs' shortest delay lines would shrink to nothing).
    static constexpr int kMinSampleRate = 8000;
    static constexpr int kMaxSampleRate = 768000;
    static constexpr int kDefaultBlockSize = 512;     // when the framework's block size is 0
    static constexpr float kItdScaleLimit = 50.0f;

    explicit Orlune(vst2::HostCallback host);
    ~Orlune() override;

    // The host's calls, each under the plug-in's lock (threads: see IPlugBase).
    // Rebuilds every audio object when the sample rate or block size changed (allocates);
    // otherwise only silences them, and while processing runs the same rate or block size
    // set again changes nothing at all. Then locks to the timeline: while processing runs
    // as OnStreamStart does; switched off, at once and without the lead-in, which the
    // first call after the switch-on renders.
    void OnStreamReset(const TransportRecord& transport) override;
    // Processing switched on (from off): the stream is locked to the host's timeline, so
    // that a stream played from a position sounds as the same stretch of one played from
    // the start. The reverb's modulators and the head's turn are set where they would stand
    // had they run from position 0 (a position before 0, as in a count-in, lies that far
    // before it); through the block adapter the blocks fall on whole multiples of the
    // block size on the timeline (the first one starting before the position, on silence);
    // and, unless the stream starts at 0, one silent block before the first is rendered
    // unheard, so that the head's turn and whatever else moves from block to block has
    // reached the stream's start as it would have had it been running. Nothing else
    // changes. The lock and the lead-in wait for the first processing call, at the
    // position the host gave here: nothing is heard before it, so a value set in between
    // sounds as one set before the switch-on (at once, no glide or ramp from the old one).
    void OnStreamStart(const TransportRecord& transport) override;
    // May come on the audio thread (automation). Allocates nothing except where a change
    // rebuilds or redesigns the reverb: "Reverb Mode" (a new reverb object), "Random Seed"
    // and the room sizes "Scale X", "Scale Y", "Scale Z" (new virtual sources and delay
    // lines), and a mode's own settings that redesign its room ("Lattice Pattern",
    // "Discrete Amt." and "Blend Rate" of "Lime"). "Quality" (in "Velvet") and "Spin
    // Modulation" restart the reverb's tail without allocating.
    void ParameterChanged(int index) override;
    // The audio thread: allocates nothing and waits on nothing but the plug-in's lock. The
    // first call of a stream locks it first and renders its lead-in (one block more).
    void ProcessAudio(double** inputs, double** outputs, int nFrames) override;
    // A preset or a saved state: every parameter through ParameterChanged, "Mix" kept while
    // the mix lock is on. A state too short to read changes nothing, "Mix" included.
    int ReadState(const StateChunk* chunk, int startPos) override;
    // Answers kKernelsQuery (KernelsQuery.h) with the kernels' instruction tier; 0 to any
    // other call.
    intptr_t VendorSpecific(int32_t index, intptr_t value, void* ptr, float opt) override;

    // The framework's rate truncated to whole hertz and held within kMinSampleRate to
    // kMaxSampleRate; 44100 when it is 0 (or not a number).
    int GetSampleRateOrDefault() const;
    // The framework's block size; 512 when it is 0 or less.
    int GetBlockSizeOrDefault() const;

    // "Reverb Mode" of each factory preset, for the preset menu.
    const std::vector<int32_t>& PresetModes() const { return presetModes_; }

    // Keeps "Mix" through preset changes and state restores; switched by the editor on the
    // user-interface thread and read by the state restore on the host's thread.
    std::atomic<bool> mixLock{false};

    // The editor's layout and the controls the routing keeps in step (null only while
    // the constructor runs).
    OrluneEditor* Editor() const { return editor_.get(); }

    // What the audio set-up holds, for the editor and for tests.
    int SetupSampleRate() const { return sampleRate_; }
    int SetupBlockSize() const { return blockSize_; }
    int CurrentReverbMode() const { return reverbMode_; }
    ReverbOrlune* CurrentReverb() const { return reverb_.get(); }
    HRTFDatabase* DataSet() const { return dataSet_.get(); }
    const Point3& CurrentOrientation() const { return currentOrientation_; }
    const Point3& BaseOrientation() const { return baseOrientation_; }
    const Point3& SourcePosition(int source) const { return sourcePositions_[static_cast<size_t>(source)]; }
    float SourceDistance(int source) const { return sourceDistances_[static_cast<size_t>(source)]; }
    bool SourceMuted(int source) const { return (muteFlags_ >> source) & 1u; }
    float TurnPhase() const { return turnPhase_; }
    int32_t EchoDelay() const { return echoDelay_; }
    const IIRFilterCombDecay& Echo() const { return echo_; }

    // Distance weight of a source at d metres: d from 1 up, d^0.25 below.
    static float DistanceWeight(float d);

private:
    // The routing table (OrluneRouting.cpp) reads and writes the cached values.
    friend struct OrluneRoutes;

    // Editor touch points (OrluneEditorLink.cpp).
    void CreateEditorSurface();
    void AddParameterControl(int index);
    void ShowReverbModeControls(int mode);
    void AddRemainingControls();
    void AttachEditorSurface();
    double MixControlValue() const;
    void SetMixControlValue(double normalized);
    // Shows the four controls of source `active` (0..8) and hides the other sources'.
    void ShowActiveSourceControls(int active);
    // The source map's tables and head orientation (angles: roll, pitch, yaw in radians).
    void SetMapSourceDirection(int source, const Point3& direction);
    void SetMapSourceDistance(int source, float distance);
    void SetMapSourceMuted(int source, bool muted);
    void SetMapOrientation(const Point3& angles);

    // Audio objects (Orlune.cpp).
    void InitDSP();
    void AllocateWorkBlocks();
    void BuildRenderers();
    void InitEcho();
    // The echo comb's tap gains for `delay` samples at the decay rates in use.
    void EchoGains(int32_t delay, float& g1, float& g2) const;
    void FreeDSP();
    void CreateReverb();
    // The data set's mode for the "Enable Spatialization" flag: its full responses when
    // set, its one-tap levels when clear.
    static int32_t DataSetMode(bool spatialization);
    // Tells the host the delay the output has: one block through the adapter, none with
    // "Enable Zero Latency" on.
    void ReportLatency();
    // The stream locked to the timeline at `pos` (samples); with `leadIn`, processing runs
    // on from here and the lead-in block is rendered.
    void AlignWithTransport(double pos, bool leadIn);
    // The stream starts at the next processing call, at the host's transport position now.
    void StartAtNextCall(const TransportRecord& transport);
    // Where the host's transport stands on the timeline, in samples (0 when it says nothing).
    static double TimelinePosition(const TransportRecord& transport);
    // How many frames into its block on the timeline's grid of blocks a position lies.
    int32_t FramesIntoBlock(double samplePos) const;
    // The reverb's modulators, the turn and the head for the frame at samplePos on the
    // timeline, the next to be rendered.
    void LockAt(double samplePos);
    // The turn phase for the frame at samplePos (samples).
    void AlignTurnPhase(double samplePos);
    // The turn's count as a phase in radians: in [0, 2 pi) turning forward, (-2 pi, 0]
    // turning backward.
    float TurnRadians() const;
    // The turn's step per sample, in cycles.
    double TurnCyclesPerSample() const;

    // A new "Reverb Time" or "High Frequency Dampening": the loops glide to it (Orlune.cpp).
    void RetargetDecay();
    // The rates a fraction t of the way from decayFrom_ to the target (the target itself,
    // exactly, at t = 1) handed to the reverb, whose Update the caller runs, and to the echo.
    void DesignDecay(float t);

    // Rendering of one block of 1..N frames (Orlune.cpp): in pieces while the decay glides.
    void RenderBlock(double** inputs, double** outputs, int32_t n);
    void RenderFrames(double** inputs, double** outputs, int32_t n);
    void TurnHead(int32_t n);
    void UpdateRotation(float phase);
    void StartAccumulators(int32_t n);
    void RenderInputs(double** inputs, int32_t n);
    void RenderEcho(int32_t n);
    // Source s's renderer pair on `signal`, added into the accumulators; cleared first when
    // it sat out since it last ran.
    void RenderSource(int s, const SampleBlock& signal, int32_t n);
    void SitOut(int s) { idleRenderers_ |= 1u << s; }
    // Nothing has sat out: every part holds what it last heard, or silence.
    void ClearIdleMarks();
    void WriteGained(double** outputs, int32_t n);
    // 10^(gainTarget_ / 20), worked out again only when the target moved.
    float TargetGainFactor();

    // Parameter routing (OrluneRouting.cpp).
    // Every cached value from its parameter, as the set-up takes them.
    void CacheParameters();
    void RouteParameter(int index, double v);
    void RouteSourceParameter(int source, int k, double v);
    void RefreshRenderers();
    void RefreshEcho();

    double Param(int index) const;  // the current value of parameter `index`, in its own unit
    // The echo's delay in samples for "Dub Delay" taps per second.
    int32_t EchoDelayFor(double dubDelay) const;

    int sampleRate_ = kDefaultSampleRate;
    int blockSize_ = kDefaultBlockSize;

    BlockAdapter adapter_;
    Point3 currentOrientation_;
    Point3 baseOrientation_;
    float turnRate_ = 0.0f;  // radians per second
    int32_t rotationRange_ = 360;
    TimelinePhase turn_;      // the turn's phase, counted per sample since the lock
    float turnPhase_ = 0.0f;  // its angle (TurnRadians) at the end of the last block
    // The timeline position of the first frame rendered since the lock, and how many have
    // been: where the next rendered frame stands, for a reverb built mid-stream.
    double lockPosition_ = 0.0;
    int64_t framesSinceLock_ = 0;
    // A stream switched on and not yet locked: where it starts on the timeline.
    double startPosition_ = 0.0;
    bool startPending_ = false;
    float itdScale_ = 1.0f;
    std::array<Point3, kNumSources> sourcePositions_{};
    std::array<Point3, kNumSources> sourceAngles_{};  // (0, polar angle, azimuth)
    std::array<float, kNumSources> sourceDistances_{};
    uint32_t muteFlags_ = 0;
    float sendLevel_ = 0.8f;
    ReverbArguments reverbArgs_;  // every cached reverb setting
    // The decay rates (dB per second at 0 Hz and at the Nyquist frequency) the reverb's
    // loops and the echo are designed with. A new setting reaches them over about 20 ms
    // (DesignGlide), at once when nothing has been rendered since the stream's reset: a
    // loop redesigned in one step while a tail rings through it clicks, most where one end
    // of the spectrum rings on unheard at the slowest decay and the new design releases it.
    struct DecayRates {
        float low = 0.0f, high = 0.0f;
        bool operator==(const DecayRates&) const = default;
    };
    DecayRates decayInUse_, decayFrom_, decayTarget_;
    DesignGlide decayGlide_{kDefaultSampleRate};
    float gainTarget_ = -6.0f, gainCurrent_ = -6.0f;  // dB
    float gainFactorDb_ = std::numeric_limits<float>::quiet_NaN();  // what gainFactor_ is for
    float gainFactor_ = 0.0f;
    float mixTarget_ = 1.0f, mixCurrent_ = 1.0f;      // 0..1
    bool soloReverb_ = false;
    bool swapTurnAxis_ = false;
    bool zeroLatency_ = false;
    bool hemisphere_ = true;
    int32_t activeSource_ = 0;
    int32_t echoDelay_ = 0;
    int reverbMode_ = 0;

    SampleBlock sourceBlock_, echoBlock_, send_, leftAcc_, rightAcc_;
    std::vector<double> dryLeft_, dryRight_;  // the dry input, kept before outputs are written

    std::unique_ptr<HRTFDatabase> dataSet_;
    std::vector<std::unique_ptr<HRTFPairIIR>> renderers_;
    IIRFilterCombDecay echo_;
    std::unique_ptr<ReverbOrlune> reverb_;  // of the current mode

    // Parts that sat out a block start afresh when they run again, so none plays what it
    // held from before: bit s set when source s's renderers were skipped (muted,
    // disconnected, "Solo Reverb"), the echo when it was muted, the adapter when a block
    // went the zero-latency way.
    uint32_t idleRenderers_ = 0;
    bool echoIdle_ = false;
    bool adapterIdle_ = false;

    bool orientationChanged_ = true;
    bool sourcesChanged_ = true;
    bool echoChanged_ = true;
    bool sendSign_ = false;
    std::vector<int32_t> presetModes_;
    std::shared_ptr<OrluneEditor> editor_;  // the layout; the framework owns the surface once attached
};

}  // namespace orlune
