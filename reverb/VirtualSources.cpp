/*
 * Turns lattice points into sources placed in a room, converts their distances into delays and
 * gains, draws each line's prime delay from a window around its travel time, and designs each
 * line's damping. The sources, delays, binauralGains and damping arrays are indexed alike and
 * shared by design and output. SetDelay reads lineStretch, lowBandStretch, sweepFloor and
 * flowFloor, which FollowModulation sets, so damping follows the last modulation update. The
 * output helpers run the renderer pairs on the send and first select that input, which clears
 * pairs that held another.
 */
#include "reverb/VirtualSources.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "dsp/GeneratePrimes.h"
#include "dsp/Float4.h"
#include "fdn/FDNFrame.h"

namespace orlune {

VirtualSource PlaceSource(const Point3& lattice, const std::vector<float>& scale, int32_t sampleRate) {
    VirtualSource s;
    s.latticePosition = lattice;
    s.roomPosition = Point3(lattice.x * scale[0], lattice.y * scale[1], lattice.z * scale[2]);
    const Point3& r = s.roomPosition;
    // Truncating: 1 m at 48000 Hz is 141.05 samples, stored as 141.
    s.distanceDelay = DistanceDelay(std::sqrt((r.y * r.y + r.x * r.x) + r.z * r.z), sampleRate);
    // Manhattan length in lattice units, unscaled by the room.
    s.latticeDistance = (std::fabs(lattice.x) + std::fabs(lattice.y)) + std::fabs(lattice.z);
    return s;
}

int32_t DistanceDelay(float metres, int32_t sampleRate) {
    return static_cast<int32_t>(static_cast<double>(metres) / kSpeedOfSound * static_cast<double>(sampleRate));
}

Point3 PanDirection(const Point3& lattice, const std::vector<float>& scale, const std::vector<float>& panDepth) {
    Point3 p(lattice.x + panDepth[0] / 100.0f * scale[0], lattice.y + panDepth[1] / 100.0f * scale[1],
             lattice.z + panDepth[2] / 100.0f * scale[2]);
    p.Normalize();
    return p;
}

float DistanceGain(float numerator, int32_t delay, int32_t sampleRate) {
    const float seconds = static_cast<float>(delay) / static_cast<float>(sampleRate);
    // A delay of 0 returns the numerator itself, which is how the constructor seeds binauralGains
    // with K. Numerator 1, delay 441 at 44100 Hz: 0.01 s × 340.29 + 1 = 4.4029, giving about
    // 0.227.
    return static_cast<float>(static_cast<double>(numerator) / (static_cast<double>(seconds) * kSpeedOfSound + 1.0));
}

std::vector<Point3> CubeLattice() {
    // 4 × 4 × 4 loop, so 64 points.
    std::vector<Point3> p;
    for (int x = -2; x < 2; ++x)
        for (int y = -2; y < 2; ++y)
            for (int z = -2; z < 2; ++z) p.emplace_back(x + 0.5f, y + 0.5f, z + 0.5f);
    return p;
}

double MeanDistanceDelay(const std::vector<VirtualSource>& sources) {
    double sum = 0.0;
    // A geometric mean; a source with distanceDelay 0 makes its log minus infinity and the result
    // 0.
    for (const VirtualSource& s : sources) sum += std::log(static_cast<double>(s.distanceDelay));
    return std::exp(sum / static_cast<double>(sources.size()));
}

PrimeDraw::PrimeDraw(int32_t limit) { Grow(limit); }

void PrimeDraw::Grow(int32_t limit) { GeneratePrimes(limit, primes, sieve); }

PrimeRange PrimeDraw::Find(const DelayWindow& w) {
    // Keeps the sieve covering the window's top before searching.
    if (w.hi > BitCount()) Grow(2 * w.hi);
    auto first = std::lower_bound(primes.begin(), primes.end(), w.lo);
    if (first == primes.end()) {
        // No prime at or above lo in the list: grow past the window, where one is.
        Grow(2 * std::max(w.lo, w.hi));
        first = std::lower_bound(primes.begin(), primes.end(), w.lo);
    }
    // For window [24, 28], no prime lies inside; first points at 29 and the count is raised to 1,
    // so Pick returns 29.
    const auto end = std::upper_bound(first, primes.end(), w.hi);
    return PrimeRange{static_cast<size_t>(first - primes.begin()), std::max(static_cast<int32_t>(end - first), 1)};
}

int32_t PrimeDraw::Pick(const PrimeRange& range) {
    // Next() is 0 .. 32767, so each draw consumes one generator value; the order of draws decides
    // the delays for a seed.
    return primes[range.first + static_cast<size_t>(random.Next() % range.count)];
}

bool IsLeftLine(LineSides sides, int32_t line, int32_t count) {
    return sides == LineSides::kAlternate ? line % 2 == 0 : line < count / 2;
}

// Amount 0.5 gives 0.5 × 0.9 + 0.1 = 0.55.
float DirectSoundFactor(float amount) { return static_cast<float>((1.0 - static_cast<double>(amount)) * 0.9 + 0.1); }

void ScaleDirectSound(float amount, SampleBlock& outL, SampleBlock& outR, int32_t n) {
    // Written as a negation so a NaN amount also leaves the outputs untouched.
    if (!(amount > 0.0f)) return;
    const float f = DirectSoundFactor(amount);
    ScaleBlock(outL.data(), outL.data(), f, n);
    ScaleBlock(outR.data(), outR.data(), f, n);
}

void AddLatest(const BufferCircular<float>& line, float gain, SampleBlock& dst, int32_t n, SampleBlock& scratch) {
    // Clamped so a block longer than the line reads only what the ring holds.
    const int32_t m = std::min(n, line.length);
    AddScaledBlock(dst.data(), LatestOf(line, m, scratch), gain, m);
}

VirtualSources::VirtualSources(const std::vector<Point3>& lattice, WindowRule window_, const OutputStage& stage_,
                               int32_t sampleRate_, int32_t blockSize, HRTFDatabase* database)
    : sources(lattice.size()),
      delays(lattice.size(), 0),
      binauralGains(lattice.size(), DistanceGain(stage_.k, 0, sampleRate_)),
      dampingA(lattice.size(), 0.0f),
      dampingB(lattice.size(), 0.0f),
      lineStretch(lattice.size(), 0.0f),
      lowBandStretch(lattice.size(), 0.0f),
      spinMix(static_cast<size_t>(std::max(blockSize, 0)), 0.0f),
      window(window_),
      stage(stage_),
      sampleRate(sampleRate_) {
    // The member initializer only sized the records; this copies the points in before BuildSources
    // places them.
    SetLattice(lattice);
    for (const Point3& p : lattice) {
        Point3 direction = p;
        direction.Normalize();
        // Each pair starts facing the unpanned lattice direction; SetDirections turns it later.
        pairs.push_back(std::make_unique<HRTFPairIIR>(database, direction, blockSize, 1.0f));
    }
}

void VirtualSources::SetLattice(const std::vector<Point3>& lattice) {
    for (size_t i = 0; i < sources.size(); ++i) sources[i].latticePosition = lattice[i];
}

void VirtualSources::BuildSources(const std::vector<float>& scale) {
    for (VirtualSource& s : sources) s = PlaceSource(s.latticePosition, scale, sampleRate);
}

void VirtualSources::SetDirections(const std::vector<float>& scale, const std::vector<float>& panDepth) {
    for (size_t i = 0; i < sources.size(); ++i) {
        const Point3 direction = PanDirection(sources[i].latticePosition, scale, panDepth);
        pairs[i]->SetPosition(direction);
    }
}

void VirtualSources::UpdateDelays(const RoomSettings& room, PrimeDraw& draw) {
    // Seeding first makes the same seed redraw the same delays.
    draw.Seed(room.seed);
    DrawDelays(room, draw);
}

void VirtualSources::DrawDelays(const RoomSettings& room, PrimeDraw& draw) {
    assert(window != nullptr);
    for (int32_t i = 0; i < Count(); ++i) {
        SetDelay(i, draw.Draw(window(sources[static_cast<size_t>(i)].distanceDelay)), room.dbLow, room.dbHigh);
    }
}

void VirtualSources::SetDelay(int32_t i, int32_t delay, float dbLow, float dbHigh) {
    const size_t k = static_cast<size_t>(i);
    delays[k] = delay;
    binauralGains[k] = DistanceGain(stage.k, delay, sampleRate);
    // Pass beyond the delay: the taps' offset plus the network's own loop filters where it has
    // LoopExtra.
    const float stretch = lineStretch[k] + (loopExtra ? static_cast<float>(loopExtra(delay)) : 0.0f);
    // Both values are negative, so min keeps the faster decay.
    float low = std::min(dbLow, sweepFloor);
    if (lowBandStretch[k] > 0.0f || flowFloor < 0.0f) {
        // The slowest decay the low band may keep, over its whole pass, as a rate over the
        // delay.
        const float slowest = std::min(dsp::kSlowestLoopDecay, flowFloor);
        const float pass = static_cast<float>(delay) + stretch + lowBandStretch[k];
        // The slowest allowed decay is scaled by pass over delay: with delay 1000 and pass 1100,
        // the floor becomes 1.1 times as steep.
        low = std::min(low, slowest * pass / static_cast<float>(delay));
    }
    fdn::CoefficientsFromDecay(low, dbHigh, delay, sampleRate, dampingA[k], dampingB[k], stretch);
}

void VirtualSources::DesignDamping(const RoomSettings& room) {
    // Keeps each delay and reruns SetDelay, so gains and damping pick up new floors and stretches.
    for (int32_t i = 0; i < Count(); ++i) SetDelay(i, delays[static_cast<size_t>(i)], room.dbLow, room.dbHigh);
}

void VirtualSources::SpinSend(const SampleBlock& in, int32_t n, SampleBlock (&work)[4]) {
    // Cleared because AddSpinSend only adds.
    std::fill(spinMix.begin(), spinMix.begin() + n, 0.0f);
    AddSpinSend(in, spinMix, n, work);
    // Turns the sum over sources into the mean.
    const float mean = static_cast<float>(1.0 / static_cast<double>(Count()));
    ScaleBlock(spinMix.data(), spinMix.data(), mean, n);
}

void VirtualSources::AddSpinSend(const SampleBlock& in, SampleBlock& dst, int32_t n, SampleBlock (&work)[4]) {
    SelectRendererInput(RendererInput::Kind::kSend);
    for (const auto& pair : pairs) {
        pair->SetRingReads(false);
        pair->Process(in.data(), work[2].data(), work[3].data(), n);
        // Adds (left + right) / 2 of this pair; work[2] and work[3] are overwritten by each pair.
        AddMeanBlock(dst.data(), work[2].data(), work[3].data(), n);
    }
}

void VirtualSources::RenderPair(int32_t i, const SampleBlock& in, SampleBlock& dstL, SampleBlock& dstR, int32_t n) {
    // Switching to the send clears the pairs if they last rendered the lines.
    SelectRendererInput(RendererInput::Kind::kSend);
    pairs[static_cast<size_t>(i)]->SetRingReads(false);
    pairs[static_cast<size_t>(i)]->ProcessAdd(in.data(), dstL.data(), dstR.data(), n);
}

void VirtualSources::StereoNumerators(float panY, float k, float& numeratorL, float& numeratorR) {
    // panY 0 gives pR 0.5 and K on both sides; panY 100 gives 2K right and 0 left.
    const float pR = (panY / 100.0f + 1.0f) * 0.5f;
    const float pL = 1.0f - pR;
    numeratorL = 2.0f * pL * k;
    numeratorR = 2.0f * pR * k;
}

void VirtualSources::ClearPairs() {
    // Only the renderers are cleared; callers also update rendererInput (ResetRenderers calls
    // Cleared).
    for (auto& pair : pairs) pair->Reset();
}

}  // namespace orlune
