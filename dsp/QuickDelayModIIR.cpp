/*
 * Drives a fractional delay from precomputed per-sample tables. The constructor fills every table
 * position through ComputeEntry. Process passes the tables, ring and position to
 * ProcessTableDelay, which writes the block into the ring first, then reads two neighbouring taps
 * per sample and interpolates linearly between them. The returned position is stored, so the
 * modulation continues across blocks.
 */
#include "dsp/QuickDelayModIIR.h"

#include <algorithm>
#include <cmath>

#include "dsp/Float4.h"

namespace orlune {

int32_t ProcessTableDelay(BufferCircular<float>& ring, const SampleBlock& in, SampleBlock& out, int32_t n,
                          int32_t position, int32_t tableLength, const int32_t* delayInt, const int32_t* delayIntPlus1,
                          const float* delayFrac) {
    const int32_t L = ring.length;
    // Empty input, ring or table leaves out untouched and returns the position unchanged.
    if (n <= 0 || L <= 0 || tableLength <= 0) return position;
    // Writing before reading is what lets a delay of 0 read the current input sample.
    ring.Write(in, n);
    const int32_t mask = ring.mask;
    const float* s = ring.samples.data();
    // Example: L 8, with writeIndex 2 after writing n 3, gives start 7.
    const int32_t start = ((ring.writeIndex - n) % L + L) % L;  // ring position of in[0]
    int32_t k = (position >= 0 && position < tableLength) ? position : ((position % tableLength) + tableLength) % tableLength;
    for (int32_t i = 0; i < n;) {
        // One run up to the table's end: no wrap test inside.
        const int32_t run = std::min(n - i, tableLength - k);
        int32_t j = 0;
        // Four at a time where the four taps lie side by side in the ring (the delay changes
        // slowly, so it mostly stands still over four samples): two loads instead of eight.
        for (; j + 4 <= run; j += 4) {
            const int32_t p = start + i + j;
            const int32_t d = delayInt[k + j], d1 = delayIntPlus1[k + j];
            const Float4 frac = LoadFloat4(delayFrac + k + j);
            // Masking wraps p - d into the ring, negative differences included.
            const int32_t a = (p - d) & mask, b = (p - d1) & mask;
            Float4 near, far;
            // The contiguous loads also need both four-sample spans to end inside the ring, since
            // a load does not wrap.
            if (delayInt[k + j + 3] == d && delayInt[k + j + 1] == d && delayInt[k + j + 2] == d &&
                delayIntPlus1[k + j + 3] == d1 && delayIntPlus1[k + j + 1] == d1 && delayIntPlus1[k + j + 2] == d1 &&
                a + 4 <= L && b + 4 <= L) {
                near = LoadFloat4(s + a);
                far = LoadFloat4(s + b);
            } else {
                for (int32_t q = 0; q < 4; ++q) {
                    near[q] = s[(p + q - delayInt[k + j + q]) & mask];
                    far[q] = s[(p + q - delayIntPlus1[k + j + q]) & mask];
                }
            }
            // With frac 0.25 and taps 1 and 3, this gives 1.5.
            StoreFloat4(out.data() + i + j, near + frac * (far - near));
        }
        for (; j < run; ++j) {
            const int32_t p = start + i + j;
            const float near = s[(p - delayInt[k + j]) & mask];
            const float far = s[(p - delayIntPlus1[k + j]) & mask];
            out[i + j] = near + delayFrac[k + j] * (far - near);
        }
        i += run;
        k += run;
        if (k == tableLength) k = 0;
    }
    return k;
}

// A negative maxDepth + maxBlock is clamped to 0 before the ring is sized.
QuickDelayModIIR::QuickDelayModIIR(int32_t rateIn, int32_t depthIn, int32_t maxDepthIn, int32_t maxBlockIn,
                                   int32_t tableLengthIn)
    : maxBlock(maxBlockIn),
      tableLength(std::max(tableLengthIn, 1)),
      rate(rateIn),
      depth(depthIn),
      maxDepth(maxDepthIn),
      ring(RingMask(std::max(maxDepthIn + maxBlockIn, 0) + 1) + 1) {
    delayInt.assign(static_cast<size_t>(tableLength), 0);
    delayIntPlus1.assign(static_cast<size_t>(tableLength), 1);
    delayFrac.assign(static_cast<size_t>(tableLength), 0.0f);
    for (int32_t k = 0; k < tableLength; ++k) ComputeEntry(k);
}

void QuickDelayModIIR::ComputeEntry(int32_t k) {
    // t runs over rate cycles across the table: k = tableLength / 2 with rate 4 gives t = 2.
    const double t = static_cast<double>(k) / static_cast<double>(tableLength) * static_cast<double>(rate);
    double v = 0.0;
    if (waveform == 0) {
        // The raised sine spans 0 to depth.
        v = (std::sin(2.0 * M_PI * t) + 1.0) * 0.5 * depth;
    } else if (waveform == 1) {
        // Triangle: t = 0 gives depth / 2, t = 0.25 gives depth, and t = 0.75 gives 0.
        v = 2.0 * std::fabs(t + 0.25 - std::floor(t + 0.75)) * depth;
    }
    const float vf = static_cast<float>(v);
    // The split uses the float value, so 3.75 gives whole 3, next 4 and fraction 0.75; with depth
    // >= 0, v is never negative, so truncation floors.
    const int32_t whole = static_cast<int32_t>(vf);
    delayInt[static_cast<size_t>(k)] = whole;
    delayIntPlus1[static_cast<size_t>(k)] = whole + 1;
    delayFrac[static_cast<size_t>(k)] = vf - static_cast<float>(whole);
}

void QuickDelayModIIR::Process(const SampleBlock& in, SampleBlock& out, int32_t n) {
    position = ProcessTableDelay(ring, in, out, n, position, tableLength, delayInt.data(), delayIntPlus1.data(),
                                 delayFrac.data());
}

}  // namespace orlune
