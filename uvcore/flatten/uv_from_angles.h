#pragma once
// UVs from corner angles: the cotangent Laplace equation at interior vertices and the
// conformal natural boundary condition at boundary vertices, with pinned vertices held; one
// complex general sparse system solved by zgssv.
#include "uvcore/flatten/chart_vertices.h"
#include "uvcore/mesh/mesh_records.h"

#include <set>
#include <utility>
#include <vector>

namespace uvcore {

// Writes the UVs of the free chart vertices (pinned ones keep theirs). cornerAngles holds one
// angle per triangle corner (triangle * 3 + corner). adjacency / vertexTriangles /
// edgeTriangles may be null and are then built from the triangles. boundaryVertices get the
// boundary equation. Fewer than 2 pinned vertices: nothing is written. Throws std::bad_alloc
// when the solver runs out of memory.
void solveUvFromAngles(VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                       const std::vector<double>& cornerAngles, const VertexAdjacency* adjacency,
                       const VertexTriangleMap* vertexTriangles, const EdgeTriangleMap* edgeTriangles,
                       const std::set<int>& boundaryVertices, const ChartVertexKeys& chartVertices,
                       const std::set<int>& pinnedVertices);

// Sets pins.first to (0, 0) and pins.second to (1, 0), pins exactly these (one vertex when
// equal, and then nothing is solved) and calls solveUvFromAngles.
void solveUvFromAnglesWithPins(VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                               const std::vector<double>& cornerAngles, const VertexAdjacency* adjacency,
                               const VertexTriangleMap* vertexTriangles, const EdgeTriangleMap* edgeTriangles,
                               const std::set<int>& boundaryVertices, const ChartVertexKeys& chartVertices,
                               std::pair<int, int> pins);

}  // namespace uvcore
