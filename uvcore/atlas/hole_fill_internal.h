#pragma once
// Small geometric helpers shared by the hole-filling files.
#include <vector>

#include "mathlib/vector3.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {
namespace fill_detail {

inline const mathlib::Vector3& positionOf(const std::vector<uvcore::PointRecord>& points, int v) {
    return points[v].position;
}

// Unit normal of a triangle from its corner positions in corner order.
mathlib::Vector3 triangleRecordNormal(const std::vector<uvcore::PointRecord>& points,
                                      const uvcore::TriangleRecord& t);
// Largest interior angle: corners 0 and 1 measured, the third as pi minus both.
double largestTriangleAngle(const std::vector<uvcore::PointRecord>& points, const uvcore::TriangleRecord& t);
// Interior angle of a triangle at one of its vertices.
double cornerAngle(const std::vector<uvcore::PointRecord>& points, const uvcore::TriangleRecord& t, int vertex);
// Position (0..2) of the first corner that is not an end of edge a-b; 2 when every corner is.
int oppositeCorner(const uvcore::TriangleRecord& t, int a, int b);

// Edge map local to one fill, triangle indices counting within the fill.
void addTriangleEdges(uvcore::EdgeTriangleMap& edges, const uvcore::TriangleRecord& t, int index);
void removeTriangleEdges(uvcore::EdgeTriangleMap& edges, const uvcore::TriangleRecord& t, int index);

}  // namespace fill_detail
}  // namespace atlas
