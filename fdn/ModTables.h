#pragma once
// The three oscillator tables of the modulated networks, 32768 entries over one cycle:
// unipolar (1 + sin) / 2, sine and cosine, each computed in double and stored as float.
// They are the same for every network, so one read-only set serves all: Get() builds it
// on its first call (a network's constructor, never the audio path) and returns it from
// then on. Reading it from any thread is safe.

#include <cmath>
#include <cstdint>
#include <vector>

namespace orlune {

class ModTables {
public:
    static constexpr int32_t kSize = 32768;
    static constexpr int32_t kMask = kSize - 1;
    // Entries per radian: 32768 / (2 pi).
    static constexpr double kEntriesPerRadian = 5215.189175235227;

    // The shared set; builds it on the first call.
    static const ModTables& Get();

    // Entry nearest to `theta` radians, wrapped into one cycle (any finite angle).
    static int32_t AngleIndex(float theta) {
        const double v = static_cast<double>(theta) * kEntriesPerRadian + 0.5;
        return static_cast<int32_t>(FloorToInt64(v) & kMask);
    }

    // Entry of a tap oscillator at `phase` radians, `offset` entries ahead: the sum rounded
    // to the nearest entry, halves away from zero, wrapped into one cycle.
    static int32_t TapIndex(float phase, int32_t offset) {
        const double v = static_cast<double>(phase) * kEntriesPerRadian + static_cast<double>(offset);
        return static_cast<int32_t>(RoundHalfAwayToInt64(v) & kMask);
    }

    // The unit vector (s c, s^2, c^2, s c), s and c the sine and cosine of the entry nearest
    // `theta` radians: the 4-point reflection I - 2 v v^T about it is I - (1/2) 1 1^T at
    // pi/4 and negates the third coordinate at 0.
    void ReflectionVector(float theta, float v[4]) const {
        const int32_t k = AngleIndex(theta);
        const float s = Sine(k), c = Cosine(k);
        v[0] = s * c;
        v[1] = s * s;
        v[2] = c * c;
        v[3] = s * c;
    }

    float Unipolar(int32_t index) const { return unipolar[static_cast<size_t>(index)]; }
    const float* UnipolarData() const { return unipolar.data(); }
    float Sine(int32_t index) const { return sine[static_cast<size_t>(index)]; }
    float Cosine(int32_t index) const { return cosine[static_cast<size_t>(index)]; }

private:
    ModTables();

    // The angle rule: truncation toward zero, one lower for every negative value.
    static int64_t FloorToInt64(double v) { return TruncToInt64(v) - (v < 0.0 ? 1 : 0); }
    static int64_t RoundHalfAwayToInt64(double v) {
        const int64_t t = TruncToInt64(v);
        const double rest = v - static_cast<double>(t);
        return t + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
    }
    // Truncation toward zero. Beyond 2^62 (only a runaway phase gets there) the value is
    // first reduced to its place in the cycle, which is all an index keeps; NaN gives 0.
    static int64_t TruncToInt64(double v) {
        constexpr double kLimit = 4611686018427387904.0;  // 2^62
        if (v > -kLimit && v < kLimit) return static_cast<int64_t>(v);
        if (v != v) return 0;
        return static_cast<int64_t>(std::fmod(v, static_cast<double>(kSize)));
    }

    std::vector<float> unipolar;
    std::vector<float> sine;
    std::vector<float> cosine;
};

}  // namespace orlune
