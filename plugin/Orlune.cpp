#include "plugin/Orlune.h"

#include <algorithm>
#include <cmath>

#include "plugin/MixDryWetRamp.h"
#include "plugin/OrlunePresets.h"
#include "spatial/HRTFDatabase.h"
#include "spatial/HRTFIIR.h"
#include "spatial/Quaternion.h"

namespace orlune {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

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
    // Decayed tails of the HRTF renderers and the reverbs pass through subnormal numbers,
    // which stall x86 arithmetic; flushed to zero, output in the normal range is unchanged.
    .flushSubnormals = true,
};

// A phase p (radians) reduced to (-2 pi, 2 pi) keeping its sign, in double precision, for
// any size of p (no integer conversion that could overflow).
float WrapPhase(float p) { return static_cast<float>(std::fmod(static_cast<double>(p), kTwoPi)); }

// Parameter values in the units the audio objects take, the same at set-up and on a change.
float Radians(double degrees) { return static_cast<float>(degrees * kPi / 180.0); }
// The head's pitch angle runs against the parameter's sign.
float PitchRadians(double degrees) { return static_cast<float>(degrees * kPi / -180.0); }
// A source's polar angle from the vertical, from its elevation above the horizon.
float PolarAngle(double elevation) { return static_cast<float>(kPi / 2.0 - elevation * kPi / 180.0); }
float TurnRadiansPerSecond(double revolutions) { return static_cast<float>(kTwoPi * revolutions); }
float DecayRate(double reverbTimeSeconds) { return static_cast<float>(-60.0 / reverbTimeSeconds); }  // dB/s

}  // namespace

// --- Construction and teardown ---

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

float Orlune::DistanceWeight(float d) {
    return d >= 1.0f ? d : static_cast<float>(std::pow(static_cast<double>(d), 0.25));
}

double Orlune::Param(int index) const { return ParameterAt(index)->Value(); }

int32_t Orlune::EchoDelayFor(double dubDelay) const {
    return static_cast<int32_t>(static_cast<float>(sampleRate_) / static_cast<float>(dubDelay));
}

// --- Audio objects ---

void Orlune::InitDSP() {
    const int n = blockSize_;
    adapter_.Init(n);
    orientationChanged_ = sourcesChanged_ = echoChanged_ = true;
    for (SampleBlock* block : {&sourceBlock_, &echoBlock_, &leftEar_, &rightEar_, &send_, &leftAcc_, &rightAcc_}) {
        block->assign(static_cast<size_t>(n), 0.0f);
    }
    dryLeft_.assign(static_cast<size_t>(n), 0.0);
    dryRight_.assign(static_cast<size_t>(n), 0.0);

    ReverbArguments& r = reverbArgs_;
    r.scale = {static_cast<float>(Param(kScaleX)), static_cast<float>(Param(kScaleY)), static_cast<float>(Param(kScaleZ))};
    r.panDepth = {0.0f, static_cast<float>(Param(kPanDepthY)), 0.0f};
    gainTarget_ = gainCurrent_ = static_cast<float>(Param(kGain));
    mixTarget_ = mixCurrent_ = static_cast<float>(Param(kMix) / 100.0);
    r.decayRate = DecayRate(Param(kReverbTime));
    r.highFrequencyDecayRate = static_cast<float>(-Param(kHighFrequencyDampening));
    sendLevel_ = static_cast<float>(Param(kSends));
    r.specularDecayMultiplier = static_cast<float>(Param(kSpecularDecayMultiplier));
    r.diffuseDecayMultiplier = static_cast<float>(Param(kDiffuseDecayMultiplier));

    baseOrientation_ = currentOrientation_ =
        Point3(0.0f, PitchRadians(Param(kOrientationPitch)), Radians(Param(kOrientationYaw)));
    turnRate_ = TurnRadiansPerSecond(Param(kOrientationTurnRate));
    rotationRange_ = static_cast<int32_t>(Param(kRotationRange));
    turnPhase_ = 0.0f;
    itdScale_ = static_cast<float>(Param(kScaleInterauralDelay));

    r.quality = static_cast<int32_t>(Param(kQuality));
    r.latticePattern = static_cast<int32_t>(Param(kLatticePattern));
    r.discreteAmount = static_cast<float>(Param(kDiscreteAmount));
    r.blendRate = static_cast<float>(Param(kBlendRate));
    r.delayModulationRate = static_cast<float>(Param(kDelayModulationRate));
    r.delayModulationDepth = static_cast<float>(Param(kDelayModulationDepth));
    r.windModulationRate = static_cast<float>(Param(kWindModulationRate));
    r.pitchShift = static_cast<float>(Param(kPitchShift));
    r.pitchSlide = static_cast<int32_t>(Param(kPitchSlide));
    r.echo = static_cast<float>(Param(kEcho));
    r.vibratoRate = static_cast<float>(Param(kVibModulationRate));
    r.vibratoDepth = static_cast<float>(Param(kVibModulationDepth));
    r.swellSends = static_cast<float>(Param(kSwellSends));
    r.osmosisRate = static_cast<float>(Param(kOsmosisRate));
    r.opacity = static_cast<float>(Param(kOpacity));
    r.osmosisDirection = static_cast<float>(Param(kOsmosisDirection));
    r.twirlRate = static_cast<float>(Param(kTwirlRate));
    r.lush = static_cast<float>(Param(kLush));
    r.mask = static_cast<float>(Param(kMask));
    r.zyphireModRate = static_cast<float>(Param(kZyphireModRate));
    r.bloom = static_cast<float>(Param(kBloom));
    r.air = static_cast<float>(Param(kAir));
    r.nonlinearModRate = static_cast<float>(Param(kNonlinearModRate));
    r.spread = static_cast<float>(Param(kSpread));
    r.density = static_cast<float>(Param(kDensity));

    muteFlags_ = 0;
    for (int s = 0; s < kNumSources; ++s) {
        const auto i = static_cast<size_t>(s);
        const float theta = PolarAngle(Param(SourceParamIndex(s, kSourceElevation)));
        const float phi = Radians(Param(SourceParamIndex(s, kSourceAzimuth)));
        sourceAngles_[i] = Point3(0.0f, theta, phi);
        sourcePositions_[i] = SphericalToCartesian(theta, phi);
        sourceDistances_[i] = static_cast<float>(Param(SourceParamIndex(s, kSourceDistance)));
        if (Param(SourceParamIndex(s, kSourceMute)) != 0.0) muteFlags_ |= 1u << s;
    }

    r.spatialization = Param(kEnableSpatialization) != 0.0;
    r.spinModulation = Param(kSpinModulation) != 0.0;
    soloReverb_ = Param(kSoloReverb) != 0.0;
    swapTurnAxis_ = Param(kSwapTurnAxis) != 0.0;
    zeroLatency_ = Param(kEnableZeroLatency) != 0.0;
    hemisphere_ = Param(kEnableHemisphereITD) != 0.0;
    r.seed = static_cast<int32_t>(Param(kRandomSeed));
    activeSource_ = static_cast<int32_t>(Param(kActiveSource));
    reverbMode_ = static_cast<int>(static_cast<int32_t>(Param(kReverbMode)) % kReverbModeCount);

    dataSet_ = std::make_unique<HRTFDatabase>(n, sampleRate_, r.spatialization ? 0 : 1, kItdScaleLimit, itdScale_,
                                              hemisphere_);
    dataSet_->orientation = Quaternion::FromEuler(currentOrientation_);

    echoDelay_ = EchoDelayFor(Param(kDubDelay));
    float g1 = 0.0f, g2 = 0.0f;
    ComputeCombDecayGains(r.decayRate, r.highFrequencyDecayRate, echoDelay_, sampleRate_, g1, g2);
    echo_.Init(g1, g2, echoDelay_, 2 * sampleRate_, n);
    echo_.Reset();

    leftRenderers_.clear();
    rightRenderers_.clear();
    for (int s = 0; s < kNumSources; ++s) {
        const auto i = static_cast<size_t>(s);
        const float w = DistanceWeight(sourceDistances_[i]);
        leftRenderers_.push_back(std::make_unique<HRTFIIR>(dataSet_.get(), sourcePositions_[i], n, 0, w));
        rightRenderers_.push_back(std::make_unique<HRTFIIR>(dataSet_.get(), sourcePositions_[i], n, 1, w));
    }
    CreateReverb();
    ReportLatency();
}

void Orlune::ReportLatency() { SetLatency(zeroLatency_ ? 0 : blockSize_); }

void Orlune::FreeDSP() {
    // The renderers and the reverb hold the data set: they go first.
    reverb_.reset();
    leftRenderers_.clear();
    rightRenderers_.clear();
    dataSet_.reset();
}

void Orlune::CreateReverb() {
    reverb_.reset();  // the old one goes before the new one is built
    reverbArgs_.sampleRate = sampleRate_;
    reverbArgs_.blockSize = blockSize_;
    reverbArgs_.hrtfDatabase = dataSet_.get();
    reverb_.reset(CreateReverbOfMode(reverbMode_, reverbArgs_));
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
    echo_.Reset();
    for (auto& r : leftRenderers_) r->Reset();
    for (auto& r : rightRenderers_) r->Reset();
    adapter_.Reset();

    TransportRecord transport;  // tempo 120, positions -1, 4/4, stopped
    GetTransport(&transport);
    double pos = std::fabs(transport.samplePos);
    if (!std::isfinite(pos)) pos = 1.0;  // a garbage position counts as none
    if (ReverbOrlune* reverb = CurrentReverb()) reverb->SetModPhase(pos);

    if (turnRate_ == 0.0f) {
        turnPhase_ = 0.0f;
    } else {
        // Reduced in double precision: any position gives an angle below one turn.
        const double seconds = pos / static_cast<double>(static_cast<float>(sampleRate_));
        double phase = 0.0;
        if (seconds < 1e30) {
            phase = std::fmod(static_cast<double>(turnRate_ * static_cast<float>(seconds)), kTwoPi);
        } else {
            phase = std::fmod(static_cast<double>(turnRate_) * seconds, kTwoPi);
        }
        turnPhase_ = std::isfinite(phase) ? static_cast<float>(phase) : 0.0f;
    }
    UpdateRotation(turnPhase_);
    if (dataSet_) dataSet_->orientation = Quaternion::FromEuler(currentOrientation_);
}

// --- Processing ---

void Orlune::ProcessAudio(double** inputs, double** outputs, int nFrames) {
    PluginLock lock(Mutex());
    // The framework never hands more than the block size; split anyway, so a caller that
    // does can never overrun the blocks.
    for (int offset = 0; offset < nFrames; offset += blockSize_) {
        const int n = std::min(blockSize_, nFrames - offset);
        double* in[BlockAdapter::kInputs] = {};
        const int channels = std::min(InputChannelCount(), BlockAdapter::kInputs);
        for (int c = 0; c < channels; ++c) in[c] = inputs[c] + offset;
        double* out[2] = {outputs[0] + offset, outputs[1] + offset};
        if (zeroLatency_) {
            RenderBlock(in, out, n);
        } else {
            adapter_.Process(in, out, n, channels,
                             [this](double** bi, double** bo, int32_t frames) { RenderBlock(bi, bo, frames); });
        }
    }
}

void Orlune::UpdateRotation(float phase) {
    if (rotationRange_ == 360) {
        if (swapTurnAxis_) {
            currentOrientation_.y = baseOrientation_.y + phase;
            currentOrientation_.z = baseOrientation_.z;
        } else {
            currentOrientation_.z = baseOrientation_.z + phase;
            currentOrientation_.y = baseOrientation_.y;
        }
        return;
    }
    const double offset = rotationRange_ / 180.0 * kPi * static_cast<double>(std::sin(phase));
    if (swapTurnAxis_) {
        currentOrientation_.y = static_cast<float>(baseOrientation_.y + offset);
        currentOrientation_.z = baseOrientation_.z;
    } else {
        currentOrientation_.z = static_cast<float>(baseOrientation_.z + offset);
        currentOrientation_.y = baseOrientation_.y;
    }
}

void Orlune::RenderBlock(double** inputs, double** outputs, int32_t n) {
    // Listener rotation.
    if (turnRate_ == 0.0f) {
        if (!(currentOrientation_ == baseOrientation_)) {
            currentOrientation_ = baseOrientation_;
            orientationChanged_ = true;
        }
        turnPhase_ = 0.0f;
    } else {
        const float p = static_cast<float>(n) / static_cast<float>(sampleRate_) * turnRate_ + turnPhase_;
        turnPhase_ = WrapPhase(p);
        UpdateRotation(turnPhase_);
        if (rotationRange_ > 0) orientationChanged_ = true;
    }
    if (orientationChanged_) {
        dataSet_->orientation = Quaternion::FromEuler(currentOrientation_);
        orientationChanged_ = false;
    }

    // The dry signal is kept before the outputs are written: a host may process in place.
    const bool mixing = mixTarget_ < 1.0f || mixTarget_ != mixCurrent_;
    if (mixing) {
        std::copy(inputs[0], inputs[0] + n, dryLeft_.begin());
        std::copy(inputs[1], inputs[1] + n, dryRight_.begin());
    }

    // Accumulators and the send with its alternating offset against denormals.
    std::fill_n(leftAcc_.begin(), n, 0.0f);
    std::fill_n(rightAcc_.begin(), n, 0.0f);
    std::fill_n(send_.begin(), n, sendSign_ ? 1e-18f : -1e-18f);
    sendSign_ = !sendSign_;

    auto render = [&](int s, const SampleBlock& signal) {
        leftRenderers_[static_cast<size_t>(s)]->Process(signal, leftEar_, n);
        rightRenderers_[static_cast<size_t>(s)]->Process(signal, rightEar_, n);
        for (int32_t k = 0; k < n; ++k) {
            leftAcc_[static_cast<size_t>(k)] += leftEar_[static_cast<size_t>(k)];
            rightAcc_[static_cast<size_t>(k)] += rightEar_[static_cast<size_t>(k)];
        }
    };

    // Inputs.
    const int channels = std::min(InputChannelCount(), kNumSources);
    for (int s = 0; s < channels; ++s) {
        if (!IsInputConnected(s) || SourceMuted(s)) continue;
        const double* in = inputs[s];
        for (int32_t k = 0; k < n; ++k) {
            const float x = static_cast<float>(in[k]);
            sourceBlock_[static_cast<size_t>(k)] = x;
            send_[static_cast<size_t>(k)] += x;
        }
        if (!soloReverb_) render(s, sourceBlock_);
    }

    // The echo, fed from the send.
    constexpr int kEcho = kNumSources - 1;
    if (!SourceMuted(kEcho)) {
        echo_.Process(send_, echoBlock_, n);
        for (int32_t k = 0; k < n; ++k) send_[static_cast<size_t>(k)] += echoBlock_[static_cast<size_t>(k)];
        if (!soloReverb_) render(kEcho, echoBlock_);
    }

    // Send level and the reverb.
    for (int32_t k = 0; k < n; ++k) send_[static_cast<size_t>(k)] *= sendLevel_;
    CurrentReverb()->ProcessBlock(send_, leftAcc_, rightAcc_, n);

    // Output gain, ramped across the block when it changed.
    const float g = powf(10.0f, gainTarget_ / 20.0f);
    if (gainCurrent_ == gainTarget_) {
        for (int32_t k = 0; k < n; ++k) {
            outputs[0][k] = static_cast<double>(g * leftAcc_[static_cast<size_t>(k)]);
            outputs[1][k] = static_cast<double>(g * rightAcc_[static_cast<size_t>(k)]);
        }
    } else {
        const float g0 = powf(10.0f, gainCurrent_ / 20.0f);
        const float step = (g - g0) / static_cast<float>(n);
        for (int32_t k = 0; k < n; ++k) {
            const float gk = static_cast<float>(k) * step + g0;
            outputs[0][k] = static_cast<double>(gk * leftAcc_[static_cast<size_t>(k)]);
            outputs[1][k] = static_cast<double>(gk * rightAcc_[static_cast<size_t>(k)]);
        }
        gainCurrent_ = gainTarget_;
    }

    // Dry/wet mix.
    if (mixing) {
        MixDryWetRamp(outputs[0], dryLeft_.data(), mixTarget_, mixCurrent_, n);
        MixDryWetRamp(outputs[1], dryRight_.data(), mixTarget_, mixCurrent_, n);
    }
    mixCurrent_ = mixTarget_;
}

// --- Parameters and state ---

void Orlune::ParameterChanged(int index) {
    PluginLock lock(Mutex());
    if (ParameterAt(index)) RouteParameter(index, Param(index));
    if (ReverbOrlune* reverb = CurrentReverb()) reverb->Update();
    if (sourcesChanged_) RefreshRenderers();
    if (echoChanged_) RefreshEcho();
    sourcesChanged_ = false;
    echoChanged_ = false;
}

void Orlune::RefreshRenderers() {
    for (int s = 0; s < kNumSources && static_cast<size_t>(s) < leftRenderers_.size(); ++s) {
        const auto i = static_cast<size_t>(s);
        const float w = DistanceWeight(sourceDistances_[i]);
        leftRenderers_[i]->SetDistanceWeight(w);
        rightRenderers_[i]->SetDistanceWeight(w);
        leftRenderers_[i]->SetPosition(sourcePositions_[i]);
        rightRenderers_[i]->SetPosition(sourcePositions_[i]);
    }
}

void Orlune::RefreshEcho() {
    const int32_t delay = EchoDelayFor(Param(kDubDelay));
    float g1 = 0.0f, g2 = 0.0f;
    ComputeCombDecayGains(reverbArgs_.decayRate, reverbArgs_.highFrequencyDecayRate, delay, sampleRate_, g1, g2);
    if (delay != echoDelay_) {
        echoDelay_ = delay;
        echo_.SetDelay(delay);
        echo_.Reset();
    }
    echo_.SetGains(g1, g2);
}

void Orlune::RouteSourceParameter(int s, int k, double v) {
    const auto i = static_cast<size_t>(s);
    switch (k) {
        case kSourceAzimuth:
        case kSourceElevation:
            if (k == kSourceAzimuth) {
                sourceAngles_[i].z = Radians(v);
            } else {
                sourceAngles_[i].y = PolarAngle(v);
            }
            sourcePositions_[i] = SphericalToCartesian(sourceAngles_[i].y, sourceAngles_[i].z);
            SetMapSourceDirection(s, sourcePositions_[i]);
            sourcesChanged_ = true;
            break;
        case kSourceDistance:
            sourceDistances_[i] = static_cast<float>(v);
            SetMapSourceDistance(s, static_cast<float>(v));
            sourcesChanged_ = true;
            break;
        default: {
            const bool muted = v != 0.0;
            if (muted == SourceMuted(s)) break;
            if (muted) {
                muteFlags_ |= 1u << s;
            } else {
                muteFlags_ &= ~(1u << s);
                // An unmuted source starts without stale history.
                if (i < leftRenderers_.size()) {
                    leftRenderers_[i]->Reset();
                    rightRenderers_[i]->Reset();
                }
            }
            SetMapSourceMuted(s, muted);
            break;
        }
    }
}

void Orlune::RouteParameter(int index, double v) {
    ReverbArguments& r = reverbArgs_;
    ReverbOrlune* reverb = CurrentReverb();
    const auto f = static_cast<float>(v);
    // For the setters that run only on a change: the new value against the cached one, widened
    // to double (a cached float never equals a value it cannot hold, so that one is set again).
    auto changed = [v](double cached) { return v != cached; };

    if (index >= kFirstSourceParam && index < kFirstSourceParam + 4 * kNumSources) {
        RouteSourceParameter((index - kFirstSourceParam) / 4, (index - kFirstSourceParam) % 4, v);
        return;
    }
    switch (index) {
        case kOrientationYaw:
            baseOrientation_.z = Radians(v);
            SetMapOrientation(baseOrientation_);
            orientationChanged_ = true;
            break;
        case kOrientationPitch:
            baseOrientation_.y = PitchRadians(v);
            orientationChanged_ = true;
            SetMapOrientation(baseOrientation_);
            break;
        case kOrientationTurnRate:
            turnRate_ = TurnRadiansPerSecond(v);
            orientationChanged_ = true;
            break;
        case kGain: gainTarget_ = f; break;
        case kSends: sendLevel_ = f; break;
        case kSpecularDecayMultiplier:
            r.specularDecayMultiplier = f;
            reverb->SetSpecularDecayMultiplier(f);
            break;
        case kDiffuseDecayMultiplier:
            r.diffuseDecayMultiplier = f;
            reverb->SetDiffuseDecayMultiplier(f);
            break;
        case kHighFrequencyDampening:
            r.highFrequencyDecayRate = static_cast<float>(-v);
            reverb->SetHighFrequencyDecayRate(r.highFrequencyDecayRate);
            echoChanged_ = true;
            break;
        case kReverbTime:
            r.decayRate = DecayRate(v);
            reverb->SetDecayRate(r.decayRate);
            echoChanged_ = true;
            break;
        case kScaleX:
        case kScaleY:
        case kScaleZ:
            if (changed(r.scale[static_cast<size_t>(index - kScaleX)])) {
                r.scale[static_cast<size_t>(index - kScaleX)] = f;
                reverb->SetScale(r.scale);
            }
            break;
        case kScaleInterauralDelay:
            itdScale_ = f;
            dataSet_->SetITDScale(itdScale_);
            break;
        case kPanDepthY:
            r.panDepth[1] = f;
            reverb->SetPanDepth(r.panDepth);
            break;
        case kQuality:
            if (static_cast<int32_t>(v) != r.quality) {
                r.quality = static_cast<int32_t>(v);
                reverb->SetQuality(r.quality);
                if (reverbMode_ == 0) reverb->Reset();
            }
            break;
        case kEnableSpatialization:
            r.spatialization = v != 0.0;
            dataSet_->SetMode(r.spatialization ? 0 : 1);
            reverb->SetSpatialization(r.spatialization);
            break;
        case kSpinModulation:
            if (changed(r.spinModulation ? 1.0 : 0.0)) {
                r.spinModulation = v != 0.0;
                reverb->SetSpinModulation(r.spinModulation);
                reverb->Reset();
            }
            break;
        case kSoloReverb: soloReverb_ = v != 0.0; break;
        case kSwapTurnAxis: swapTurnAxis_ = v != 0.0; break;
        case kRandomSeed:
            if (changed(r.seed)) {
                r.seed = static_cast<int32_t>(v);
                reverb->SetRandomSeed(static_cast<uint32_t>(r.seed));
            }
            break;
        case kActiveSource:
            activeSource_ = static_cast<int32_t>(v);
            ShowActiveSourceControls(activeSource_);
            break;
        case kEnableZeroLatency:
            zeroLatency_ = v != 0.0;
            ReportLatency();
            break;
        case kEnableHemisphereITD:
            hemisphere_ = v != 0.0;
            dataSet_->hemisphereITD = hemisphere_;
            break;
        case kRotationRange:
            rotationRange_ = static_cast<int32_t>(v);
            orientationChanged_ = true;
            break;
        case kMix: mixTarget_ = static_cast<float>(v / 100.0); break;
        case kDubDelay: echoChanged_ = true; break;
        case kReverbMode: {
            const int mode = static_cast<int>(static_cast<int32_t>(v) % kReverbModeCount);
            if (mode != reverbMode_) {
                reverbMode_ = mode;
                CreateReverb();
            }
            break;
        }
        case kLatticePattern:
            if (static_cast<int32_t>(v) != r.latticePattern) {
                r.latticePattern = static_cast<int32_t>(v);
                reverb->SetLatticePattern(r.latticePattern);
            }
            break;
        case kDiscreteAmount:
            r.discreteAmount = f;
            reverb->SetDiscreteAmount(f);
            break;
        case kBlendRate:
            r.blendRate = f;
            reverb->SetBlendRate(f);
            break;
        case kDelayModulationRate:
        case kDelayModulationDepth:
        case kWindModulationRate: {
            float* field = index == kDelayModulationRate    ? &r.delayModulationRate
                           : index == kDelayModulationDepth ? &r.delayModulationDepth
                                                            : &r.windModulationRate;
            if (changed(*field)) {
                *field = f;
                reverb->SetDelayModulation(r.delayModulationRate, r.delayModulationDepth, r.windModulationRate);
            }
            break;
        }
        case kPitchShift:
            if (changed(r.pitchShift)) reverb->SetPitchShift(r.pitchShift = f);
            break;
        case kPitchSlide:
            if (changed(r.pitchSlide)) reverb->SetPitchSlide(r.pitchSlide = static_cast<int32_t>(v));
            break;
        case kEcho:
            if (changed(r.echo)) reverb->SetEcho(r.echo = f);
            break;
        case kVibModulationRate:
        case kVibModulationDepth: {
            float* field = index == kVibModulationRate ? &r.vibratoRate : &r.vibratoDepth;
            if (changed(*field)) {
                *field = f;
                reverb->SetVibratoModulation(r.vibratoRate, r.vibratoDepth);
            }
            break;
        }
        case kSwellSends:
            if (changed(r.swellSends)) reverb->SetSwellSends(r.swellSends = f);
            break;
        case kOsmosisRate:
            if (changed(r.osmosisRate)) reverb->SetOsmosisRate(r.osmosisRate = f);
            break;
        case kOpacity:
            if (changed(r.opacity)) reverb->SetOpacity(r.opacity = f);
            break;
        case kOsmosisDirection:
            if (changed(r.osmosisDirection)) reverb->SetOsmosisDirection(r.osmosisDirection = f);
            break;
        case kTwirlRate:
            if (changed(r.twirlRate)) reverb->SetTwirlRate(r.twirlRate = f);
            break;
        case kLush:
            if (changed(r.lush)) reverb->SetLush(r.lush = f);
            break;
        case kMask:
            if (changed(r.mask)) reverb->SetMask(r.mask = f);
            break;
        case kZyphireModRate:
            if (changed(r.zyphireModRate)) reverb->SetZyphireModRate(r.zyphireModRate = f);
            break;
        case kAir:
            if (changed(r.air)) reverb->SetAir(r.air = f);
            break;
        case kBloom:
            if (changed(r.bloom)) reverb->SetBloom(r.bloom = f);
            break;
        case kNonlinearModRate:
            if (changed(r.nonlinearModRate)) reverb->SetNonlinearModRate(r.nonlinearModRate = f);
            break;
        case kDensity:
            if (changed(r.density)) reverb->SetDensity(r.density = f);
            break;
        case kSpread:
            if (changed(r.spread)) reverb->SetSpread(r.spread = f);
            break;
        default:  // "Dummy var", "Dummy Var 2": no route
            break;
    }
}

int Orlune::ReadState(const StateChunk* chunk, int startPos) {
    PluginLock lock(Mutex());
    const double mix = MixControlValue();
    const int result = UnserializeParams(chunk, startPos);
    if (mixLock) SetMixControlValue(mix);
    return result;
}

}  // namespace orlune
