#pragma once
// Vertices of an icosahedron whose faces are split into four, `levels` times, every new
// vertex pushed out to the unit sphere: 10 * 4^levels + 2 of them. The start solid has
// vertices (0, ±1, ±g), (±1, ±g, 0), (±g, 0, ±1), so the set is exactly symmetric under
// y -> -y and, from one level on, contains the six axis directions. The order is fixed.

#include <array>
#include <vector>

namespace orlune {

using Vec3d = std::array<double, 3>;

std::vector<Vec3d> Icosphere(int levels);

}  // namespace orlune
