#pragma once
// Rotation as a quaternion (w scalar part, x y z vector part), single precision. Not kept
// normalised: Rotate normalises a copy. The default value is all zeros, which is not a
// rotation; orientations come from FromEuler.

#include "spatial/Point3.h"

namespace orlune {

struct Quaternion {
    float w = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float pw, float px, float py, float pz) : w(pw), x(px), y(py), z(pz) {}

    bool operator==(const Quaternion& o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }

    // Rz(yaw) * Ry(pitch) * Rx(roll) from angles (x roll, y pitch, z yaw) in radians:
    // roll first, then pitch, then yaw, all about the fixed axes.
    static Quaternion FromEuler(const Point3& angles);

    // v rotated by q (q v q^-1), q normalised first; q must not be all zeros.
    static Point3 Rotate(const Quaternion& q, const Point3& v);
};

}  // namespace orlune
