/*
 * Sums the sphere series term by term. Legendre polynomials of cos(incidence) come from their
 * three-term recursion, and the Hankel ratios at the range and at the surface come from upward
 * recursions, with two past values of each carried along. Terms 0 and 1 are written out. The loop
 * adds terms from m = 2 until two successive term-to-sum ratios are both at most 1e-10, or until m
 * reaches 2000. The result is the magnitude of the sum times rho e^{-j mu} / (j mu).
 */
#include "RigidSphere.h"

#include <cmath>
#include <complex>

namespace orlune {

double RigidSphereMagnitude(double radius, double range, double incidence, double frequency, double speedOfSound) {
    using C = std::complex<double>;
    const double pi = 3.14159265358979323846;
    const double threshold = 1e-10;
    const double x = std::cos(incidence);
    // mu is the wavenumber times the radius: at 1 kHz, 0.09 m and 340.29 m/s it is about 1.66.
    const double mu = 2.0 * pi * frequency * radius / speedOfSound;
    const double rho = range / radius;
    const C i(0.0, 1.0);
    // Ratios of spherical Hankel functions by their upward recursions: zr at the source's
    // range, za at the surface.
    const C zr = 1.0 / (i * mu * rho);
    const C za = 1.0 / (i * mu);
    C qr2 = zr, qr1 = zr * (1.0 - zr);
    C qa2 = za, qa1 = za * (1.0 - za);
    double p2 = 1.0, p1 = x;
    C sum = zr / (za * (za - 1.0));
    C term = (3.0 * x * zr * (zr - 1.0)) / (za * (2.0 * za * (za - 1.0) + 1.0));
    sum += term;
    // oldRatio starts at 1, so the loop always runs at least once.
    double oldRatio = 1.0;
    double newRatio = std::abs(term) / std::abs(sum);
    for (int m = 2; (oldRatio > threshold || newRatio > threshold) && m < 2000; ++m) {
        const C qr = -(2.0 * m - 1.0) * zr * qr1 + qr2;
        const C qa = -(2.0 * m - 1.0) * za * qa1 + qa2;
        // Legendre recursion: m P_m = (2m - 1) x P_{m-1} - (m - 1) P_{m-2}.
        const double p = ((2.0 * m - 1.0) * x * p1 - (m - 1.0) * p2) / m;
        term = ((2.0 * m + 1.0) * p * qr) / ((m + 1.0) * za * qa - qa1);
        sum += term;
        qr2 = qr1;
        qr1 = qr;
        qa2 = qa1;
        qa1 = qa;
        p2 = p1;
        p1 = p;
        oldRatio = newRatio;
        newRatio = std::abs(term) / std::abs(sum);
    }
    return std::abs(rho * std::exp(-i * mu) * sum / (i * mu));
}

}  // namespace orlune
