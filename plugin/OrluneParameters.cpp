/*
 * Gives each of the plug-in's parameters its name, type, default, range and unit on the record the
 * plug-in holds for it. DefineOrluneParameter fetches the record by index. It hands the 36 source
 * indices to DefineSourceParameter, which builds their names and defaults from the index. Every
 * other index is looked up in kDefinitions, and Define turns the matching row into a double, int
 * or bool definition. kParameterDefinitionOrder, filled by MakeDefinitionOrder, fixes the order in
 * which the constructor walks the indices, and each index appears in it once.
 */
#include "plugin/OrluneParameters.h"

#include <string>

#include "framework/IPlugBase.h"

namespace orlune {

namespace {

// Picks which define call Define makes for a table row.
enum class Kind { Double, Int, Bool };

// One row of kDefinitions, with every number held as a double. An Int row has its default and
// range cast to int and its step dropped. A Bool row keeps only whether its default is non-zero,
// so its minimum, maximum and step are ignored.
struct Definition {
    int index;
    Kind kind;
    const char* name;
    double defaultValue, minimum, maximum, step;
    const char* label;
};

// Parameters 0 to 20 and 57 to 88 (bool defaults: 1 on, 0 off).
constexpr Definition kDefinitions[] = {
    {kOrientationYaw, Kind::Double, "Orientation Yaw", 0, -180, 180, 0.5, "Degrees"},
    {kOrientationPitch, Kind::Double, "Orientation Pitch", 0, -180, 180, 0.5, "Degrees"},
    {kOrientationTurnRate, Kind::Double, "Orientation Turn Rate", 0, -16, 16, 0.01, "Revolutions/sec"},
    {kGain, Kind::Double, "Gain", -6, -60, 20, 1, "dB"},
    {kSends, Kind::Double, "Sends", 0.8, 0, 1, 0.01, "Fraction"},
    {kSpecularDecayMultiplier, Kind::Double, "Specular Decay Multiplier", 0.5, 0, 1, 0.01, "x"},
    {kDiffuseDecayMultiplier, Kind::Double, "Diffuse Decay Multiplier", 1, 0, 1, 0.01, "x"},
    {kHighFrequencyDampening, Kind::Double, "High Frequency Dampening", 90, 0, 400, 1, "dB/sec."},
    {kReverbTime, Kind::Double, "Reverb Time", 2, 0.1, 99, 0.01, "sec."},
    {kScaleX, Kind::Double, "Scale X", 7, 5, 23, 0.1, "meters"},
    {kScaleY, Kind::Double, "Scale Y", 9, 5, 23, 0.1, "meters"},
    {kScaleZ, Kind::Double, "Scale Z", 8, 5, 23, 0.1, "meters"},
    {kScaleInterauralDelay, Kind::Double, "Scale Interaural Delay", 1, 0, 50, 0.1, "Multiplier"},
    {kPanDepthY, Kind::Double, "Pan/Depth Y", 0, -99, 99, 1, "Percent"},
    {kQuality, Kind::Int, "Quality", 3, 0, 5, 1, "Q"},
    {kEnableSpatialization, Kind::Bool, "Enable Spatialization", 1, 0, 1, 1, "Flag"},
    {kSpinModulation, Kind::Bool, "Spin Modulation", 0, 0, 1, 1, "Flag"},
    {kSoloReverb, Kind::Bool, "Solo Reverb", 0, 0, 1, 1, "Flag"},
    {kSwapTurnAxis, Kind::Bool, "Swap turn axis", 0, 0, 1, 1, "Flag"},
    {kRandomSeed, Kind::Int, "Random Seed", 215, 0, 999, 1, "Spindle"},
    {kActiveSource, Kind::Int, "Active Source", 0, 0, 8, 1, "Index"},
    {kDummyVar, Kind::Double, "Dummy var", 0, 0, 1, 0.1, "none"},
    {kDummyVar2, Kind::Bool, "Dummy Var 2", 0, 0, 1, 1, ""},
    {kEnableZeroLatency, Kind::Bool, "Enable Zero Latency", 0, 0, 1, 1, "Flag"},
    {kEnableHemisphereITD, Kind::Bool, "Enable Hemisphere ITD", 1, 0, 1, 1, "Flag"},
    {kRotationRange, Kind::Int, "Rotation Range", 360, 0, 360, 1, "Degrees"},
    {kMix, Kind::Double, "Mix", 100, 0, 100, 1, "Percent"},
    {kDubDelay, Kind::Int, "Dub Delay", 1, 1, 16, 1, "taps/sec."},
    {kReverbMode, Kind::Int, "Reverb Mode", 0, 0, 8, 1, "Number"},
    {kLatticePattern, Kind::Int, "Lattice Pattern", 3, 0, 5, 1, "Q"},
    {kDiscreteAmount, Kind::Double, "Discrete Amt.", 0.5, 0, 1, 0.01, "Quantity"},
    {kBlendRate, Kind::Double, "Blend Rate", 1, 0, 1, 0.01, "r"},
    {kDelayModulationRate, Kind::Double, "Delay Modulation Rate", 1, 0, 5, 0.01, "Hz"},
    {kDelayModulationDepth, Kind::Double, "Delay Modulation Depth", 0.1, 0, 1, 0.01, "Unit"},
    {kWindModulationRate, Kind::Double, "Wind Modulation Rate", 0, 0, 5, 0.01, "Hz"},
    {kPitchShift, Kind::Double, "Pitch Shift", 12, -12, 12, 0.1, "semitone"},
    {kPitchSlide, Kind::Int, "Pitch Slide", 0, -1000, 1000, 1, "Hz"},
    {kEcho, Kind::Double, "Echo", 1, 0, 1, 0.01, "%"},
    {kVibModulationRate, Kind::Double, "Vib. Modulation Rate", 1, 0, 10, 0.01, "Hz"},
    {kVibModulationDepth, Kind::Double, "Vib. Modulation Depth", 0.1, 0, 1, 0.01, "Unit"},
    {kSwellSends, Kind::Double, "Swell Sends", 0, 0, 1, 0.01, "Fraction"},
    {kOsmosisRate, Kind::Double, "Osmosis Rate", 1, 0, 10, 0.01, "Hz"},
    {kOpacity, Kind::Double, "Opacity", 0.5, 0, 1, 0.01, "Fraction"},
    {kOsmosisDirection, Kind::Double, "Osmosis Direction", 0.5, 0, 1, 0.01, "Global-Local"},
    {kTwirlRate, Kind::Double, "Twirl Rate", 4, 0, 10, 0.01, "Hz"},
    {kLush, Kind::Double, "Lush", 0.5, 0, 1, 0.01, "Fraction"},
    {kMask, Kind::Double, "Mask", 0.75, 0, 1, 0.01, "Strength"},
    {kZyphireModRate, Kind::Double, "Zyphire Mod Rate", 5, 0, 10, 0.01, "Hz"},
    {kAir, Kind::Double, "Air", 0.75, 0, 1, 0.01, "Strength"},
    {kBloom, Kind::Double, "Bloom", 0.75, 0, 1, 0.01, "Strength"},
    {kNonlinearModRate, Kind::Double, "Nonlinear Mod Rate", 5, 0, 10, 0.01, "Hz"},
    {kDensity, Kind::Double, "Density", 0.75, 0, 1, 0.01, "Fraction"},
    {kSpread, Kind::Double, "Spread", 0, 0, 1, 0.01, "Seconds"},
};

// Turns a row into one define call on the record. The static_cast to int truncates, which is exact
// because every Int row holds whole numbers, e.g. Random Seed gives 215 in 0..999.
void Define(ParameterRecord* p, const Definition& d) {
    switch (d.kind) {
        case Kind::Double:
            p->DefineDouble(d.name, d.defaultValue, d.minimum, d.maximum, d.step, d.label);
            break;
        case Kind::Int:
            p->DefineInt(d.name, static_cast<int>(d.defaultValue), static_cast<int>(d.minimum),
                         static_cast<int>(d.maximum), d.label);
            break;
        case Kind::Bool:
            p->DefineBool(d.name, d.defaultValue != 0, d.label);
            break;
    }
}

// Source n (1..9): azimuth default (n - 1) / 9 * 360 in single precision, minus 360 above 180.
double SourceAzimuthDefault(int n) {
    // Computed in float and then widened to double, so the default carries float rounding.
    // Example: n = 6 gives 5 / 9 * 360 = 200, which wraps to -160; n = 5 gives 160 and stays.
    float azimuth = static_cast<float>(n - 1) / 9.0f * 360.0f;
    // Keeps the default inside the parameter's -180..180 range; only n = 6..9 land above 180 (200,
    // 240, 280, 320).
    if (azimuth > 180.0f) azimuth -= 360.0f;
    return azimuth;
}

// Meant only for indices kFirstSourceParam to 56, four per source; DefineOrluneParameter checks
// this with IsSourceParam before calling.
void DefineSourceParameter(ParameterRecord* p, int index) {
    // Example: index 34 gives (34 - 21) / 4 = 3, so the prefix is "Source 4", and 13 % 4 = 1
    // selects Elevation.
    const int source = (index - kFirstSourceParam) / 4;  // 0..8
    const int k = (index - kFirstSourceParam) % 4;
    const std::string prefix = "Source " + std::to_string(source + 1);
    switch (k) {
        case kSourceAzimuth:
            p->DefineDouble((prefix + " Azimuth").c_str(), SourceAzimuthDefault(source + 1), -180, 180, 0.5, "Degrees");
            break;
        case kSourceElevation:
            p->DefineDouble((prefix + " Elevation").c_str(), 0, -180, 180, 0.5, "Degrees");
            break;
        case kSourceDistance:
            p->DefineDouble((prefix + " Distance").c_str(), 1.5, 0, 3, 0.05, "Meters");
            break;
        default:
            // Reached for k = 3, the mute flag. It defaults to on for sources 2 to 9 and off for
            // source 1.
            p->DefineBool((prefix + " Mute").c_str(), source != 0, "Flag");
            break;
    }
}

// Lists the 89 indices in definition order: 21 picked ones, then 66..88, then the 36 source
// parameters, then the remaining 9. Each index from 0 to 88 appears exactly once. If the lists
// summed to fewer than kNumParams, the unfilled slots would stay 0 and parameter 0 would be
// defined again.
constexpr std::array<int, kNumParams> MakeDefinitionOrder() {
    std::array<int, kNumParams> order{};
    int n = 0;
    for (int i : {0, 1, 2, 3, 62, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 59, 60, 19, 65}) order[n++] = i;
    for (int i = 66; i <= 88; ++i) order[n++] = i;
    for (int i = kFirstSourceParam; i < kFirstSourceParam + 4 * kNumSources; ++i) order[n++] = i;
    for (int i : {57, 20, 18, 17, 16, 61, 63, 58, 64}) order[n++] = i;
    return order;
}

}  // namespace

const std::array<int, kNumParams> kParameterDefinitionOrder = MakeDefinitionOrder();

// Does nothing when the plug-in has no record for the index, or when the index is neither a source
// slot nor in the table.
void DefineOrluneParameter(IPlugBase& plug, int index) {
    ParameterRecord* p = plug.ParameterAt(index);
    if (!p) return;
    if (IsSourceParam(index)) {
        DefineSourceParameter(p, index);
        return;
    }
    // Linear search of the 53 rows; the first row with a matching index is used.
    for (const Definition& d : kDefinitions) {
        if (d.index == index) {
            Define(p, d);
            return;
        }
    }
}

}  // namespace orlune
