#pragma once
// The primitive directions of the integer lattice: integer points within a radius whose
// non-zero coordinates share no prime factor (the origin and the non-unit axis points
// are left out). Each stands for one family of image sources of a rectangular room: a
// direction and all its multiples. Built once at construction; plain data afterwards.

#include <cstdint>
#include <vector>

namespace orlune {

struct LatticePoint {
    int32_t dimensions = 3;
    std::vector<int32_t> coordinates;  // dimension 0 first

    bool operator==(const LatticePoint&) const = default;
};

class Lattice {
public:
    // The lattice in one octant (coordinates 0 .. size) within radius `size`.
    explicit Lattice(float size);

    // All primitive points within radius, coordinate 0 varying fastest; each with its
    // Euclidean length. positiveOnly keeps one octant, otherwise coordinates run -c .. c.
    static void Generate(int32_t dimensions, float radius, bool positiveOnly, std::vector<LatticePoint>& points,
                         std::vector<float>& distances);

    // The points whose length is at most r, in lattice order, with their lengths.
    void SelectWithinRadius(float r, std::vector<LatticePoint>& selected, std::vector<float>& selectedDistances) const;

    int32_t Count() const { return count; }
    const std::vector<LatticePoint>& Points() const { return points; }
    const std::vector<float>& Distances() const { return distances; }

private:
    int32_t dimensions = 3;
    int32_t size = 0;
    int32_t count = 0;
    bool positiveOnly = true;
    std::vector<LatticePoint> points;
    std::vector<float> distances;
};

}  // namespace orlune
