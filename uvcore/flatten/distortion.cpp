// Distortion measure of a chart's UV map; see distortion.h.
#include "uvcore/flatten/distortion.h"

#include "mathlib/geometry.h"
#include "uvcore/mesh/triangle_list.h"

#include <cfloat>
#include <cmath>

namespace uvcore {

// For each triangle, doubleArea is the length of the cross product of two edges from corner 0. The
// cotangent at corner c is taken between the two edges leaving c. Every vertex index must be a
// valid index into points.
void computeTriangleReferenceData(std::vector<TriangleReference>& references,
                                  const std::vector<PointRecord>& points,
                                  const std::vector<TriangleRecord>& triangles) {
    references.resize(triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const TriangleRecord& tri = triangles[t];
        const mathlib::Vector3& p0 = points[tri.vertices[0]].position;
        const mathlib::Vector3& p1 = points[tri.vertices[1]].position;
        const mathlib::Vector3& p2 = points[tri.vertices[2]].position;
        TriangleReference& ref = references[t];
        ref.doubleArea = mathlib::length(mathlib::cross(p1 - p0, p2 - p0));
        for (int c = 0; c < 3; ++c) {
            const mathlib::Vector3& p = points[tri.vertices[c]].position;
            ref.cotangents[c] = mathlib::cotangentBetween(points[tri.vertices[(c + 2) % 3]].position - p,
                                                          points[tri.vertices[(c + 1) % 3]].position - p);
        }
    }
}

// A flipped triangle still adds to the energy, because the code uses |a|; it also sets hasFlipped.
// For the triangle (0,0), (1,0), (0,1) laid out unchanged, the cotangents are 0, 1, 1. That gives
// Q = 0·2 + 1·1 + 1·1 = 2 and a = S = 1. The term is then (1 + 0)·1·2 = 2. Any isometric triangle
// contributes 2S.
DistortionMeasure computeDistortionMeasure(const VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                                           const std::vector<TriangleReference>& references) {
    DistortionMeasure measure;
    const FlatUvView uvOf(uv);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const TriangleRecord& tri = triangles[t];
        const TriangleReference& ref = references[t];
        const mathlib::Vector2 u0 = uvOf(tri.vertices[0]);
        const mathlib::Vector2 u1 = uvOf(tri.vertices[1]);
        const mathlib::Vector2 u2 = uvOf(tri.vertices[2]);
        const double a = mathlib::cross(u1 - u0, u2 - u0);
        if (a <= 0.0) measure.hasFlipped = 1;
        // Each corner's cotangent weights the squared UV length of the edge opposite that corner.
        const double q = ref.cotangents[0] * mathlib::lengthSquared(u2 - u1) +
                         ref.cotangents[1] * mathlib::lengthSquared(u0 - u2) +
                         ref.cotangents[2] * mathlib::lengthSquared(u1 - u0);
        const double d = (a == 0.0) ? DBL_MAX : q / std::fabs(a);
        const double s = ref.doubleArea;
        // The factor grows with the relative mismatch between the 3D area and the UV area.
        measure.energy += (1.0 + std::fabs(s - a) / s) * s * d;
    }
    return measure;
}

// This keeps the energy and drops the hasFlipped flag.
double computeDistortionEnergy(const VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                               const std::vector<TriangleReference>& references) {
    return computeDistortionMeasure(uv, triangles, references).energy;
}

}  // namespace uvcore
