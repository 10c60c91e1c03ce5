#pragma once
// Abstract reverb: the one interface through which the plug-in creates, configures, runs,
// clears and deletes the reverb of the current mode. The base holds every mode's settings
// (each algorithm finds its own values in the same place), four scratch blocks of
// `blockSize` floats and the plug-in's HRTF data set (not owned). Every setter's base body
// only stores its value, so any setter may be called on any algorithm; an algorithm that
// overrides one also marks what depends on it for the next Update.
//
// Contract: Update after every parameter change; ProcessBlock adds the reverb of `in`
// into outL / outR for 1 <= nFrames <= blockSize; Reset clears audio state, never design;
// all calls under the plug-in's lock; nothing reports failure.

#include <cassert>
#include <cstdint>
#include <vector>

#include "dsp/SampleBlock.h"

namespace orlune {

class HRTFDatabase;

class ReverbOrlune {
public:
    ReverbOrlune(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase)
        : sampleRate(sampleRate), blockSize(blockSize), hrtfDatabase(hrtfDatabase) {
        for (auto& w : work) w.assign(static_cast<size_t>(blockSize > 0 ? blockSize : 0), 0.0f);
    }
    ReverbOrlune(const ReverbOrlune&) = delete;
    ReverbOrlune& operator=(const ReverbOrlune&) = delete;

    // Virtual operations in slot order.
    virtual ~ReverbOrlune() = default;
    virtual void SetRandomSeed(uint32_t seed) { randomSeed = seed; }
    virtual void SetSpatialization(bool on) { spatialization = on; }
    virtual void SetSpinModulation(bool on) { spinModulation = on; }
    virtual void SetQuality(int32_t value) { quality = value; }
    virtual void SetScale(const std::vector<float>& metres) { scale = metres; }
    virtual void SetPanDepth(const std::vector<float>& percent) { panDepth = percent; }
    virtual void SetSpecularDecayMultiplier(float x) { specularDecayMultiplier = x; }
    virtual void SetDiffuseDecayMultiplier(float x) { diffuseDecayMultiplier = x; }
    virtual void SetDecayRate(float dbPerSecond) { decayRate = dbPerSecond; }
    virtual void SetHighFrequencyDecayRate(float dbPerSecond) { highFrequencyDecayRate = dbPerSecond; }
    virtual void SetLatticePattern(int32_t pattern) { latticePattern = pattern; }
    virtual void SetDiscreteAmount(float x) { discreteAmount = x; }
    virtual void SetBlendRate(float x) { blendRate = x; }
    virtual void SetDelayModulation(float rate, float depth, float windRate) {
        delayModulationRate = rate;
        delayModulationDepth = depth;
        windModulationRate = windRate;
    }
    virtual void SetPitchShift(float semitones) { pitchShift = semitones; }
    virtual void SetPitchSlide(int32_t hz) { pitchSlide = hz; }
    virtual void SetEcho(float x) { echo = x; }
    virtual void SetVibratoModulation(float rate, float depth) {
        vibratoModulationRate = rate;
        vibratoModulationDepth = depth;
    }
    virtual void SetSwellSends(float x) { swellSends = x; }
    virtual void SetOsmosisRate(float hz) { osmosisRate = hz; }
    virtual void SetOpacity(float x) { opacity = x; }
    virtual void SetOsmosisDirection(float x) { osmosisDirection = x; }
    virtual void SetTwirlRate(float hz) { twirlRate = hz; }
    virtual void SetLush(float x) { lush = x; }
    virtual void SetMask(float x) { mask = x; }
    virtual void SetZyphireModRate(float hz) { zyphireModRate = hz; }
    virtual void SetBloom(float x) { bloom = x; }
    virtual void SetAir(float x) { air = x; }
    virtual void SetNonlinearModRate(float hz) { nonlinearModRate = hz; }
    virtual void SetSpread(float seconds) { spread = seconds; }
    virtual void SetDensity(float x) { density = x; }
    virtual void Update() = 0;
    virtual void ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) = 0;
    virtual void Reset() = 0;
    virtual void SetModPhase(double /*samplePos*/) {}

protected:
    // The block limit every ProcessBlock keeps, checked in the debug builds: the work blocks
    // and the virtual sources' renderers hold blockSize frames.
    void AssertBlock([[maybe_unused]] int32_t nFrames) const { assert(nFrames >= 0 && nFrames <= blockSize); }

    // What every algorithm's constructor stores of its arguments 4 to 8, 12 and 13 (the mode's
    // own three values are each algorithm's).
    void StoreCommonSettings(int32_t seed, bool spatial, bool spin, const std::vector<float>& metres,
                             const std::vector<float>& percent, float dbPerSecond, float hfDbPerSecond) {
        randomSeed = static_cast<uint32_t>(seed);
        spatialization = spatial;
        spinModulation = spin;
        scale = metres;
        panDepth = percent;
        decayRate = dbPerSecond;
        highFrequencyDecayRate = hfDbPerSecond;
    }

    int32_t sampleRate;
    int32_t blockSize;
    HRTFDatabase* hrtfDatabase;  // not owned
    uint32_t randomSeed = 0;
    bool spatialization = false;
    bool spinModulation = false;
    std::vector<float> scale;     // metres x, y, z
    std::vector<float> panDepth;  // percent; element 1 is "Pan/Depth Y"
    int32_t quality = 0;
    float specularDecayMultiplier = 0.0f;
    float diffuseDecayMultiplier = 0.0f;
    float decayRate = 0.0f;               // dB per second, negative
    float highFrequencyDecayRate = 0.0f;  // dB per second, negative or 0
    int32_t latticePattern = 0;
    float discreteAmount = 0.0f;
    float blendRate = 0.0f;
    float delayModulationRate = 0.0f;
    float delayModulationDepth = 0.0f;
    float windModulationRate = 0.0f;
    float pitchShift = 0.0f;
    int32_t pitchSlide = 0;
    float echo = 0.0f;
    float vibratoModulationRate = 0.0f;
    float vibratoModulationDepth = 0.0f;
    float swellSends = 0.0f;
    float osmosisRate = 0.0f;
    float opacity = 0.0f;
    float osmosisDirection = 0.0f;
    float twirlRate = 0.0f;
    float lush = 0.0f;
    float mask = 0.0f;
    float zyphireModRate = 0.0f;
    float bloom = 0.0f;
    float air = 0.0f;
    float nonlinearModRate = 0.0f;
    float spread = 0.0f;
    float density = 0.0f;
    SampleBlock work[4];  // scratch blocks of blockSize floats, zero at construction
};

}  // namespace orlune
