/*
 * Builds mode 7 on the eight corners of a cube. The constructor writes the mode values and
 * modParams directly instead of calling the setters. It builds the sources from the stored scale,
 * draws their delays, creates the network with a pointer to modParams, resets the marks to their
 * default state and runs Update. Setters store values and set marks. Update passes them, with
 * Room() and a callback that pushes modParams, to sources.Update. ProcessBlock scales the direct
 * sound by Bloom and then lets the sources add the reverb. SetModPhase moves the network's
 * oscillators and realigns the sources with them.
 */
#include "reverb/ReverbThalia.h"

#include <algorithm>
#include <cmath>

namespace orlune {

namespace {

// K = 1: a line's gain is 1 / (1 + its distance); even lines left, odd lines right.
constexpr OutputStage kStage{1.0f, LineSides::kAlternate, LineSides::kAlternate, true};

// 4 Hz gives a tap rate of 0.2.
float TapRate(float modRate) { return static_cast<float>(static_cast<double>(modRate) / 20.0); }
// Bloom 0.25 gives a mixing angle of 0.75; Bloom 1 gives 0.
float MixingAngle(float bloom) { return static_cast<float>(1.0 - static_cast<double>(bloom)); }
// Air 0.25 gives 1 - 0.5 = 0.5, and Air 1 gives 0.
float BandPassWidth(float air) { return static_cast<float>(1.0 - static_cast<double>(std::sqrt(air))); }

}  // namespace

std::vector<Point3> ReverbThalia::Lattice() {
    std::vector<Point3> corners;
    for (int32_t i = 0; i < kSourceCount; ++i) {
        // Bit 2 of the index sets x, bit 0 sets y and bit 1 sets z. Index 5 (binary 101) gives
        // (0.5, 0.5, -0.5).
        const auto at = [i](int32_t bit) { return ((i >> bit) & 1) != 0 ? 0.5f : -0.5f; };
        corners.emplace_back(at(2), at(0), at(1));
    }
    return corners;
}

DelayWindow ReverbThalia::Window(int32_t d) {
    // d = 100 gives lo = 75 and hi = 75 + 33 = 108.
    const auto lo = static_cast<int32_t>(static_cast<double>(d) * 0.75);
    return DelayWindow{lo, lo + d / 3};
}

ReverbThalia::ReverbThalia(int32_t sampleRate_, int32_t blockSize_, HRTFDatabase* hrtfDatabase_, int32_t seed,
                           bool spatialization_, bool spinModulation_, const std::vector<float>& scale_,
                           const std::vector<float>& panDepth_, float modRate, float bloom_, float air_,
                           float decayRate_, float highFrequencyDecayRate_)
    : ReverbOrlune(sampleRate_, blockSize_, hrtfDatabase_),
      sources(Lattice(), &Window, kStage, sampleRate_, blockSize_, hrtfDatabase_) {
    StoreCommonSettings(seed, spatialization_, spinModulation_, scale_, panDepth_, decayRate_, highFrequencyDecayRate_);
    zyphireModRate = modRate;
    bloom = bloom_;
    air = air_;
    modParams.rate = TapRate(modRate);
    modParams.depth = 1.0f;
    modParams.rate2 = MixingAngle(bloom_);
    modParams.aux1 = bloom_;
    // aux2 stays zero here and in SetZyphireModRate.
    modParams.aux2 = 0.0f;
    modParams.aux3 = BandPassWidth(air_);

    sources.BuildSources(scale);
    // Room() already sees the stored decay settings, so the first delays and damping use them.
    sources.UpdateDelays(Room(), draw);
    network = std::make_unique<FDNHadamardZephyr>(sources.Delays(), sources.DampingA(), sources.DampingB(), blockSize,
                                                  sampleRate, &modParams);
    // The marks start from their default state for the first Update.
    marks = SourceMarks{};
    Update();
}

ReverbThalia::~ReverbThalia() = default;

// Twice the decay rate at low frequencies; the high-frequency rate held to the floor.
RoomSettings ReverbThalia::Room() const {
    // A setting of 3 dB/s reaches the lines as 6 dB/s.
    return RoomSettings{scale, panDepth, randomSeed, static_cast<float>(2.0 * static_cast<double>(decayRate)),
                        std::min(highFrequencyDecayRate, kHighFrequencyDecayFloor)};
}

void ReverbThalia::SetRandomSeed(uint32_t seed) { marks.StoreSeed(randomSeed, seed); }

void ReverbThalia::SetScale(const std::vector<float>& metres) { marks.StoreScale(scale, metres); }

void ReverbThalia::SetPanDepth(const std::vector<float>& percent) { marks.StorePan(panDepth, percent); }

void ReverbThalia::SetDecayRate(float dbPerSecond) { marks.StoreDecay(decayRate, dbPerSecond); }

void ReverbThalia::SetHighFrequencyDecayRate(float dbPerSecond) {
    marks.StoreDecay(highFrequencyDecayRate, dbPerSecond);
}

void ReverbThalia::SetZyphireModRate(float hz) {
    // The base setter stores zyphireModRate. The lines below refill the fields this mode derives
    // from it, resetting depth and aux2 each time.
    ReverbOrlune::SetZyphireModRate(hz);
    modParams.rate = TapRate(hz);
    modParams.depth = 1.0f;
    modParams.aux2 = 0.0f;
    marks.modulation = true;
}

void ReverbThalia::SetBloom(float x) {
    ReverbOrlune::SetBloom(x);
    modParams.aux1 = x;
    modParams.rate2 = MixingAngle(x);
    marks.modulation = true;
}

void ReverbThalia::SetAir(float x) {
    ReverbOrlune::SetAir(x);
    modParams.aux3 = BandPassWidth(x);
    marks.modulation = true;
}

void ReverbThalia::Update() {
    sources.Update(*network, marks, Room(), draw, [this] { network->SetModulation(modParams); });
}

void ReverbThalia::ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) {
    // "Bloom" is read here, so the direct sound follows it without an Update.
    ScaleDirectSound(bloom, outL, outR, nFrames);
    // The input reaches the sources directly, with no DC blocking around the send or the outputs.
    sources.ProcessBlock(*network, in, outL, outR, nFrames, spatialization, spinModulation, panDepth[1], work);
}

// Only the network and the sources are cleared. The direct-sound scaling keeps no state.
void ReverbThalia::Reset() { sources.Reset(*network); }

void ReverbThalia::SetModPhase(double samplePos) {
    network->SetModPhase(samplePos);
    // Standing taps now rest at the phase of this position.
    sources.FollowModulation(*network, Room());
}

}  // namespace orlune
