#pragma once
// Reverb mode 3 "Indigo": a pitch-shifting allpass feedback loop in front of three
// 16-line Householder-Kronecker networks. Every pass around the loop is transposed once
// more by "Pitch Shift" (semitones) and moved once more by "Pitch Slide" (Hz); "Echo" sets
// the loop's allpass gain from 0.85 (at 0) down to 0 (at 1). The loop's output feeds the
// three networks in parallel; each network is one group of 16 virtual sources on a 4 x 4
// square in one plane of the room (z = 0, y = 0, x = 0), each line heard from its source.
// A line's delay is a prime drawn from [3/4 d, 3/4 d + d/2], d its travel time; one
// generator sequence, seeded once, draws the 48 lines group by group and then the loop's
// eight allpass lengths from [G/2, G], G the geometric mean of the groups' mean travel
// times. The loop decays by "Reverb Time" at every frequency; "High Frequency Dampening"
// shapes only the networks. The loop reads its return path kLoopPeriod samples back
// whatever the host's block, so its pass, and with it the loop's repeats and decay, do not
// change when a host changes its buffer.
//
// Paths by ("Enable Spatialization", "Spin Modulation"): exactly one on, binaural: every
// line through its source's renderer pair; both on, spin: the send through all 48 pairs,
// averaged, into the loop, and each group's even lines left and odd lines right; both
// off, stereo: each group's lines 0 to 7 left and 8 to 15 right, weighted by the pan. The
// binaural and spin paths average the three groups; the stereo path adds them, so it is
// three times (+9.5 dB) as loud as one group.
//
// DC: the loop hears the send unchanged (its shifters would make any high-pass before it
// heard as another tail); its output passes a DC blocker before the networks, and the
// stereo output another.
//
// Setters store and mark; Update redesigns what is marked (pitch, slide and echo reach
// only the loop). ProcessBlock adds into both outputs for 1 <= nFrames <= blockSize and
// allocates nothing. Allocates while built and in Update when new delays change ring
// lengths, grow a loop allpass or pass the prime list. Owns its loop, networks and
// renderers; the HRTF data set is the plug-in's.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/APLoopShifterIIR.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNDecayHouseholderKron.h"
#include "reverb/SendOutputDCBlock.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/VirtualSources.h"
#include "spatial/Point3.h"

namespace orlune {

class ReverbEuterpe : public ReverbOrlune {
public:
    static constexpr int32_t kGroupCount = 3;
    static constexpr int32_t kSourceCount = 16;  // per group
    static constexpr int32_t kLoopStageCount = 8;
    // Depth, in semitones, of the loop's own delay modulation (and the most it is sized for).
    static constexpr float kLoopModulationDepth = 0.125f;
    // The loop's period: its return path read this many samples back, and the block its
    // chain runs on (longer host blocks in pieces). 512, the pitch shifter's hop and the
    // usual host block, whose sound it keeps.
    static constexpr int32_t kLoopPeriod = 512;
    // Corner, in Hz, of the DC blocker between the loop and the networks (the output's is
    // SendOutputDCBlock's 5 Hz). Lower than that: the two in series turn the phase of the
    // tail's lowest notes against the direct sound, which at 5 Hz each moved a program's
    // 50 Hz band by 0.8 dB (0.3 dB at 2 Hz); a constant input still leaves at most 2 %.
    static constexpr double kNetworkSendCornerHz = 2.0;

    ReverbEuterpe(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed, bool spatialization,
                  bool spinModulation, const std::vector<float>& scale, const std::vector<float>& panDepth,
                  float pitchShift, int32_t pitchSlide, float echo, float decayRate, float highFrequencyDecayRate);
    ~ReverbEuterpe() override;

    // Each setter stores (the base's body) and marks what the next Update redesigns.
    void SetRandomSeed(uint32_t seed) override;
    void SetScale(const std::vector<float>& metres) override;
    void SetPanDepth(const std::vector<float>& percent) override;
    void SetDecayRate(float dbPerSecond) override;
    void SetHighFrequencyDecayRate(float dbPerSecond) override;
    void SetPitchShift(float semitones) override;
    void SetPitchSlide(int32_t hz) override;
    void SetEcho(float x) override;
    void Update() override;
    void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) override;
    void Reset() override;
    void SetModPhase(double samplePos) override;

    // The 16 points of group 0 (z = 0), 1 (y = 0) or 2 (x = 0): coordinates -1.5 .. 1.5,
    // the first one outer.
    static std::vector<Point3> GroupLattice(int32_t group);
    // The delay window of a source d samples away.
    static DelayWindow Window(int32_t distanceDelay);
    // The loop's allpass window [G/2, G] for the mean travel time G.
    static DelayWindow LoopWindow(double meanDelay);
    // 2^(semitones / 12), in double.
    static float PitchRatio(float semitones);
    // (1 - "Echo") x 0.85: the difference in float, the product in double.
    static float AllpassGain(float echo);

    const VirtualSources& Group(int32_t g) const { return groups[static_cast<size_t>(g)]; }
    const FDNDecayHouseholderKron& Network(int32_t g) const { return *networks[static_cast<size_t>(g)]; }
    const APLoopShifterIIR& Loop() const { return *loop; }
    const Int32Array& LoopDelays() const { return loopDelays; }
    double MeanDistanceDelay(int32_t g) const { return meanDistanceDelay[static_cast<size_t>(g)]; }
    // G: the geometric mean of the three groups' mean travel times.
    double LoopMeanDelay() const { return loopMeanDelay; }

private:
    RoomSettings Room() const { return {scale, panDepth, randomSeed, decayRate, highFrequencyDecayRate}; }
    void UpdateDelays();
    // Runs the loop on the send into loopOut and DC-blocks that.
    void RunLoop(const SampleBlock& send, int32_t n);
    // Runs network g on the loop's output; its summed output is not used.
    void RunNetwork(size_t g, int32_t n);

    std::array<VirtualSources, kGroupCount> groups;
    PrimeDraw draw;
    std::array<double, kGroupCount> meanDistanceDelay{};
    double loopMeanDelay = 0.0;
    Int32Array loopDelays;
    std::array<std::unique_ptr<FDNDecayHouseholderKron>, kGroupCount> networks;
    std::unique_ptr<APLoopShifterIIR> loop;
    bool geometryDirty = true;
    bool panDirty = true;
    bool decayDirty = true;
    bool pitchShiftDirty = true;
    bool pitchSlideDirty = true;
    bool echoDirty = true;
    SampleBlock loopOut, sumLeft, sumRight;
    // DC blockers on the loop's output (the networks' send) and the stereo output.
    SendOutputDCBlock dcBlock{sampleRate, blockSize, kNetworkSendCornerHz};
};

}  // namespace orlune
