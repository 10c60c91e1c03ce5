#pragma once
// Four single-precision lanes (GCC vector type) and the few helpers the four-sample
// kernels need. Arithmetic operators (+ - * /) work lane by lane; a scalar operand is
// broadcast. Loads and stores are unaligned-safe.

#include <cstring>

namespace orlune {

typedef float Float4 __attribute__((vector_size(16)));

inline Float4 LoadFloat4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreFloat4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

inline Float4 SplatFloat4(float x) { return Float4{x, x, x, x}; }

}  // namespace orlune
