#pragma once
// Re-blocks a host's stream into blocks of exactly N frames: the host's frames go into
// input rings of 2N, a block is rendered whenever N frames are pending, and every frame
// comes back out exactly N frames after it went in. Owns all its arrays; Init allocates,
// nothing else does. The caller keeps every call between 1 and N frames.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orlune {

class BlockAdapter {
public:
    static constexpr int kInputs = 9;
    static constexpr int kOutputs = 2;

    BlockAdapter() = default;

    // Fresh rings and blocks of zeros for blocks of `blockSize` frames; positions 0.
    void Init(int32_t blockSize);
    // Silences every ring and block and starts the blocking afresh, so a stream after a
    // reset is cut into the same blocks whatever came before: `lead` silent frames (0 ..
    // N - 1) already wait, so the first block is rendered after N - lead more and holds them
    // first (an owner that lines its blocks up with a timeline starts mid-block). Every
    // frame still comes back exactly N frames after it went in.
    void Reset(int32_t lead = 0);
    // Silences every ring and block, as Reset does, for a stream that goes on `into` frames
    // (0 .. N - 1) into a block whose earlier frames were rendered another way: the first
    // block rendered holds the N - into frames up to that block's end, and the blocks after
    // it whole ones on the same grid. Every frame still comes back exactly N frames after it
    // went in (the first N frames out are silent).
    void Resume(int32_t into);

    // One host call of n frames (1..N) of `channels` inputs (at most 9). `render` is called
    // with the input and output block tables and N when a block is due; the n output frames
    // are then copied out.
    template <typename Render>
    void Process(double** inputs, double** outputs, int32_t n, int channels, Render&& render);

    // Renders the frames that wait for their block (fewer than N) at once, through `render`
    // as Process does but with their count, and drops their output: for a stream that leaves
    // the adapter, so that what went in still reaches what `render` feeds. Nothing waits
    // after it.
    template <typename Render>
    void Drain(int channels, Render&& render);

    // Renders one block of N silent frames through `render` as Process does and drops its
    // output: the block before a stream's first, so that whatever changes from block to
    // block has taken the stream's state before its first frame is heard. Positions and
    // rings stay as they are.
    template <typename Render>
    void RenderLeadIn(Render&& render);

    int32_t BlockSize() const { return n_; }
    int32_t WritePosition() const { return write_; }
    int32_t ReadPosition() const { return read_; }

private:
    void Silence();
    // Copies `count` frames between a ring of length L (starting at `pos`, wrapping) and a
    // flat buffer.
    void ToRing(std::vector<double>& ring, int32_t pos, const double* from, int32_t count) const;
    void FromRing(const std::vector<double>& ring, int32_t pos, double* to, int32_t count) const;

    std::array<std::vector<double>, kInputs> inputRings_;
    std::array<std::vector<double>, kOutputs> outputRings_;
    std::array<std::vector<double>, kInputs> inputBlocks_;
    std::array<std::vector<double>, kOutputs> outputBlocks_;
    std::array<double*, kInputs> inputTable_{};
    std::array<double*, kOutputs> outputTable_{};
    int32_t n_ = 0;
    int32_t length_ = 0;
    int32_t write_ = 0;
    int32_t read_ = 0;
};

template <typename Render>
void BlockAdapter::Process(double** inputs, double** outputs, int32_t n, int channels, Render&& render) {
    if (n <= 0 || n > n_) return;
    const int c = channels < kInputs ? channels : kInputs;
    const int32_t nextWrite = (write_ + n) % length_;
    // The block due ends at the next block boundary of the rings (N frames but after Resume).
    const int32_t due = n_ - read_ % n_;
    // A whole block with nothing pending (a host calling with the block size) is the block
    // as it stands, read in place: its frames need not wait in the input rings.
    const bool inPlace = n == n_ && write_ == read_ && due == n_;
    if (!inPlace) {
        for (int ch = 0; ch < c; ++ch) ToRing(inputRings_[static_cast<size_t>(ch)], write_, inputs[ch], n);
    }
    const int32_t pending = (write_ - read_ + length_ + n) % length_;
    if (pending >= due) {  // always so in place
        std::array<double*, kInputs> in = inputTable_;
        for (int ch = 0; ch < c; ++ch) {
            if (inPlace) {
                in[static_cast<size_t>(ch)] = inputs[ch];
            } else {
                FromRing(inputRings_[static_cast<size_t>(ch)], read_, inputBlocks_[static_cast<size_t>(ch)].data(), due);
            }
        }
        render(in.data(), outputTable_.data(), due);
        for (int ch = 0; ch < kOutputs; ++ch) {
            ToRing(outputRings_[static_cast<size_t>(ch)], read_, outputBlocks_[static_cast<size_t>(ch)].data(), due);
        }
        read_ = (read_ + due) % length_;
    }
    const int32_t start = (write_ - n_ + length_) % length_;
    for (int ch = 0; ch < kOutputs; ++ch) FromRing(outputRings_[static_cast<size_t>(ch)], start, outputs[ch], n);
    write_ = nextWrite;
}

template <typename Render>
void BlockAdapter::RenderLeadIn(Render&& render) {
    for (auto& block : inputBlocks_) std::fill(block.begin(), block.end(), 0.0);
    render(inputTable_.data(), outputTable_.data(), n_);
}

template <typename Render>
void BlockAdapter::Drain(int channels, Render&& render) {
    const int32_t pending = length_ > 0 ? (write_ - read_ + length_) % length_ : 0;
    if (pending > 0) {
        const int c = channels < kInputs ? channels : kInputs;
        for (int ch = 0; ch < c; ++ch) {
            FromRing(inputRings_[static_cast<size_t>(ch)], read_, inputBlocks_[static_cast<size_t>(ch)].data(), pending);
        }
        render(inputTable_.data(), outputTable_.data(), pending);
    }
    read_ = write_;
}

}  // namespace orlune
