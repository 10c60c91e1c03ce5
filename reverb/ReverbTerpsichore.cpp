/*
 * Builds mode 6 on the 16 points of Lattice and keeps the network, the virtual sources and the DC
 * blockers in step. The constructor stores the settings and runs the three mode setters so that
 * modParams is filled. It then builds the sources from the stored scale and draws their delays,
 * creates the network with a pointer to modParams, and calls Update. Setters only record values
 * and marks. Update passes the marks, the room and a callback to sources.Update, and the callback
 * pushes modParams into the network. ProcessBlock first scales the direct sound, then runs the
 * sources inside the DC blocker's send and output wrapper.
 */
#include "reverb/ReverbTerpsichore.h"

#include <algorithm>

namespace orlune {

namespace {

// Gain numerator 16; even lines left, odd lines right in the spin and stereo paths.
constexpr OutputStage kStage = {16.0f, LineSides::kAlternate, LineSides::kAlternate, true};

}  // namespace

std::vector<Point3> ReverbTerpsichore::Lattice() {
    return {
        {-2.0f, 0.0f, -2.0f},  {2.0f, 0.0f, -2.0f},  {0.0f, -2.0f, -2.0f}, {0.0f, 2.0f, -2.0f},
        {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
        {-0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, 0.5f},  {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},
        {-2.0f, 0.0f, 2.0f},   {2.0f, 0.0f, 2.0f},   {0.0f, -2.0f, 2.0f},  {0.0f, 2.0f, 2.0f},
    };
}

ReverbTerpsichore::ReverbTerpsichore(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed,
                                     bool spatialization, bool spinModulation, const std::vector<float>& scale,
                                     const std::vector<float>& panDepth, float twirlRate, float lush, float mask,
                                     float decayRate, float highFrequencyDecayRate)
    : ReverbOrlune(sampleRate, blockSize, hrtfDatabase),
      sources(Lattice(), &Window, kStage, sampleRate, blockSize, hrtfDatabase) {
    StoreCommonSettings(seed, spatialization, spinModulation, scale, panDepth, decayRate, highFrequencyDecayRate);
    // The qualified calls bind to this class's setters. They must run before the network is built,
    // because the network reads modParams and Room() reads modParams.rate.
    ReverbTerpsichore::SetTwirlRate(twirlRate);
    ReverbTerpsichore::SetLush(lush);
    ReverbTerpsichore::SetMask(mask);
    // The constructor's own parameter is also named scale, so this-> is needed to reach the value
    // that StoreCommonSettings just stored.
    sources.BuildSources(this->scale);
    sources.UpdateDelays(Room(), draw);
    // The network keeps &modParams. Members are destroyed in reverse order of declaration, so
    // network goes before modParams.
    network = std::make_unique<FDNHadamardIvy>(sources.Delays(), sources.DampingA(), sources.DampingB(), blockSize,
                                               sampleRate, &modParams);
    ReverbTerpsichore::Update();
}

ReverbTerpsichore::~ReverbTerpsichore() = default;

// Each setter only stores and marks through marks; nothing is heard until the next Update.
void ReverbTerpsichore::SetRandomSeed(uint32_t seed) { marks.StoreSeed(randomSeed, seed); }
void ReverbTerpsichore::SetScale(const std::vector<float>& metres) { marks.StoreScale(scale, metres); }
void ReverbTerpsichore::SetPanDepth(const std::vector<float>& percent) { marks.StorePan(panDepth, percent); }
void ReverbTerpsichore::SetDecayRate(float dbPerSecond) { marks.StoreDecay(decayRate, dbPerSecond); }
void ReverbTerpsichore::SetHighFrequencyDecayRate(float dbPerSecond) {
    marks.StoreDecay(highFrequencyDecayRate, dbPerSecond);
}

// Taps that start or stop moving change every line's pass (the mean offset or each one's
// own), so the update designs the damping again with this floor or without it.
RoomSettings ReverbTerpsichore::Room() const {
    // The stored setting is never changed. While rate > 0 the room gets the smaller of the setting
    // and kHighFrequencyDecayFloor; at rate 0 the setting passes through unchanged.
    const float high =
        modParams.rate > 0.0f ? std::min(highFrequencyDecayRate, kHighFrequencyDecayFloor) : highFrequencyDecayRate;
    return {scale, panDepth, randomSeed, decayRate, high};
}

void ReverbTerpsichore::SetTwirlRate(float hz) {
    twirlRate = hz;
    // 2 Hz gives a network rate of 0.2.
    modParams.rate = static_cast<float>(static_cast<double>(hz) / 10.0);
    // Every rate change also puts depth back to full and rate2 back to zero.
    modParams.depth = 1.0f;
    modParams.rate2 = 0.0f;
    marks.modulation = true;
}

void ReverbTerpsichore::SetLush(float x) {
    lush = x;
    modParams.aux1 = x;
    marks.modulation = true;
}

void ReverbTerpsichore::SetMask(float x) {
    mask = x;
    modParams.aux2 = x;
    marks.modulation = true;
}

void ReverbTerpsichore::Update() {
    // The lambda that copies modParams into the network is handed to sources.Update alongside the
    // marks.
    sources.Update(*network, marks, Room(), draw, [this] { network->SetModulation(modParams); });
}

void ReverbTerpsichore::ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) {
    // "Mask" lowers the direct sound already in the outputs; the reverb's own output is
    // added unscaled.
    ScaleDirectSound(mask, outL, outR, nFrames);
    dcBlock.Add(in, outL, outR, nFrames, [&](const SampleBlock& send, SampleBlock& left, SampleBlock& right) {
        // panDepth must hold at least two entries, since only index 1 is read.
        sources.ProcessBlock(*network, send, left, right, nFrames, spatialization, spinModulation, panDepth[1], work);
    });
}

void ReverbTerpsichore::Reset() {
    dcBlock.Reset();
    sources.Reset(*network);
}

void ReverbTerpsichore::SetModPhase(double samplePos) {
    network->SetModPhase(samplePos);
    // Standing taps now rest at the phase of this position.
    sources.FollowModulation(*network, Room());
}

}  // namespace orlune
