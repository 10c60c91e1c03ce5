// Builds the head-related impulse response table of the plug-in from the MIT KEMAR
// "normal pinna" measurements (read through libmysofa, which resamples them to 48 kHz
// and interpolates between measured directions).
//
// Usage: orlune-hrtf-gen OUTPUT [SOFA-FILE]
//
// For each of the 10242 vertices of a five-times subdivided icosahedron:
// - far field (set 0): the left-ear magnitude, diffuse-field equalised, made minimum
//   phase (so it carries no onset delay) and cut to 16 taps, the first of them zero;
// - near field (set 2): the same magnitude times the ratio of a rigid-sphere head at
//   0.2 m to the same head at the measurement distance of 1.4 m, made into 16 taps the
//   same way.
// Sets 1 and 3 hold the mirror images (right ear), the delay arrays zeros: the plug-in
// rebuilds both when it loads the table. Every response is scaled so that the far-field
// energy averaged over all directions is 1. Fixed iteration order, no threads: the same
// input gives the same bytes.

#include <mysofa.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Fft.h"
#include "Icosphere.h"
#include "MinimumPhase.h"
#include "RigidSphere.h"
#include "spatial/HRTFTable.h"

namespace orlune {
namespace {

static_assert(std::endian::native == std::endian::little, "the table is written in the machine's byte order");

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;
constexpr int kTaps = 16;
constexpr int kSubdivisions = 5;
constexpr int kFftSize = 512;
constexpr int kBins = kFftSize / 2 + 1;
constexpr int kLifter = 24;
constexpr int kFade = 4;
// One zero tap before each response: the plug-in resamples the responses by sampling
// their band-limited interpolation from the first tap on, and a response that starts at
// full height would lose the interpolation's ringing before it (about 1 dB at 96 kHz).
// The lead is common to all directions and both ears, so it adds no interaural delay.
constexpr int kLead = 1;
constexpr double kHeadRadius = 0.09;
constexpr double kSpeedOfSound = 340.29;
constexpr double kNearRange = 0.2;
constexpr double kFarRange = 1.4;               // distance of the measurements
constexpr double kLowestMeasured = -40.0;       // elevation, degrees
constexpr double kResponseFloor = 1e-5;         // -50 dB under a response's peak power
constexpr double kLargestEqualisation = 1e2;    // +20 dB over the diffuse field's peak

using Spectrum = std::vector<double>;  // power or log magnitude at bins 0 .. kFftSize / 2

// Left-ear power spectra read from the measurements at 48 kHz.
class Measurements {
public:
    explicit Measurements(const char* path) {
        int err = 0;
        easy_ = mysofa_open_no_norm(path, static_cast<float>(kRate), &length_, &err);
        if (!easy_ || err != MYSOFA_OK) {
            std::fprintf(stderr, "orlune-hrtf-gen: cannot read %s (libmysofa error %d)\n", path, err);
            easy_ = nullptr;
            return;
        }
        left_.resize(static_cast<size_t>(length_));
        right_.resize(static_cast<size_t>(length_));
        work_.resize(kFftSize);
    }
    ~Measurements() {
        if (easy_) mysofa_close(easy_);
    }
    Measurements(const Measurements&) = delete;
    Measurements& operator=(const Measurements&) = delete;

    bool Ok() const { return easy_ != nullptr; }

    // Direction in our frame (x front, y right, z up), unit length.
    Spectrum LeftPower(const Vec3d& d) {
        // The measurement frame has y towards the left ear.
        float dl = 0.0f, dr = 0.0f;
        mysofa_getfilter_float(easy_, static_cast<float>(d[0] * kFarRange), static_cast<float>(-d[1] * kFarRange),
                               static_cast<float>(d[2] * kFarRange), left_.data(), right_.data(), &dl, &dr);
        const int n = std::min(length_, kFftSize);
        for (int k = 0; k < kFftSize; ++k) work_[static_cast<size_t>(k)] = k < n ? left_[static_cast<size_t>(k)] : 0.0;
        fft_.Forward(work_);
        Spectrum p(kBins);
        for (int k = 0; k < kBins; ++k) p[static_cast<size_t>(k)] = std::norm(work_[static_cast<size_t>(k)]);
        return p;
    }

private:
    MYSOFA_EASY* easy_ = nullptr;
    int length_ = 0;
    std::vector<float> left_, right_;
    std::vector<std::complex<double>> work_;
    Fft fft_{kFftSize};
};

Vec3d FromAngles(double elevation, double azimuth) {
    return {std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth), std::sin(elevation)};
}

// Below the lowest measured elevation the response of that elevation at the same azimuth
// is blended (in power) towards the average of its ring, so that straight down is the
// same from every side.
Spectrum LeftPowerAnywhere(Measurements& m, const Vec3d& d, const Spectrum& lowestRing) {
    const double elevation = std::asin(std::clamp(d[2], -1.0, 1.0)) * 180.0 / kPi;
    if (elevation >= kLowestMeasured) return m.LeftPower(d);
    const double azimuth = std::atan2(d[1], d[0]);
    Spectrum p = m.LeftPower(FromAngles(kLowestMeasured * kPi / 180.0, azimuth));
    const double a = (kLowestMeasured - elevation) / (kLowestMeasured + 90.0);
    for (int k = 0; k < kBins; ++k) p[static_cast<size_t>(k)] = (1.0 - a) * p[static_cast<size_t>(k)] + a * lowestRing[static_cast<size_t>(k)];
    return p;
}

Spectrum RingAverage(Measurements& m, double elevationDegrees) {
    Spectrum sum(kBins, 0.0);
    constexpr int kSteps = 72;
    for (int s = 0; s < kSteps; ++s) {
        const Spectrum p = m.LeftPower(FromAngles(elevationDegrees * kPi / 180.0, 2.0 * kPi * s / kSteps));
        for (int k = 0; k < kBins; ++k) sum[static_cast<size_t>(k)] += p[static_cast<size_t>(k)];
    }
    for (double& v : sum) v /= kSteps;
    return sum;
}

// ln(|near| / |far|) of the rigid-sphere head, on a grid of incidence angles in whole
// degrees, interpolated linearly between them.
class NearFieldRatio {
public:
    NearFieldRatio() : table_(181 * static_cast<size_t>(kBins)) {
        for (int j = 0; j <= 180; ++j) {
            const double incidence = j * kPi / 180.0;
            for (int k = 1; k < kBins; ++k) {
                const double f = static_cast<double>(k) * kRate / kFftSize;
                const double nearM = RigidSphereMagnitude(kHeadRadius, kNearRange, incidence, f, kSpeedOfSound);
                const double farM = RigidSphereMagnitude(kHeadRadius, kFarRange, incidence, f, kSpeedOfSound);
                At(j, k) = std::log(nearM / farM);
            }
            At(j, 0) = At(j, 1);
        }
    }

    double operator()(double incidence, int bin) const {
        const double degrees = std::clamp(incidence * 180.0 / kPi, 0.0, 180.0);
        const int j = std::min(static_cast<int>(degrees), 179);
        const double f = degrees - j;
        return (1.0 - f) * At(j, bin) + f * At(j + 1, bin);
    }

private:
    double& At(int j, int k) { return table_[static_cast<size_t>(j) * kBins + static_cast<size_t>(k)]; }
    double At(int j, int k) const { return table_[static_cast<size_t>(j) * kBins + static_cast<size_t>(k)]; }
    std::vector<double> table_;
};

void Append(std::vector<unsigned char>& out, const void* p, size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + bytes);
}

int Run(const char* outputPath, const char* sofaPath) {
    const std::vector<Vec3d> dirs = Icosphere(kSubdivisions);
    const int n = static_cast<int>(dirs.size());

    Measurements measured(sofaPath);
    if (!measured.Ok()) return 1;
    const Spectrum lowestRing = RingAverage(measured, kLowestMeasured);

    std::vector<Spectrum> power;
    power.reserve(dirs.size());
    Spectrum diffuse(kBins, 0.0);
    for (const Vec3d& d : dirs) {
        power.push_back(LeftPowerAnywhere(measured, d, lowestRing));
        for (int k = 0; k < kBins; ++k) diffuse[static_cast<size_t>(k)] += power.back()[static_cast<size_t>(k)];
    }
    for (double& v : diffuse) v /= n;
    const double diffusePeak = *std::max_element(diffuse.begin(), diffuse.end());
    Spectrum equalisation(kBins);  // ln of the gain
    for (int k = 0; k < kBins; ++k) {
        equalisation[static_cast<size_t>(k)] = -0.5 * std::log(std::max(diffuse[static_cast<size_t>(k)], diffusePeak / kLargestEqualisation));
    }

    const NearFieldRatio nearRatio;
    MinimumPhase designer(kFftSize, kLifter, kTaps, kFade, kLead);
    std::vector<std::vector<double>> farSet(dirs.size()), nearSet(dirs.size());
    double energy = 0.0;
    Spectrum logMagnitude(kBins);
    for (int i = 0; i < n; ++i) {
        const Spectrum& p = power[static_cast<size_t>(i)];
        const double floor = *std::max_element(p.begin(), p.end()) * kResponseFloor;
        for (int k = 0; k < kBins; ++k) {
            logMagnitude[static_cast<size_t>(k)] = 0.5 * std::log(std::max(p[static_cast<size_t>(k)], floor)) + equalisation[static_cast<size_t>(k)];
        }
        farSet[static_cast<size_t>(i)] = designer.Design(logMagnitude);
        // The left ear sits at -y: the angle of incidence from the source direction.
        const double incidence = std::acos(std::clamp(-dirs[static_cast<size_t>(i)][1], -1.0, 1.0));
        for (int k = 0; k < kBins; ++k) logMagnitude[static_cast<size_t>(k)] += nearRatio(incidence, k);
        nearSet[static_cast<size_t>(i)] = designer.Design(logMagnitude);
        for (double v : farSet[static_cast<size_t>(i)]) energy += v * v;
    }
    const double scale = 1.0 / std::sqrt(energy / n);

    // Mirror partner of each vertex: the set is exactly symmetric in y.
    std::map<std::tuple<double, double, double>, int> byPosition;
    for (int i = 0; i < n; ++i) {
        const Vec3d& d = dirs[static_cast<size_t>(i)];
        byPosition.emplace(std::make_tuple(d[0], d[1], d[2]), i);
    }
    std::vector<int> mirror(dirs.size());
    for (int i = 0; i < n; ++i) {
        const Vec3d& d = dirs[static_cast<size_t>(i)];
        const auto it = byPosition.find(std::make_tuple(d[0], d[1] == 0.0 ? 0.0 : -d[1], d[2]));
        if (it == byPosition.end()) {
            std::fprintf(stderr, "orlune-hrtf-gen: direction %d has no mirror image\n", i);
            return 1;
        }
        mirror[static_cast<size_t>(i)] = it->second;
    }

    std::vector<unsigned char> out;
    HRTFTableLayout layout;
    layout.sampleRate = kRate;
    layout.taps = kTaps;
    layout.directionCount = n;
    out.reserve(layout.TotalBytes());
    Append(out, &layout.sampleRate, 4);
    Append(out, &layout.taps, 4);
    Append(out, &layout.directionCount, 4);
    auto appendSet = [&](const std::vector<std::vector<double>>& set, bool mirrored) {
        for (int i = 0; i < n; ++i) {
            const auto& h = set[static_cast<size_t>(mirrored ? mirror[static_cast<size_t>(i)] : i)];
            for (double v : h) {
                const float f = static_cast<float>(v * scale);
                Append(out, &f, 4);
            }
        }
    };
    appendSet(farSet, false);
    appendSet(farSet, true);
    appendSet(nearSet, false);
    appendSet(nearSet, true);
    const float zero = 0.0f;
    for (int i = 0; i < 2 * n; ++i) Append(out, &zero, 4);
    for (const Vec3d& d : dirs) {
        const float polar = static_cast<float>(std::atan2(std::hypot(d[0], d[1]), d[2]));
        Append(out, &polar, 4);
    }
    for (const Vec3d& d : dirs) {
        float azimuth = static_cast<float>(std::atan2(d[1], d[0]));
        if (azimuth <= -static_cast<float>(kPi)) azimuth = static_cast<float>(kPi);
        Append(out, &azimuth, 4);
    }
    if (out.size() != layout.TotalBytes()) {
        std::fprintf(stderr, "orlune-hrtf-gen: internal size mismatch\n");
        return 1;
    }

    const std::string temporary = std::string(outputPath) + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        std::perror(temporary.c_str());
        return 1;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), outputPath) != 0) {
        std::perror(outputPath);
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace orlune

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: orlune-hrtf-gen OUTPUT [SOFA-FILE]\n");
        return 2;
    }
    const char* sofa = argc == 3 ? argv[2] : "/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa";
    return orlune::Run(argv[1], sofa);
}
