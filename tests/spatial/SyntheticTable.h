#pragma once
// Small HRTF tables made in memory, laid out like the embedded one, for tests that need
// known responses: 26 directions symmetric in y (both poles and three rings of eight).

#include <cmath>
#include <cstring>
#include <vector>

#include "spatial/HRTFTable.h"

namespace orlune::test {

class SyntheticTable {
public:
    static constexpr float kPi = 3.14159265358979f;

    explicit SyntheticTable(int taps = 16, int rate = 48000) : taps(taps), rate(rate) {
        polar.push_back(0.0f);
        azimuth.push_back(0.0f);
        for (float t : {kPi / 4, kPi / 2, 3 * kPi / 4}) {
            for (int k = -3; k <= 4; ++k) {
                polar.push_back(t);
                azimuth.push_back(static_cast<float>(k) * kPi / 4);
            }
        }
        polar.push_back(kPi);
        azimuth.push_back(0.0f);
        const int n = Count();
        for (int s = 0; s < 4; ++s) sets[s].assign(static_cast<size_t>(n * taps), 0.0f);
        // Far field: a decaying response whose level and sign pattern differ per direction;
        // near field: another, so that blends are told apart.
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < taps; ++k) {
                At(0, i, k) = (0.5f + 0.05f * static_cast<float>(i)) * std::pow(0.7f, static_cast<float>(k)) * (k % 3 == 2 ? -1.0f : 1.0f);
                At(2, i, k) = (0.2f + 0.01f * static_cast<float>(i)) * std::cos(0.9f * static_cast<float>(k + i));
                At(1, i, k) = 99.0f;  // overwritten by the reader
                At(3, i, k) = -99.0f;
            }
        }
    }

    int Count() const { return static_cast<int>(polar.size()); }
    float& At(int set, int i, int k) { return sets[set][static_cast<size_t>(i * taps + k)]; }

    // Index of the direction at these angles.
    int Find(float t, float p) const {
        for (int i = 0; i < Count(); ++i) {
            if (std::fabs(polar[static_cast<size_t>(i)] - t) < 1e-6f && std::fabs(azimuth[static_cast<size_t>(i)] - p) < 1e-6f) return i;
        }
        return -1;
    }

    HRTFTableView View() {
        const int n = Count();
        bytes.clear();
        auto put = [this](const void* p, size_t size) {
            const auto* b = static_cast<const unsigned char*>(p);
            bytes.insert(bytes.end(), b, b + size);
        };
        put(&rate, 4);
        put(&taps, 4);
        put(&n, 4);
        for (const auto& s : sets) put(s.data(), s.size() * 4);
        const std::vector<float> junkDelays(static_cast<size_t>(n), 1234.0f);
        put(junkDelays.data(), junkDelays.size() * 4);
        put(junkDelays.data(), junkDelays.size() * 4);
        put(polar.data(), polar.size() * 4);
        put(azimuth.data(), azimuth.size() * 4);
        return {bytes.data(), bytes.size()};
    }

    int taps;
    int rate;
    std::vector<float> polar, azimuth;
    std::vector<float> sets[4];
    std::vector<unsigned char> bytes;
};

}  // namespace orlune::test
