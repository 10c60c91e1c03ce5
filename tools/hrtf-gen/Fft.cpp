/*
 * Runs an in-place, iterative radix-2 transform. The constructor precomputes two tables for one
 * size: the twiddle factors and the bit-reversal permutation. Transform reorders x by that
 * permutation and then applies butterfly stages of doubling length. Forward and Inverse share
 * Transform: the inverse path conjugates each twiddle, and Inverse then divides every element by
 * the size. x must hold at least size elements, because Transform indexes it up to size - 1.
 */
#include "Fft.h"

#include <cmath>
#include <utility>

namespace orlune {

Fft::Fft(int size) : size_(size), twiddles_(static_cast<size_t>(size / 2)), reversed_(static_cast<size_t>(size)) {
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < size / 2; ++k) {
        const double a = -2.0 * pi * k / size;
        twiddles_[static_cast<size_t>(k)] = {std::cos(a), std::sin(a)};
    }
    int bits = 0;
    while ((1 << bits) < size) ++bits;
    for (int i = 0; i < size; ++i) {
        int r = 0;
        // Mirrors the low bits of i: for size 8, i = 1 (001) maps to r = 4 (100).
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        reversed_[static_cast<size_t>(i)] = r;
    }
}

void Fft::Inverse(std::vector<std::complex<double>>& x) const {
    Transform(x, true);
    for (auto& v : x) v /= static_cast<double>(size_);
}

void Fft::Transform(std::vector<std::complex<double>>& x, bool inverse) const {
    for (int i = 0; i < size_; ++i) {
        const int r = reversed_[static_cast<size_t>(i)];
        // Swapping only when r > i exchanges each pair once; swapping at both i and r would put
        // them back.
        if (r > i) std::swap(x[static_cast<size_t>(i)], x[static_cast<size_t>(r)]);
    }
    for (int len = 2; len <= size_; len <<= 1) {
        const int half = len / 2;
        // Every stride-th twiddle gives e^{-j 2 pi k / len}; for size 8 and len 4, k = 0 and 1
        // read twiddles 0 and 2.
        const int stride = size_ / len;
        for (int start = 0; start < size_; start += len) {
            for (int k = 0; k < half; ++k) {
                const std::complex<double> w = twiddles_[static_cast<size_t>(k * stride)];
                const double wr = w.real();
                const double wi = inverse ? -w.imag() : w.imag();
                std::complex<double>& a = x[static_cast<size_t>(start + k)];
                std::complex<double>& b = x[static_cast<size_t>(start + k + half)];
                // Written out: the library's complex product adds infinity checks.
                const double tr = wr * b.real() - wi * b.imag();
                const double ti = wr * b.imag() + wi * b.real();
                // b is assigned first, and both new values are built from the old a, so the order
                // is safe.
                b = {a.real() - tr, a.imag() - ti};
                a = {a.real() + tr, a.imag() + ti};
            }
        }
    }
}

}  // namespace orlune
