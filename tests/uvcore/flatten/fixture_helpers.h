#pragma once
// Helpers shared by the two fixture sets: appending a triangle, and a random rigid motion that
// places planar fixtures anywhere in space.
#include "uvcore/mesh/mesh_records.h"

#include <cmath>
#include <random>
#include <vector>

namespace fixtures {

// Appends the triangle (a, b, c) to a fixture chart of either set.
template <class AnyChart>
void appendTriangle(AnyChart& chart, int a, int b, int c) {
    uvcore::TriangleRecord t;
    t.vertices[0] = a;
    t.vertices[1] = b;
    t.vertices[2] = c;
    chart.triangles.push_back(t);
}

// Moves every point by one uniformly random rotation (from a random unit quaternion) and a
// random shift of normal components times shiftScale, all drawn from `random`.
inline void moveByRandomRigidMotion(std::vector<uvcore::PointRecord>& points, std::mt19937& random,
                                    double shiftScale) {
    std::normal_distribution<double> normal(0.0, 1.0);
    double q[4];
    double norm = 0.0;
    for (double& c : q) {
        c = normal(random);
        norm += c * c;
    }
    norm = std::sqrt(norm);
    for (double& c : q) c /= norm;
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    const mathlib::Vector3 shift(normal(random) * shiftScale, normal(random) * shiftScale,
                                 normal(random) * shiftScale);
    for (uvcore::PointRecord& p : points) {
        const mathlib::Vector3 v = p.position;
        p.position = mathlib::Vector3(r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z,
                                      r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z,
                                      r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z) +
                     shift;
    }
}

}  // namespace fixtures
