#pragma once
// Reverb mode 4, "Solarium": 64 virtual sources on a 4 x 4 x 4 cube scaled to the room,
// each one line of a modulated Hadamard network whose taps "Vib. Modulation Rate" and
// "Vib. Modulation Depth" sweep, heard through its own HRTF pair (or sent to one side with
// spatialization off). In front of the network a diffuser of 16 Schroeder allpasses, their
// lengths primes between two and four times the rooms' mean travel time; "Swell Sends"
// crossfades the network's input from the plain send (0) to the diffused send (1) and sets
// every allpass gain to 0.829 x its value: the diffused send swells in and rings on for
// seconds (about 11 s to -60 dB in the default room) whatever "Reverb Time". The lines are
// damped with at least 6 dB per second at high frequencies, whatever "High Frequency
// Dampening" says below that: the swept taps would otherwise grow the tail without bound.
// A deep vibrato near 10 Hz also holds the low-frequency decay to the sweep's floor (the
// common update of VirtualSources): at full depth and 10 Hz, 4.24 dB/s (14.2 s at most).
//
// Setters store and mark; Update redesigns what is marked; ProcessBlock adds into the two
// outputs (blocks of 1 .. blockSize frames) and never allocates. Allocates while built and
// in Update when a new room changes ring lengths or needs a longer prime list. Owns its
// network, allpasses, diffuser and renderers.

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/IIRCascade.h"
#include "dsp/IIRFilterAllpass.h"
#include "dsp/NyquistBlockIIR.h"
#include "dsp/SampleBlock.h"
#include "fdn/FDNDecayHadamardKronMod.h"
#include "fdn/ModParams.h"
#include "reverb/SendOutputDCBlock.h"
#include "reverb/ReverbOrlune.h"
#include "reverb/VirtualSources.h"

namespace orlune {

class ReverbMelpomene : public ReverbOrlune {
public:
    static constexpr int32_t kSourceCount = 64;
    static constexpr int32_t kAllpassCount = 16;

    ReverbMelpomene(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed,
                    bool spatialization, bool spinModulation, const std::vector<float>& scale,
                    const std::vector<float>& panDepth, float vibratoRate, float vibratoDepth, float swellSends,
                    float decayRate, float highFrequencyDecayRate);
    ~ReverbMelpomene() override;

    void SetRandomSeed(uint32_t seed) override;
    void SetScale(const std::vector<float>& scale) override;
    void SetPanDepth(const std::vector<float>& panDepth) override;
    void SetDecayRate(float dbPerSecond) override;
    void SetHighFrequencyDecayRate(float dbPerSecond) override;
    void SetVibratoModulation(float rate, float depth) override;
    void SetSwellSends(float x) override;

    void Update() override;
    void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) override;
    void Reset() override;
    void SetModPhase(double samplePos) override;

    // The allpass gain of the swell design: exp(-3/16) x "Swell Sends".
    static float SwellGain(float swellSends);

    const VirtualSources& Sources() const { return sources; }
    const FDNDecayHadamardKronMod& Network() const { return *network; }
    const Int32Array& AllpassDelays() const { return allpassDelays; }
    int32_t AllpassDelaySum() const { return allpassDelaySum; }
    const IIRFilterAllpass& Allpass(int32_t k) const { return *allpasses[static_cast<size_t>(k)]; }

private:
    static DelayWindow Window(int32_t distanceDelay);
    RoomSettings Room() const;
    // The line delays and damping, then the diffuser's lengths from the same draw sequence.
    void UpdateDelays();
    void DrawDiffuserLengths();
    // The network's input: (1 - s) x + diffuser(s x), s = "Swell Sends". Uses work[0], work[1].
    const SampleBlock& Crossfade(const SampleBlock& x, int32_t nFrames);

    ModParams modParams;
    double meanDistanceDelay = 0.0;
    VirtualSources sources;
    PrimeDraw draw;
    std::unique_ptr<FDNDecayHadamardKronMod> network;
    Int32Array allpassDelays;
    int32_t allpassDelaySum = 0;
    std::vector<std::unique_ptr<IIRFilterAllpass>> allpasses;
    IIRCascade diffuser;  // the allpasses in index order, not owned (declared after them)
    // Every allpass has an odd, prime, length, so all sixteen ring at exactly half the
    // sample rate, where their delays (up to 10 times a length each) add up to tens of
    // seconds: what the send holds there would rise out of the tail long after the rest has
    // gone. The diffuser is fed without it.
    NyquistBlockIIR nyquistBlock{sampleRate};
    SourceMarks marks;
    bool swellDirty = true;
    SendOutputDCBlock dcBlock{sampleRate, blockSize};  // DC blockers on the send and the stereo output
};

}  // namespace orlune
