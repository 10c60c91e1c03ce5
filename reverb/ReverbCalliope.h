#pragma once
// Reverb mode 0 "Velvet": a rectangular room rendered by its image sources. Each
// primitive lattice direction within radius 4 is one CalliopeVoice (the images at every
// multiple of the direction plus a diffuse tail), heard at every mirror image of the
// direction through its own left and right HRTFEar, or panned when spatialization is
// off. The ears of one side of a voice hear the same signal, so they read one input ring
// (HRTFInputRing) between them: the output is that of one HRTFIIR per ear and image, and
// while a side's images stand still they render through one response, theirs shifted by
// their delays and summed (HRTFEar::StillSum), where that is less work. "Quality" sets
// how many voices run (0, 7, 16, 19, 28 or 40); a voice that a lower quality stops is
// silenced as by Reset, so that a higher one brings it back from silence. With spin
// modulation the direction filtering moves in front of the voices and the send follows
// the listener's head orientation. A path that gives the images' ears another input, or
// none, clears them (RendererInput); the voices play on.
//
// In host blocks shorter than kRunAhead, the voices heard as they are (without spin
// modulation) run ahead of the send, up to kRunAhead samples at a time and as far as
// their distance delays let them read only what the send already holds: a voice's fixed
// cost per run is then shared by several host blocks, with no latency added. The runs are
// spread over the blocks in phases of at least eight voices, each run at most two host
// blocks per phase long (four for a single phase), so that no block carries much more
// than every voice in step with the host would. What a voice plays is the same whatever
// the host's blocks; a decay or room change reaches the samples run after it, at most
// kRunAhead - 1 samples later than in blocks of kRunAhead or more.
//
// Setters store and mark; Update redesigns what is marked; ProcessBlock adds into the
// two outputs and never allocates. Allocates while built, in Update when a new room size
// changes a network's ring lengths, outgrows a voice's lines or the send line (the send's
// recent past, which the voices read at their distances) or needs a longer prime list,
// and in SetQuality when a higher quality first admits a voice: voices beyond the quality
// in force are built asleep (CalliopeVoice::Wake), without the memory they would run in.

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/BitArray.h"
#include "dsp/IIRFilterDelay.h"
#include "dsp/QuickDelayModLockedIIR.h"
#include "dsp/RandomGenerator.h"
#include "dsp/SampleBlock.h"
#include "reverb/CalliopeVoice.h"
#include "reverb/Lattice.h"
#include "reverb/RendererInput.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/SendOutputDCBlock.h"
#include "spatial/HRTFEar.h"
#include "spatial/HRTFInputRing.h"

namespace orlune {

class ReverbCalliope : public ReverbOrlune {
public:
    // The longest run of a voice ahead of the host's blocks, samples.
    static constexpr int32_t kRunAhead = 256;

    ReverbCalliope(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed,
                   bool spatialization, bool spinModulation, const std::vector<float>& scale,
                   const std::vector<float>& panDepth, int32_t quality, float specularDecayMultiplier,
                   float diffuseDecayMultiplier, float decayRate, float highFrequencyDecayRate);
    ~ReverbCalliope() override;

    void SetRandomSeed(uint32_t seed) override;
    // Stores the quality, silences the voices it stops and wakes those it admits.
    void SetQuality(int32_t value) override;
    void SetScale(const std::vector<float>& scale) override;
    void SetPanDepth(const std::vector<float>& panDepth) override;
    void SetSpecularDecayMultiplier(float x) override;
    void SetDiffuseDecayMultiplier(float x) override;
    void SetDecayRate(float dbPerSecond) override;
    void SetHighFrequencyDecayRate(float dbPerSecond) override;

    void Update() override;
    void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) override;
    void Reset() override;
    void SetModPhase(double samplePos) override;

    // The stored multiplier ((1 - x) * 3 + 1)^2 of a parameter value x: 1 at x = 1, 16 at 0.
    static float DecayMultiplier(float x);
    // Lattice radius that "Quality" admits (0 for 0 or any value outside 1 .. 5).
    static float QualityRadius(int32_t quality);

    int32_t VoiceCount() const { return static_cast<int32_t>(voices.size()); }
    // The voices that process (those the quality in force admits) and their mirror images.
    int32_t ActiveVoiceCount() const;
    int32_t ImageCount() const;
    const CalliopeVoice& Voice(int32_t i) const { return *voices[static_cast<size_t>(i)]; }

private:
    void BuildVoices();
    void UpdateImageDirections(size_t voice);
    bool IsActive(size_t voice, float radius) const { return latticeDistances[voice] <= radius && voices[voice]->Awake(); }
    void WakeAdmittedVoices();
    // The voices the quality in force admits (all awake), in order, into activeVoices.
    void ListActiveVoices();
    // What a voice played last and has run ahead: its last run's outputs, and the samples of
    // the run before that still to be heard once the next run starts.
    struct VoiceOutput {
        SampleBlock left, right;            // voiceBlock samples each (once awake)
        SampleBlock carryLeft, carryRight;  // kRunAhead samples each (once awake)
        int32_t start = 0;    // the next sample to be heard, in left / right
        int32_t ready = 0;    // samples run and not yet heard
        int32_t carried = 0;  // of those, in carryLeft / carryRight before left / right
        bool fresh = true;    // nothing run since built or reset
    };
    // One side of the block a voice plays now: n0 samples from p0, then the rest from p1.
    struct VoiceBlock {
        const float* p0;
        const float* p1;
        int32_t n0;
    };
    // Gives an awake voice its output buffers (nothing when it has them).
    void AllocateOutput(size_t voice);
    // Silences a voice, its ears and what it ran ahead, its micro-delay stepped back to
    // the host's position (a fresh voice, in step with the host).
    void SilenceVoice(size_t voice);
    // Runs each active voice that has less than n samples ready, CalliopeVoice::kGroup at a
    // time, ahead by as much as its phase and distance allow.
    void RunVoices(int32_t n);
    // Writes the block into the send and runs the voices; then, in the order of the active
    // voices, calls use(i, l, r) with the n samples voice i plays now.
    template <class Use>
    void ForActiveVoices(const SampleBlock& in, int32_t n, Use use);
    // Voice i's left and right signals into its ears' rings, every image added to the
    // outputs, still images through the voice sides' summed responses: for outputs heard as
    // they are.
    void RenderImages(size_t i, const VoiceBlock& left, const VoiceBlock& right, float* outL, float* outR, int32_t n);
    // The same with each ear's own sums: for images that feed the voices, so that a room
    // brought to a size rounds as one built there.
    void RenderImages(size_t i, const float* left, const float* right, float* outL, float* outR, int32_t n);
    // The output of the path that the two flags choose, added to outL and outR.
    void AddPath(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n);
    // Silences every image's ears (or voice i's), their input rings and summed responses.
    void ClearImages();
    void ClearImages(size_t i);

    std::vector<LatticePoint> latticePoints;
    std::vector<float> latticeDistances;
    std::vector<std::unique_ptr<CalliopeVoice>> voices;
    std::vector<size_t> activeVoices;
    Int32Array primes;
    BitArray primeSieve;
    std::vector<std::vector<LatticePoint>> mirrorPoints;
    // Per voice: the input of its left and of its right ears, and one ear per mirror image.
    std::vector<std::unique_ptr<HRTFInputRing>> inputLeft;
    std::vector<std::unique_ptr<HRTFInputRing>> inputRight;
    std::vector<std::vector<HRTFEar>> hrtfLeft;
    std::vector<std::vector<HRTFEar>> hrtfRight;
    // Per voice and side: the still images' responses summed into one.
    std::vector<HRTFEar::StillSum> sumLeft;
    std::vector<HRTFEar::StillSum> sumRight;
    RendererInput imageInput;  // what the images' ears hold
    std::vector<VoiceOutput> outputs;  // per voice
    Int32Array runLength;              // RunVoices' run per active voice
    // The voices' block limit: blockSize, and kRunAhead in shorter blocks.
    int32_t voiceBlock = 0;
    IIRFilterDelay send;  // the send's recent past, which every voice reads at its own distance
    // The send line's room for the voices' distance delays in the room in use.
    void FitSend();
    // The micro-delay tables (index, next index, fraction), shared by every voice's delays.
    std::shared_ptr<DelayModTables> modTables;
    QuickDelayModLockedIIR modDelayTemplate;
    int32_t modReach = 1;  // CalliopeVoice::ModReach of the template
    RandomGenerator random;
    // The output side of the DC blockers: every voice blocks DC on its own input, and this
    // removes the slow decay that the voices' combs make of a step at long reverb times.
    SendOutputDCBlock dcBlock{sampleRate, blockSize};
    bool geometryDirty = true;
    bool panDirty = true;
    bool decayDirty = true;
};

}  // namespace orlune
