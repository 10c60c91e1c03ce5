#pragma once
// Three single-precision coordinates: a position in metres, a direction, or a triple of
// angles in radians (x roll, y pitch, z yaw). Frame: z up; azimuth runs from +x towards
// +y; the right ear lies towards +y. A plain value with no invariant: Normalize has no
// guard for the zero vector, so callers normalise only non-zero points.

#include <cmath>

namespace orlune {

struct Point3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Point3() = default;
    constexpr Point3(float px, float py, float pz) : x(px), y(py), z(pz) {}

    float Length() const { return std::sqrt(x * x + y * y + z * z); }

    void Normalize() {
        const float s = 1.0f / std::sqrt(x * x + y * y + z * z);
        x *= s;
        y *= s;
        z *= s;
    }

    // Exact comparison of all three fields.
    bool operator==(const Point3& o) const { return x == o.x && y == o.y && z == o.z; }

    static Point3 Cross(const Point3& a, const Point3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
};

// Unit vector of polar angle t (from +z) and azimuth p (from +x towards +y), radians.
inline Point3 SphericalToCartesian(float t, float p) {
    const float s = std::sin(t);
    return {std::cos(p) * s, std::sin(p) * s, std::cos(t)};
}

}  // namespace orlune
