#pragma once
// Ring of samples with one write position.
//
// Block operations (Write, ReadLatest, AddAt, CopyIn, CopyOut) wrap at the length and
// work for any length. Four-sample operations (Read4, WriteQuad) wrap through `mask`, the next power
// of two of the length minus one, so they are exact only on power-of-two rings; owners
// that use them size their rings accordingly. Fields are public: owners read and write
// `samples` at masked positions they track themselves. Not thread-safe; not virtual but
// for Clear.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dsp/SampleBlock.h"

namespace orlune {

// Smallest power of two strictly greater than x (1024 gives 2048, 1531 gives 2048, 0 gives
// 1): the one helper behind every power-of-two ring length and mask.
constexpr int32_t PowerOfTwoAbove(uint32_t x) {
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return static_cast<int32_t>(x + 1u);
}

// (smallest power of two >= length) - 1; length 0 gives all ones, length 1 gives 0.
constexpr int32_t RingMask(int32_t length) {
    return static_cast<int32_t>(static_cast<uint32_t>(PowerOfTwoAbove(static_cast<uint32_t>(length) - 1u)) - 1u);
}

template <typename T>
class BufferCircular {
public:
    using Block = std::vector<T, AlignedAllocator<T, 32>>;

    Block samples;
    int32_t length = 0;
    int32_t writeIndex = 0;
    int32_t mask = 0;

    BufferCircular() = default;
    explicit BufferCircular(int32_t len)
        : samples(static_cast<size_t>(std::max(len, 0)), T(0)), length(std::max(len, 0)), mask(RingMask(length)) {}
    virtual ~BufferCircular() = default;
    BufferCircular(const BufferCircular&) = default;
    BufferCircular& operator=(const BufferCircular&) = default;
    BufferCircular(BufferCircular&&) noexcept = default;
    BufferCircular& operator=(BufferCircular&&) noexcept = default;

    // Every sample to zero; length, write index and mask stay.
    virtual void Clear() { std::fill(samples.begin(), samples.end(), T(0)); }

    // New length; the first min(old, new) samples keep their values, added ones are zero,
    // storage is trimmed to exactly the new length. The write index stays if it still fits.
    void Resize(int32_t newLength) {
        newLength = std::max(newLength, 0);
        samples.resize(static_cast<size_t>(newLength), T(0));
        samples.shrink_to_fit();
        length = newLength;
        if (writeIndex < 0 || writeIndex >= length) writeIndex = 0;
        mask = RingMask(length);
    }

    // A ring of another length with the same recent past: the min(old, new) samples written
    // last keep their distance behind the write index (which becomes 0), and what lies
    // further back reads 0. A ring resized while it plays so goes on from what it last heard,
    // where Resize would leave older samples where newer ones are read. The same length
    // changes nothing.
    void ResizeKeepingRecent(int32_t newLength) {
        newLength = std::max(newLength, 0);
        if (newLength == length) return;
        Block resized(static_cast<size_t>(newLength), T(0));
        const int32_t kept = std::min(length, newLength);
        if (kept > 0) CopyOut(LatestStart(kept), resized.data() + (newLength - kept), kept);  // oldest first
        samples = std::move(resized);
        length = newLength;
        writeIndex = 0;
        mask = RingMask(length);
    }
    // ResizeKeepingRecent to a longer length; a length that is not longer changes nothing.
    void GrowKeepingRecent(int32_t newLength) {
        if (newLength > length) ResizeKeepingRecent(newLength);
    }

    // Writes min(n, length) samples at the write index and advances it.
    void Write(const Block& src, int32_t n) {
        const int32_t m = std::min(n, length);
        if (m <= 0) return;
        CopyIn(writeIndex, src.data(), m);
        writeIndex = (writeIndex + m) % length;
    }

    // Copies the min(n, length) most recently written samples, oldest first, into dst.
    void ReadLatest(Block& dst, int32_t n) const { ReadLatest(dst.data(), n); }
    void ReadLatest(T* dst, int32_t n) const {
        const int32_t m = std::min(n, length);
        if (m <= 0) return;
        CopyOut(LatestStart(m), dst, m);
    }
    // The n (1 .. length) most recently written samples in place, oldest first; null when
    // they wrap around the ring's end (ReadLatest then copies them).
    const T* Latest(int32_t n) const {
        if (n <= 0 || n > length) return nullptr;
        const int32_t start = LatestStart(n);
        return start + n <= length ? samples.data() + start : nullptr;
    }

    // Adds src[0 .. n-1] (n <= length) onto the ring from start on, wrapping; returns the
    // position after the last sample touched. The write index is neither used nor changed.
    int32_t AddAt(int32_t start, int32_t n, const Block& src) {
        const int32_t end = (start + n) % length;
        const int32_t first = std::min(n, length - start);
        T* dst = samples.data();
        for (int32_t i = 0; i < first; ++i) dst[start + i] += src[i];
        for (int32_t i = first; i < n; ++i) dst[i - first] += src[i];
        return end;
    }

    void Read4(int32_t pos, T out[4]) const {
        if (pos + 4 <= length) {
            std::memcpy(out, samples.data() + pos, 4 * sizeof(T));
        } else {
            out[0] = samples[pos];
            out[1] = samples[(pos + 1) & mask];
            out[2] = samples[(pos + 2) & mask];
            out[3] = samples[(pos + 3) & mask];
        }
    }

    void WriteQuad(int32_t pos, const T in[4]) {
        if (pos + 4 <= length) {
            std::memcpy(samples.data() + pos, in, 4 * sizeof(T));
        } else {
            samples[pos] = in[0];
            samples[(pos + 1) & mask] = in[1];
            samples[(pos + 2) & mask] = in[2];
            samples[(pos + 3) & mask] = in[3];
        }
    }

    // Copies count samples (count <= length) into the ring from pos on, in at most two runs;
    // the write index is neither used nor changed.
    void CopyIn(int32_t pos, const T* src, int32_t count) {
        const int32_t first = std::min(count, length - pos);
        std::memcpy(samples.data() + pos, src, static_cast<size_t>(first) * sizeof(T));
        if (count > first) std::memcpy(samples.data(), src + first, static_cast<size_t>(count - first) * sizeof(T));
    }

    // Where the m (1 .. length) most recently written samples start.
    int32_t LatestStart(int32_t m) const {
        const int32_t start = writeIndex - m;
        return start < 0 ? start + length : start;
    }

    // Copies count samples (count <= length) out of the ring from pos on, in at most two runs.
    void CopyOut(int32_t pos, T* dst, int32_t count) const {
        const int32_t first = std::min(count, length - pos);
        std::memcpy(dst, samples.data() + pos, static_cast<size_t>(first) * sizeof(T));
        if (count > first) std::memcpy(dst + first, samples.data(), static_cast<size_t>(count - first) * sizeof(T));
    }
};

}  // namespace orlune
