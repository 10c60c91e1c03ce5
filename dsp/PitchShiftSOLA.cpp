#include "dsp/PitchShiftSOLA.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/Float4.h"
#include "dsp/PhaseVocoderBins.h"

namespace orlune {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kQuarterPi = kPi / 4.0;

static_assert(PitchShiftSOLA::kTableLength == PhaseVocoderBins::kTableLength, "the bins read the shifter's tables");

}  // namespace

PitchShiftSOLA::PitchShiftSOLA(float newRatio, int32_t blockSize, int32_t sampleRate) {
    Init(newRatio, blockSize, sampleRate);
}

void PitchShiftSOLA::Init(float newRatio, int32_t blockSize, int32_t /*sampleRate*/) {
    ratio = newRatio;
    InitFrames(kFrameSize, kHopSize, blockSize);
    muteNearUnity = true;

    dft = std::make_unique<RealFFT>(kFrameSize);

    window = HannWindow(kFrameSize);
    outputGain = 1.0f / 3.0f;  // eight overlapping squared Hann windows sum to 3
    synthesisWindow.assign(kFrameSize, 0.0f);
    for (int32_t i = 0; i < kFrameSize; ++i) synthesisWindow[i] = window[i] * outputGain;
    hopPeaksPrimed = false;
    targetBin.assign(kBinCount, -1);
    sourceBegin.assign(kBinCount, 0);
    sourceEnd.assign(kBinCount, 0);
    targetRatio = std::numeric_limits<float>::quiet_NaN();
    phaseStep = static_cast<float>(kQuarterPi);

    frame.assign(kFrameSize, 0.0f);
    accum.assign(kAccumLength, 0.0f);
    accumPos = 0;
    for (SampleBlock* v : {&magnitude, &synthMagnitude, &synthFrequency, &phaseAdvance, &lastPhase, &sumPhase, &binRe, &binIm})
        v->assign(kBinCount, 0.0f);
    // The advance of bin k's centre over a hop, less pi, summed bin by bin in float.
    expectedAdvance.assign(kBinCount, 0.0f);
    float expected = -3.1415927f;
    for (int32_t k = 0; k < kBinCount; ++k) {
        expectedAdvance[k] = expected;
        expected += phaseStep;
    }

    sinTable.assign(kTableLength, 0.0f);
    cosTable.assign(kTableLength, 0.0f);
    const double step = kTwoPi / kTableLength;
    for (int32_t k = 0; k < kTableLength; ++k) {
        sinTable[k] = static_cast<float>(std::sin(k * step));
        cosTable[k] = static_cast<float>(std::cos(k * step));
    }
}

void PitchShiftSOLA::SetRatio(float newRatio) {
    ratio = newRatio;
    std::fill(sumPhase.begin(), sumPhase.end(), 0.0f);
    std::fill(lastPhase.begin(), lastPhase.end(), 0.0f);
}

void PitchShiftSOLA::ResetAt(double samplePos) {
    RestartFramesAt(samplePos);
    std::fill(lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill(sumPhase.begin(), sumPhase.end(), 0.0f);
    std::fill(accum.begin(), accum.end(), 0.0f);
    accumPos = 0;
    hopPeaksPrimed = false;
}

// Each frame is the one before moved on by a hop, so only its newest hop needs a new peak
// (all of them after a restart).
bool PitchShiftSOLA::FrameIsSilent() {
    constexpr int32_t kHops = kFrameSize / kHopSize;
    if (hopPeaksPrimed) {
        std::copy(hopPeaks.begin() + 1, hopPeaks.end(), hopPeaks.begin());
        hopPeaks[kHops - 1] = Peak(frameIn.data() + kFrameSize - kHopSize, kHopSize);
    } else {
        for (int32_t h = 0; h < kHops; ++h) hopPeaks[h] = Peak(frameIn.data() + h * kHopSize, kHopSize);
        hopPeaksPrimed = true;
    }
    return *std::max_element(hopPeaks.begin(), hopPeaks.end()) < kSilentPeak;
}

namespace {

// acc[i] += x[i], n a multiple of 4.
void Accumulate(const float* x, float* acc, int32_t n) {
    for (int32_t i = 0; i < n; i += 4) StoreFloat4(acc + i, LoadFloat4(acc + i) + LoadFloat4(x + i));
}

}  // namespace

void PitchShiftSOLA::ProcessFrame() {
    // A silent frame adds nothing; the phases keep their last values.
    if (!FrameIsSilent()) {
        Multiply(frameIn.data(), window.data(), frame.data(), kFrameSize);
        dft->ForwardSplit(frame.data(), binRe.data(), binIm.data());

        AnalyseBins();
        ShiftBins();
        SynthesiseBins();

        dft->InverseSplit(binRe.data(), binIm.data(), frame.data());
        Multiply(synthesisWindow.data(), frame.data(), frame.data(), kFrameSize);

        // Overlap-add; the hop at accumPos is now complete.
        const int32_t first = std::min(kFrameSize, kAccumLength - accumPos);
        Accumulate(frame.data(), accum.data() + accumPos, first);
        Accumulate(frame.data() + first, accum.data(), kFrameSize - first);
    }
    const bool muted = muteNearUnity && std::fabs(ratio - 1.0f) <= 0.01;
    float* hop = accum.data() + accumPos;
    if (muted) {
        std::fill(frameOut.begin(), frameOut.begin() + kHopSize, 0.0f);
    } else {
        std::copy(hop, hop + kHopSize, frameOut.begin());
    }
    std::fill(hop, hop + kHopSize, 0.0f);
    accumPos = (accumPos + kHopSize) % kAccumLength;
}

// Magnitude and phase of every bin, and its phase advance over one hop unwrapped around
// the advance expected of the bin's centre frequency.
void PitchShiftSOLA::AnalyseBins() {
    PhaseVocoderBins::Analyse(binRe.data(), binIm.data(), expectedAdvance.data(), lastPhase.data(), magnitude.data(),
                              phaseAdvance.data(), kBinCount);
}

// Moves every bin to the bin nearest its index times the ratio; magnitudes landing on one
// bin add up, the highest source bin's advance wins, bins moved past the top are dropped.
void PitchShiftSOLA::ShiftBins() {
    if (!(targetRatio == ratio)) PlanShift();
    if (sourcesContiguous) {
        // Bin j gathers its sources sourceBegin[j] .. sourceEnd[j] - 1 in ascending order,
        // the same sums as adding each source into its target in turn.
        for (int32_t j = 0; j < kBinCount; ++j) {
            float sum = 0.0f;
            for (int32_t k = sourceBegin[j]; k < sourceEnd[j]; ++k) sum += magnitude[k];
            synthMagnitude[j] = sum;
            synthFrequency[j] = sourceEnd[j] > sourceBegin[j] ? phaseAdvance[sourceEnd[j] - 1] * ratio : 0.0f;
        }
        return;
    }
    std::fill(synthMagnitude.begin(), synthMagnitude.end(), 0.0f);
    std::fill(synthFrequency.begin(), synthFrequency.end(), 0.0f);
    for (int32_t k = 0; k < kBinCount; ++k) {
        const int32_t j = targetBin[k];
        if (j < 0) continue;
        synthMagnitude[j] += magnitude[k];
        synthFrequency[j] = phaseAdvance[k] * ratio;
    }
}

// The target of every bin at the current ratio, and for every target the run of bins that
// land on it (a run, as the targets never fall with the index, for every ratio but NaN).
void PitchShiftSOLA::PlanShift() {
    targetRatio = ratio;
    std::fill(sourceBegin.begin(), sourceBegin.end(), 0);
    std::fill(sourceEnd.begin(), sourceEnd.end(), 0);
    sourcesContiguous = true;
    for (int32_t k = 0; k < kBinCount; ++k) {
        const float target = static_cast<float>(k) * ratio + 0.5f;
        // Also keeps a negative or NaN ratio from indexing outside the bins.
        const int32_t j = (target >= 0.0f && target < static_cast<float>(kBinCount)) ? static_cast<int32_t>(target) : -1;
        targetBin[k] = j;
        if (j < 0) continue;
        if (sourceEnd[j] == sourceBegin[j]) {
            sourceBegin[j] = k;
        } else if (sourceEnd[j] != k) {
            sourcesContiguous = false;
        }
        sourceEnd[j] = k + 1;
    }
}

// Integrates the synthesis phase of every bin and builds the output bins from the tables.
void PitchShiftSOLA::SynthesiseBins() {
    PhaseVocoderBins::Synthesise(synthFrequency.data(), synthMagnitude.data(), cosTable.data(), sinTable.data(),
                                 sumPhase.data(), binRe.data(), binIm.data(), kBinCount);
}

}  // namespace orlune
