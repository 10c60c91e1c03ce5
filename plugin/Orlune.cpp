#include "plugin/Orlune.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "dsp/Float4.h"
#include "dsp/ProcessorTier.h"
#include "framework/FlushSubnormals.h"
#include "plugin/KernelsQuery.h"
#include "plugin/MixDryWetRamp.h"
#include "plugin/OrlunePresets.h"
#include "spatial/HRTFDatabase.h"
#include "spatial/HRTFPairIIR.h"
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

intptr_t Orlune::VendorSpecific(int32_t index, intptr_t value, void* ptr, float /*opt*/) {
    if (index != kKernelsQuery || !ptr) return 0;
    const char* name = ProcessorTier::Name(ProcessorTier::Widest());
    const size_t size = std::strlen(name) + 1;
    if (value < static_cast<intptr_t>(size)) return 0;
    std::memcpy(ptr, name, size);
    return 1;
}

int Orlune::GetSampleRateOrDefault() const {
    const double rate = GetSampleRate();
    if (!(rate >= 1.0)) return kDefaultSampleRate;  // 0, negative or not a number
    return std::clamp(static_cast<int>(std::min(rate, static_cast<double>(kMaxSampleRate))), kMinSampleRate,
                      kMaxSampleRate);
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
    adapter_.Init(blockSize_);
    orientationChanged_ = sourcesChanged_ = echoChanged_ = true;
    AllocateWorkBlocks();

    CacheParameters();  // the targets; the ramps start at them
    decayGlide_ = DesignGlide(sampleRate_);
    decayTarget_ = decayInUse_ = decayFrom_ = {reverbArgs_.decayRate, reverbArgs_.highFrequencyDecayRate};
    gainCurrent_ = gainTarget_;
    mixCurrent_ = mixTarget_;
    currentOrientation_ = baseOrientation_;
    turn_ = TimelinePhase();
    turnPhase_ = 0.0f;
    lockPosition_ = 0.0;
    framesSinceLock_ = 0;

    dataSet_ = std::make_unique<HRTFDatabase>(blockSize_, sampleRate_, DataSetMode(reverbArgs_.spatialization),
                                              kItdScaleLimit, itdScale_, hemisphere_);
    dataSet_->orientation = Quaternion::FromEuler(currentOrientation_);
    InitEcho();
    BuildRenderers();
    ClearIdleMarks();
    CreateReverb();
    ReportLatency();
}

void Orlune::ClearIdleMarks() {
    idleRenderers_ = 0;
    echoIdle_ = false;
    adapterIdle_ = false;
}

void Orlune::AllocateWorkBlocks() {
    const auto n = static_cast<size_t>(blockSize_);
    for (SampleBlock* block : {&sourceBlock_, &echoBlock_, &send_, &leftAcc_, &rightAcc_}) {
        block->assign(n, 0.0f);
    }
    dryLeft_.assign(n, 0.0);
    dryRight_.assign(n, 0.0);
}

void Orlune::InitEcho() {
    echoDelay_ = EchoDelayFor(Param(kDubDelay));
    float g1 = 0.0f, g2 = 0.0f;
    EchoGains(echoDelay_, g1, g2);
    echo_.Init(g1, g2, echoDelay_, 2 * sampleRate_, blockSize_);
    echo_.Reset();
}

void Orlune::EchoGains(int32_t delay, float& g1, float& g2) const {
    // The echo's repeats feed the reverb: held faster than the networks' slowest decay.
    ComputeCombDecayGains(decayInUse_.low, decayInUse_.high, delay, sampleRate_, g1, g2, dsp::kSlowestFeedingLoopDecay);
}

void Orlune::RetargetDecay() {
    const DecayRates target{reverbArgs_.decayRate, reverbArgs_.highFrequencyDecayRate};
    if (target == decayTarget_) return;  // designed, or on its way there
    decayTarget_ = target;
    decayFrom_ = decayInUse_;
    if (decayGlide_.Retarget()) DesignDecay(1.0f);
}

void Orlune::DesignDecay(float t) {
    const DecayRates was = decayInUse_;
    if (t >= 1.0f) {
        decayInUse_ = decayTarget_;
    } else {
        decayInUse_.low = decayFrom_.low + (decayTarget_.low - decayFrom_.low) * t;
        decayInUse_.high = decayFrom_.high + (decayTarget_.high - decayFrom_.high) * t;
    }
    if (reverb_) {
        if (decayInUse_.low != was.low) reverb_->SetDecayRate(decayInUse_.low);
        if (decayInUse_.high != was.high) reverb_->SetHighFrequencyDecayRate(decayInUse_.high);
    }
    float g1 = 0.0f, g2 = 0.0f;
    EchoGains(echoDelay_, g1, g2);
    echo_.SetGains(g1, g2);
}

void Orlune::BuildRenderers() {
    renderers_.clear();
    for (int s = 0; s < kNumSources; ++s) {
        const auto i = static_cast<size_t>(s);
        const Point3& position = sourcePositions_[i];
        const float w = DistanceWeight(sourceDistances_[i]);
        HRTFDatabase* const set = dataSet_.get();
        renderers_.push_back(std::make_unique<HRTFPairIIR>(set, position, blockSize_, w));
    }
}

int32_t Orlune::DataSetMode(bool spatialization) {
    return spatialization ? HRTFDatabase::kFullResponses : HRTFDatabase::kOneTapLevels;
}

void Orlune::ReportLatency() { SetLatency(zeroLatency_ ? 0 : blockSize_); }

void Orlune::FreeDSP() {
    // The renderers and the reverb hold the data set: they go first.
    reverb_.reset();
    renderers_.clear();
    dataSet_.reset();
}

void Orlune::CreateReverb() {
    reverb_.reset();  // the old one goes before the new one is built
    reverbArgs_.sampleRate = sampleRate_;
    reverbArgs_.blockSize = blockSize_;
    reverbArgs_.hrtfDatabase = dataSet_.get();
    // Built at the rates in use: a decay glide under way carries the new reverb along.
    ReverbArguments args = reverbArgs_;
    args.decayRate = decayInUse_.low;
    args.highFrequencyDecayRate = decayInUse_.high;
    reverb_ = CreateReverbOfMode(reverbMode_, args);
    // Built mid-stream, its modulators join the timeline where the next frame stands (a new
    // reverb stands at position 0).
    const double next = lockPosition_ + static_cast<double>(framesSinceLock_);
    if (next != 0.0) reverb_->SetModPhase(next);
    ShowReverbModeControls(reverbMode_);
}

void Orlune::OnStreamReset(const TransportRecord& transport) {
    PluginLock lock(Mutex());
    const int rate = GetSampleRateOrDefault();
    const int size = GetBlockSizeOrDefault();
    const bool changed = rate != sampleRate_ || size != blockSize_;
    // Hosts repeat the rate or block size they set: while processing runs, the same value
    // again changes nothing.
    if (!changed && Processing()) return;
    if (changed) {
        sampleRate_ = rate;
        blockSize_ = size;
        FreeDSP();
        InitDSP();
    }
    if (ReverbOrlune* reverb = CurrentReverb()) reverb->Reset();
    echo_.Reset();
    // Silent loops take a new design at once.
    if (decayGlide_.Reset()) {
        DesignDecay(1.0f);
        if (ReverbOrlune* reverb = CurrentReverb()) reverb->Update();
    }
    for (auto& r : renderers_) r->Reset();
    ClearIdleMarks();
    // A new stream starts at the set gain and mix: no ramp from before it; and as a fresh
    // instance's does, with the send's offset at its first sign.
    gainCurrent_ = gainTarget_;
    mixCurrent_ = mixTarget_;
    sendSign_ = false;
    // Processing on (a new rate while it runs), the stream goes on from here, lead-in and
    // all, at the next call. Off, the lead-in waits for the stream the switch-on starts,
    // locked where the host then stands: rendered here, it would leave the head and the
    // pitch shifters where the host stopped.
    if (Processing()) {
        StartAtNextCall(transport);
    } else {
        startPending_ = false;
        AlignWithTransport(TimelinePosition(transport), false);  // restarts the adapter
    }
}

void Orlune::OnStreamStart(const TransportRecord& transport) {
    PluginLock lock(Mutex());
    // The host may have moved its playhead since processing went off.
    StartAtNextCall(transport);
}

void Orlune::StartAtNextCall(const TransportRecord& transport) {
    startPosition_ = TimelinePosition(transport);
    startPending_ = true;
}

double Orlune::TimelinePosition(const TransportRecord& transport) {
    // Signed: a count-in or pre-roll lies before 0 and plays on into it. A host that gives
    // no position, or a position that is not a number, starts the timeline here.
    const double pos = transport.samplePos;
    return transport.hasSamplePos && std::isfinite(pos) ? pos : 0.0;
}

int32_t Orlune::FramesIntoBlock(double samplePos) const {
    return static_cast<int32_t>(TimelinePhase::PositionModulo(samplePos, blockSize_));
}

void Orlune::AlignWithTransport(double pos, bool leadIn) {
    // Through the adapter the blocks start on whole multiples of the block size on the
    // timeline, so that a stream cut into blocks from here is cut as one played from the
    // start: the first starts `lead` frames before the position, on silence. Without the
    // adapter the host's calls are the blocks.
    const int32_t lead = zeroLatency_ ? 0 : FramesIntoBlock(pos);
    const double first = pos - static_cast<double>(lead);
    // One block of silence before that, unheard, unless the stream starts where the
    // timeline does (a stream played from the start has no block before its first).
    const bool renderLeadIn = leadIn && first != 0.0;
    LockAt(renderLeadIn ? first - static_cast<double>(blockSize_) : first);
    if (renderLeadIn) {
        const auto render = [this](double** bi, double** bo, int32_t frames) { RenderBlock(bi, bo, frames); };
        // As the host's calls render.
        RunFlushingSubnormals(FlushesSubnormals(), [&] { adapter_.RenderLeadIn(render); });
    }
    adapter_.Reset(lead);
}

void Orlune::LockAt(double samplePos) {
    lockPosition_ = samplePos;
    framesSinceLock_ = 0;
    if (ReverbOrlune* reverb = CurrentReverb()) reverb->SetModPhase(samplePos);
    AlignTurnPhase(samplePos);
    UpdateRotation(turnPhase_);
    if (dataSet_) dataSet_->orientation = Quaternion::FromEuler(currentOrientation_);
}

double Orlune::TurnCyclesPerSample() const {
    return static_cast<double>(turnRate_) / (kTwoPi * static_cast<double>(sampleRate_));
}

float Orlune::TurnRadians() const {
    double cycles = turn_.CyclesExact();
    if (turnRate_ < 0.0f && cycles > 0.0) cycles -= 1.0;
    return static_cast<float>(cycles * kTwoPi);
}

void Orlune::AlignTurnPhase(double samplePos) {
    if (turnRate_ == 0.0f) {
        turn_.SetCycles(0.0);
        turnPhase_ = 0.0f;
        return;
    }
    // Where a turn started at 0 at position 0 stands, any position giving an angle below
    // one turn.
    turn_.SetStep(TurnCyclesPerSample());
    turn_.SetFromPosition(samplePos);
    turnPhase_ = TurnRadians();
}

// --- Processing ---

void Orlune::ProcessAudio(double** inputs, double** outputs, int nFrames) {
    PluginLock lock(Mutex());
    if (startPending_) {
        // The stream a switch-on started begins here: whatever the host set since is in
        // place before the lead-in, as what it set before the switch-on is.
        startPending_ = false;
        AlignWithTransport(startPosition_, true);
    }
    const auto render = [this](double** bi, double** bo, int32_t frames) { RenderBlock(bi, bo, frames); };
    const int channels = std::min(InputChannelCount(), BlockAdapter::kInputs);
    // The framework never hands more than the block size; split anyway, so a caller that
    // does can never overrun the blocks.
    for (int offset = 0; offset < nFrames; offset += blockSize_) {
        const int n = std::min(blockSize_, nFrames - offset);
        double* in[BlockAdapter::kInputs] = {};
        for (int c = 0; c < channels; ++c) in[c] = inputs[c] + offset;
        double* out[2] = {outputs[0] + offset, outputs[1] + offset};
        if (zeroLatency_) {
            // Into zero latency the output jumps a block ahead: the frames still waiting for
            // the adapter's block are rendered first, unheard, so that the renderers and the
            // reverb hear the input without a gap.
            if (!adapterIdle_) adapter_.Drain(channels, render);
            adapterIdle_ = true;
            RenderBlock(in, out, n);
        } else {
            // Back from zero latency the adapter starts afresh, as after a reset (its first
            // block of output silent): what its rings held is from before the switch. Its
            // blocks fall on the timeline's grid again: the first ends where the block the
            // stream stands in ends, the frames before it having been rendered already.
            if (adapterIdle_) adapter_.Resume(FramesIntoBlock(lockPosition_ + static_cast<double>(framesSinceLock_)));
            adapterIdle_ = false;
            adapter_.Process(in, out, n, channels, render);
        }
    }
}

void Orlune::RenderBlock(double** inputs, double** outputs, int32_t n) {
    decayGlide_.Run(
        n,
        [&](int32_t offset, int32_t count) {
            if (offset == 0) return RenderFrames(inputs, outputs, count);
            double* in[BlockAdapter::kInputs];
            for (int c = 0; c < BlockAdapter::kInputs; ++c) in[c] = inputs[c] ? inputs[c] + offset : nullptr;
            double* out[2] = {outputs[0] + offset, outputs[1] + offset};
            RenderFrames(in, out, count);
        },
        [this](float t) {
            DesignDecay(t);
            reverb_->Update();
        });
}

void Orlune::RenderFrames(double** inputs, double** outputs, int32_t n) {
    assert(n >= 1 && n <= blockSize_);  // the work blocks and every renderer hold N frames
    framesSinceLock_ += n;
    TurnHead(n);

    // The dry signal is kept before the outputs are written: a host may process in place.
    const bool mixing = mixTarget_ < 1.0f || mixTarget_ != mixCurrent_;
    if (mixing) {
        std::copy(inputs[0], inputs[0] + n, dryLeft_.begin());
        std::copy(inputs[1], inputs[1] + n, dryRight_.begin());
    }

    StartAccumulators(n);
    RenderInputs(inputs, n);
    RenderEcho(n);
    for (int32_t k = 0; k < n; ++k) send_[static_cast<size_t>(k)] *= sendLevel_;
    reverb_->ProcessBlock(send_, leftAcc_, rightAcc_, n);
    WriteGained(outputs, n);

    if (mixing) {
        MixDryWetRamp(outputs[0], dryLeft_.data(), mixTarget_, mixCurrent_, n);
        MixDryWetRamp(outputs[1], dryRight_.data(), mixTarget_, mixCurrent_, n);
    }
    mixCurrent_ = mixTarget_;
}

// The listener's head for this block: the base orientation, turned by the running phase
// while a turn rate is set; the data set follows when it moved.
void Orlune::TurnHead(int32_t n) {
    if (turnRate_ == 0.0f) {
        if (!(currentOrientation_ == baseOrientation_)) {
            currentOrientation_ = baseOrientation_;
            orientationChanged_ = true;
        }
        turn_.SetCycles(0.0);
        turnPhase_ = 0.0f;
    } else {
        // Counted per sample: where the head stands after a block does not depend on how
        // the stream was cut into blocks, and nothing piles up over a long play. A new rate
        // runs on from where the turn stands.
        turn_.SetStep(TurnCyclesPerSample());
        turn_.Advance(n);
        turnPhase_ = TurnRadians();
        UpdateRotation(turnPhase_);
        if (rotationRange_ > 0) orientationChanged_ = true;
    }
    if (orientationChanged_) {
        dataSet_->orientation = Quaternion::FromEuler(currentOrientation_);
        orientationChanged_ = false;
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

// Accumulators silent; the send starts at a tiny offset whose sign alternates from block
// to block, against denormals.
void Orlune::StartAccumulators(int32_t n) {
    std::fill_n(leftAcc_.begin(), n, 0.0f);
    std::fill_n(rightAcc_.begin(), n, 0.0f);
    std::fill_n(send_.begin(), n, sendSign_ ? 1e-18f : -1e-18f);
    sendSign_ = !sendSign_;
}

// Every connected, unmuted input joins the send and, unless "Solo Reverb" is on, is
// rendered; skipped sources are not processed at all, and their renderers start afresh when
// they are heard again.
void Orlune::RenderInputs(double** inputs, int32_t n) {
    const int channels = std::min(InputChannelCount(), kNumSources);
    for (int s = 0; s < channels; ++s) {
        if (!IsInputConnected(s) || SourceMuted(s)) {
            SitOut(s);
            continue;
        }
        const double* in = inputs[s];
        float* source = sourceBlock_.data();
        float* send = send_.data();
        int32_t k = 0;
        for (; k + 4 <= n; k += 4) {
            const Float4 x = LoadFloat4FromDoubles(in + k);
            StoreFloat4(source + k, x);
            StoreFloat4(send + k, LoadFloat4(send + k) + x);
        }
        for (; k < n; ++k) {
            const float x = static_cast<float>(in[k]);
            source[k] = x;
            send[k] += x;
        }
        if (soloReverb_) {
            SitOut(s);
        } else {
            RenderSource(s, sourceBlock_, n);
        }
    }
}

// The echo, fed from the send, joins it and is rendered like a source; muted, it does not
// run, and unmuted it starts from silence rather than repeat what it held before.
void Orlune::RenderEcho(int32_t n) {
    constexpr int kEcho = kNumSources - 1;
    if (SourceMuted(kEcho)) {
        echoIdle_ = true;
        SitOut(kEcho);
        return;
    }
    if (echoIdle_) echo_.Reset();
    echoIdle_ = false;
    echo_.Process(send_, echoBlock_, n);
    AddBlock(send_.data(), echoBlock_.data(), n);
    if (soloReverb_) {
        SitOut(kEcho);
    } else {
        RenderSource(kEcho, echoBlock_, n);
    }
}

void Orlune::RenderSource(int s, const SampleBlock& signal, int32_t n) {
    HRTFPairIIR& pair = *renderers_[static_cast<size_t>(s)];
    const uint32_t bit = 1u << s;
    if (idleRenderers_ & bit) pair.Reset();
    idleRenderers_ &= ~bit;
    pair.ProcessAdd(signal.data(), leftAcc_.data(), rightAcc_.data(), n);
}

float Orlune::TargetGainFactor() {
    if (!(gainFactorDb_ == gainTarget_)) {
        gainFactorDb_ = gainTarget_;
        gainFactor_ = powf(10.0f, gainTarget_ / 20.0f);
    }
    return gainFactor_;
}

// The accumulators out as doubles through the output gain, ramped across the block when
// it changed.
void Orlune::WriteGained(double** outputs, int32_t n) {
    const float g = TargetGainFactor();
    if (gainCurrent_ == gainTarget_) {
        int32_t k = 0;
        for (const Float4 gain = SplatFloat4(g); k + 4 <= n; k += 4) {
            StoreFloat4AsDoubles(outputs[0] + k, gain * LoadFloat4(leftAcc_.data() + k));
            StoreFloat4AsDoubles(outputs[1] + k, gain * LoadFloat4(rightAcc_.data() + k));
        }
        for (; k < n; ++k) {
            outputs[0][k] = static_cast<double>(g * leftAcc_[static_cast<size_t>(k)]);
            outputs[1][k] = static_cast<double>(g * rightAcc_[static_cast<size_t>(k)]);
        }
        return;
    }
    const float g0 = powf(10.0f, gainCurrent_ / 20.0f);
    const float step = (g - g0) / static_cast<float>(n);
    for (int32_t k = 0; k < n; ++k) {
        const float gk = static_cast<float>(k) * step + g0;
        outputs[0][k] = static_cast<double>(gk * leftAcc_[static_cast<size_t>(k)]);
        outputs[1][k] = static_cast<double>(gk * rightAcc_[static_cast<size_t>(k)]);
    }
    gainCurrent_ = gainTarget_;
}

}  // namespace orlune
