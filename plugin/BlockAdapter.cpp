/*
 * Sizes BlockAdapter's rings and blocks, resets its read and write positions, and provides the
 * wrapping copies that the Process and Drain templates use on rings of length 2N.
 */
#include "plugin/BlockAdapter.h"

#include <algorithm>
#include <cstring>

namespace orlune {

void BlockAdapter::Init(int32_t blockSize) {
    // A block size of zero or less becomes 1, so length_ is never 0 and the modulo steps stay
    // defined.
    n_ = blockSize > 0 ? blockSize : 1;
    length_ = 2 * n_;
    const auto length = static_cast<size_t>(length_), size = static_cast<size_t>(n_);
    for (auto& ring : inputRings_) ring.assign(length, 0.0);
    for (auto& ring : outputRings_) ring.assign(length, 0.0);
    for (size_t c = 0; c < kInputs; ++c) {
        inputBlocks_[c].assign(size, 0.0);
        // The tables point into the block vectors and stay valid until the next Init reassigns
        // them.
        inputTable_[c] = inputBlocks_[c].data();
    }
    for (size_t c = 0; c < kOutputs; ++c) {
        outputBlocks_[c].assign(size, 0.0);
        outputTable_[c] = outputBlocks_[c].data();
    }
    write_ = 0;
    read_ = 0;
}

void BlockAdapter::Reset(int32_t lead) {
    // The lead is clamped to 0..N-1; for example, with N of 4, a lead of 5 becomes 3.
    write_ = std::clamp(lead, 0, n_ - 1);
    read_ = 0;
    Silence();
}

void BlockAdapter::Resume(int32_t into) {
    write_ = read_ = std::clamp(into, 0, n_ - 1);
    Silence();
}

void BlockAdapter::Silence() {
    for (auto& v : inputRings_) std::fill(v.begin(), v.end(), 0.0);
    for (auto& v : outputRings_) std::fill(v.begin(), v.end(), 0.0);
    for (auto& v : inputBlocks_) std::fill(v.begin(), v.end(), 0.0);
    for (auto& v : outputBlocks_) std::fill(v.begin(), v.end(), 0.0);
}

void BlockAdapter::ToRing(std::vector<double>& ring, int32_t pos, const double* from, int32_t count) const {
    // Splits at the ring's end. For example, with length 8, pos 6 and count 4, two frames go to
    // 6..7 and two to 0..1.
    const int32_t first = std::min(count, length_ - pos);
    std::memcpy(ring.data() + pos, from, sizeof(double) * static_cast<size_t>(first));
    if (count > first) std::memcpy(ring.data(), from + first, sizeof(double) * static_cast<size_t>(count - first));
}

void BlockAdapter::FromRing(const std::vector<double>& ring, int32_t pos, double* to, int32_t count) const {
    const int32_t first = std::min(count, length_ - pos);
    std::memcpy(to, ring.data() + pos, sizeof(double) * static_cast<size_t>(first));
    if (count > first) std::memcpy(to + first, ring.data(), sizeof(double) * static_cast<size_t>(count - first));
}

}  // namespace orlune
