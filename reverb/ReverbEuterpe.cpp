#include "reverb/ReverbEuterpe.h"

#include <algorithm>
#include <cmath>

namespace orlune {

namespace {

// Gain numerator 16; spin: even lines left, odd right; stereo: lines 0-7 left, 8-15 right.
constexpr OutputStage kStage{16.0f, LineSides::kAlternate, LineSides::kHalves, true};

void Clear(SampleBlock& x, int32_t n) { std::fill_n(x.begin(), n, 0.0f); }

}  // namespace

std::vector<Point3> ReverbEuterpe::GroupLattice(int32_t group) {
    std::vector<Point3> points;
    points.reserve(kSourceCount);
    for (int32_t u = -2; u <= 1; ++u) {
        for (int32_t v = -2; v <= 1; ++v) {
            const float p = static_cast<float>(u) + 0.5f, q = static_cast<float>(v) + 0.5f;
            if (group == 0) {
                points.emplace_back(p, q, 0.0f);
            } else if (group == 1) {
                points.emplace_back(p, 0.0f, q);
            } else {
                points.emplace_back(0.0f, p, q);
            }
        }
    }
    return points;
}

DelayWindow ReverbEuterpe::Window(int32_t d) {
    const auto lo = static_cast<int32_t>(0.75 * static_cast<double>(d));
    return DelayWindow{lo, lo + static_cast<int32_t>(0.5 * static_cast<double>(d))};
}

// The primes from the first one not below G/2 to the last one not above G.
DelayWindow ReverbEuterpe::LoopWindow(double g) {
    return DelayWindow{static_cast<int32_t>(std::ceil(g * 0.5)), static_cast<int32_t>(std::floor(g))};
}

float ReverbEuterpe::PitchRatio(float semitones) {
    return static_cast<float>(std::pow(2.0, static_cast<double>(semitones) / 12.0));
}

float ReverbEuterpe::AllpassGain(float x) { return static_cast<float>(static_cast<double>(1.0f - x) * 0.85); }

ReverbEuterpe::ReverbEuterpe(int32_t sampleRate_, int32_t blockSize_, HRTFDatabase* hrtfDatabase_, int32_t seed,
                             bool spatialization_, bool spinModulation_, const std::vector<float>& scale_,
                             const std::vector<float>& panDepth_, float pitchShift_, int32_t pitchSlide_, float echo_,
                             float decayRate_, float highFrequencyDecayRate_)
    : ReverbOrlune(sampleRate_, blockSize_, hrtfDatabase_),
      loopDelays(kLoopStageCount, 0),
      loopOut(static_cast<size_t>(std::max(blockSize_, 0)), 0.0f),
      sumLeft(static_cast<size_t>(std::max(blockSize_, 0)), 0.0f),
      sumRight(static_cast<size_t>(std::max(blockSize_, 0)), 0.0f) {
    StoreCommonSettings(seed, spatialization_, spinModulation_, scale_, panDepth_, decayRate_, highFrequencyDecayRate_);
    pitchShift = pitchShift_;
    pitchSlide = pitchSlide_;
    echo = echo_;

    for (int32_t g = 0; g < kGroupCount; ++g) {
        VirtualSources& group = groups[static_cast<size_t>(g)];
        group = VirtualSources(GroupLattice(g), &Window, kStage, sampleRate, blockSize, hrtfDatabase);
        group.BuildSources(scale);
    }
    UpdateDelays();
    for (size_t g = 0; g < networks.size(); ++g) {
        networks[g] = std::make_unique<FDNDecayHouseholderKron>(groups[g].Delays(), groups[g].DampingA(),
                                                                groups[g].DampingB(), blockSize);
    }
    // The loop decays by the low-frequency rate at every frequency.
    loop = std::make_unique<APLoopShifterIIR>(loopDelays, decayRate, decayRate, AllpassGain(echo),
                                              kLoopModulationDepth, kLoopModulationDepth, pitchSlide,
                                              PitchRatio(pitchShift), kLoopPeriod, sampleRate);
    Update();
}

ReverbEuterpe::~ReverbEuterpe() = default;

void ReverbEuterpe::SetRandomSeed(uint32_t seed) {
    ReverbOrlune::SetRandomSeed(seed);
    geometryDirty = true;
}

void ReverbEuterpe::SetScale(const std::vector<float>& metres) {
    ReverbOrlune::SetScale(metres);
    geometryDirty = true;
}

void ReverbEuterpe::SetPanDepth(const std::vector<float>& percent) {
    ReverbOrlune::SetPanDepth(percent);
    panDirty = true;
}

void ReverbEuterpe::SetDecayRate(float dbPerSecond) {
    ReverbOrlune::SetDecayRate(dbPerSecond);
    decayDirty = true;
}

void ReverbEuterpe::SetHighFrequencyDecayRate(float dbPerSecond) {
    ReverbOrlune::SetHighFrequencyDecayRate(dbPerSecond);
    decayDirty = true;
}

void ReverbEuterpe::SetPitchShift(float semitones) {
    ReverbOrlune::SetPitchShift(semitones);
    pitchShiftDirty = true;
}

void ReverbEuterpe::SetPitchSlide(int32_t hz) {
    ReverbOrlune::SetPitchSlide(hz);
    pitchSlideDirty = true;
}

void ReverbEuterpe::SetEcho(float x) {
    ReverbOrlune::SetEcho(x);
    echoDirty = true;
}

// One seeding for everything: the 48 lines group by group, then the loop's eight lengths.
// The source windows have grown the prime list past every travel time, so G (at most the
// largest of them) always lies inside it.
void ReverbEuterpe::UpdateDelays() {
    const RoomSettings room = Room();
    draw.Seed(randomSeed);
    double logSum = 0.0;
    for (size_t g = 0; g < groups.size(); ++g) {
        meanDistanceDelay[g] = orlune::MeanDistanceDelay(groups[g].Sources());
        groups[g].DrawDelays(room, draw);
        logSum += std::log(meanDistanceDelay[g]);
    }
    loopMeanDelay = std::exp(logSum / kGroupCount);
    const PrimeRange range = draw.Find(LoopWindow(loopMeanDelay));
    for (int32_t& d : loopDelays) d = draw.Pick(range);
}

void ReverbEuterpe::Update() {
    if (geometryDirty || panDirty || decayDirty) {
        if (geometryDirty) {
            for (VirtualSources& group : groups) group.BuildSources(scale);
        }
        if (geometryDirty || panDirty) {
            for (VirtualSources& group : groups) group.SetDirections(scale, panDepth);
        }
        UpdateDelays();
        if (geometryDirty) {
            for (size_t g = 0; g < groups.size(); ++g) networks[g]->SetDelays(groups[g].Delays());
            loop->SetDelays(loopDelays);
        }
        // After new loop delays the damping is designed again even at an unchanged rate:
        // it depends on the loop's total length.
        if (geometryDirty || decayDirty) {
            for (size_t g = 0; g < groups.size(); ++g) {
                networks[g]->SetFilterCoefficients(groups[g].DampingA(), groups[g].DampingB());
            }
            loop->SetDecay(decayRate, decayRate);
        }
    }
    if (pitchShiftDirty) loop->SetPitchRatio(PitchRatio(pitchShift));
    if (pitchSlideDirty) loop->SetPitchSlide(pitchSlide);
    if (echoDirty) loop->SetAllpassGain(AllpassGain(echo));
    geometryDirty = panDirty = decayDirty = pitchShiftDirty = pitchSlideDirty = echoDirty = false;
}

void ReverbEuterpe::RunNetwork(size_t g, int32_t n) { networks[g]->Process(loopOut, work[2], n); }

// The loop's output, DC-blocked, is what the networks hear.
void ReverbEuterpe::RunLoop(const SampleBlock& send, int32_t n) {
    loop->Process(send, loopOut, n);
    dcBlock.BlockSend(loopOut, n);
}

// The loop hears the send as it comes: its shifters turn any change in what they hear,
// however slight and low, into another waveform of the whole tail. DC is blocked behind
// it, where everything is linear: on the networks' send and on the output.
void ReverbEuterpe::ProcessBlock(const SampleBlock& in, SampleBlock& outL, SampleBlock& outR, int32_t n) {
    dcBlock.AddOutput(outL, outR, n, [&](SampleBlock& left, SampleBlock& right) {
        if (spatialization && spinModulation) {
            // The send through all 48 renderer pairs, averaged, feeds the loop; each group's
            // lines go to one side each.
            Clear(work[0], n);
            for (VirtualSources& group : groups) group.AddSpinSend(in, work[0], n, work);
            const float mean = static_cast<float>(1.0 / (kSourceCount * kGroupCount));
            for (int32_t t = 0; t < n; ++t) work[0][t] *= mean;
            RunLoop(work[0], n);
            Clear(sumLeft, n);
            Clear(sumRight, n);
            for (size_t g = 0; g < groups.size(); ++g) {
                RunNetwork(g, n);
                groups[g].AddLines(*networks[g], sumLeft, sumRight, n, kStage.k, kStage.k, kStage.spinSides, work[2]);
            }
        } else if (spatialization || spinModulation) {
            RunLoop(in, n);
            Clear(sumLeft, n);
            Clear(sumRight, n);
            for (size_t g = 0; g < groups.size(); ++g) {
                RunNetwork(g, n);
                groups[g].RenderLines(*networks[g], sumLeft, sumRight, n, work);
            }
        } else {
            // The three groups reach the outputs directly, each at its full level.
            float numeratorL = 0.0f, numeratorR = 0.0f;
            VirtualSources::StereoNumerators(panDepth[1], kStage.k, numeratorL, numeratorR);
            RunLoop(in, n);
            for (size_t g = 0; g < groups.size(); ++g) {
                groups[g].IdleRenderers();
                RunNetwork(g, n);
                groups[g].AddLines(*networks[g], left, right, n, numeratorL, numeratorR, kStage.stereoSides, work[2]);
            }
            return;
        }
        for (int32_t t = 0; t < n; ++t) {
            left[t] += sumLeft[t] / 3.0f;
            right[t] += sumRight[t] / 3.0f;
        }
    });
}

void ReverbEuterpe::Reset() {
    dcBlock.Reset();
    for (auto& network : networks) network->Reset();
    loop->Reset();
    for (VirtualSources& group : groups) group.ResetRenderers();
}

void ReverbEuterpe::SetModPhase(double samplePos) {
    if (loop) loop->SetModPhase(samplePos);
}

}  // namespace orlune
