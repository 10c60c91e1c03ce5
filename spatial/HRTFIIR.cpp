#include "spatial/HRTFIIR.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace orlune {

namespace {

int32_t RingLength(int32_t minimum) { return RingMask(std::max(minimum, 1)) + 1; }

}  // namespace

HRTFIIR::HRTFIIR(HRTFDatabase* db, const Point3& p, int32_t block, int32_t whichEar, float w)
    : maxBlock(std::max(block, 1)), ear(whichEar), position(p), previousPosition(p), weight(w), previousWeight(w),
      database(db) {
    direction = previousDirection = database->FindNearest(position);
    delay = previousDelay = static_cast<int32_t>(database->GetDelay(direction, ear));
    orientation = database->orientation;
    taps = database->Taps();
    maxDelayTaps = static_cast<int32_t>(std::ceil(static_cast<float>(database->MaxDelay()) * database->ItdScaleLimit())) + taps;
    convLength = maxBlock + taps - 1;
    // Holds a block plus the largest delay, and one more sample for the interpolated glide.
    const int32_t ringLength = RingLength(maxBlock + maxDelayTaps + 1);
    outputRing = BufferCircular<float>(ringLength);
    inputRing = BufferCircularInterp<float>(ringLength);
    fadeBlock.assign(static_cast<size_t>(maxBlock), 0.0f);
    delayedBlock.assign(static_cast<size_t>(maxBlock), 0.0f);
    convBlock.assign(static_cast<size_t>(convLength), 0.0f);
    convBlockNew.assign(static_cast<size_t>(convLength), 0.0f);
}

void HRTFIIR::SetPosition(const Point3& p) {
    if (p == position) return;
    previousPosition = position;
    position = p;
}

void HRTFIIR::Reset() {
    outputRing.Clear();
    inputRing.Clear();
}

void HRTFIIR::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    assert(nFrames <= maxBlock);
    for (int32_t done = 0; done < nFrames; done += maxBlock) {
        ProcessPiece(in.data() + done, out.data() + done, std::min(maxBlock, nFrames - done));
    }
}

void HRTFIIR::ProcessPiece(const float* in, float* out, int32_t n) {
    const int32_t L = taps;
    std::fill_n(convBlock.begin(), n + L - 1, 0.0f);
    std::fill_n(convBlockNew.begin(), n + L - 1, 0.0f);

    // Direction: looked up again only when the source or the head moved.
    const Quaternion& head = database->orientation;
    if (!(head == orientation) || !(position == previousPosition)) {
        previousDirection = direction;
        orientation = head;
        direction = database->FindNearest(position);
    }

    // Input into the ring, then read back delayed, gliding when the delay changed.
    inputRing.CopyIn(inputRing.writeIndex, in, n);
    inputRing.writeIndex = (inputRing.writeIndex + n) & inputRing.mask;
    delay = static_cast<int32_t>(database->GetDelay(direction, ear));
    if (delay == previousDelay) {
        inputRing.ReadDelayed(delayedBlock, n, delay);
    } else {
        inputRing.Read(delayedBlock, n, delay, previousDelay, 2);
    }

    // Convolution, cross-faded from the previous response when direction or weight changed.
    if (direction == previousDirection && weight == previousWeight) {
        database->Convolve(direction, weight, ear, n, delayedBlock, convBlock);
    } else {
        const float span = static_cast<float>(n);
        for (int32_t k = 0; k < n; ++k) fadeBlock[static_cast<size_t>(k)] = delayedBlock[static_cast<size_t>(k)] * (static_cast<float>(k) / span);
        database->Convolve(direction, weight, ear, n, fadeBlock, convBlockNew);
        for (int32_t k = 0; k < n; ++k) fadeBlock[static_cast<size_t>(k)] = delayedBlock[static_cast<size_t>(k)] - fadeBlock[static_cast<size_t>(k)];
        database->Convolve(previousDirection, previousWeight, ear, n, fadeBlock, convBlock);
        for (int32_t m = 0; m < n + L - 1; ++m) convBlock[static_cast<size_t>(m)] += convBlockNew[static_cast<size_t>(m)];
    }

    // Overlap-add, then hand out the block's samples and clear them for reuse.
    outputRing.AddAt(outputRing.writeIndex, n + L - 1, convBlock);
    float* ring = outputRing.samples.data();
    const int32_t r = outputRing.writeIndex;
    const int32_t first = std::min(n, outputRing.length - r);
    outputRing.CopyOut(r, out, n);
    std::fill_n(ring + r, first, 0.0f);
    std::fill_n(ring, n - first, 0.0f);
    outputRing.writeIndex = (r + n) & outputRing.mask;

    previousPosition = position;
    previousDirection = direction;
    previousDelay = delay;
    previousWeight = weight;
}

}  // namespace orlune
