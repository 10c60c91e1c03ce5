/*
 * Derives a target tap depth in samples from the rate and depth, then ramps the current depth
 * toward it: BeginBlock picks a per-sample step, Advance adds it, and EndBlock lands on the
 * target. The decay floors and the stretch come from the target depth and the oscillator's
 * increment converted to hertz.
 */
#include "fdn/NetworkModulation.h"

#include <algorithm>
#include <cmath>

#include "dsp/CoefficientsFromDecay.h"

namespace orlune {

NetworkModulation::NetworkModulation(int32_t sampleRate, Kind kind, float rate, float depth)
    : sampleRate(sampleRate), kind(kind) {
    Set(rate, depth);
    // Set leaves a ramping depth where it was, so without this line a new network would ramp up
    // from 0 instead of starting at its target.
    currentDepth = targetDepth;
}

void NetworkModulation::Set(float rate, float depth) {
    tap.SetRate(rate, sampleRate, kind.rateFactor);
    maxDepth = static_cast<float>(static_cast<double>(sampleRate) * kind.maxDepthSeconds);
    targetDepth = maxDepth * depth;
    if (!kind.ramp) currentDepth = targetDepth;
}

float NetworkModulation::StandingOffset(int32_t line, int32_t lineCount) const {
    const float phase = kind.glide ? 0.0f : tap.Phase();
    if (!kind.tableShape) return TriangleShape(phase, line, lineCount) * targetDepth;
    // The table holds (1 + sin) / 2; its nearest entry is as good for a design.
    const double x = static_cast<double>(phase) + 6.283185307179586 * static_cast<double>(line) / lineCount;
    return static_cast<float>((1.0 + std::sin(x)) * 0.5) * targetDepth;
}

float NetworkModulation::SweepDecayFloor() const {
    const double fs = static_cast<double>(sampleRate);
    // The increment, in radians per sample, times fs / 2 pi gives the rate in hertz; the depth
    // divided by fs gives seconds.
    return SweepDecayFloor(static_cast<double>(targetDepth) / fs,
                           static_cast<double>(tap.Increment()) * fs * 0.15915494309189535);
}

float NetworkModulation::SweepDecayFloor(double depthSeconds, double rateHz) {
    constexpr double kGrowth = 5.0;  // dB/s per second-hertz-squared
    constexpr double kOnset = 0.15;  // s Hz^2
    const double pump = std::fabs(depthSeconds) * rateHz * rateHz;
    // The negated test also returns 0 for a NaN pump.
    if (!(pump > kOnset)) return 0.0f;
    return static_cast<float>(-kGrowth * (pump - kOnset));
}

float NetworkModulation::FlowDecayFloor() const {
    const double fs = static_cast<double>(sampleRate);
    return FlowDecayFloor(static_cast<double>(targetDepth) / fs,
                          static_cast<double>(tap.Increment()) * fs * 0.15915494309189535);
}

float NetworkModulation::FlowDecayFloor(double depthSeconds, double rateHz) {
    const double stretch = 2.0 * std::fabs(depthSeconds) * std::fabs(rateHz);
    if (!(stretch > kFlowOnset)) return 0.0f;
    // Example: 2 D f = 0.016 gives 10 x 0.01 = 0.1 dB/s below the slowest loop decay; from 2 D f =
    // 0.021 on, the cap of 0.15 holds.
    const double gain = std::min(kFlowSlope * (stretch - kFlowOnset), kFlowMost);
    return static_cast<float>(static_cast<double>(dsp::kSlowestLoopDecay) - gain);
}

float NetworkModulation::PeakStretch() const {
    const double increment = std::fabs(static_cast<double>(tap.Increment()));
    // (1 + sin) / 2 rises at most half its depth per radian; the triangle 2 per cycle.
    const double perRadian = kind.tableShape ? 0.5 : 0.3183098861837907;
    return static_cast<float>(static_cast<double>(targetDepth) * perRadian * increment);
}

void NetworkModulation::BeginBlock(int32_t nFrames) {
    depthStep = 0.0f;
    if (kind.ramp) {
        const float gap = targetDepth - currentDepth;
        // Example at 48000 Hz: a block of 512 takes 4/fs and closes the gap over 12000 samples; a
        // block of 16384 takes 1/16384, closes the gap within the block and sets closing.
        const double perSample =
            std::min(4.0 / static_cast<double>(sampleRate), 1.0 / static_cast<double>(std::max(nFrames, 1)));
        depthStep = static_cast<float>(static_cast<double>(gap) * perSample);
        closing = 4 * static_cast<int64_t>(nFrames) >= static_cast<int64_t>(sampleRate);
        rising = gap > 0.0f;
        // A negligible step snaps the depth to its target, so the ramp stops.
        if (std::fabs(static_cast<double>(depthStep)) < 1e-12) {
            depthStep = 0.0f;
            currentDepth = targetDepth;
        }
    }
    tap.BeginBlock(sampleRate, nFrames, kind.glide);
}

void NetworkModulation::EndBlock() {
    if (depthStep != 0.0f && (closing || (rising ? currentDepth > targetDepth : currentDepth < targetDepth))) {
        currentDepth = targetDepth;
    }
    tap.EndBlock();
}

}  // namespace orlune
