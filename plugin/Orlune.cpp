#include "plugin/Orlune.h"

#include <cmath>

#include "plugin/OrlunePresets.h"

namespace orlune {

namespace {

constexpr PluginConfiguration kConfiguration{
    .parameterCount = kNumParams,
    .channelConfigurations = "1-2 2-2 3-2 4-2 5-2 6-2 7-2 8-2",
    .presetCount = kNumPresets,
    .effectName = "Orlune",
    .productName = "",
    .vendorName = "Quillfen",
    .vendorVersion = 0x00010000,
    .uniqueID = vst2::FourCC('H', 'O', 'n', 'L'),
    .latency = 0,
    .doesMidi = false,
    .doesStateChunks = false,
    .isInstrument = false,
};

}  // namespace

Orlune::Orlune(vst2::HostCallback host) : IPlugVST(host, kConfiguration) {
    CreateEditorSurface();
    DefineOrluneParameters(*this, [this](int index) { AddParameterControl(index); });
    ShowReverbModeControls(0);

    sampleRate_ = GetSampleRateOrDefault();
    blockSize_ = GetBlockSizeOrDefault();
    InitDSP();

    AddRemainingControls();
    presetModes_ = AddFactoryPresets(*this);
    FillEmptyPresets("Default", kNumPresets);
    AttachEditorSurface();
}

Orlune::~Orlune() { FreeDSP(); }

int Orlune::GetSampleRateOrDefault() const {
    const double rate = GetSampleRate();
    if (!(rate >= 1.0)) return kDefaultSampleRate;  // 0, negative or not a number
    return static_cast<int>(rate);
}

int Orlune::GetBlockSizeOrDefault() const {
    const int size = GetBlockSize();
    return size > 0 ? size : kDefaultBlockSize;
}

ReverbArguments Orlune::CurrentReverbArguments() const {
    ReverbArguments a;
    a.sampleRate = sampleRate_;
    a.blockSize = blockSize_;
    return a;
}

void Orlune::InitDSP() {
    reverbMode_ = 0;
    CreateReverb();
}

void Orlune::FreeDSP() {
    for (auto& reverb : reverbs_) {
        delete reverb;
        reverb = nullptr;
    }
}

void Orlune::CreateReverb() {
    for (auto& reverb : reverbs_) {
        delete reverb;
        reverb = nullptr;
    }
    reverbs_[static_cast<size_t>(reverbMode_)] = CreateReverbOfMode(reverbMode_, CurrentReverbArguments());
    ShowReverbModeControls(reverbMode_);
}

void Orlune::OnStreamReset() {
    PluginLock lock(Mutex());
    const int rate = GetSampleRateOrDefault();
    const int size = GetBlockSizeOrDefault();
    if (rate != sampleRate_ || size != blockSize_) {
        sampleRate_ = rate;
        blockSize_ = size;
        FreeDSP();
        InitDSP();
    }
    if (ReverbOrlune* reverb = CurrentReverb()) reverb->Reset();
}

void Orlune::ParameterChanged(int index) {
    PluginLock lock(Mutex());
    KeepEditorInStep(index);
    if (index == kReverbMode) {
        const int mode = static_cast<int>(std::trunc(ParameterAt(kReverbMode)->Value())) % kReverbModeCount;
        if (mode != reverbMode_) {
            reverbMode_ = mode;
            CreateReverb();
        }
    }
    if (ReverbOrlune* reverb = CurrentReverb()) reverb->Update();
}

void Orlune::ProcessAudio(double**, double** outputs, int nFrames) {
    PluginLock lock(Mutex());
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < nFrames; ++k) outputs[c][k] = 0.0;
    }
}

int Orlune::ReadState(const StateChunk* chunk, int startPos) {
    PluginLock lock(Mutex());
    const double mix = MixControlValue();
    const int result = UnserializeParams(chunk, startPos);
    if (restoreMark_ && mixLock) SetMixControlValue(mix);
    return result;
}

}  // namespace orlune
