#pragma once
// Table-driven modulated delay (as QuickDelayModIIR) reading a table set that many delay
// lines share, each with its own ring and table position.
//
// The tables are held through a shared pointer to a const DelayModTables: every copy of a
// block keeps them alive, so they outlive every block that reads them. Copying a block
// copies its ring (samples and position) and shares the tables. Without tables (as built)
// the block passes its input through. Blocks of 1 .. maxBlock samples; may run in place.
// The ring length is a power of two not smaller than the largest delayIntPlus1 entry plus
// maxBlock. Reset zeroes the ring and keeps the position; owners set `position` directly.

#include <cstdint>
#include <memory>

#include "dsp/BufferCircular.h"
#include "dsp/IIRFilter.h"

namespace orlune {

// One table entry per position: whole samples of the delay, that plus one, and the
// fraction. The three arrays have equal lengths.
struct DelayModTables {
    Int32Array delayInt;
    Int32Array delayIntPlus1;
    SampleBlock delayFrac;

    int32_t Size() const { return static_cast<int32_t>(delayInt.size()); }
};

class QuickDelayModLockedIIR : public IIRFilter {
public:
    int32_t waveform = 0;     // kind of the shared tables; not read when processing
    int32_t maxBlock = 0;
    int32_t tableLength = 1;  // entries used (at most the tables' size)
    int32_t position = 0;     // table position of the next sample
    int32_t rate = 0;         // cycles per table; not read when processing
    int32_t depth = 0;        // peak delay in samples; not read when processing
    BufferCircular<float> ring;
    std::shared_ptr<const DelayModTables> tables;

    QuickDelayModLockedIIR() = default;
    // Shares `tableSet` (tableLength = its size) and builds a ring of ringLength samples
    // (a power of two).
    QuickDelayModLockedIIR(std::shared_ptr<const DelayModTables> tableSet, int32_t ringLength, int32_t maxBlockSize)
        : maxBlock(maxBlockSize), ring(ringLength), tables(std::move(tableSet)) {
        tableLength = tables ? tables->Size() : 1;
    }

    using IIRFilter::Process;
    void Process(const SampleBlock& in, SampleBlock& out, int32_t nFrames) override;
    void Reset() override { ring.Clear(); }
};

}  // namespace orlune
