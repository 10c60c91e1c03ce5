/*
 * Builds rotation quaternions from roll, pitch and yaw, and rotates points with them. FromEuler
 * combines the sines and cosines of the half angles. Rotate normalises a copy of q, then forms u v
 * u* with the Hamilton product in Multiply, taking v as a quaternion with zero scalar part.
 */
#include "spatial/Quaternion.h"

#include <cmath>

namespace orlune {

namespace {

Quaternion Multiply(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

}  // namespace

Quaternion Quaternion::FromEuler(const Point3& angles) {
    float sr, cr, su, cu, sv, cv;
    ::sincosf(angles.x * 0.5f, &sr, &cr);
    ::sincosf(angles.y * 0.5f, &su, &cu);
    ::sincosf(angles.z * 0.5f, &sv, &cv);
    return {cr * cu * cv + sr * su * sv,
            sr * cu * cv - cr * su * sv,
            cr * su * cv + sr * cu * sv,
            cr * cu * sv - sr * su * cv};
}

Point3 Quaternion::Rotate(const Quaternion& q, const Point3& v) {
    const float n = 1.0f / std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    const Quaternion u{q.w * n, q.x * n, q.y * n, q.z * n};
    const Quaternion t = Multiply(u, Quaternion{0.0f, v.x, v.y, v.z});
    // For a unit quaternion the conjugate is the inverse, so no division is needed.
    const Quaternion r = Multiply(t, Quaternion{u.w, -u.x, -u.y, -u.z});
    // The scalar part is zero up to rounding and is dropped.
    return {r.x, r.y, r.z};
}

}  // namespace orlune
