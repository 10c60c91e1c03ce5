#include "spatial/HRTFInputRing.h"

#include <algorithm>
#include <cmath>

#include "spatial/HRTFDatabase.h"

namespace orlune {

namespace {

// A block with the taps - 1 samples before it (which a still source's ears read with it),
// the delay, and one more sample for the interpolated glide between two delays.
// Four blocks and responses (of up to 1024 frames: longer blocks wrap seldom anyway), so
// that a block read back wraps around the end in at most about a quarter of the blocks.
int32_t RingLengthFor(int32_t maxBlock, int32_t taps, int32_t delay) {
    const int32_t reach = std::max(maxBlock + taps, 4 * (std::min(maxBlock, 1024) + taps));
    return RingMask(reach + delay + 1) + 1;
}

}  // namespace

void HRTFInputRing::Registry::Require(int32_t delay) {
    if (delay <= capacity_) return;
    capacity_ = delay;
    for (HRTFInputRing* ring : rings_) ring->Fit(delay);
}

void HRTFInputRing::Registry::Add(HRTFInputRing* ring) {
    ring->slot_ = rings_.size();
    rings_.push_back(ring);
}

void HRTFInputRing::Registry::Remove(HRTFInputRing* ring) {
    HRTFInputRing* last = rings_.back();
    rings_[ring->slot_] = last;
    last->slot_ = ring->slot_;
    rings_.pop_back();
}

HRTFInputRing::HRTFInputRing(HRTFDatabase* database, int32_t maxBlock)
    : maxBlock_(std::max(maxBlock, 1)), taps_(std::max(database->Taps(), 1)), registry_(database->InputRings()) {
    // The largest delay any scale allows, the responses' length and one more sample.
    const int32_t largest =
        static_cast<int32_t>(std::ceil(static_cast<float>(database->MaxDelay()) * database->ItdScaleLimit()));
    virtualLength_ = RingMask(maxBlock_ + largest + database->Taps() + 1) + 1;
    ring_ = BufferCircularInterp<float>(std::min(RingLengthFor(maxBlock_, taps_, registry_->Capacity()), virtualLength_));
    registry_->Add(this);
    stamp_ = ++registry_->stamps_;
    database->ReserveWork(maxBlock_);
}

HRTFInputRing::~HRTFInputRing() { registry_->Remove(this); }

void HRTFInputRing::Fit(int32_t delay) {
    const int32_t length = std::min(RingLengthFor(maxBlock_, taps_, delay), virtualLength_);
    if (length <= ring_.length) return;
    // Every sample moves to its virtual position modulo the new length.
    BufferCircularInterp<float> grown(length);
    std::vector<float> held(static_cast<size_t>(ring_.length));
    ring_.CopyOut(ring_.writeIndex, held.data(), ring_.length);  // oldest first
    grown.writeIndex = virtualWrite_ & grown.mask;
    grown.CopyIn((grown.writeIndex - ring_.length) & grown.mask, held.data(), ring_.length);
    ring_ = std::move(grown);
}

}  // namespace orlune
