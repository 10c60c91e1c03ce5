#pragma once
// Feedback loop whose return path is a chain of blocks: amplitude modulator, triangle-
// modulated delay, Schroeder allpasses and a one-pole damping filter. The output is the
// input plus the chain's response to the loop's own output read back a whole block
// earlier, so each stage runs once per block: y[t] = x[t] + chain(y[t - maxBlock - n])
// for blocks of n samples.
//
// Owns every stage through `stages` from the moment it is created; the view fields
// (allpasses, damping, modulator, modulatedDelay) point into that list and are null while
// no stages exist. Init builds the stages, the loop ring and the chain, so the loop is
// ready to process right after it; BuildChain (virtual) only re-orders the owned stages
// and rebuilds the chain over them. Process takes 1 <= nFrames <= maxBlock and needs `in`
// and `out` to be different blocks. Not copyable. Nothing allocates while processing, nor
// in the setters except SetDelays growing an allpass.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/BufferCircularInterp.h"
#include "dsp/IIRCascade.h"
#include "dsp/IIRFilter.h"
#include "dsp/IIRFilterAllpass.h"
#include "dsp/IIRFilterOnePole.h"
#include "dsp/QuickAMIIR.h"
#include "dsp/QuickDelayModIIR.h"
#include "dsp/SampleBlock.h"

namespace orlune {

class APLoopIIR : public IIRFilter {
public:
    APLoopIIR() = default;
    ~APLoopIIR() override;
    APLoopIIR(const APLoopIIR&) = delete;
    APLoopIIR& operator=(const APLoopIIR&) = delete;

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    // Zeroes the loop ring (position kept) and resets every stage.
    void Reset() override;

    // The whole set-up. delays: one allpass per entry, in chain order, each >= 1.
    // amRate, modRate in Hz (modRate >= 1); maxSemitones only sizes the modulated delay.
    virtual void Init(const std::vector<int32_t>& newDelays, float newDbLow, float newDbHigh, float newAllpassGain,
                      int32_t newAmRate, int32_t newModRate, float newSemitones, float maxSemitones,
                      int32_t newMaxBlock, int32_t newSampleRate);
    // Puts the owned stages into processing order and rebuilds the chain over them.
    virtual void BuildChain();
    // Table positions of both modulators from a host sample position: where tables stepped
    // once per sample from entry 0 at position 0 stand (any position, negative ones too).
    virtual void SetModPhase(double samplePos);
    // Deletes every owned stage, empties the chain and nulls the views.
    virtual void DeleteStages();

    // Loss per pass, in dB, beyond which the loop returns silence.
    static constexpr double kSilentPassDb = -200.0;
    // The most the damping lets one pass keep, in dB at either end of the spectrum: rates
    // that would keep more are lowered to it. Unbounded here (the plain chain gains
    // nothing); a loop whose return path can gain sets it to take at least that gain away.
    double passCeilingDb = std::numeric_limits<double>::infinity();

    // Damping per pass from decay in dB per second at 0 Hz and at Nyquist; always
    // recomputed, also for unchanged values, since the loop length may have changed.
    void SetDecay(float newDbLow, float newDbHigh);
    // Gain of every allpass; an unchanged value does nothing.
    void SetAllpassGain(float gain);
    // Overwrites the first min(stageCount, size) delays; an allpass is grown when its delay
    // exceeds what it was built for. The damping is left alone: follow with SetDecay.
    void SetDelays(const std::vector<int32_t>& newDelays);

    int32_t maxBlock = 0;
    int32_t sampleRate = 0;
    int32_t stageCount = 0;
    std::vector<int32_t> delays;
    int32_t totalDelay = 0;
    IIRCascade chain;
    std::vector<IIRFilter*> stages;            // owned
    std::vector<IIRFilterAllpass*> allpasses;  // views into stages
    IIRFilterOnePole* damping = nullptr;       // view
    SampleBlock work;
    BufferCircularInterp<float> loopRing;
    float allpassGain = 0.0f;
    float dbLow = 0.0f;
    float dbHigh = 0.0f;
    int32_t amRate = 0;
    int32_t modRate = 0;
    float semitones = 0.0f;
    QuickAMIIR* modulator = nullptr;             // view
    QuickDelayModIIR* modulatedDelay = nullptr;  // view

protected:
    // Takes ownership of a newly created stage at once, so nothing leaks before BuildChain.
    template <typename T>
    T* Own(T* stage) {
        std::unique_ptr<T> owner(stage);
        stages.push_back(owner.get());
        return owner.release();
    }
    // Runs the chain over work into out, adds the input and writes out into the ring.
    void RunLoop(const SampleBlock& in, SampleBlock& out, int32_t nFrames);
    void ComputeDamping();
};

}  // namespace orlune
