#pragma once
// The plug-in's 89 parameters: their indices (the host's automation indices, the order of
// the saved state and of every preset row) and their definitions.

#include <array>

namespace orlune {

class IPlugBase;

enum OrluneParam : int {
    kOrientationYaw = 0,
    kOrientationPitch = 1,
    kOrientationTurnRate = 2,
    kGain = 3,
    kSends = 4,
    kSpecularDecayMultiplier = 5,
    kDiffuseDecayMultiplier = 6,
    kHighFrequencyDampening = 7,
    kReverbTime = 8,
    kScaleX = 9,
    kScaleY = 10,
    kScaleZ = 11,
    kScaleInterauralDelay = 12,
    kPanDepthY = 13,
    kQuality = 14,
    kEnableSpatialization = 15,
    kSpinModulation = 16,
    kSoloReverb = 17,
    kSwapTurnAxis = 18,
    kRandomSeed = 19,
    kActiveSource = 20,
    kFirstSourceParam = 21,  // source n (1..9) owns 21 + 4 (n - 1) + k
    kDummyVar = 57,
    kDummyVar2 = 58,
    kEnableZeroLatency = 59,
    kEnableHemisphereITD = 60,
    kRotationRange = 61,
    kMix = 62,
    kDubDelay = 63,
    kReverbMode = 64,
    kLatticePattern = 65,
    kDiscreteAmount = 66,
    kBlendRate = 67,
    kDelayModulationRate = 68,
    kDelayModulationDepth = 69,
    kWindModulationRate = 70,
    kPitchShift = 71,
    kPitchSlide = 72,
    kEcho = 73,
    kVibModulationRate = 74,
    kVibModulationDepth = 75,
    kSwellSends = 76,
    kOsmosisRate = 77,
    kOpacity = 78,
    kOsmosisDirection = 79,
    kTwirlRate = 80,
    kLush = 81,
    kMask = 82,
    kZyphireModRate = 83,
    kAir = 84,
    kBloom = 85,
    kNonlinearModRate = 86,
    kDensity = 87,
    kSpread = 88,
    kNumParams = 89,
};

constexpr int kNumSources = 9;  // eight inputs and the echo
enum SourceParam : int { kSourceAzimuth = 0, kSourceElevation = 1, kSourceDistance = 2, kSourceMute = 3 };

constexpr int SourceParamIndex(int source, int k) { return kFirstSourceParam + 4 * source + k; }  // source 0..8
constexpr bool IsSourceParam(int index) { return index >= kFirstSourceParam && index < SourceParamIndex(kNumSources, 0); }

// The three knobs each reverb mode shows, in knob order.
constexpr std::array<std::array<int, 3>, 9> kModeKnobParams{{
    {kSpecularDecayMultiplier, kDiffuseDecayMultiplier, kQuality},
    {kDiscreteAmount, kBlendRate, kLatticePattern},
    {kDelayModulationRate, kDelayModulationDepth, kWindModulationRate},
    {kPitchShift, kPitchSlide, kEcho},
    {kVibModulationRate, kVibModulationDepth, kSwellSends},
    {kOsmosisRate, kOpacity, kOsmosisDirection},
    {kTwirlRate, kLush, kMask},
    {kZyphireModRate, kBloom, kAir},
    {kNonlinearModRate, kSpread, kDensity},
}};

// Defines all 89 parameters on the plug-in, in the constructor's order; `afterEach` runs
// right after each definition with its index (where the editor adds that one's control).
template <typename AfterEach>
void DefineOrluneParameters(IPlugBase& plug, AfterEach afterEach);

// The order in which the constructor defines the parameters.
extern const std::array<int, kNumParams> kParameterDefinitionOrder;

// Defines parameter `index` on the plug-in.
void DefineOrluneParameter(IPlugBase& plug, int index);

template <typename AfterEach>
void DefineOrluneParameters(IPlugBase& plug, AfterEach afterEach) {
    for (int index : kParameterDefinitionOrder) {
        DefineOrluneParameter(plug, index);
        afterEach(index);
    }
}

}  // namespace orlune
