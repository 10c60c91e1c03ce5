#pragma once
// Creation of the reverb of a mode from the plug-in's current settings: the one place
// that names each mode's class.

#include <cstdint>
#include <memory>
#include <vector>

#include "reverb/ReverbOrlune.h"

namespace orlune {

// Everything a reverb of any mode is built from, in the units the reverbs take.
struct ReverbArguments {
    int32_t sampleRate = 44100;
    int32_t blockSize = 512;
    HRTFDatabase* hrtfDatabase = nullptr;  // not owned
    int32_t seed = 0;
    bool spatialization = true;
    bool spinModulation = false;
    std::vector<float> scale{7.0f, 9.0f, 8.0f};  // metres
    std::vector<float> panDepth{0.0f, 0.0f, 0.0f};  // percent
    int32_t quality = 3;
    float specularDecayMultiplier = 0.5f;
    float diffuseDecayMultiplier = 1.0f;
    int32_t latticePattern = 3;
    float discreteAmount = 0.5f;
    float blendRate = 1.0f;
    float delayModulationRate = 1.0f;
    float delayModulationDepth = 0.1f;
    float windModulationRate = 0.0f;
    float pitchShift = 12.0f;
    int32_t pitchSlide = 0;
    float echo = 1.0f;
    float vibratoRate = 1.0f;
    float vibratoDepth = 0.1f;
    float swellSends = 0.0f;
    float osmosisRate = 1.0f;
    float opacity = 0.5f;
    float osmosisDirection = 0.5f;
    float twirlRate = 4.0f;
    float lush = 0.5f;
    float mask = 0.75f;
    float zyphireModRate = 5.0f;
    float bloom = 0.75f;
    float air = 0.75f;
    float nonlinearModRate = 5.0f;
    float spread = 0.0f;
    float density = 0.75f;
    float decayRate = -30.0f;               // dB per second
    float highFrequencyDecayRate = -90.0f;  // dB per second

    bool operator==(const ReverbArguments&) const = default;
};

constexpr int kReverbModeCount = 9;

// A new reverb of `mode` (0..8; anything else counts as its remainder of division by 9),
// ready for ProcessBlock without an Update.
std::unique_ptr<ReverbOrlune> CreateReverbOfMode(int32_t mode, const ReverbArguments& arguments);

// Replaces the creation of every mode by `creator` (tests record what the plug-in asks of
// its reverb); null restores the classes above. Not for use while a plug-in is running.
using ReverbCreator = std::unique_ptr<ReverbOrlune> (*)(int32_t mode, const ReverbArguments& arguments);
void SetReverbCreator(ReverbCreator creator);

}  // namespace orlune
