#pragma once
// Radix-2 complex discrete Fourier transform in double precision, for a power-of-two
// size fixed at construction. Forward uses e^{-j...}; Inverse uses e^{+j...} and divides
// by the size. In place; deterministic (fixed order, no threads).

#include <complex>
#include <vector>

namespace orlune {

class Fft {
public:
    explicit Fft(int size);
    int Size() const { return size_; }
    void Forward(std::vector<std::complex<double>>& x) const { Transform(x, false); }
    void Inverse(std::vector<std::complex<double>>& x) const;

private:
    void Transform(std::vector<std::complex<double>>& x, bool inverse) const;
    int size_;
    std::vector<std::complex<double>> twiddles_;  // e^{-j 2 pi k / size}, k < size / 2
    std::vector<int> reversed_;
};

}  // namespace orlune
