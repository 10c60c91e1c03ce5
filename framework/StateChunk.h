#pragma once
// A byte buffer for saved state: parameter values, presets and the chunk headers, always
// little-endian. Writers append; readers take a position and return the position after
// the field, or -1 when the field would run past the end (the output is then untouched),
// so a truncated or garbled chunk can never be read beyond its size.

#include <cstdint>
#include <string>
#include <vector>

namespace orlune {

class StateChunk {
public:
    StateChunk() = default;
    StateChunk(const void* data, int size) { Assign(data, size); }

    void Assign(const void* data, int size);
    void Clear() { bytes_.clear(); }
    int Size() const { return static_cast<int>(bytes_.size()); }
    const uint8_t* Data() const { return bytes_.data(); }
    uint8_t* Data() { return bytes_.data(); }

    void PutInt32(int32_t value);
    void PutUInt8(uint8_t value);
    void PutDouble(double value);
    void PutBytes(const void* data, int size);
    // An int32 byte count followed by the bytes, without terminator.
    void PutString(const std::string& text);
    void PutChunk(const StateChunk& other) { PutBytes(other.Data(), other.Size()); }

    int GetInt32(int32_t* value, int pos) const;
    int GetUInt8(uint8_t* value, int pos) const;
    int GetDouble(double* value, int pos) const;
    int GetBytes(void* data, int size, int pos) const;
    // Reads a string written by PutString; a negative length or one that runs past the end
    // fails; at most maxLength bytes are kept of a longer one.
    int GetString(std::string* text, int pos, int maxLength) const;

    // True when size bytes from pos lie inside the chunk.
    bool Has(int pos, int size) const {
        return pos >= 0 && size >= 0 && static_cast<int64_t>(pos) + size <= Size();
    }

    bool operator==(const StateChunk& other) const { return bytes_ == other.bytes_; }

private:
    void PutUInt64(uint64_t value);
    std::vector<uint8_t> bytes_;
};

}  // namespace orlune
