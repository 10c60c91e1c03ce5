#include "dsp/PitchShiftSOLA.h"

#include <algorithm>
#include <cmath>

namespace orlune {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kInvTwoPi = 0.15915494309189535;
constexpr double kQuarterPi = kPi / 4.0;

// x truncated toward zero, less one when x is negative.
inline double FloorStep(double x) {
    const double t = std::trunc(x);
    return x < 0.0 ? t - 1.0 : t;
}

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
    spectrum.assign(2 * kBinCount, 0.0f);
    accum.assign(kAccumLength, 0.0f);
    accumPos = 0;
    for (SampleBlock* v : {&magnitude, &phase, &synthMagnitude, &synthFrequency, &phaseAdvance, &lastPhase, &sumPhase})
        v->assign(kBinCount, 0.0f);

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
        dft->Forward(frame.data(), spectrum.data());

        AnalyseBins();
        ShiftBins();
        SynthesiseBins();

        dft->Inverse(spectrum.data(), frame.data());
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
    float expected = -3.1415927f;
    for (int32_t k = 0; k < kBinCount; ++k) {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        magnitude[k] = std::sqrt(re * re + im * im);

        // First-order arctangent approximation.
        const float ay = static_cast<float>(static_cast<double>(std::fabs(im)) + 1e-10);
        float phi;
        if (re >= 0.0f) {
            phi = static_cast<float>(kQuarterPi - kQuarterPi * static_cast<double>(re - ay) / static_cast<double>(re + ay));
        } else {
            phi = static_cast<float>(3.0 * kQuarterPi - kQuarterPi * static_cast<double>(re + ay) / static_cast<double>(ay - re));
        }
        if (im < 0.0f) phi = -phi;
        phase[k] = phi;

        const float d = phi - lastPhase[k] - expected;
        const double dd = d;
        phaseAdvance[k] = static_cast<float>(dd - FloorStep(dd * kInvTwoPi) * kTwoPi + expected);
        expected += phaseStep;
    }
    std::copy(phase.begin(), phase.end(), lastPhase.begin());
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
    constexpr double kTableScale = 5215.189175235227;  // 32768 / (2 pi)
    for (int32_t k = 0; k < kBinCount; ++k) {
        const float s = sumPhase[k] + synthFrequency[k];
        const double sd = s;
        sumPhase[k] = static_cast<float>(sd - FloorStep(sd * kInvTwoPi) * kTwoPi);
        const int32_t t = static_cast<int32_t>(static_cast<int64_t>(FloorStep(sumPhase[k] * kTableScale + 0.5)) & (kTableLength - 1));
        spectrum[2 * k] = cosTable[t] * synthMagnitude[k];
        spectrum[2 * k + 1] = sinTable[t] * synthMagnitude[k];
    }
    spectrum[1] = 0.0f;
    spectrum[2 * (kBinCount - 1) + 1] = 0.0f;
}

}  // namespace orlune
