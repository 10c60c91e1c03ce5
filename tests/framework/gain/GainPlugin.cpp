/*
 * Implements the test gain plug-in. The constructor defines a dB gain and a polarity switch and
 * fills two of the three preset slots. ParameterChanged turns both values into one signed linear
 * factor, and ProcessAudio multiplies every output sample by it; both take the plug-in's mutex, so
 * a block never runs while the factor is being rewritten.
 */
#include "gain/GainPlugin.h"

#include <array>
#include <cmath>

namespace orlune::testing {

namespace {

constexpr PluginConfiguration kConfiguration{
    .parameterCount = GainPlugin::kNumParams,
    .channelConfigurations = "1-1 2-2",
    .presetCount = GainPlugin::kNumPresets,
    .effectName = "Orlune Test Gain",
    .productName = "Test Gain",
    .vendorName = "Orlune",
    .vendorVersion = 0x00010203,
    .uniqueID = vst2::FourCC('O', 't', 'G', 'n'),
    .latency = 0,
    .doesMidi = false,
    .doesStateChunks = true,
    .isInstrument = false,
};

}  // namespace

GainPlugin::GainPlugin(vst2::HostCallback host) : IPlugVST(host, kConfiguration) {
    ParameterAt(kGain)->DefineDouble("Gain", 0.0, -60.0, 12.0, 0.1, "dB");
    ParameterAt(kInvert)->DefineBool("Invert", false, "Flag");
    AddPreset("Unity", std::array{0.0, 0.0});
    AddPreset("Half", std::array{-6.0206, 0.0});
    // The third slot stays empty and is named by the entry point.
}

void GainPlugin::ParameterChanged(int index) {
    PluginLock lock(Mutex());
    ++parameterCalls;
    (void)index;
    double sign = ParameterAt(kInvert)->Value() != 0.0 ? -1.0 : 1.0;
    // Converts dB to linear: -6.0206 dB gives 10^(-6.0206/20) ≈ 0.5, the Half preset, and with
    // Invert set the factor becomes about -0.5.
    gain_ = sign * std::pow(10.0, ParameterAt(kGain)->Value() / 20.0);
}

void GainPlugin::ProcessAudio(double** inputs, double** outputs, int nFrames) {
    PluginLock lock(Mutex());
    // Inputs are indexed by the output channel count, which works because both configurations, 1-1
    // and 2-2, have as many inputs as outputs.
    for (int c = 0; c < OutputChannelCount(); ++c) {
        for (int k = 0; k < nFrames; ++k) outputs[c][k] = gain_ * inputs[c][k];
    }
}

}  // namespace orlune::testing
