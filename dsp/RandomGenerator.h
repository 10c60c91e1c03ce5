#pragma once
// The C run-time's linear congruential generator, owned per object so that two plug-in
// instances designing rooms at once never share a sequence:
// state = state * 214013 + 2531011 (mod 2^32), result (state >> 16) & 0x7FFF.

#include <cstdint>

namespace orlune {

class RandomGenerator {
public:
    static constexpr int32_t kMax = 32767;

    explicit RandomGenerator(uint32_t seed = 1) : state_(seed) {}

    void Seed(uint32_t seed) { state_ = seed; }

    // Next value in 0 .. 32767.
    int32_t Next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
    }

private:
    uint32_t state_;
};

}  // namespace orlune
