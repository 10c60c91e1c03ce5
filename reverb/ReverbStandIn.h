/*
 * Holds every setting of one reverb mode and produces no reverb. The constructor passes the shared
 * settings to StoreCommonSettings and the three mode values to StoreModeValues. There, `if
 * constexpr` on the template argument picks at compile time which three fields receive them.
 * Update and Reset do nothing. ProcessBlock hands only the frame count to AssertBlock and leaves
 * both output blocks as they were.
 */
#pragma once
// Stand-in for a reverb mode whose algorithm is not built yet: built with the same
// arguments as that mode's class, it stores every setting like the real one and adds
// nothing to the output.

#include "reverb/ReverbOrlune.h"

namespace orlune {

template <int Mode>
class ReverbStandIn : public ReverbOrlune {
public:
    ReverbStandIn(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed,
                  bool spatialization, bool spinModulation, const std::vector<float>& scale,
                  const std::vector<float>& panDepth, float modeValue1, float modeValue2, float modeValue3,
                  float decayRate, float highFrequencyDecayRate)
        : ReverbOrlune(sampleRate, blockSize, hrtfDatabase) {
        StoreCommonSettings(seed, spatialization, spinModulation, scale, panDepth, decayRate, highFrequencyDecayRate);
        StoreModeValues(modeValue1, modeValue2, modeValue3);
    }

    static constexpr int kMode = Mode;

    void Update() override {}
    void ProcessBlock(const SampleBlock&, SampleBlock&, SampleBlock&, int32_t nFrames) override {
        AssertBlock(nFrames);
    }
    void Reset() override {}

private:
    // Only one branch is compiled per mode. Any Mode outside 0 to 7 falls to the last branch.
    void StoreModeValues(float a, float b, float c) {
        if constexpr (Mode == 0) {
            // The cast truncates toward zero, so a = 2.7 stores quality 2 and a = -1.5 stores -1.
            // Mode 1's latticePattern and mode 3's pitchSlide are cut the same way.
            quality = static_cast<int32_t>(a), specularDecayMultiplier = b, diffuseDecayMultiplier = c;
        } else if constexpr (Mode == 1) {
            latticePattern = static_cast<int32_t>(a), discreteAmount = b, blendRate = c;
        } else if constexpr (Mode == 2) {
            delayModulationRate = a, delayModulationDepth = b, windModulationRate = c;
        } else if constexpr (Mode == 3) {
            pitchShift = a, pitchSlide = static_cast<int32_t>(b), echo = c;
        } else if constexpr (Mode == 4) {
            vibratoModulationRate = a, vibratoModulationDepth = b, swellSends = c;
        } else if constexpr (Mode == 5) {
            osmosisRate = a, opacity = b, osmosisDirection = c;
        } else if constexpr (Mode == 6) {
            twirlRate = a, lush = b, mask = c;
        } else if constexpr (Mode == 7) {
            zyphireModRate = a, bloom = b, air = c;
        } else {
            nonlinearModRate = a, spread = b, density = c;
        }
    }
};

}  // namespace orlune
