#pragma once
// Shared by the envelope tests: exact distances in double precision and small working meshes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mathlib/vector3.h"
#include "simplify/records.h"

namespace envelope_test {

using mathlib::Vector3;

// Closest point of triangle abc to p (Voronoi regions of corners, edges and face).
inline Vector3 closestPointOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vector3 bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const Vector3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1.0 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

inline double distanceToSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
    const Vector3 e = b - a;
    const double L = lengthSquared(e);
    const double t = L == 0.0 ? 0.0 : std::clamp(dot(p - a, e) / L, 0.0, 1.0);
    return length(p - (a + e * t));
}

// A working mesh built by hand: vertices, triangles with their host normals (the triangle's own
// unless given), one text id per surface, optional UV value indices (one channel).
struct TestMesh {
    std::vector<simplify::SimplifyVertex> vertices;
    std::vector<simplify::SimplifyTriangle> triangles;
    std::vector<Vector3> normals;  // one per triangle

    int32_t add(const Vector3& p) {
        vertices.emplace_back();
        vertices.back().position = p;
        return int32_t(vertices.size() - 1);
    }
    simplify::SimplifyTriangle& add(int32_t a, int32_t b, int32_t c, int32_t surface = 1) {
        simplify::SimplifyTriangle t;
        t.corners[0] = a, t.corners[1] = b, t.corners[2] = c;
        t.surface = surface;
        normals.push_back(normalize(cross(vertices[size_t(b)].position - vertices[size_t(a)].position,
                                          vertices[size_t(c)].position - vertices[size_t(a)].position)));
        triangles.push_back(t);
        return triangles.back();
    }
    Vector3 lower() const {
        Vector3 lo(1e300);
        for (const auto& v : vertices) lo = Vector3(std::min(lo.x, v.position.x), std::min(lo.y, v.position.y), std::min(lo.z, v.position.z));
        return lo;
    }
    Vector3 upper() const {
        Vector3 hi(-1e300);
        for (const auto& v : vertices) hi = Vector3(std::max(hi.x, v.position.x), std::max(hi.y, v.position.y), std::max(hi.z, v.position.z));
        return hi;
    }
    // Distance from p to the nearest triangle.
    double distance(const Vector3& p) const {
        double best = 1e300;
        for (const auto& t : triangles) {
            const Vector3& a = vertices[size_t(t.corners[0])].position;
            const Vector3& b = vertices[size_t(t.corners[1])].position;
            const Vector3& c = vertices[size_t(t.corners[2])].position;
            best = std::min(best, length(p - closestPointOnTriangle(p, a, b, c)));
        }
        return best;
    }
};

// An open height field of n x n points over [0, 1]^2, two triangles per cell.
inline TestMesh heightField(int n, double amplitude) {
    TestMesh mesh;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x = double(i) / (n - 1), y = double(j) / (n - 1);
            mesh.add(Vector3(x, y, amplitude * std::sin(5.0 * x) * std::cos(4.0 * y)));
        }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int32_t a = j * n + i, b = a + 1, c = a + n, d = c + 1;
            mesh.add(a, b, d);
            mesh.add(a, d, c);
        }
    return mesh;
}

}  // namespace envelope_test
