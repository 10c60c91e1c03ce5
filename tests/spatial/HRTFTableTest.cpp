// Properties of the embedded table, built from the measurements, as a listener hears them.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "spatial/HRTFDatabase.h"

using namespace orlune;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sums the squares of the response's taps in double precision, so the result is the response's
// energy.
double Energy(const HRTFDatabase& db, int set, int i) {
    double e = 0.0;
    for (int k = 0; k < db.Taps(); ++k) e += static_cast<double>(db.Response(set, i)[k]) * db.Response(set, i)[k];
    return e;
}

// A power ratio of 4 gives about 6.02 dB, and a ratio of 1 gives 0 dB.
double Decibels(double powerRatio) { return 10.0 * std::log10(powerRatio); }

// Mean power gain in dB of a response over 40 log-spaced frequencies from 100 Hz to 16 kHz.
double Loudness(const HRTFDatabase& db, int set, int i) {
    double sum = 0.0;
    const int count = 40;
    for (int f = 0; f < count; ++f) {
        // The frequency is 100 × 160^(f/39), so f = 0 gives 100 Hz and f = 39 gives 100 × 160 =
        // 16000 Hz.
        const double hz = 100.0 * std::pow(160.0, f / (count - 1.0));
        std::complex<double> h = 0.0;
        // Evaluates the response's transfer function directly at this frequency, using the
        // database's own sample rate, so the same physical frequency is probed whatever the rate.
        for (int k = 0; k < db.Taps(); ++k) h += static_cast<double>(db.Response(set, i)[k]) * std::polar(1.0, -2.0 * kPi * hz * k / db.SampleRate());
        sum += std::norm(h);
    }
    return Decibels(sum / count);
}

}  // namespace

TEST(HRTFTable, EmbeddedTableHasTheBoundLayout) {
    const HRTFTableView view = EmbeddedHRTFTable();
    // The size equals 12 header bytes plus 272 bytes per direction (four sets of 16 floats, and
    // four floats more), as SyntheticTable::View lays a table out: 12 + 10242 × 272 = 2785836.
    ASSERT_EQ(view.size, 2785836u);
    const HRTFTableLayout layout = HRTFTableLayout::FromHeader(view.data);
    EXPECT_EQ(layout.sampleRate, 48000);
    EXPECT_EQ(layout.taps, 16);
    EXPECT_EQ(layout.directionCount, 10242);
    EXPECT_EQ(layout.TotalBytes(), view.size);
    const HRTFDatabase db(512, 48000, 0, 50.0f, 1.0f, false);
    // Every direction must have a polar angle in [0, π] and an azimuth in (-π, π].
    for (int i = 0; i < db.DirectionCount(); ++i) {
        ASSERT_GE(db.PolarAngle(i), 0.0f);
        ASSERT_LE(db.PolarAngle(i), static_cast<float>(kPi));
        ASSERT_GT(db.Azimuth(i), -static_cast<float>(kPi));
        ASSERT_LE(db.Azimuth(i), static_cast<float>(kPi));
    }
}

TEST(HRTFTable, FarFieldEnergyAveragesToOneOnBothEars) {
    const HRTFDatabase db(512, 48000, 0, 50.0f, 1.0f, false);
    // Sets 0 and 1 are the far-field responses that the renderer picks by ear index, so each ear
    // is checked on its own.
    for (int set : {0, 1}) {
        double sum = 0.0;
        for (int i = 0; i < db.DirectionCount(); ++i) sum += Energy(db, set, i);
        EXPECT_NEAR(sum / db.DirectionCount(), 1.0, 0.01) << set;
    }
}

TEST(HRTFTable, SourceOnTheRightIsLouderAtTheRightEarAndMoreSoWhenNear) {
    HRTFDatabase db(512, 48000, 0, 50.0f, 1.0f, false);
    const int right = db.FindNearest(Point3(0, 1, 0));
    const double farDifference = Decibels(Energy(db, 1, right) / Energy(db, 0, right));
    const double nearDifference = Decibels(Energy(db, 3, right) / Energy(db, 2, right));
    // A difference of 6 dB is about four times the energy at set 1 compared with set 0.
    EXPECT_GE(farDifference, 6.0);
    EXPECT_GT(nearDifference, farDifference);
    // Straight ahead both ears hear the same.
    const int front = db.FindNearest(Point3(1, 0, 0));
    // This compares for exact equality, so the two ears' responses at this direction must have
    // identical energy.
    EXPECT_EQ(Energy(db, 0, front), Energy(db, 1, front));
}

TEST(HRTFTable, LoudnessOfADirectionDoesNotDependOnTheHostRate) {
    const HRTFDatabase reference(512, 48000, 0, 50.0f, 1.0f, false);
    for (int rate : {44100, 96000}) {
        HRTFDatabase db(512, rate, 0, 50.0f, 1.0f, false);
        for (const Point3& p : {Point3(1, 0, 0), Point3(0, 1, 0), Point3(-1, -1, 0.5f), Point3(0, 0, 1)}) {
            // The index found in db is also read from reference, so both databases must list their
            // directions in the same order.
            const int i = db.FindNearest(p);
            for (int set : {0, 1, 2}) {
                EXPECT_NEAR(Loudness(db, set, i), Loudness(reference, set, i), 0.5) << rate << " set " << set << " dir " << i;
            }
        }
    }
}
