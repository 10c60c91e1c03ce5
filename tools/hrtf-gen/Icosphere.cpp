/*
 * Builds unit-sphere vertices from the twelve normalized icosahedron corners and their twenty
 * faces. At each level, every face splits into four through its edge midpoints, and each midpoint
 * is pushed out to the sphere. A map local to the level, keyed by the sorted index pair, lets the
 * two faces that share an edge reuse one midpoint, so a level adds one vertex per edge. Level one
 * therefore gives 12 + 30 = 42 vertices and 80 faces. Only the vertices are returned; the faces
 * serve only to drive the next level.
 */
#include "Icosphere.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

namespace orlune {

namespace {

Vec3d Normalized(const Vec3d& v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}

}  // namespace

std::vector<Vec3d> Icosphere(int levels) {
    // g is the golden ratio, about 1.618.
    const double g = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Vec3d> v = {{-1, g, 0},  {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g},  {0, 1, g},
                            {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
    for (auto& p : v) p = Normalized(p);
    using Face = std::array<int32_t, 3>;
    std::vector<Face> faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                               {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                               {3, 8, 9},  {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int level = 0; level < levels; ++level) {
        // The map is rebuilt at each level, because each level has new edges.
        std::map<std::pair<int32_t, int32_t>, int32_t> midpoints;
        auto midpoint = [&](int32_t a, int32_t b) {
            // Sorting the pair lets edge (a, b) and edge (b, a) find the same midpoint.
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            const auto it = midpoints.find(key);
            if (it != midpoints.end()) return it->second;
            const Vec3d& p = v[static_cast<size_t>(a)];
            const Vec3d& q = v[static_cast<size_t>(b)];
            v.push_back(Normalized({p[0] + q[0], p[1] + q[1], p[2] + q[2]}));
            const auto index = static_cast<int32_t>(v.size() - 1);
            midpoints.emplace(key, index);
            return index;
        };
        std::vector<Face> next;
        next.reserve(faces.size() * 4);
        for (const Face& f : faces) {
            const int32_t ab = midpoint(f[0], f[1]);
            const int32_t bc = midpoint(f[1], f[2]);
            const int32_t ca = midpoint(f[2], f[0]);
            // Three corner triangles and a centre one, all wound like their parent face.
            next.push_back({f[0], ab, ca});
            next.push_back({f[1], bc, ab});
            next.push_back({f[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        faces = std::move(next);
    }
    return v;
}

}  // namespace orlune
