/*
 * Writes and reads the chunk's little-endian fields. Every writer appends through PutBytes.
 * Integers are split into bytes lowest first, and doubles are stored as their bit pattern. Every
 * reader calls Has before touching any bytes, so a read that would run past the end returns -1.
 */
#include "framework/StateChunk.h"

#include <bit>
#include <cstring>

namespace orlune {

void StateChunk::Assign(const void* data, int size) {
    const auto* p = static_cast<const uint8_t*>(data);
    // A null pointer or a size of zero or less empties the chunk rather than keeping its old
    // bytes.
    if (!p || size <= 0) {
        bytes_.clear();
        return;
    }
    bytes_.assign(p, p + size);
}

void StateChunk::PutBytes(const void* data, int size) {
    if (!data || size <= 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
}

void StateChunk::PutUInt8(uint8_t value) { bytes_.push_back(value); }

// Multi-byte fields go in with one append each (a bank holds thousands of them).
void StateChunk::PutInt32(int32_t value) {
    auto u = static_cast<uint32_t>(value);
    uint8_t bytes[4];
    // Byte i holds bits 8i to 8i+7, so 0x01020304 is stored as 04 03 02 01, and -1 as FF FF FF FF.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(u >> (8 * i));
    PutBytes(bytes, 4);
}

void StateChunk::PutUInt64(uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    PutBytes(bytes, 8);
}

// The bit cast keeps the exact bits, including -0 and NaN payloads.
void StateChunk::PutDouble(double value) { PutUInt64(std::bit_cast<uint64_t>(value)); }

void StateChunk::PutString(const std::string& text) {
    PutInt32(static_cast<int32_t>(text.size()));
    PutBytes(text.data(), static_cast<int>(text.size()));
}

int StateChunk::GetBytes(void* data, int size, int pos) const {
    if (!Has(pos, size)) return -1;
    // A zero size succeeds and returns pos unchanged, without copying.
    if (size > 0) std::memcpy(data, bytes_.data() + pos, static_cast<size_t>(size));
    return pos + size;
}

int StateChunk::GetUInt8(uint8_t* value, int pos) const {
    if (!Has(pos, 1)) return -1;
    *value = bytes_[static_cast<size_t>(pos)];
    return pos + 1;
}

int StateChunk::GetInt32(int32_t* value, int pos) const {
    if (!Has(pos, 4)) return -1;
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(bytes_[static_cast<size_t>(pos + i)]) << (8 * i);
    *value = static_cast<int32_t>(u);
    return pos + 4;
}

int StateChunk::GetDouble(double* value, int pos) const {
    if (!Has(pos, 8)) return -1;
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(bytes_[static_cast<size_t>(pos + i)]) << (8 * i);
    *value = std::bit_cast<double>(u);
    return pos + 8;
}

int StateChunk::GetString(std::string* text, int pos, int maxLength) const {
    int32_t length = 0;
    int next = GetInt32(&length, pos);
    if (next < 0 || length < 0 || !Has(next, length)) return -1;
    const char* start = reinterpret_cast<const char*>(bytes_.data() + next);
    // For example, a stored length of 300 with a maxLength of 255 keeps 255 bytes, but the return
    // value still skips all 300, so the next field is read in the right place.
    text->assign(start, static_cast<size_t>(length < maxLength ? length : maxLength));
    return next + length;
}

}  // namespace orlune
