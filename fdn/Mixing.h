#pragma once
// The networks' mixing matrices as stateless helpers. Each works on rows of T, where T is
// float (one sample of every line) or Float4 / Float8 (four or eight consecutive samples of
// every line, one lane per time step), so the kernels of every width share one definition.
// None of them forms a matrix: they cost O(N) or O(N log N) per sample. Rows and vectors
// are taken by reference, never by value: g++ prints an ABI note for a function taking an
// eight-lane vector by value, even one that is always inlined.

#include <cstdint>
#include <utility>

namespace orlune::fdn {

// Householder reflection I - (2/n) 1 1^T in place, with gain = 2/n: every row loses
// gain times the sum of all rows (summed in row order).
template <class T>
inline void Householder(T* v, int32_t n, float gain) {
    T s = v[0];
    for (int32_t i = 1; i < n; ++i) s += v[i];
    s *= gain;
    for (int32_t i = 0; i < n; ++i) v[i] -= s;
}

// The 4-point reflection I - (1/2) 1 1^T in place, the sum formed pairwise.
template <class T>
inline void Householder4(T& v0, T& v1, T& v2, T& v3) {
    const T s = ((v3 + v2) + (v1 + v0)) * 0.5f;
    v0 -= s;
    v1 -= s;
    v2 -= s;
    v3 -= s;
}

// Reflection I - 2 u u^T of four rows about the unit vector (u0, u1, u2, u3): every row
// loses 2 d u_r with d = u . v. U is float, or Float4 / Float8 for a vector of its own per
// lane.
template <class T, class U>
inline void Reflect4(T& v0, T& v1, T& v2, T& v3, const U& u0, const U& u1, const U& u2, const U& u3) {
    const T d = ((v0 * u0 + v1 * u1) + (v2 * u2 + v3 * u3)) * 2.0f;
    v0 -= d * u0;
    v1 -= d * u1;
    v2 -= d * u2;
    v3 -= d * u3;
}

// Kronecker power of a 4-point operation op(v0, v1, v2, v3) (in place) over n = 4^stages
// rows, never formed: each stage applies op to consecutive groups of four and moves row
// 4g + j to j (n/4) + g (the last base-4 digit of the index to the front), so after all
// stages every digit has passed op once and the permutations cancel. Works between the
// two buffers a (holding the input) and b; returns the one holding the result.
template <class T, class Op>
inline T* KroneckerStages(T* a, T* b, int32_t n, int32_t stages, Op op) {
    const int32_t groups = n / 4;
    for (int32_t s = 0; s < stages; ++s) {
        for (int32_t g = 0; g < groups; ++g) {
            T* v = a + 4 * g;
            op(v[0], v[1], v[2], v[3]);
            for (int32_t j = 0; j < 4; ++j) b[j * groups + g] = v[j];
        }
        std::swap(a, b);
    }
    return a;
}

// Kronecker power of the reflection I - 2 u u^T about (u0, u1, u2, u3) (KroneckerStages,
// Reflect4); U is float, or Float4 / Float8 for a vector of its own per lane.
template <class T, class U>
inline T* KroneckerReflection(T* a, T* b, int32_t n, int32_t stages, const U& u0, const U& u1, const U& u2,
                              const U& u3) {
    const U c0 = u0, c1 = u1, c2 = u2, c3 = u3;  // copied once: apart from the rows, kept in registers
    return KroneckerStages(a, b, n, stages, [&](T& v0, T& v1, T& v2, T& v3) { Reflect4(v0, v1, v2, v3, c0, c1, c2, c3); });
}

// Kronecker power of the 4-point reflection I - (1/2) 1 1^T (KroneckerStages).
template <class T>
inline T* KroneckerHouseholder(T* a, T* b, int32_t n, int32_t stages) {
    return KroneckerStages(a, b, n, stages, [](T& v0, T& v1, T& v2, T& v3) { Householder4(v0, v1, v2, v3); });
}

// The same with n and the stage count known to the compiler (the fixed-size kernels).
template <int32_t N, int32_t Stages, class T>
inline T* KroneckerHouseholder(T* a, T* b) {
    return KroneckerHouseholder(a, b, N, Stages);
}

// One butterfly stage followed by a perfect shuffle: the pair (in[2j], in[2j + 1]) gives
// out[j] and out[j + n/2] through butterfly(a, b, lo, hi). in and out are distinct.
template <class T, class Butterfly>
inline void ShuffleStage(const T* in, T* out, int32_t n, Butterfly butterfly) {
    const int32_t half = n / 2;
    for (int32_t j = 0; j < half; ++j) {
        const T b = in[2 * j + 1], a = in[2 * j];  // both read before out is written
        butterfly(a, b, out[j], out[j + half]);
    }
}

// Plane rotation of each pair by the angle whose cosine and sine are c and s:
// (a, b) -> (c a - s b, s a + c b). Orthogonal for any angle.
template <class T, class C>
inline void RotationStage(const T* in, T* out, int32_t n, C c, C s) {
    ShuffleStage(in, out, n, [c, s](const T& a, const T& b, T& lo, T& hi) {
        lo = c * a - s * b;
        hi = s * a + c * b;
    });
}

// Sum and difference of each pair: (a, b) -> (a + b, a - b), the difference formed from
// the sum. log2(n) such stages give the n-point Hadamard matrix in natural order.
template <class T>
inline void HadamardStage(const T* in, T* out, int32_t n) {
    ShuffleStage(in, out, n, [](const T& a, const T& b, T& lo, T& hi) {
        lo = a + b;
        hi = (lo - b) - b;
    });
}

// The n-point Hadamard matrix in natural order (n a power of two), never formed: log2(n)
// sum-and-difference stages between the two buffers a (holding the input) and b; returns
// the one holding the result. Unscaled: the result's norm is sqrt(n) times the input's.
template <class T>
inline T* Hadamard(T* a, T* b, int32_t n) {
    for (int32_t width = 1; width < n; width *= 2) {
        HadamardStage(a, b, n);
        std::swap(a, b);
    }
    return a;
}

}  // namespace orlune::fdn
