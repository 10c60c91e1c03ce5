#pragma once
// Layout of the head-related impulse response table and a read-only view of one.
//
// The table is little-endian and packed: three int32 (sample rate, taps per response,
// direction count N), four response sets of N x taps float32 (0 far field ear 0, 1 far
// field ear 1, 2 near field ear 0, 3 near field ear 1), then four float32 arrays of N
// (interaural delay of ear 0, of ear 1, polar angle, azimuth). Offsets follow from the
// header alone. The build embeds one table, made by tools/hrtf-gen from measurements.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orlune {

// A view of table bytes; the bytes are not owned and must outlive every reader. Bytes that
// live as long as the program (`permanent`) may be read in place by what is built from them.
struct HRTFTableView {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    bool permanent = false;
};

struct HRTFTableLayout {
    static constexpr std::size_t kHeaderBytes = 12;
    static constexpr int kSetCount = 4;
    enum Array { kDelayEar0 = 0, kDelayEar1 = 1, kPolarAngle = 2, kAzimuth = 3 };

    int32_t sampleRate = 0;
    int32_t taps = 0;
    int32_t directionCount = 0;

    static HRTFTableLayout FromHeader(const unsigned char* data) {
        HRTFTableLayout l;
        std::memcpy(&l.sampleRate, data, 4);
        std::memcpy(&l.taps, data + 4, 4);
        std::memcpy(&l.directionCount, data + 8, 4);
        return l;
    }

    std::size_t SetBytes() const {
        return static_cast<std::size_t>(directionCount) * static_cast<std::size_t>(taps) * 4u;
    }
    std::size_t SetOffset(int set) const { return kHeaderBytes + static_cast<std::size_t>(set) * SetBytes(); }
    std::size_t ArrayOffset(int array) const {
        return SetOffset(kSetCount) + static_cast<std::size_t>(array) * static_cast<std::size_t>(directionCount) * 4u;
    }
    std::size_t TotalBytes() const { return ArrayOffset(4); }
};

// The table built into the program.
HRTFTableView EmbeddedHRTFTable();

}  // namespace orlune
