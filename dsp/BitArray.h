#pragma once
// Packed array of flags in 32-bit words; bit i of the array is flag i.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlune {

class BitArray {
public:
    // count flags, all set (true) or all clear; bits past the count stay clear.
    void Assign(int32_t count, bool value) {
        count_ = count > 0 ? count : 0;
        words_.assign(static_cast<std::size_t>((count_ + 31) / 32), value ? 0xFFFFFFFFu : 0u);
        if (value && (count_ % 32) != 0) words_.back() &= (1u << (count_ % 32)) - 1u;
    }

    int32_t Size() const { return count_; }
    bool Test(int32_t i) const { return (words_[static_cast<std::size_t>(i) >> 5] >> (i & 31)) & 1u; }
    void Set(int32_t i) { words_[static_cast<std::size_t>(i) >> 5] |= 1u << (i & 31); }
    void Clear(int32_t i) { words_[static_cast<std::size_t>(i) >> 5] &= ~(1u << (i & 31)); }
    const std::vector<uint32_t>& Words() const { return words_; }

private:
    std::vector<uint32_t> words_;
    int32_t count_ = 0;
};

}  // namespace orlune
