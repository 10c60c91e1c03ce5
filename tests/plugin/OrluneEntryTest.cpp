/*
 * Checks the plug-in at its VST2 entry point in two ways. Some tests load the built module through
 * HostedPlugin and read what a host sees: the effect fields, each parameter's name, label and
 * display, the program names, the vendor-specific kernels query, and the sample-rate and
 * block-size fallbacks. Others build Orlune in-process and inspect its preset records directly,
 * with kParameters, kPrograms and kDefaultPreset as the expected tables, indexed by parameter or
 * preset number. The last test runs an audio thread against a host callback that takes the same
 * mutex, to show that preset changes and chunk loads reach the host without deadlocking.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dsp/ProcessorTier.h"
#include "framework/VSTEntry.h"
#include "plugin/KernelsQuery.h"
#include "plugin/Orlune.h"
#include "RecordingReverb.h"
#include "plugin/OrlunePresets.h"
#include "tools/host/HostedPlugin.h"

using namespace orlune;
using orlune::host::HostedPlugin;

namespace {

// The three strings a host query should return for one parameter; kParameters holds one of these
// per parameter index.
struct ParameterText {
    const char* name;
    const char* label;
    // This is the text right after construction, before any preset is applied, so "Scale X" reads
    // 7.0 here while kDefaultPreset holds 11 for it.
    const char* display;
};

// Every parameter as a host sees it after construction.
const ParameterText kParameters[kNumParams] = {
    {"Orientation Yaw", "Degrees", "0.0"},
    {"Orientation Pitch", "Degrees", "0.0"},
    {"Orientation Turn Rate", "Revolutions/sec", "0.00"},
    {"Gain", "dB", "-6"},
    {"Sends", "Fraction", "0.80"},
    {"Specular Decay Multiplier", "x", "0.50"},
    {"Diffuse Decay Multiplier", "x", "1.00"},
    {"High Frequency Dampening", "dB/sec.", "90"},
    {"Reverb Time", "sec.", "2.00"},
    {"Scale X", "meters", "7.0"},
    {"Scale Y", "meters", "9.0"},
    {"Scale Z", "meters", "8.0"},
    {"Scale Interaural Delay", "Multiplier", "1.0"},
    {"Pan/Depth Y", "Percent", "0"},
    {"Quality", "Q", "3"},
    {"Enable Spatialization", "Flag", "on"},
    {"Spin Modulation", "Flag", "off"},
    {"Solo Reverb", "Flag", "off"},
    {"Swap turn axis", "Flag", "off"},
    {"Random Seed", "Spindle", "215"},
    {"Active Source", "Index", "0"},
    {"Source 1 Azimuth", "Degrees", "0.0"},
    {"Source 1 Elevation", "Degrees", "0.0"},
    {"Source 1 Distance", "Meters", "1.50"},
    {"Source 1 Mute", "Flag", "off"},
    {"Source 2 Azimuth", "Degrees", "40.0"},
    {"Source 2 Elevation", "Degrees", "0.0"},
    {"Source 2 Distance", "Meters", "1.50"},
    {"Source 2 Mute", "Flag", "on"},
    {"Source 3 Azimuth", "Degrees", "80.0"},
    {"Source 3 Elevation", "Degrees", "0.0"},
    {"Source 3 Distance", "Meters", "1.50"},
    {"Source 3 Mute", "Flag", "on"},
    {"Source 4 Azimuth", "Degrees", "120.0"},
    {"Source 4 Elevation", "Degrees", "0.0"},
    {"Source 4 Distance", "Meters", "1.50"},
    {"Source 4 Mute", "Flag", "on"},
    {"Source 5 Azimuth", "Degrees", "160.0"},
    {"Source 5 Elevation", "Degrees", "0.0"},
    {"Source 5 Distance", "Meters", "1.50"},
    {"Source 5 Mute", "Flag", "on"},
    {"Source 6 Azimuth", "Degrees", "-160.0"},
    {"Source 6 Elevation", "Degrees", "0.0"},
    {"Source 6 Distance", "Meters", "1.50"},
    {"Source 6 Mute", "Flag", "on"},
    {"Source 7 Azimuth", "Degrees", "-120.0"},
    {"Source 7 Elevation", "Degrees", "0.0"},
    {"Source 7 Distance", "Meters", "1.50"},
    {"Source 7 Mute", "Flag", "on"},
    {"Source 8 Azimuth", "Degrees", "-80.0"},
    {"Source 8 Elevation", "Degrees", "0.0"},
    {"Source 8 Distance", "Meters", "1.50"},
    {"Source 8 Mute", "Flag", "on"},
    {"Source 9 Azimuth", "Degrees", "-40.0"},
    {"Source 9 Elevation", "Degrees", "0.0"},
    {"Source 9 Distance", "Meters", "1.50"},
    {"Source 9 Mute", "Flag", "on"},
    {"Dummy var", "none", "0.0"},
    {"Dummy Var 2", "", "off"},
    {"Enable Zero Latency", "Flag", "off"},
    {"Enable Hemisphere ITD", "Flag", "on"},
    {"Rotation Range", "Degrees", "360"},
    {"Mix", "Percent", "100"},
    {"Dub Delay", "taps/sec.", "1"},
    {"Reverb Mode", "Number", "0"},
    {"Lattice Pattern", "Q", "3"},
    {"Discrete Amt.", "Quantity", "0.50"},
    {"Blend Rate", "r", "1.00"},
    {"Delay Modulation Rate", "Hz", "1.00"},
    {"Delay Modulation Depth", "Unit", "0.10"},
    {"Wind Modulation Rate", "Hz", "0.00"},
    {"Pitch Shift", "semitone", "12.0"},
    {"Pitch Slide", "Hz", "0"},
    {"Echo", "%", "1.00"},
    {"Vib. Modulation Rate", "Hz", "1.00"},
    {"Vib. Modulation Depth", "Unit", "0.10"},
    {"Swell Sends", "Fraction", "0.00"},
    {"Osmosis Rate", "Hz", "1.00"},
    {"Opacity", "Fraction", "0.50"},
    {"Osmosis Direction", "Global-Local", "0.50"},
    {"Twirl Rate", "Hz", "4.00"},
    {"Lush", "Fraction", "0.50"},
    {"Mask", "Strength", "0.75"},
    {"Zyphire Mod Rate", "Hz", "5.00"},
    {"Air", "Strength", "0.75"},
    {"Bloom", "Strength", "0.75"},
    {"Nonlinear Mod Rate", "Hz", "5.00"},
    {"Density", "Fraction", "0.75"},
    {"Spread", "Seconds", "0.00"},
};

// Expected name and reverb mode for one preset; the mode is compared both with PresetModes() and
// with the preset's own stored kReverbMode value.
struct ProgramEntry {
    const char* name;
    int mode;
};

// Row i is preset i. ModeListAndInvariantsOverAllRows requires the plug-in's mode list to match
// these modes row for row and to contain 46 zeros.
const ProgramEntry kPrograms[kNumPresets] = {
    {"Default", 0},
    {"Direct Only", 0},
    {"Small Room", 0},
    {"Sparkle Room", 1},
    {"Windy Room", 2},
    {"Cobra Room", 3},
    {"Sun Room", 4},
    {"Water Room", 5},
    {"Ivy Room", 6},
    {"Stone Room", 7},
    {"Lunar Room", 8},
    {"Hall", 0},
    {"Large Hall", 0},
    {"Grand Hall", 0},
    {"Flutter Hall", 0},
    {"Dense Hall", 0},
    {"Dark Diffuse", 0},
    {"Bright Cistern", 0},
    {"Slapback Room", 1},
    {"Slapback Hall", 1},
    {"Slapback Sky", 3},
    {"Sun High", 4},
    {"Aqua Repose", 5},
    {"Cloister", 6},
    {"Keep", 7},
    {"Gate", 8},
    {"Whip Hall", 1},
    {"Ringing Hall", 1},
    {"Trickle Hall", 1},
    {"Echo Hall", 1},
    {"Dark Hall", 4},
    {"Sun Hall", 4},
    {"Water Hall", 5},
    {"Ivy Hall", 6},
    {"Stone Hall", 7},
    {"Astral Hall", 8},
    {"Majestic", 1},
    {"Wonder", 0},
    {"Cave", 0},
    {"Sun Karst", 4},
    {"Sun Rays", 4},
    {"Air", 3},
    {"Passage", 3},
    {"Underarch", 7},
    {"Overgrown Temple", 6},
    {"Temple", 2},
    {"Wind Temple", 2},
    {"Stargate", 8},
    {"Clock-wind Room", 2},
    {"Clock-Room", 0},
    {"Tides", 5},
    {"Carousel", 0},
    {"Carousel Whisper", 0},
    {"Decisions", 0},
    {"Pondering Sunrise", 0},
    {"Vanishing Sunset", 1},
    {"Midnight", 0},
    {"Patience", 0},
    {"Spiral Saw", 0},
    {"Vertical Saw", 0},
    {"Airy Saw", 0},
    {"Bubble Saw", 0},
    {"Bubble-Stream", 1},
    {"Ping-Pong", 0},
    {"Wah-Wah", 0},
    {"Woo-Woo", 0},
    {"Z-Woo", 4},
    {"Wail", 0},
    {"Blades", 2},
    {"Bright Pendulum", 0},
    {"Dark Pendulum", 0},
    {"Wind Pendulum", 2},
    {"Sun Pendulum", 4},
    {"Water Pendulum", 5},
    {"Lost Pendulum", 6},
    {"Airy Pendulum", 7},
    {"Star Pendulum", 8},
    {"Fast Chopper", 0},
    {"Effervescent Chopper", 0},
    {"Effervescent Chamber", 0},
    {"Deep Sea Chamber", 5},
    {"Blur", 0},
    {"Deep Blur", 0},
    {"Distant Star", 1},
    {"Everest", 2},
    {"Arctic", 3},
    {"Desert", 4},
    {"Coral Reef", 5},
    {"Lost Time", 6},
    {"Rector", 7},
    {"Nebula", 8},
    {"Mini-Gobs", 0},
    {"Meat-Balls", 0},
    {"Bubble Train", 0},
    {"Left-In Right-Out", 0},
    {"The Wait", 0},
    {"Flutter Heart", 1},
    {"Waltz", 0},
    {"Mill Room", 2},
    {"Windswept", 2},
    {"Drafty Corridor", 2},
    {"Drafty Tunnel", 2},
    {"Gusty", 2},
    {"Windy", 2},
    {"Highlands", 2},
    {"Woosh", 2},
    {"Siren", 2},
    {"Ayahuasca", 3},
    {"Chant", 3},
    {"Sky", 3},
    {"Bleu", 3},
    {"Cirrocumulus", 3},
    {"Cumulonnimbus", 3},
    {"Daedalus", 3},
    {"Icarus", 3},
    {"Dark Chimes", 3},
    {"Uncanny Chimes", 3},
    {"Heavens", 3},
    {"Celestial", 3},
    {"Yonder", 3},
    {"Tiny Furnace", 4},
    {"Giant Kiln", 4},
    {"Warped Kiln", 4},
    {"Foundary", 4},
    {"Dark Foundary", 4},
    {"Swarm", 4},
    {"Swell Swarm", 4},
    {"Sol", 4},
    {"Acquarium", 5},
    {"Aquarius", 5},
    {"Water Tunnel", 5},
    {"Canal Passage", 5},
    {"Oceania", 5},
    {"Deep Sea", 5},
    {"Deep Ocean", 5},
    {"Sunken Reef", 5},
    {"Search Lights", 5},
    {"Aegeans Bed", 5},
    {"Aegeans Calm", 5},
    {"Aegeans Howl", 5},
    {"Ocean Night", 5},
    {"Canopy", 6},
    {"Vineyard", 6},
    {"Mossy Well", 6},
    {"Mossy Cave", 6},
    {"Ivy Temple", 6},
    {"Prairie Shrine", 6},
    {"Prairie Cave", 6},
    {"Ancient Tunnel", 6},
    {"Lost Echo", 6},
    {"Antechamber", 7},
    {"Stone Corridor", 7},
    {"Dungeon", 7},
    {"Sky Tunnel", 7},
    {"Sanctuary", 7},
    {"Aerary", 7},
    {"Adyton", 7},
    {"Sophia", 7},
    {"Crater", 8},
    {"Triton", 8},
    {"Star Wisp", 8},
    {"Star Room", 8},
    {"Star Field", 8},
    {"Comet", 8},
    {"Dust", 8},
    {"Meteor Husk", 8},
    {"Titanic Hull", 8},
    {"Planet Engine", 8},
    {"Galactic", 8},
    {"Stereo", 0},
    {"Quadraphonic", 0},
    {"5.1", 0},
    {"7.1", 0},
    {"Odd-Scatter", 0},
    {"Staircase", 0},
};

// "Default" in full, in parameter order.
const double kDefaultPreset[kNumParams] = {
    0, 0, 0, -6, 0.8, 0.5, 1, 90, 2, 11, 13, 14, 1, 0, 3, 1, 0, 0, 0, 215, 0,
    0, 0, 1.5, 0, 40, 0, 1.5, 1, 80, 0, 1.5, 1, 120, 0, 1.5, 1, 160, 0, 1.5, 1,
    -160, 0, 1.5, 1, -120, 0, 1.5, 1, -80, 0, 1.5, 1, -40, 0, 1.5, 1,
    1, 0, 0, 1, 360, 100, 1, 0, 3, 0.5, 1, 1, 0.1, 0, 12, 0, 1, 1, 0.1, 0, 1, 0.5, 0.5,
    4, 0.5, 0.75, 5, 0.75, 0.75, 5, 0.75, 0};

// Reads the stored state as kNumParams consecutive 8-byte doubles in parameter order, so parameter
// i sits at byte offset 8 * i; for example, Gain (index 3) is at offset 24. preset must be a valid
// index, because PresetAt's result is dereferenced directly.
std::vector<double> PresetState(const IPlugBase& plug, int preset) {
    std::vector<double> values(kNumParams);
    const StateChunk& state = plug.PresetAt(preset)->state;
    for (int i = 0; i < kNumParams; ++i) state.GetDouble(&values[static_cast<size_t>(i)], 8 * i);
    return values;
}

// The parameters in which preset `preset` differs from "Default", with its values.
std::map<int, double> DiffFromDefault(const IPlugBase& plug, int preset) {
    // Only parameters that differ are entered, so a preset identical to kDefaultPreset gives an
    // empty map.
    std::map<int, double> diff;
    std::vector<double> v = PresetState(plug, preset);
    for (int i = 0; i < kNumParams; ++i) {
        // The comparison is exact, so a stored value must be bit-equal to the table's literal to
        // count as unchanged; 0.85 and a computed near-0.85 would differ.
        if (v[static_cast<size_t>(i)] != kDefaultPreset[i]) diff[i] = v[static_cast<size_t>(i)];
    }
    return diff;
}

// Builds an instance with no host callback and recovers the Orlune object behind the AEffect; the
// unique_ptr then deletes it directly at scope end, without going through effClose.
std::unique_ptr<Orlune> MakeOrlune() {
    vst2::AEffect* effect = CreateVSTInstance<Orlune>(nullptr);
    return std::unique_ptr<Orlune>(static_cast<Orlune*>(IPlugVST::FromEffect(effect)));
}

// Loads the built module afresh for each test; a failed load stops the test in SetUp and prints
// the loader's error text.
struct LoadedOrlune : ::testing::Test {
    HostedPlugin plugin;
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(plugin.Load(ORLUNE_PLUGIN_PATH, &error)) << error;
    }
};

}  // namespace

TEST_F(LoadedOrlune, HostSeesTheEffectConfiguration) {
    const vst2::AEffect* e = plugin.Effect();
    EXPECT_EQ(e->uniqueID, 0x484F6E4C);
    EXPECT_EQ(e->version, 10000);
    // 175 programs and 89 parameters, the sizes of kPrograms and kParameters, which the later
    // tests walk in full.
    EXPECT_EQ(e->numPrograms, 175);
    EXPECT_EQ(e->numParams, 89);
    EXPECT_EQ(e->numInputs, 8);
    EXPECT_EQ(e->numOutputs, 2);
    // Can mono, replacing and double replacing; no program chunks. The editor flag comes
    // with the editor.
    EXPECT_EQ(e->flags & ~vst2::kFlagsHasEditor, 0x1018);
    EXPECT_EQ(e->initialDelay, 1024);  // one block of the set-up's size, through the block adapter
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(plugin.EffectName(), "Orlune");
    EXPECT_EQ(plugin.VendorString(), "Quillfen");
    // The product string is empty, unlike the effect and vendor names.
    EXPECT_EQ(plugin.ProductString(), "");
    EXPECT_EQ(plugin.VendorVersion(), 10000);
}

TEST_F(LoadedOrlune, EveryParameterNameLabelAndDisplay) {
    for (int i = 0; i < kNumParams; ++i) {
        EXPECT_EQ(plugin.ParamName(i), kParameters[i].name) << i;
        EXPECT_EQ(plugin.ParamLabel(i), kParameters[i].label) << i;
        EXPECT_EQ(plugin.ParamDisplay(i), kParameters[i].display) << i;
        // Every parameter must also report itself as automatable.
        EXPECT_EQ(plugin.Dispatch(vst2::effCanBeAutomated, i), 1) << i;
    }
    // Index 89 is one past the last parameter: it must give an empty name and not be automatable.
    EXPECT_EQ(plugin.ParamName(89), "");
    EXPECT_EQ(plugin.Dispatch(vst2::effCanBeAutomated, 89), 0);
}

TEST_F(LoadedOrlune, EveryProgramName) {
    for (int i = 0; i < kNumPresets; ++i) EXPECT_EQ(plugin.ProgramName(i), kPrograms[i].name) << i;
}

// The kernels query writes the tier's name and its terminator where both fit in the buffer
// it is given, and nothing at all where they do not; other vendor calls write nothing.
TEST_F(LoadedOrlune, KernelsQueryWritesOnlyWithinItsBuffer) {
    // fits counts the terminator as well; a four-character tier name gives fits 5, so sizes 0, 1,
    // 4 and -1 are refused while 5 and 32 are answered.
    const std::string name = ProcessorTier::Name(ProcessorTier::Widest());
    const intptr_t fits = static_cast<intptr_t>(name.size()) + 1;
    const struct {
        int32_t index;
        intptr_t size;
        bool answered;
    } cases[] = {{kKernelsQuery, 0, false},        {kKernelsQuery, 1, false},
                 {kKernelsQuery, fits - 1, false}, {kKernelsQuery, -1, false},
                 {kKernelsQuery, fits, true},      {kKernelsQuery, 32, true},
                 {kKernelsQuery + 1, 32, false},   {0, 32, false}};
    // Every byte of the buffer starts as this guard value, so any write outside the expected bytes
    // shows up as a changed byte in the comparison below.
    constexpr char kGuard = 0x5A;
    // The pointer passed in sits 8 guard bytes into the buffer, which catches writes before the
    // start; 8 more after the 32 usable bytes catch overruns.
    constexpr size_t kBefore = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "index " << c.index << ", " << c.size << " bytes");
        std::string buffer(kBefore + 32 + 8, kGuard);
        std::string expected = buffer;
        // When answered, only the name and its terminator at offset kBefore may change; a refused
        // call must leave all 48 bytes as they were.
        if (c.answered) expected.replace(kBefore, name.size() + 1, name.c_str(), name.size() + 1);
        // The dispatcher returns 1 when it writes the name and 0 otherwise, including for the
        // neighbouring index and for index 0.
        EXPECT_EQ(plugin.Dispatch(vst2::effVendorSpecific, c.index, c.size, buffer.data() + kBefore), c.answered ? 1 : 0);
        EXPECT_EQ(buffer, expected);
    }
    // A null buffer is refused with 0 even when the size is large enough.
    EXPECT_EQ(plugin.Dispatch(vst2::effVendorSpecific, kKernelsQuery, 32, nullptr), 0);
}

TEST(OrlunePresets, ModeListAndInvariantsOverAllRows) {
    auto plug = MakeOrlune();
    const std::vector<int32_t>& modes = plug->PresetModes();
    ASSERT_EQ(modes.size(), 175u);
    EXPECT_EQ(std::count(modes.begin(), modes.end(), 0), 46);
    for (int i = 0; i < kNumPresets; ++i) {
        SCOPED_TRACE(kPrograms[i].name);
        const PresetRecord* preset = plug->PresetAt(i);
        // Every slot must be filled before any of its fields are trusted; ASSERT stops this
        // preset's checks if it is not.
        ASSERT_TRUE(preset->initialised);
        EXPECT_EQ(preset->name, kPrograms[i].name);
        EXPECT_EQ(modes[static_cast<size_t>(i)], kPrograms[i].mode);
        std::vector<double> v = PresetState(*plug, i);
        EXPECT_EQ(v[kReverbMode], kPrograms[i].mode);
        for (int p = 0; p < kNumParams; ++p) {
            const ParameterRecord* param = plug->ParameterAt(p);
            // Each stored value must lie within its parameter's minimum and maximum.
            EXPECT_GE(v[static_cast<size_t>(p)], param->Minimum()) << param->Name();
            EXPECT_LE(v[static_cast<size_t>(p)], param->Maximum()) << param->Name();
            // Parameters of any kind other than Double must hold whole numbers.
            if (param->GetKind() != ParameterRecord::Kind::Double) {
                EXPECT_EQ(v[static_cast<size_t>(p)], std::trunc(v[static_cast<size_t>(p)])) << param->Name();
            }
        }
        // The same in all 175.
        EXPECT_EQ(v[kOrientationPitch], 0);
        EXPECT_EQ(v[kEnableSpatialization], 1);
        EXPECT_EQ(v[kRandomSeed], 215);
        EXPECT_EQ(v[kActiveSource], 0);
        EXPECT_EQ(v[SourceParamIndex(0, kSourceMute)], 0);
        // The stored dummy values differ from the displays read after construction (0.0 and off),
        // yet they are the same in every preset.
        EXPECT_EQ(v[kDummyVar], 1);
        EXPECT_EQ(v[kDummyVar2], 0);
        EXPECT_EQ(v[kEnableZeroLatency], 0);
        EXPECT_EQ(v[kMix], 100);
    }
    // No slot was left for "Default" or "Empty" to fill.
    for (int i = 1; i < kNumPresets; ++i) {
        EXPECT_NE(plug->PresetName(i), "Default");
        EXPECT_NE(plug->PresetName(i), "Empty");
    }
}

TEST(OrlunePresets, TellingPresetsHoldTheirValues) {
    auto plug = MakeOrlune();
    // Preset 0 must match kDefaultPreset exactly, which also validates the table the other diffs
    // rely on.
    EXPECT_TRUE(DiffFromDefault(*plug, 0).empty());
    using D = std::map<int, double>;
    // Each map lists only the parameters that differ from "Default". The raw indices are source
    // parameters, following kParameters: source s+1 has azimuth, elevation, distance and mute at
    // 21+4s to 24+4s. In preset 169, for example, 25 is Source 2 Azimuth set to 30, 28 unmutes
    // source 2, and 53 turns Source 9 to 0.
    const std::pair<int, D> expected[] = {
        {1, {{kQuality, 0}}},
        {2, {{kReverbTime, 1}, {kScaleX, 7}, {kScaleY, 6}, {kScaleZ, 5}}},
        {3, {{kHighFrequencyDampening, 36}, {kReverbTime, 0.85}, {kScaleX, 6.2}, {kScaleY, 6.8}, {kScaleZ, 8.7},
             {kReverbMode, 1}, {kDiscreteAmount, 0.29}, {kBlendRate, 0.75}}},
        {4, {{kHighFrequencyDampening, 100}, {kReverbTime, 1.69}, {kScaleX, 7.4}, {kScaleY, 6.3}, {kScaleZ, 10},
             {kReverbMode, 2}, {kDelayModulationRate, 1.85}, {kDelayModulationDepth, 0.08}, {kWindModulationRate, 2.38}}},
        {5, {{kHighFrequencyDampening, 59}, {kReverbTime, 1.17}, {kScaleX, 6.7}, {kScaleY, 5.8}, {kScaleZ, 6.2},
             {kReverbMode, 3}, {kPitchSlide, 500}, {kEcho, 0.39}}},
        {6, {{kGain, -10}, {kHighFrequencyDampening, 80}, {kScaleX, 9.3}, {kScaleY, 9}, {kScaleZ, 8.4},
             {kReverbMode, 4}, {kVibModulationRate, 2.13}, {kVibModulationDepth, 0.07}}},
        {7, {{kHighFrequencyDampening, 70}, {kReverbTime, 1.24}, {kScaleX, 7}, {kScaleY, 6.6}, {kScaleZ, 7.4},
             {kReverbMode, 5}, {kOsmosisRate, 2.8}, {kOpacity, 0.71}, {kOsmosisDirection, 0.7}}},
        {8, {{kHighFrequencyDampening, 50}, {kReverbTime, 1}, {kScaleX, 7}, {kScaleY, 9}, {kScaleZ, 8},
             {kReverbMode, 6}, {kLush, 0.3}, {kMask, 0.8}}},
        {9, {{kHighFrequencyDampening, 50}, {kScaleX, 10}, {kScaleY, 12}, {kScaleZ, 9.4}, {kReverbMode, 7},
             {kZyphireModRate, 2.5}, {kAir, 0.41}, {kBloom, 0.06}}},
        {10, {{kReverbTime, 0.81}, {kScaleX, 6.8}, {kScaleY, 8.4}, {kScaleZ, 6.1}, {kReverbMode, 8},
              {kNonlinearModRate, 6.44}, {kDensity, 0.85}}},
        {169, {{kGain, -8}, {kScaleX, 5}, {kScaleY, 7}, {kScaleZ, 6}, {21, -30}, {25, 30}, {28, 0}, {53, 0}}},
        {171, {{kGain, -16}, {kScaleX, 7}, {kScaleY, 9}, {kScaleZ, 6}, {21, -30}, {23, 2}, {25, 30}, {27, 2}, {28, 0},
               {29, 0}, {31, 2}, {32, 0}, {33, 180}, {35, 2.5}, {36, 0}, {37, -110}, {39, 2}, {40, 0}, {41, 110},
               {43, 2}, {44, 0}, {45, -45}, {49, 45}, {53, 135}}},
    };
    // The whole maps are compared, so a differing parameter that is missing from or extra to the
    // expected map fails the test.
    for (const auto& [preset, diff] : expected) EXPECT_EQ(DiffFromDefault(*plug, preset), diff) << kPrograms[preset].name;

    // "Staircase": gain, turn, and sources 1 to 8 climbing and stepping away, unmuted.
    std::vector<double> v = PresetState(*plug, 174);
    EXPECT_EQ(v[kGain], -28);
    EXPECT_EQ(v[kOrientationTurnRate], 0.25);
    // These are compared exactly, so the preset must store these six-decimal values; for s = 1
    // that is 0.777778, not the computed 0.5 + 5/18.
    const double distances[8] = {0.5, 0.777778, 1.055556, 1.333333, 1.611111, 1.888889, 2.166667, 2.444444};
    for (int s = 0; s < 8; ++s) {
        // The elevations climb 0, 10, 20, and so on up to 70 for source 8.
        EXPECT_EQ(v[SourceParamIndex(s, kSourceElevation)], 10.0 * s);
        EXPECT_EQ(v[SourceParamIndex(s, kSourceDistance)], distances[s]);
        EXPECT_EQ(v[SourceParamIndex(s, kSourceMute)], 0);
    }
}

TEST(OrlunePresets, SelectingPresetsAndTheMixLock) {
    auto plug = MakeOrlune();
    // The constructor applies no preset: the room scale holds the parameters' defaults.
    EXPECT_EQ(plug->ParameterAt(kScaleX)->Value(), 7);
    plug->SelectPreset(0);
    // Preset 0 sets the room scale to 11, 13 and 14, as in kDefaultPreset at indices 9 to 11.
    EXPECT_EQ(plug->ParameterAt(kScaleX)->Value(), 11);
    EXPECT_EQ(plug->ParameterAt(kScaleY)->Value(), 13);
    EXPECT_EQ(plug->ParameterAt(kScaleZ)->Value(), 14);
    plug->SelectPreset(1);
    EXPECT_EQ(plug->ParameterAt(kQuality)->Value(), 0);

    // With mixLock still off, the mix set by hand is overwritten by the next preset's value of
    // 100.
    plug->ParameterAt(kMix)->Set(40);
    plug->SelectPreset(3);
    EXPECT_EQ(plug->ParameterAt(kMix)->Value(), 100);  // lock off: the preset's mix
    EXPECT_EQ(plug->CurrentReverbMode(), 1);

    // mixLock is a public field, set directly; SelectPreset then leaves kMix alone while it still
    // applies the other values, such as the reverb time of 1.17.
    plug->mixLock = true;
    plug->ParameterAt(kMix)->Set(40);
    plug->SelectPreset(5);
    EXPECT_EQ(plug->ParameterAt(kMix)->Value(), 40);  // lock on: the mix stays
    EXPECT_EQ(plug->ParameterAt(kReverbTime)->Value(), 1.17);
    EXPECT_EQ(plug->CurrentReverbMode(), 3);
}

TEST(Orlune, SampleRateAndBlockSizeDefaults) {
    HostedPlugin plugin;
    std::string error;
    ASSERT_TRUE(plugin.Load(ORLUNE_PLUGIN_PATH, &error)) << error;
    auto* orlune = static_cast<Orlune*>(IPlugVST::FromEffect(plugin.Effect()));
    // The constructor's own set-up runs at 44100 Hz and 1024 frames.
    EXPECT_EQ(orlune->SetupSampleRate(), 44100);
    EXPECT_EQ(orlune->SetupBlockSize(), 1024);
    // A fractional rate is truncated, not rounded: 48000.9 becomes 48000.
    plugin.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.9f);
    EXPECT_EQ(orlune->GetSampleRateOrDefault(), 48000);  // truncated
    // A zero or NaN rate falls back to 44100 rather than being stored.
    plugin.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(orlune->GetSampleRateOrDefault(), 44100);
    plugin.Dispatch(vst2::effSetSampleRate, 0, 0, nullptr, std::nanf(""));
    EXPECT_EQ(orlune->GetSampleRateOrDefault(), 44100);
    // A zero block size falls back to 512 rather than to the constructor's 1024, and the set-up
    // size follows it; a negative size gives 512 as well.
    plugin.Dispatch(vst2::effSetBlockSize, 0, 0);
    EXPECT_EQ(orlune->GetBlockSizeOrDefault(), 512);
    EXPECT_EQ(orlune->SetupBlockSize(), 512);
    plugin.Dispatch(vst2::effSetBlockSize, 0, -3);
    EXPECT_EQ(orlune->GetBlockSizeOrDefault(), 512);
}

TEST(Orlune, TwoThreadsCreatingInstancesBothWork) {
    vst2::AEffect* effects[2] = {};
    // Both instances are created at the same time on separate threads; each must come out fully
    // built, with its own 175 programs, down to the last name.
    std::thread a([&] { effects[0] = CreateVSTInstance<Orlune>(nullptr); });
    std::thread b([&] { effects[1] = CreateVSTInstance<Orlune>(nullptr); });
    a.join();
    b.join();
    for (vst2::AEffect* e : effects) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->numPrograms, 175);
        // The name buffer is zeroed so that EXPECT_STREQ reads a terminated string even if nothing
        // is written.
        char name[vst2::kMaxProgNameLen] = {};
        e->dispatcher(e, vst2::effGetProgramNameIndexed, 174, 0, name, 0.0f);
        EXPECT_STREQ(name, "Staircase");
        // Each instance is released through effClose, the host's way of ending a plug-in.
        e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
    }
}

namespace {

// A host that guards its automation with the lock its audio thread holds around every
// processing call: a plug-in that calls it back while holding its own lock deadlocks.
struct LockingHost {
    // These are static because Callback is a plain function pointer with no instance; the test
    // resets the counters before its rounds.
    static inline std::mutex lock;
    static inline std::atomic<int> automations{0}, mixAutomations{0}, displayUpdates{0};

    static intptr_t Callback(vst2::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float) {
        switch (opcode) {
            case vst2::audioMasterVersion:
                return vst2::kVstVersion;
            case vst2::audioMasterAutomate: {
                // This blocks while the audio thread is inside processDoubleReplacing. If the
                // plug-in makes this call while holding a lock that processing needs, the two
                // threads wait on each other forever.
                std::lock_guard<std::mutex> guard(lock);
                ++automations;
                if (index == kMix) ++mixAutomations;
                return 0;
            }
            case vst2::audioMasterUpdateDisplay: {
                std::lock_guard<std::mutex> guard(lock);
                ++displayUpdates;
                return 1;
            }
            default:
                return 0;
        }
    }
};

}  // namespace

// The editor's preset menu, the host's program change and the host's chunk load, each
// with the mix lock on (so each restore turns "Mix" back and tells the host), while the
// host's audio thread processes: every call reaches the host, and none deadlocks.
TEST(Orlune, HostCallsWaitForThePluginLockToBeReleased) {
    orlune::testing::UseSilentReverb silent;
    vst2::AEffect* e = CreateVSTInstance<Orlune>(&LockingHost::Callback);
    auto* plug = static_cast<Orlune*>(IPlugVST::FromEffect(e));
    // The plug-in is opened, given a 256-frame block at 48 kHz, and switched on before the audio
    // thread starts processing.
    e->dispatcher(e, vst2::effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, vst2::effSetBlockSizeAndSampleRate, 0, 256, nullptr, 48000.0f);
    e->dispatcher(e, vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
    void* data = nullptr;
    const intptr_t size = e->dispatcher(e, vst2::effGetChunk, 1, 0, &data, 0.0f);
    ASSERT_GT(size, 0);
    // The chunk is copied into the test's own vector, so every effSetChunk in the rounds replays
    // the same saved bytes.
    std::vector<uint8_t> chunk(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    // The lock is turned on before the counters are reset, so each restore in the rounds must turn
    // "Mix" back and report it to the host.
    plug->mixLock = true;
    LockingHost::automations = LockingHost::mixAutomations = LockingHost::displayUpdates = 0;

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<std::vector<double>> in(8, std::vector<double>(256, 0.0)), out(2, std::vector<double>(256));
        double* ins[8];
        for (size_t c = 0; c < 8; ++c) ins[c] = in[c].data();
        double* outs[2] = {out[0].data(), out[1].data()};
        while (!stop) {
            {
                // The host's lock is held around each processing call, the way LockingHost
                // expects, so any callback from the plug-in has to wait for the call to finish.
                std::lock_guard<std::mutex> guard(LockingHost::lock);
                e->processDoubleReplacing(e, ins, outs, 256);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));  // waiting for the next period
        }
    });
    constexpr int kRounds = 20;
    // This runs with std::async so that wait_for below can give up on a deadlock instead of
    // blocking the test forever.
    auto control = std::async(std::launch::async, [&] {
        for (int round = 0; round < kRounds; ++round) {
            // The editor selects presets 0 to 11 in turn, while the host selects a different one
            // ((round + 5) % 12, for example 5 in round 0), so every selection changes the preset.
            plug->SelectPreset(round % 12);
            e->dispatcher(e, vst2::effSetProgram, 0, (round + 5) % 12, nullptr, 0.0f);
            e->dispatcher(e, vst2::effSetChunk, 1, size, chunk.data(), 0.0f);
        }
    });
    if (control.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the plug-in and the host deadlocked";
        std::fflush(stdout);
        std::_Exit(1);  // the deadlocked threads can be neither joined nor destroyed
    }
    stop = true;
    audio.join();
    // Three restores per round, each automating "Mix" once, gives 60 over 20 rounds; the equal
    // total shows that nothing else was automated.
    EXPECT_EQ(LockingHost::mixAutomations, 3 * kRounds);
    EXPECT_EQ(LockingHost::automations, 3 * kRounds);
    EXPECT_EQ(LockingHost::displayUpdates, kRounds);  // only the editor's selection redraws the host
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0.0f);
}
