#include "spatial/HRTFInputRing.h"

#include <algorithm>

#include "spatial/HRTFDatabase.h"

namespace orlune {

namespace {

// A block, the delay, and one more sample for the interpolated glide between two delays.
int32_t RingLengthFor(int32_t maxBlock, int32_t delay) { return RingMask(maxBlock + delay + 2) + 1; }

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
    : maxBlock_(std::max(maxBlock, 1)), registry_(database->InputRings()) {
    ring_ = BufferCircularInterp<float>(RingLengthFor(maxBlock_, registry_->Capacity()));
    registry_->Add(this);
    database->ReserveWork(maxBlock_);
}

HRTFInputRing::~HRTFInputRing() { registry_->Remove(this); }

void HRTFInputRing::Fit(int32_t delay) {
    const int32_t length = RingLengthFor(maxBlock_, delay);
    if (length > ring_.length) ring_.GrowKeepingLatest(length);
}

}  // namespace orlune
