#include "fdn/FDNDecayHouseholder.h"

#include <algorithm>

#include "fdn/FDNFrame.h"

namespace orlune {

namespace {

inline Float4 Read4(const BufferCircular<float>& ring, int32_t pos) {
    float v[4];
    ring.Read4(pos, v);
    return LoadFloat4(v);
}

inline void Write4(BufferCircular<float>& ring, int32_t pos, Float4 x) {
    float v[4];
    StoreFloat4(v, x);
    ring.WriteQuad(pos, v);
}

}  // namespace

FDNDecayHouseholder::FDNDecayHouseholder(const Int32Array& delays_, const SampleBlock& a, const SampleBlock& b,
                                         int32_t maxBlock_)
    : lineCount(static_cast<int32_t>(delays_.size())), maxBlock(maxBlock_), delays(delays_) {
    mixGain = 2.0f / static_cast<float>(lineCount);
    const size_t n = delays.size();
    lines.reserve(n);
    readPos.resize(n);
    inputReadPos.resize(n);
    for (size_t i = 0; i < n; ++i) {
        lines.emplace_back(fdn::LineLength(delays[i], maxBlock));
        readPos[i] = (0 - delays[i]) & lines[i].mask;
    }
    const int32_t largest = n ? *std::max_element(delays.begin(), delays.end()) : 0;
    input.Resize(fdn::InputLength(largest, maxBlock));
    for (size_t i = 0; i < n; ++i) inputReadPos[i] = (input.writeIndex - delays[i]) & input.mask;
    state.assign(n, 0.0f);
    SetFilterCoefficients(a, b);
}

void FDNDecayHouseholder::Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    if (nFrames <= 0 || lineCount == 0) return;
    if (lineCount == 4) {
        ProcessFour(in, out, nFrames);
    } else {
        ProcessGeneral(in, out, nFrames);
    }
}

float FDNDecayHouseholder::TickOne(float x, float* y1) {
    const int32_t n = lineCount;
    input.samples[static_cast<size_t>(input.writeIndex)] = x / static_cast<float>(n);
    float s = 0.0f;
    for (int32_t i = 0; i < n; ++i) s += lines[static_cast<size_t>(i)].samples[static_cast<size_t>(readPos[i])];
    s *= mixGain;
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        BufferCircular<float>& line = lines[static_cast<size_t>(i)];
        const float t = line.samples[static_cast<size_t>(readPos[i])];
        const float y = (t - s) * dampB[i] - dampA[i] * y1[i];
        const float w = y + input.samples[static_cast<size_t>(inputReadPos[i])];
        line.samples[static_cast<size_t>(line.writeIndex)] = w;
        y1[i] = y;
        sum += w;
        line.writeIndex = (line.writeIndex + 1) & line.mask;
        readPos[i] = (readPos[i] + 1) & line.mask;
        inputReadPos[i] = (inputReadPos[i] + 1) & input.mask;
    }
    input.writeIndex = (input.writeIndex + 1) & input.mask;
    return sum;
}

void FDNDecayHouseholder::ProcessGeneral(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    for (int32_t k = 0; k < nFrames; ++k) out[k] = TickOne(in[k], state.data());
}

void FDNDecayHouseholder::Advance(int32_t count) {
    for (int32_t i = 0; i < lineCount; ++i) {
        BufferCircular<float>& line = lines[static_cast<size_t>(i)];
        line.writeIndex = (line.writeIndex + count) & line.mask;
        readPos[i] = (readPos[i] + count) & line.mask;
        inputReadPos[i] = (inputReadPos[i] + count) & input.mask;
    }
    input.writeIndex = (input.writeIndex + count) & input.mask;
}

void FDNDecayHouseholder::ProcessFour(const SampleBlock& in, SampleBlock& out, int32_t nFrames) {
    const int32_t head = nFrames % 4;
    float y1[4];
    StoreFloat4(y1, state4);
    for (int32_t k = 0; k < head; ++k) out[k] = TickOne(in[k], y1);
    Float4 y = LoadFloat4(y1);

    const Float4 A = LoadFloat4(dampA.data());
    const Float4 B = LoadFloat4(dampB.data());
    for (int32_t k = head; k < nFrames; k += 4) {
        Write4(input, input.writeIndex, LoadFloat4(in.data() + k) * 0.25f);
        Float4 taps[4], delayed[4];
        for (int32_t i = 0; i < 4; ++i) {
            taps[i] = Read4(lines[static_cast<size_t>(i)], readPos[i]);
            delayed[i] = Read4(input, inputReadPos[i]);
        }
        // Rows are lines, lanes are time steps: the reflection works on whole rows.
        const Float4 s = ((taps[3] + taps[2]) + (taps[1] + taps[0])) * 0.5f;
        Float4 m[4] = {taps[0] - s, taps[1] - s, taps[2] - s, taps[3] - s};
        // Rows become time steps, lanes lines: the damping recursion runs in time order.
        Transpose4x4(m[0], m[1], m[2], m[3]);
        for (int32_t j = 0; j < 4; ++j) {
            y = B * m[j] - A * y;
            m[j] = y;
        }
        Transpose4x4(m[0], m[1], m[2], m[3]);
        Float4 w[4];
        for (int32_t i = 0; i < 4; ++i) {
            w[i] = m[i] + delayed[i];
            BufferCircular<float>& line = lines[static_cast<size_t>(i)];
            Write4(line, line.writeIndex, w[i]);
        }
        StoreFloat4(out.data() + k, (w[3] + w[2]) + (w[1] + w[0]));
        Advance(4);
    }
    state4 = y;
}

void FDNDecayHouseholder::Reset() {
    IIRFilter::Reset();
    input.Clear();
    for (BufferCircular<float>& line : lines) line.Clear();
    std::fill(state.begin(), state.end(), 0.0f);
    state4 = Float4{0.0f, 0.0f, 0.0f, 0.0f};
}

void FDNDecayHouseholder::SetDelays(const Int32Array& newDelays) {
    delays = newDelays;
    for (int32_t i = 0; i < lineCount; ++i) {
        BufferCircular<float>& line = lines[static_cast<size_t>(i)];
        line.Resize(fdn::LineLength(delays[i], maxBlock));
        readPos[i] = (line.writeIndex - delays[i]) & line.mask;
    }
    const int32_t largest = lineCount ? *std::max_element(delays.begin(), delays.end()) : 0;
    input.Resize(fdn::InputLength(largest, maxBlock));
    for (int32_t i = 0; i < lineCount; ++i) inputReadPos[i] = (input.writeIndex - delays[i]) & input.mask;
}

void FDNDecayHouseholder::SetFilterCoefficients(const SampleBlock& a, const SampleBlock& b) {
    dampA = a;
    dampB = b;
}

}  // namespace orlune
