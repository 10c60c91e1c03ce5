#include "spatial/HRTFEar.h"

#include <algorithm>
#include <cassert>

#include "dsp/Float4.h"
#include "spatial/ShortConvolution.h"

namespace orlune {

HRTFEar::HRTFEar(HRTFDatabase* db, const Point3& p, int32_t whichEar, float w)
    : ear(whichEar), position(p), previousPosition(p), weight(w), previousWeight(w), database(db) {
    direction = previousDirection = database->FindNearest(position);
    delay = previousDelay = static_cast<int32_t>(database->GetDelay(direction, ear));
    orientation = database->orientation;
    taps = std::max(database->Taps(), 1);
    tail.assign(static_cast<size_t>(taps - 1), 0.0f);
    heldResponse.assign(static_cast<size_t>(taps), 0.0f);
    // A new ring is silent: as if the source had been still there forever.
    previousTaps = database->ActiveTaps();
    stillRun = taps;
}

void HRTFEar::SetPosition(const Point3& p) {
    if (p == position) return;
    previousPosition = position;
    position = p;
}

void HRTFEar::Reset() {
    std::fill(tail.begin(), tail.end(), 0.0f);
    tailHeld = true;
    stillResponse = nullptr;
    settle = true;
}

void HRTFEar::Render(const HRTFInputRing& input, int32_t n, float* out, bool add) {
    assert(n >= 1 && n <= input.MaxBlock() && n <= database->WorkBlock());
    // Direction: looked up again only when the source or the head moved.
    const Quaternion& head = database->orientation;
    if (stillResponse && ringReads && !settle && weight == previousWeight && head == orientation &&
        position == previousPosition && database->Revision() == stillRevision &&
        database->hemisphereITD == stillHemisphere) {
        RenderFromRing(input, stillResponse, previousTaps, n, out, add);
        stillRun = std::min(stillRun + n, taps);
        return;
    }
    stillResponse = nullptr;
    if (settle) {
        // The first block after a reset starts where the source, head and weight are now,
        // as a new ear there would: nothing from before the reset glides into it.
        settle = false;
        orientation = head;
        previousPosition = position;
        direction = previousDirection = database->FindNearest(position);
        previousDelay = static_cast<int32_t>(database->GetDelay(direction, ear));
        previousWeight = weight;
        previousTaps = database->ActiveTaps();
        stillRun = taps;  // the ring was cleared with it
    }
    if (!(head == orientation) || !(position == previousPosition)) {
        previousDirection = direction;
        orientation = head;
        direction = database->FindNearest(position);
    }

    // The block read back delayed, gliding when the delay changed; zeros after it.
    const int32_t L = database->ActiveTaps();
    const HRTFDatabase::RenderWork work = database->Work();
    float* x = work.delayed;
    delay = static_cast<int32_t>(database->GetDelay(direction, ear));
    const bool steady = direction == previousDirection && weight == previousWeight;
    const bool still = steady && delay == previousDelay && L == previousTaps;
    if (still && stillRun >= L - 1 && ringReads) {
        const float* h = database->WeightedResponse(direction, weight, ear);
        RenderFromRing(input, h, L, n, out, add);
        // A weighted response lives in the data set's scratch until the next query: kept here.
        if (weight > 0.0f && weight != 1.0f) {
            std::copy(h, h + L, heldResponse.begin());
            h = heldResponse.data();
        }
        stillResponse = h;
        stillRevision = database->Revision();
        stillHemisphere = database->hemisphereITD;
        tailHeld = false;
        stillRun = std::min(stillRun + n, taps);
        previousPosition = position;
        return;
    }
    if (!tailHeld) FormTail(input, previousTaps, n);
    stillRun = still ? std::min(stillRun + n, taps) : 0;
    previousTaps = L;
    if (steady && delay == previousDelay && n >= 2 * taps) {
        // A still source's block where the ring holds it in one piece: read in place.
        if (const float* block = input.Contiguous(n, delay)) {
            RenderSteadyInPlace(block, database->WeightedResponse(direction, weight, ear), L, n, out, add);
            previousPosition = position;
            return;
        }
    }
    const HRTFDatabase::DelayedKey key{input.Stamp(), delay, n, L};
    if (delay != previousDelay || !(*work.delayedFrom == key)) {
        input.ReadGliding(x, n, delay, previousDelay);
        std::fill_n(x + n, L - 1, 0.0f);
        // Another ear of this ring at this delay reads the same block.
        *work.delayedFrom = delay == previousDelay ? key : HRTFDatabase::DelayedKey{};
    }

    if (steady) {
        RenderSteady(x, database->WeightedResponse(direction, weight, ear), L, n, out, add);
    } else {
        // Cross-fade: the new response on the block faded in, the old on the rest.
        *work.delayedFrom = HRTFDatabase::DelayedKey{};  // x becomes the faded-out part
        float* faded = work.faded;
        const float span = static_cast<float>(n);
        for (int32_t k = 0; k < n; ++k) {
            const float in = x[k] * (static_cast<float>(k) / span);
            faded[k] = in;
            x[k] = x[k] - in;
        }
        std::fill_n(faded + n, L - 1, 0.0f);
        float* y = work.convolved;
        ShortConvolution::Run(faded, database->WeightedResponse(direction, weight, ear), L, y, n + L - 1);
        ShortConvolution::RunAdd(x, database->WeightedResponse(previousDirection, previousWeight, ear), L, y, n + L - 1);
        Emit(y, L, n, out, add);
    }

    previousPosition = position;
    previousDirection = direction;
    previousDelay = delay;
    previousWeight = weight;
}

void HRTFEar::RenderFromRing(const HRTFInputRing& input, const float* h, int32_t L, int32_t n, float* out, bool add) {
    const float* x = input.Contiguous(n + L - 1, delay);
    if (!x) {
        // Wrapped around the ring's end: copied out (into the one work block no ear keys).
        float* copy = database->Work().convolved;
        input.ReadDelayed(copy, n + L - 1, delay);
        x = copy;
    }
    if (add) {
        ShortConvolution::RunAdd(x + (L - 1), h, L, out, n);
    } else {
        ShortConvolution::Run(x + (L - 1), h, L, out, n);
    }
}

void HRTFEar::FormTail(const HRTFInputRing& input, int32_t L, int32_t n) {
    tailHeld = true;
    std::fill(tail.begin(), tail.end(), 0.0f);
    if (L <= 1) return;
    // tail[m] = sum over k > m of h[k] x[m - k], x[-(L - 1) .. -1] the samples before the
    // block at the previous delay; taps ascending as in the kernels. Runs only at the first
    // change after a still spell, so plainly.
    float* x = database->Work().convolved;
    input.ReadDelayed(x, L - 1, previousDelay + n);
    const float* h = database->WeightedResponse(previousDirection, previousWeight, ear);
    for (int32_t m = 0; m < L - 1; ++m) {
        float a = h[m + 1] * x[L - 2];
        for (int32_t k = m + 2; k < L; ++k) a = a + h[k] * x[L - 1 + m - k];
        tail[static_cast<size_t>(m)] = a;
    }
}

void HRTFEar::RenderSteady(const float* x, const float* h, int32_t L, int32_t n, float* out, bool add) {
    // One convolution of the whole block and its tail (the kernel's widest steps reach
    // further that way than over three short pieces), then handed out.
    float* y = database->Work().convolved;
    ShortConvolution::Run(x, h, L, y, n + L - 1);
    Emit(y, L, n, out, add);
}

void HRTFEar::RenderSteadyInPlace(const float* x, const float* h, int32_t L, int32_t n, float* out, bool add) {
    const HRTFDatabase::RenderWork work = database->Work();
    *work.delayedFrom = HRTFDatabase::DelayedKey{};  // the work blocks take other samples below
    const int32_t T = taps - 1;
    float* y = work.convolved;
    // Outputs 0 .. T-1 take the carried tail: the block's first T samples with the zeros
    // before them (kept in front of the work block).
    std::copy(x, x + T, work.delayed);
    ShortConvolution::Run(work.delayed, h, L, y, T);
    for (int32_t m = 0; m < T; ++m) {
        const float v = tail[static_cast<size_t>(m)] + y[m];
        out[m] = add ? out[m] + v : v;
    }
    // Outputs T .. n-1 read nothing but the block.
    if (add) {
        ShortConvolution::RunAdd(x + T, h, L, out + T, n - T);
    } else {
        ShortConvolution::Run(x + T, h, L, out + T, n - T);
    }
    // Outputs n .. n+L-2 (the next tail): the block's last L-1 samples and zeros after them.
    float* end = work.faded;
    std::copy(x + n - (L - 1), x + n, end);
    std::fill_n(end + (L - 1), L - 1, 0.0f);
    ShortConvolution::Run(end + (L - 1), h, L, y, L - 1);
    Carry(y, L - 1, n);
}

void HRTFEar::Emit(const float* y, int32_t L, int32_t n, float* out, bool add) {
    const int32_t head = std::min(n, taps - 1);
    for (int32_t m = 0; m < head; ++m) {
        const float v = tail[static_cast<size_t>(m)] + y[m];
        out[m] = add ? out[m] + v : v;
    }
    int32_t m = head;
    if (add) {
        for (; m + 4 <= n; m += 4) StoreFloat4(out + m, LoadFloat4(out + m) + LoadFloat4(y + m));
        for (; m < n; ++m) out[m] = out[m] + y[m];
    } else {
        std::copy(y + head, y + n, out + head);
    }
    Carry(y + n, L - 1, n);
}

void HRTFEar::Carry(const float* y, int32_t count, int32_t n) {
    const int32_t T = taps - 1;
    for (int32_t i = 0; i < T; ++i) {
        const float left = i + n < T ? tail[static_cast<size_t>(i + n)] : 0.0f;
        tail[static_cast<size_t>(i)] = left + (i < count ? y[i] : 0.0f);
    }
}

}  // namespace orlune
