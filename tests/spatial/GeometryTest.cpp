/*
 * Checks the quaternion and point helpers. Euler angles turn into quaternions that rotate vectors
 * about fixed axes, and Rotate divides out a quaternion's scale. Point3 converts spherical angles,
 * takes cross products, normalises and compares exactly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "spatial/Point3.h"
#include "spatial/Quaternion.h"

using namespace orlune;

namespace {

constexpr float kHalfPi = 1.57079632679f;

// Compares each component with an absolute tolerance, so a component near zero still matches an
// exact 0.
void ExpectNear(const Point3& a, const Point3& b, float tol = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(Quaternion, EulerRotationsFollowTheRightHandRuleAboutFixedAxes) {
    // Angles are (roll, pitch, yaw) in x, y, z. In the last case roll acts first, taking +y to +z,
    // and pitch then takes +z to +x.
    const struct {
        Point3 angles, in, out;
    } cases[] = {
        {{0, 0, 0}, {0.3f, -2.0f, 5.0f}, {0.3f, -2.0f, 5.0f}},
        {{0, 0, kHalfPi}, {1, 0, 0}, {0, 1, 0}},   // yaw turns +x towards +y
        {{0, kHalfPi, 0}, {1, 0, 0}, {0, 0, -1}},  // pitch
        {{kHalfPi, 0, 0}, {0, 1, 0}, {0, 0, 1}},   // roll
        // roll first, then pitch, then yaw
        {{kHalfPi, kHalfPi, 0}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        ExpectNear(Quaternion::Rotate(Quaternion::FromEuler(c.angles), c.in), c.out, 2e-6f);
    }
    const Quaternion identity = Quaternion::FromEuler(Point3());
    EXPECT_EQ(identity, Quaternion(1, 0, 0, 0));
}

TEST(Quaternion, RotateNormalisesItsQuaternion) {
    const Quaternion q = Quaternion::FromEuler(Point3(0.3f, -0.7f, 2.1f));
    // Scaling all four parts by 3.5 leaves the rotation unchanged only because Rotate normalises
    // first.
    const Quaternion scaled{q.w * 3.5f, q.x * 3.5f, q.y * 3.5f, q.z * 3.5f};
    const Point3 v(0.2f, 0.9f, -0.4f);
    ExpectNear(Quaternion::Rotate(scaled, v), Quaternion::Rotate(q, v));
    EXPECT_NEAR(Quaternion::Rotate(q, v).Length(), v.Length(), 1e-6f);
}

TEST(Point3, SphericalCrossNormalizeAndExactEquality) {
    ExpectNear(SphericalToCartesian(0.0f, 1.234f), {0, 0, 1});
    ExpectNear(SphericalToCartesian(kHalfPi, kHalfPi), {0, 1, 0});
    ExpectNear(SphericalToCartesian(kHalfPi, 0.0f), {1, 0, 0});
    EXPECT_EQ(Point3::Cross({1, 0, 0}, {0, 1, 0}), Point3(0, 0, 1));
    Point3 p(3, 0, -4);
    EXPECT_FLOAT_EQ(p.Length(), 5.0f);
    p.Normalize();
    ExpectNear(p, {0.6f, 0, -0.8f});
    // Equality is exact, so a 1e-7 difference in z is enough to make the points unequal.
    EXPECT_FALSE(Point3(1, 0, 0) == Point3(1, 0, 1e-7f));
    EXPECT_TRUE(Point3(1, 2, 3) == Point3(1, 2, 3));
}
