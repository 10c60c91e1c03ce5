#include "fdn/NetworkModulation.h"

#include <algorithm>
#include <cmath>

namespace orlune {

NetworkModulation::NetworkModulation(int32_t sampleRate, Kind kind, float rate, float depth)
    : sampleRate(sampleRate), kind(kind) {
    Set(rate, depth);
    currentDepth = targetDepth;
}

void NetworkModulation::Set(float rate, float depth) {
    tap.SetRate(rate, sampleRate, kind.rateFactor);
    maxDepth = static_cast<float>(static_cast<double>(sampleRate) * kind.maxDepthSeconds);
    targetDepth = maxDepth * depth;
    if (!kind.ramp) currentDepth = targetDepth;
}

void NetworkModulation::BeginBlock(int32_t nFrames) {
    depthStep = 0.0f;
    if (kind.ramp) {
        const float gap = targetDepth - currentDepth;
        const double perSample =
            std::min(4.0 / static_cast<double>(sampleRate), 1.0 / static_cast<double>(std::max(nFrames, 1)));
        depthStep = static_cast<float>(static_cast<double>(gap) * perSample);
        closing = 4 * static_cast<int64_t>(nFrames) >= static_cast<int64_t>(sampleRate);
        rising = gap > 0.0f;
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
