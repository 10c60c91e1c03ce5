#include "dsp/APLoopShifterIIR.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace orlune {

APLoopShifterIIR::APLoopShifterIIR(const std::vector<int32_t>& delays, float dbLow, float dbHigh, float allpassGain,
                                   float semitones, float maxSemitones, int32_t slideHz, float pitchRatio,
                                   int32_t maxBlock, int32_t sampleRate) {
    APLoopIIR::Init(delays, dbLow, dbHigh, allpassGain, kModulationRate, kModulationRate, semitones, maxSemitones,
                    maxBlock, sampleRate);
    CreateShifterStages(slideHz, pitchRatio);
    UpdatePassCeiling();
    BuildChain();
}

APLoopShifterIIR::~APLoopShifterIIR() { APLoopShifterIIR::DeleteStages(); }

void APLoopShifterIIR::Init(const std::vector<int32_t>& newDelays, float newDbLow, float newDbHigh,
                            float newAllpassGain, int32_t newAmRate, int32_t newModRate, float newSemitones,
                            float maxSemitones, int32_t newMaxBlock, int32_t newSampleRate) {
    // Rebuilds the shifters for the new block size and rate with the settings they had.
    const int32_t slideHz = frequencyShifter ? frequencyShifter->shift : 0;
    const float pitchRatio = pitchShifter ? pitchShifter->ratio : 1.0f;
    APLoopIIR::Init(newDelays, newDbLow, newDbHigh, newAllpassGain, newAmRate, newModRate, newSemitones, maxSemitones,
                    newMaxBlock, newSampleRate);
    CreateShifterStages(slideHz, pitchRatio);
    UpdatePassCeiling();
    BuildChain();
}

void APLoopShifterIIR::CreateShifterStages(int32_t slideHz, float pitchRatio) {
    pieceIn.assign(static_cast<size_t>(maxBlock), 0.0f);
    pieceOut.assign(static_cast<size_t>(maxBlock), 0.0f);
    pitchShifter = std::make_unique<PitchShiftSOLA>(pitchRatio, maxBlock, sampleRate);
    frequencyShifter = std::make_unique<PitchShiftSB>(slideHz, maxBlock, sampleRate);
    shifterSum = Own(new IIRParallelSum({frequencyShifter.get(), pitchShifter.get()}, maxBlock));
    // Band-pass of unit peak gain at 0.0631 rad/sample, Q 0.01: flat within 0.2 dB from
    // 0.01 to 1 rad/sample, zeros at 0 Hz and Nyquist.
    bandPass = Own(new IIRFilterBiquad(-0.48053440f, -0.51850682f, 0.75925344f, 0.0f, -0.75925344f));
}

void APLoopShifterIIR::UpdatePassCeiling() {
    // The pitch shifter is silent within 0.01 of unity (as it decides frame by frame).
    const bool pitchSounds = pitchShifter && !(pitchShifter->muteNearUnity && std::fabs(pitchShifter->ratio - 1.0f) <= 0.01);
    passCeilingDb = pitchSounds ? kPassCeilingDb : std::numeric_limits<double>::infinity();
    ComputeDamping();
}

void APLoopShifterIIR::BuildChain() {
    stages.clear();
    stages.push_back(shifterSum);
    stages.push_back(modulator);
    stages.push_back(modulatedDelay);
    stages.insert(stages.end(), allpasses.begin(), allpasses.end());
    stages.push_back(damping);
    stages.push_back(bandPass);
    chain = IIRCascade(stages, maxBlock);
}

void APLoopShifterIIR::DeleteStages() {
    // The summing block goes with the stage list before the shifters it points at.
    APLoopIIR::DeleteStages();
    shifterSum = nullptr;
    bandPass = nullptr;
    pitchShifter.reset();
    frequencyShifter.reset();
}

void APLoopShifterIIR::SetModPhase(double samplePos) {
    APLoopIIR::SetModPhase(samplePos);
    // The shifters' frames, and the frequency shifter's oscillator, run with the samples
    // since their restart: restarted from here, they stand where they would have stood.
    if (pitchShifter) pitchShifter->ResetAt(samplePos);
    if (frequencyShifter) frequencyShifter->ResetAt(samplePos);
}

void APLoopShifterIIR::SetPitchRatio(float ratio) {
    if (!pitchShifter || std::isnan(ratio) || ratio == pitchShifter->ratio) return;
    pitchShifter->SetRatio(ratio);
    UpdatePassCeiling();
}

void APLoopShifterIIR::SetPitchSlide(int32_t hz) {
    if (frequencyShifter) frequencyShifter->SetShift(hz, false);
}

void APLoopShifterIIR::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    assert(nFrames >= 0);
    if (nFrames <= maxBlock) {
        RunPiece(in, out, nFrames);
        return;
    }
    // A longer block runs in pieces of at most maxBlock, each through the scratch blocks.
    for (int32_t done = 0; done < nFrames; done += maxBlock) {
        const int32_t n = std::min(maxBlock, nFrames - done);
        std::copy_n(in.begin() + done, n, pieceIn.begin());
        RunPiece(pieceIn, pieceOut, n);
        std::copy_n(pieceOut.begin(), n, out.begin() + done);
    }
}

void APLoopShifterIIR::RunPiece(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    // The n samples that start maxBlock before the write position: a loop delay of
    // maxBlock whatever the block length.
    loopRing.ReadDelayed(work, nFrames, maxBlock - nFrames);
    RunLoop(in, out, nFrames);
}

}  // namespace orlune
