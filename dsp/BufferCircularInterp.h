#pragma once
// Power-of-two ring that reads a block out of its past at a delay gliding linearly
// across the block from an old to a new value.
//
// Read modes: 0 latest samples, 1 integer delay, 2 linear, 3 three-point quadratic,
// 4 windowed sinc over 31 taps; any other mode leaves the output untouched. The owner
// writes each block (Write) before reading it back. Delays count samples behind the write
// index after the current block was written. Callers keep n >= 1, delays >= 0 and the
// ring longer than n + the larger delay (+1 for modes 2 and 3, +16 for mode 4).

#include <cmath>
#include <cstdint>

#include "dsp/BufferCircular.h"

namespace orlune {

template <typename T>
class BufferCircularInterp : public BufferCircular<T> {
public:
    using Block = typename BufferCircular<T>::Block;
    using BufferCircular<T>::samples;
    using BufferCircular<T>::length;
    using BufferCircular<T>::writeIndex;
    using BufferCircular<T>::mask;

    BufferCircularInterp() = default;
    // Length is the smallest power of two >= size (0 stays 0).
    explicit BufferCircularInterp(int32_t size) : BufferCircular<T>(size <= 0 ? 0 : RingMask(size) + 1) {}

    // out[k] = the sample written `delay` samples before the block's sample k.
    void ReadDelayed(Block& out, int32_t n, int32_t delay) const { ReadDelayed(out.data(), n, delay); }
    void ReadDelayed(T* out, int32_t n, int32_t delay) const {
        const int32_t L = length;
        const int32_t start = (2 * L - n - delay + writeIndex) % L;
        this->CopyOut(start, out, n);
    }

    void Read(Block& out, int32_t n, int32_t newDelay, int32_t oldDelay, int32_t mode) const {
        Read(out.data(), n, newDelay, oldDelay, mode);
    }
    void Read(T* out, int32_t n, int32_t newDelay, int32_t oldDelay, int32_t mode) const {
        switch (mode) {
            case 0: this->ReadLatest(out, n); return;
            case 1: ReadDelayed(out, n, newDelay); return;
            case 2:
            case 3:
            case 4:
                if (newDelay == oldDelay) {
                    ReadDelayed(out, n, newDelay);
                } else if (mode == 2) {
                    ReadLinear(out, n, newDelay, oldDelay);
                } else if (mode == 3) {
                    ReadQuadratic(out, n, newDelay, oldDelay);
                } else {
                    ReadSinc(out, n, newDelay, oldDelay);
                }
                return;
            default: return;
        }
    }

    // Mode 2 of a ring that stands in for a longer one: positions are formed in a ring of
    // virtualLength samples (a power-of-two multiple of the length) whose write index is
    // virtualWrite, and read through the mask, so the values are those the longer ring
    // gives (the glide's position sums round alike). With (length, writeIndex) it is mode 2.
    void ReadLinear(T* out, int32_t n, int32_t newDelay, int32_t oldDelay, int32_t virtualLength, int32_t virtualWrite) const {
        const Glide g = GlideFor(n, newDelay, oldDelay, virtualLength, virtualWrite);
        const T* s = samples.data();
        const int32_t m = mask;
        const int32_t V = virtualLength;
        float x = static_cast<float>(g.p0);
        int32_t k = 0;
        // Every run is bounded by the ring's end, also one that should end short of it:
        // over a long block the summed steps may overshoot the exact end by a sample.
        for (; k < n && x < static_cast<float>(V - 1); ++k) {
            const int32_t i = static_cast<int32_t>(x);
            out[k] = (s[(i + 1) & m] - s[i & m]) * (x - static_cast<float>(i)) + s[i & m];
            x += g.step;
        }
        for (; k < n && x < static_cast<float>(V); ++k) {
            const int32_t i = static_cast<int32_t>(x);
            out[k] = (s[0] - s[i & m]) * (x - static_cast<float>(i)) + s[i & m];
            x += g.step;
        }
        x -= static_cast<float>(V);
        for (; k < n; ++k) {
            // Guards rounding at the very end of a wrapped run: the position stays in the ring.
            const int32_t i = static_cast<int32_t>(x) & m;
            out[k] = (s[(i + 1) & m] - s[i]) * (x - static_cast<float>(static_cast<int32_t>(x))) + s[i];
            x += g.step;
        }
    }

private:
    struct Glide {
        int32_t span;
        float step;
        int32_t p0;
    };

    Glide GlideFor(int32_t n, int32_t newDelay, int32_t oldDelay) const { return GlideFor(n, newDelay, oldDelay, length, writeIndex); }
    static Glide GlideFor(int32_t n, int32_t newDelay, int32_t oldDelay, int32_t L, int32_t w) {
        const int32_t span = std::max(n - newDelay + oldDelay, 1);
        const float step = static_cast<float>(span) / static_cast<float>(n);
        const int32_t p0 = ((w + 2 * L - n - oldDelay) % L + L) % L;
        return {span, step, p0};
    }

    void ReadLinear(T* out, int32_t n, int32_t newDelay, int32_t oldDelay) const {
        ReadLinear(out, n, newDelay, oldDelay, length, writeIndex);
    }

    void ReadQuadratic(T* out, int32_t n, int32_t newDelay, int32_t oldDelay) const {
        const Glide g = GlideFor(n, newDelay, oldDelay);
        const T* s = samples.data();
        const float p0 = static_cast<float>(g.p0);
        for (int32_t k = 0; k < n; ++k) {
            const float x = static_cast<float>(k) * g.step + p0;
            const int32_t t = static_cast<int32_t>(x);
            const int32_t i = t & mask;
            const float f = x - static_cast<float>(t);
            const T a = s[(i - 1) & mask];
            const T b = s[i];
            const T c = s[(i + 1) & mask];
            out[k] = (((c + a) * 0.5f - b) * f + (c - a) * 0.5f) * f + b;
        }
    }

    void ReadSinc(T* out, int32_t n, int32_t newDelay, int32_t oldDelay) const {
        constexpr double kPi = 3.141592653589793;
        const Glide g = GlideFor(n, newDelay, oldDelay);
        const T* s = samples.data();
        const float p0 = static_cast<float>(g.p0);
        for (int32_t k = 0; k < n; ++k) out[k] = 0;
        for (int32_t k = 0; k < n; ++k) {
            const float x = static_cast<float>(k) * g.step + p0;
            const int32_t lo = static_cast<int32_t>(x - 15.0f);
            const int32_t hi = static_cast<int32_t>(x + 16.0f);
            for (int32_t i = lo; i < hi; ++i) {
                if (i == writeIndex) break;
                const float u = static_cast<float>(i) - x;
                const double s1 = (u == 0.0f) ? 1.0 : std::sin(kPi * u) / (kPi * u);
                const float v = u * 0.06666667f;
                const double s2 = (v == 0.0f) ? 1.0 : std::sin(kPi * v) / (kPi * v);
                out[k] = static_cast<float>(static_cast<double>(s[i & mask]) * (s2 * s1) + static_cast<double>(out[k]));
            }
        }
    }
};

}  // namespace orlune
