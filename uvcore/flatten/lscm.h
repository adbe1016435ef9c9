#pragma once
// Least-squares conformal maps: the normal equations of the per-triangle conformality
// residuals, a complex Hermitian system solved by zgssv; the farthest-pin variant and the
// try-every-boundary-loop driver.
#include "uvcore/flatten/chart_vertices.h"
#include "uvcore/mesh/mesh_records.h"

#include <set>
#include <vector>

namespace uvcore {

// Writes the UV of every chart vertex (free ones from the solve, pinned ones unchanged) and
// returns the sum of the triangles' 3D areas. vertexTriangles / edgeTriangles may be null and
// are then built from the triangles. Fewer than 2 pinned vertices: uv untouched, the area is
// still returned. A pinned vertex without a UV reads (0, 0) and gets that entry. Triangles
// must have non-zero 3D area. Throws std::bad_alloc when the solver runs out of memory.
double solveLscm(VertexUvMap& uv, const std::vector<PointRecord>& points,
                 const std::vector<TriangleRecord>& triangles, const VertexTriangleMap* vertexTriangles,
                 const EdgeTriangleMap* edgeTriangles, const ChartVertexKeys& chartVertices,
                 const std::set<int>& pinnedVertices);

// Pins the farthest vertex pair (over the candidates, or over the whole chart when there are
// none) at (0, 0) and (distance, 0), solves, and rescales the result to the chart's 3D area
// (rescaleUvToArea). searchTriangles, searchAdjacency (also the chart vertices) and searchMap
// are the farthest-pair search's inputs.
void solveLscmWithFarthestPins(VertexUvMap& uv, const std::vector<PointRecord>& points,
                               const std::vector<TriangleRecord>& triangles, const VertexTriangleMap* vertexTriangles,
                               const EdgeTriangleMap* edgeTriangles, const std::vector<TriangleRecord>& searchTriangles,
                               const VertexAdjacency& searchAdjacency, const EdgeTriangleMap& searchMap,
                               const std::vector<int>& candidates);

// One candidate array: solveLscmWithFarthestPins with it. Several: one solve per array into a
// scratch map, and the map of strictly lowest distortion energy ends in uv (a tie keeps the
// earlier one). Returns true when uv holds an accepted layout in which every chart vertex has
// a finite UV; false when no candidate gave one -- the chart must then be reported as not
// flattened (with several candidates uv then keeps what it held on entry; with one it holds the
// failed attempt).
bool flattenChartWithLscm(VertexUvMap& uv, const std::vector<PointRecord>& points,
                          const std::vector<TriangleRecord>& triangles, const VertexTriangleMap* vertexTriangles,
                          const EdgeTriangleMap* edgeTriangles, const std::vector<TriangleRecord>& searchTriangles,
                          const VertexAdjacency& searchAdjacency, const EdgeTriangleMap& searchMap,
                          const std::vector<std::vector<int>>& candidateArrays);

}  // namespace uvcore
