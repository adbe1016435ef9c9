#pragma once
// Hole filling by recursive splitting along the shortest admissible diagonal, and the flip pass
// that makes the fill's normals agree with each other and with the chart around the hole.
#include <vector>

#include "mathlib/vector3.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// Splits the polygon `reversedLoop` into triangles (appended to `fill`) along shortest diagonals
// that are not sides and not interior chart edges. Returns false when some sub-polygon had no
// admissible diagonal; that polygon yields no triangle, so the fill is incomplete.
bool fillHoleBySplitting(std::vector<uvcore::TriangleRecord>& fill, const std::vector<uvcore::PointRecord>& points,
                         const uvcore::EdgeTriangleMap& edgeTriangles, const std::vector<int>& reversedLoop);

// Flips edges between the fill triangles triangles[firstFill..] while that strictly lowers the
// worst normal disagreement at the four vertices of the flipped quad. `vertexTriangles` is the
// chart's map without the fill; `loop` is the hole loop.
void smoothFillNormals(std::vector<uvcore::TriangleRecord>& triangles, int firstFill,
                       const std::vector<uvcore::PointRecord>& points,
                       const uvcore::VertexTriangleMap& vertexTriangles, const std::vector<int>& loop);

// Largest -dot between a reference normal of a chart triangle and a fill triangle normal around
// one vertex, or between two fill triangle normals; the lowest double when there is no pair.
// [fillBegin, fillEnd) are fill triangle indices (ascending, each >= firstFill), whose normals
// are fillNormals[t - firstFill]; [chartBegin, chartEnd) are the reference normals.
double worstNormalDisagreement(const int* fillBegin, const int* fillEnd, const mathlib::Vector3* fillNormals,
                               int firstFill, const mathlib::Vector3* chartBegin, const mathlib::Vector3* chartEnd);

}  // namespace atlas
