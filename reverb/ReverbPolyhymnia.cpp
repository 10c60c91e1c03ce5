/*
 * Builds the "Osmose" reverb. The 64 lattice points go to VirtualSources, which draws the prime
 * line delays and damping from the room. The FDNHadamardOsmose is then built on those delays and
 * holds a pointer to modParams. Setters store their value and set marks. Update hands the marks to
 * the sources, whose callback pushes modParams into the network. ProcessBlock runs the sources
 * inside the DC-block wrapper.
 */
#include "reverb/ReverbPolyhymnia.h"

namespace orlune {

namespace {

// Gain numerator 64; even lines left, odd lines right in the spin and stereo paths.
constexpr OutputStage kStage = {64.0f, LineSides::kAlternate, LineSides::kAlternate, true};

// Bit `low` and bit `low + 3` of the index give one coordinate: -1.5, -0.5, 0.5 or 1.5.
float Coordinate(int32_t index, int32_t low) {
    // Index 9 (binary 001001) with low 0 has bits 1 and 1, giving sum 3 and coordinate 1.5; with
    // low 1 it has bits 0 and 0, giving sum 0 and coordinate -1.5.
    const int32_t sum = ((index >> low) & 1) + 2 * ((index >> (low + 3)) & 1);
    return static_cast<float>(static_cast<double>(sum - 2) + 0.5);
}

}  // namespace

std::vector<Point3> ReverbPolyhymnia::Lattice() {
    std::vector<Point3> points;
    points.reserve(kSourceCount);
    for (int32_t i = 0; i < kSourceCount; ++i) points.emplace_back(Coordinate(i, 0), Coordinate(i, 1), Coordinate(i, 2));
    return points;
}

ReverbPolyhymnia::ReverbPolyhymnia(int32_t sampleRate, int32_t blockSize, HRTFDatabase* hrtfDatabase, int32_t seed,
                                   bool spatialization, bool spinModulation, const std::vector<float>& scale,
                                   const std::vector<float>& panDepth, float osmosisRate, float opacity,
                                   float osmosisDirection, float decayRate, float highFrequencyDecayRate)
    : ReverbOrlune(sampleRate, blockSize, hrtfDatabase),
      sources(Lattice(), &Window, kStage, sampleRate, blockSize, hrtfDatabase) {
    StoreCommonSettings(seed, spatialization, spinModulation, scale, panDepth, decayRate, highFrequencyDecayRate);
    // These setters touch only modParams and marks, so they can run before network exists.
    ReverbPolyhymnia::SetOsmosisRate(osmosisRate);
    ReverbPolyhymnia::SetOpacity(opacity);
    ReverbPolyhymnia::SetOsmosisDirection(osmosisDirection);
    // No setter writes rate2, so it stays 0 for this mode.
    modParams.rate2 = 0.0f;
    // The parameter `scale` shadows the member, hence this->scale, the copy just stored.
    sources.BuildSources(this->scale);
    // The delays must be drawn before the network is built, since its constructor takes them.
    sources.UpdateDelays(Room(), draw);
    network = std::make_unique<FDNHadamardOsmose>(sources.Delays(), sources.DampingA(), sources.DampingB(), blockSize,
                                                  sampleRate, &modParams);
    // All marks are still set, so this first Update runs the full sequence and gives the network
    // its modulation.
    ReverbPolyhymnia::Update();
}

ReverbPolyhymnia::~ReverbPolyhymnia() = default;

void ReverbPolyhymnia::SetRandomSeed(uint32_t seed) { marks.StoreSeed(randomSeed, seed); }
void ReverbPolyhymnia::SetScale(const std::vector<float>& metres) { marks.StoreScale(scale, metres); }
void ReverbPolyhymnia::SetPanDepth(const std::vector<float>& percent) { marks.StorePan(panDepth, percent); }
void ReverbPolyhymnia::SetDecayRate(float dbPerSecond) { marks.StoreDecay(decayRate, dbPerSecond); }
void ReverbPolyhymnia::SetHighFrequencyDecayRate(float dbPerSecond) {
    marks.StoreDecay(highFrequencyDecayRate, dbPerSecond);
}

void ReverbPolyhymnia::SetOsmosisRate(float hz) {
    osmosisRate = hz;
    modParams.depth = 1.0f;
    // 1 Hz becomes a sweep rate of 0.01.
    modParams.rate = static_cast<float>(static_cast<double>(hz) / 100.0);
    marks.modulation = true;
}

void ReverbPolyhymnia::SetOpacity(float x) {
    opacity = x;
    // Maps 0..1 to 0.1..1.0; for example, 0.5 gives 0.55, so the Q scale never reaches zero.
    modParams.aux1 = static_cast<float>(static_cast<double>(x) * 0.9 + 0.1);
    marks.modulation = true;
}

void ReverbPolyhymnia::SetOsmosisDirection(float x) {
    osmosisDirection = x;
    modParams.aux2 = x;
    marks.modulation = true;
}

void ReverbPolyhymnia::Update() {
    sources.Update(*network, marks, Room(), draw, [this] { network->SetModulation(modParams); });
}

void ReverbPolyhymnia::ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t nFrames) {
    dcBlock.Add(in, outL, outR, nFrames, [&](const SampleBlock& send, SampleBlock& left, SampleBlock& right) {
        // Reads panDepth[1], so panDepth must hold at least two values.
        sources.ProcessBlock(*network, send, left, right, nFrames, spatialization, spinModulation, panDepth[1], work);
    });
}

void ReverbPolyhymnia::Reset() {
    dcBlock.Reset();
    // The design and modParams are kept; only audio state is cleared.
    sources.Reset(*network);
}

void ReverbPolyhymnia::SetModPhase(double samplePos) { network->SetModPhase(samplePos); }

}  // namespace orlune
