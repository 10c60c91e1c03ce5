/*
 * General direct-form filter: coefficients a and b with circular histories sized to match, which
 * Process walks backwards from the newest sample.
 */
#include "dsp/IIRFilter.h"

namespace orlune {

void IIRFilter::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    // An empty coefficient set, as after SizeLines, processes nothing and leaves out untouched.
    if (nFrames <= 0 || na < 1 || nb < 1) return;
    float* xs = inputHistory.samples.data();
    float* ys = outputHistory.samples.data();
    int32_t wx = inputHistory.writeIndex;
    int32_t wy = outputHistory.writeIndex;
    for (int32_t i = 0; i < nFrames; ++i) {
        xs[wx] = in[i];
        float acc = 0.0f;
        // b[0] meets the input just written, b[k] the one k steps older, stepping back around the
        // ring of nb.
        for (int32_t k = 0, j = wx; k < nb; ++k) {
            acc += b[k] * xs[j];
            j = (j == 0) ? nb - 1 : j - 1;
        }
        // Starts one behind wy, at the last output; a[0] is kept out of the sum for the division
        // that normalizes it.
        for (int32_t k = 1, j = (wy == 0) ? na - 1 : wy - 1; k < na; ++k) {
            acc -= a[k] * ys[j];
            j = (j == 0) ? na - 1 : j - 1;
        }
        const float y = acc / a[0];
        out[i] = y;
        ys[wy] = y;
        wx = (wx + 1 == nb) ? 0 : wx + 1;
        wy = (wy + 1 == na) ? 0 : wy + 1;
    }
    inputHistory.writeIndex = wx;
    outputHistory.writeIndex = wy;
}

void IIRFilter::Process(const SampleBlock& in, SampleBlock& out) {
    Process(in, out, static_cast<int32_t>(in.size()));
}

void IIRFilter::Reset() {
    inputHistory.Clear();
    outputHistory.Clear();
}

void IIRFilter::SetCoefficients(const SampleBlock& newA, const SampleBlock& newB) {
    a = newA;
    b = newB;
    na = static_cast<int32_t>(a.size());
    nb = static_cast<int32_t>(b.size());
    // The histories must match the coefficient counts, because Process wraps its indices at na and
    // nb.
    outputHistory.Resize(na);
    inputHistory.Resize(nb);
}

void IIRFilter::SizeLines(int32_t inputLength, int32_t outputLength) {
    SampleBlock().swap(a);
    SampleBlock().swap(b);
    na = nb = 0;
    inputHistory.Resize(inputLength);
    outputHistory.Resize(outputLength);
}

}  // namespace orlune
