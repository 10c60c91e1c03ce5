#include "fdn/FDNDecayHouseholder.h"

#include <algorithm>
#include <utility>

#include "fdn/FDNFrame.h"
#include "fdn/Mixing.h"

namespace orlune {

FDNDecayHouseholder::FDNDecayHouseholder(const Int32Array& delays, const SampleBlock& a, const SampleBlock& b,
                                         int32_t maxBlock)
    : frame(delays, maxBlock, fdn::kPlainLineMargin),
      mixGain(2.0f / static_cast<float>(delays.size())),
      taps(delays.size(), 0.0f) {
    frame.SetFilterCoefficients(a, b);
}

void FDNDecayHouseholder::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    // The early return comes before AssertBlock, so an empty network or an empty block leaves out
    // untouched.
    if (nFrames <= 0 || frame.Count() == 0) return;  // an empty network does nothing
    frame.AssertBlock(nFrames);
    if (frame.Count() == 4) {
        ProcessFour(in, out, nFrames);
    } else {
        ProcessGeneral(in, out, nFrames);
    }
}

float FDNDecayHouseholder::TickOne(float x) {
    const int32_t n = frame.Count();
    // The input is divided by the line count: for four lines this is the 0.25 that FourLineRun
    // applies.
    frame.WriteInput(x / static_cast<float>(n));
    for (int32_t i = 0; i < n; ++i) taps[static_cast<size_t>(i)] = frame.Tap(i);
    fdn::Householder(taps.data(), n, mixGain);
    float sum = 0.0f;
    // DampAndWrite returns the value written into the line, so the output is the sum of the new
    // line values, added in line order.
    for (int32_t i = 0; i < n; ++i) sum += frame.DampAndWrite(i, taps[static_cast<size_t>(i)]);
    frame.Advance(1);
    return sum;
}

void FDNDecayHouseholder::ProcessGeneral(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    for (int32_t k = 0; k < nFrames; ++k) out[k] = TickOne(in[k]);
}

void FDNDecayHouseholder::ProcessFour(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    FDNDecayHouseholder* self = this;
    const SampleBlock* ins = &in;
    SampleBlock* outs = &out;
    ProcessFourGroup<1>(&self, &ins, &outs, nullptr, nFrames);
}

namespace {

// One four-line network inside a run where none of its rings wraps: where each line's
// taps, delayed inputs and next values are, its damping, and the input ring's next place.
struct FourLineRun {
    // The pointers are fixed at the ring positions where the run starts and are indexed by t. They
    // hold only while no ring wraps, so a new FourLineRun is built for each run.
    const float* tap[4];
    const float* delayed[4];
    float* line[4];
    float* input;
    // a and b hold the four lines' damping coefficients and y their damping states, one line per
    // lane. y passes from Step4 to Step1 and is stored back into dampState when the run ends.
    Float4 a, b, y;

    explicit FourLineRun(FDNLines& f)
        : tap{f.TapPointer(0), f.TapPointer(1), f.TapPointer(2), f.TapPointer(3)},
          delayed{f.DelayedInputPointer(0), f.DelayedInputPointer(1), f.DelayedInputPointer(2), f.DelayedInputPointer(3)},
          line{f.LinePointer(0), f.LinePointer(1), f.LinePointer(2), f.LinePointer(3)},
          input(f.input.samples.data() + f.input.writeIndex),
          a(LoadFloat4(f.dampA.data())),
          b(LoadFloat4(f.dampB.data())),
          y(LoadFloat4(f.dampState.data())) {}

    // Samples t .. t + 3 of the run: the pairwise reflection, the damping in time order, the
    // delayed input added and written into the line, the pairwise sum of the lines (or,
    // with `second`, line 0 into out and line 1 into second).
    [[gnu::always_inline]] void Step4(int32_t t, const float* x, float* out, float* second) {
        // In Step4 each Float4 is one line over four consecutive samples. The reflection therefore
        // mixes across lines lane by lane, and DampSteps4 runs the recursion through the four
        // samples in order.
        Float4 v[4] = {LoadFloat4(tap[0] + t), LoadFloat4(tap[1] + t), LoadFloat4(tap[2] + t), LoadFloat4(tap[3] + t)};
        fdn::Householder4(v[0], v[1], v[2], v[3]);
        FDNLines::DampSteps4(a, b, y, v);
#pragma GCC unroll 4
        for (int32_t i = 0; i < 4; ++i) {
            v[i] += LoadFloat4(delayed[i] + t);
            StoreFloat4(line[i] + t, v[i]);
        }
        StoreFloat4(input + t, LoadFloat4(x + t) * 0.25f);
        if (second) {
            StoreFloat4(out + t, v[0]);
            StoreFloat4(second + t, v[1]);
        } else {
            // The lines are summed pairwise, (3 + 2) + (1 + 0). Step1 keeps the same grouping, so
            // a sample gets the same value whichever step it falls in.
            StoreFloat4(out + t, (v[3] + v[2]) + (v[1] + v[0]));
        }
    }
    // Sample t alone, with the same arithmetic as a lane of Step4.
    [[gnu::always_inline]] void Step1(int32_t t, const float* x, float* out, float* second) {
        float m[4] = {tap[0][t], tap[1][t], tap[2][t], tap[3][t]};
        fdn::Householder4(m[0], m[1], m[2], m[3]);
        // Here the lanes are lines: one damping step for all four lines at once.
        y = b * Float4{m[0], m[1], m[2], m[3]} - a * y;
        float w[4];
#pragma GCC unroll 4
        for (int32_t i = 0; i < 4; ++i) line[i][t] = w[i] = y[i] + delayed[i][t];
        input[t] = x[t] * 0.25f;
        if (second) {
            out[t] = w[0];
            second[t] = w[1];
        } else {
            out[t] = (w[3] + w[2]) + (w[1] + w[0]);
        }
    }
};

}  // namespace

// The four-line kernel of `Count` networks side by side (their damping recursions overlap).
// The first nFrames mod 4 samples go through the one-sample recursion; the rest in runs in
// which no ring wraps, four samples at a time and one at a time at a run's end.
template <int32_t Count>
void FDNDecayHouseholder::ProcessFourGroup(FDNDecayHouseholder* const* nets, const SampleBlock* const* in,
                                           SampleBlock* const* out, SampleBlock* const* second, int32_t nFrames) {
    const int32_t head = nFrames % 4;
    for (int32_t g = 0; g < Count; ++g) {
        for (int32_t k = 0; k < head; ++k) {
            const float sum = nets[g]->TickOne((*in[g])[k]);
            if (second) {
                nets[g]->frame.lines[0].ReadLatest(out[g]->data() + k, 1);
                nets[g]->frame.lines[1].ReadLatest(second[g]->data() + k, 1);
            } else {
                (*out[g])[k] = sum;
            }
        }
    }
    for (int32_t k = head; k < nFrames;) {
        int32_t c = nFrames - k;
        // A run is cut to the shortest ContiguousRun of any network. Example: nFrames = 10 gives a
        // head of 2. If the rings allow 5 samples, the run does one Step4 (t = 0..3) and one Step1
        // (t = 4), then k becomes 7.
        for (int32_t g = 0; g < Count; ++g) c = std::min(c, nets[g]->frame.ContiguousRun());
        // The lambda expands over the Count networks, so their independent damping recursions
        // interleave within each step.
        [&]<int32_t... g>(std::integer_sequence<int32_t, g...>) {
            FourLineRun runs[Count] = {FourLineRun(nets[g]->frame)...};
            const float* x[Count] = {(in[g]->data() + k)...};
            float* y[Count] = {(out[g]->data() + k)...};
            float* z[Count] = {(second ? second[g]->data() + k : nullptr)...};
            int32_t t = 0;
            for (; t + 4 <= c; t += 4) (runs[g].Step4(t, x[g], y[g], z[g]), ...);
            for (; t < c; ++t) (runs[g].Step1(t, x[g], y[g], z[g]), ...);
            (StoreFloat4(nets[g]->frame.dampState.data(), runs[g].y), ...);
        }(std::make_integer_sequence<int32_t, Count>());
        // Positions move only after the run, because FourLineRun indexed from the positions at its
        // start.
        for (int32_t g = 0; g < Count; ++g) nets[g]->frame.Advance(c);
        k += c;
    }
}

void FDNDecayHouseholder::ProcessAnyGroup(FDNDecayHouseholder* const* nets, int32_t count, const SampleBlock* const* in,
                                          SampleBlock* const* out, SampleBlock* const* second, int32_t nFrames) {
    // The grouped kernel needs 1 to kGroup networks, all of exactly four lines, and a non-empty
    // block; anything else falls back to each network's own Process.
    bool four = count >= 1 && count <= kGroup && nFrames > 0;
    for (int32_t g = 0; g < count && four; ++g) four = nets[g]->frame.Count() == 4;
    if (!four) {
        for (int32_t g = 0; g < count; ++g) {
            nets[g]->Process(*in[g], *out[g], nFrames);
            if (second && nFrames > 0) {
                nets[g]->Line(0).ReadLatest(*out[g], nFrames);
                nets[g]->Line(1).ReadLatest(*second[g], nFrames);
            }
        }
        return;
    }
    switch (count) {
        case 1: ProcessFourGroup<1>(nets, in, out, second, nFrames); break;
        case 2: ProcessFourGroup<2>(nets, in, out, second, nFrames); break;
        case 3: ProcessFourGroup<3>(nets, in, out, second, nFrames); break;
        default: ProcessFourGroup<4>(nets, in, out, second, nFrames); break;
    }
}

void FDNDecayHouseholder::ProcessGroup(FDNDecayHouseholder* const* nets, int32_t count, const SampleBlock* const* in,
                                       SampleBlock* const* out, int32_t nFrames) {
    ProcessAnyGroup(nets, count, in, out, nullptr, nFrames);
}

void FDNDecayHouseholder::ProcessGroupLines(FDNDecayHouseholder* const* nets, int32_t count, const SampleBlock* const* in,
                                            SampleBlock* const* line0, SampleBlock* const* line1, int32_t nFrames) {
    ProcessAnyGroup(nets, count, in, line0, line1, nFrames);
}

void FDNDecayHouseholder::Reset() {
    IIRFilter::Reset();
    frame.Clear();
}

void FDNDecayHouseholder::SetDelays(const Int32Array& delays) { frame.SetDelays(delays); }

void FDNDecayHouseholder::SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b) {
    frame.SetFilterCoefficients(a, b);
}

}  // namespace orlune
