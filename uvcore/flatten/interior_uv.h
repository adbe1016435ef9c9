#pragma once
// Interior UVs from a fixed boundary: every free vertex becomes a weighted mean of its
// neighbours (mean value weights blended with cotangent weights); one real sparse system
// solved once for u and v together.
#include "uvcore/flatten/chart_vertices.h"
#include "uvcore/mesh/mesh_records.h"

#include <set>
#include <vector>

namespace uvcore {

// Writes the UV of every free chart vertex (chart vertices that are not fixed) into uv and
// leaves every other entry as it was. adjacency / edgeTriangles may be null: they are then
// built from the triangles. blend 0 gives pure mean value weights, 1 pure cotangent weights.
// Fewer than 3 fixed vertices: nothing happens. A fixed vertex without a UV reads (0, 0) and
// gets that entry. A singular system writes the right-hand side back (after its two error
// lines). Throws std::bad_alloc when the solver runs out of memory.
void solveInteriorUv(VertexUvMap& uv, const std::vector<PointRecord>& points,
                     const std::vector<TriangleRecord>& triangles, const VertexAdjacency* adjacency,
                     const EdgeTriangleMap* edgeTriangles, const std::set<int>& fixedVertices,
                     const ChartVertexKeys& chartVertices, double blend);

// solveInteriorUv with blend 0, and, only when that leaves flipped triangles, with blend 1 on
// a copy; keeps the result with fewer flipped triangles (a tie keeps blend 0).
void solveInteriorUvFewestFlips(VertexUvMap& uv, const std::vector<PointRecord>& points,
                                const std::vector<TriangleRecord>& triangles, const VertexAdjacency* adjacency,
                                const EdgeTriangleMap* edgeTriangles, const std::set<int>& fixedVertices,
                                const ChartVertexKeys& chartVertices);

}  // namespace uvcore
