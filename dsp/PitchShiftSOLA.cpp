#include "dsp/PitchShiftSOLA.h"

#include <algorithm>
#include <cmath>

#include "dsp/PhaseVocoderBins.h"

namespace orlune {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kQuarterPi = kPi / 4.0;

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

void PitchShiftSOLA::Reset() {
    RestartFrames();
    std::fill(lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill(sumPhase.begin(), sumPhase.end(), 0.0f);
    std::fill(accum.begin(), accum.end(), 0.0f);
    accumPos = 0;
}

void PitchShiftSOLA::ProcessFrame() {
    // A silent frame adds nothing; the phases keep their last values.
    if (!IsSilent(frameIn.data(), kFrameSize)) {
        for (int32_t i = 0; i < kFrameSize; ++i) frame[i] = frameIn[i] * window[i];
        dft->ForwardSplit(frame.data(), binRe.data(), binIm.data());

        AnalyseBins();
        ShiftBins();
        SynthesiseBins();

        dft->InverseSplit(binRe.data(), binIm.data(), frame.data());
        for (int32_t i = 0; i < kFrameSize; ++i) frame[i] = (window[i] * outputGain) * frame[i];

        // Overlap-add; the hop at accumPos is now complete.
        for (int32_t i = 0; i < kFrameSize; ++i) accum[(accumPos + i) % kAccumLength] += frame[i];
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
    std::fill(synthMagnitude.begin(), synthMagnitude.end(), 0.0f);
    std::fill(synthFrequency.begin(), synthFrequency.end(), 0.0f);
    for (int32_t k = 0; k < kBinCount; ++k) {
        const float target = static_cast<float>(k) * ratio + 0.5f;
        // Also keeps a negative or NaN ratio from indexing outside the bins.
        if (!(target >= 0.0f && target < static_cast<float>(kBinCount))) continue;
        const int32_t j = static_cast<int32_t>(target);
        synthMagnitude[j] += magnitude[k];
        synthFrequency[j] = phaseAdvance[k] * ratio;
    }
}

// Integrates the synthesis phase of every bin and builds the output bins from the tables.
void PitchShiftSOLA::SynthesiseBins() {
    PhaseVocoderBins::Synthesise(synthFrequency.data(), synthMagnitude.data(), cosTable.data(), sinTable.data(),
                                 sumPhase.data(), binRe.data(), binIm.data(), kBinCount);
}

}  // namespace orlune
