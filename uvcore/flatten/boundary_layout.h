#pragma once
// Boundary layout from corner angles: turning angles from the angle sums at the boundary
// vertices, edge lengths from the sine law around each vertex's fan, and a two-pass walk whose
// passes are joined by a similarity so that the closing error is spread.
#include "uvcore/mesh/mesh_records.h"

#include <vector>

namespace uvcore {

// Corner addressing: triangle * 3 + corner.
inline int cornerId(int triangle, int corner) { return triangle * 3 + corner; }
// 0, 1 or 2: the corner of vertex among the three; 3 when it is not a corner.
int cornerOfVertex(const int vertices[3], int vertex);
// triangle * 3 + the corner of vertex in triangles[triangle]; triangle * 3 + 3 when absent.
int cornerIdOfVertex(const std::vector<TriangleRecord>& triangles, int triangle, int vertex);

// pi minus the sum of the vertex's corner angles over the triangles that vertexTriangles
// lists for it (the exterior turning angle at a boundary vertex; -pi at a flat interior one).
double computeTurningAngle(const std::vector<TriangleRecord>& triangles, const VertexTriangleMap& vertexTriangles,
                           const std::vector<double>& cornerAngles, int vertex);

// The ratio |vertex - next| / |vertex - previous| implied by the angles (sine law through the
// fan of vertex from the edge to previous to the edge to next). previous and next must lie on
// one fan of vertex; when the walk cannot reach next (a broken fan), returns NaN.
double computeEdgeLengthRatio(const std::vector<TriangleRecord>& triangles, const VertexTriangleMap& vertexTriangles,
                              const std::vector<double>& cornerAngles, int previous, int vertex, int next);

// Walks the loop from position start forward to middle and backward to end (positions in the
// loop, end may be one past the last element), the vertex at start at (0, 0) with its outgoing
// edge of length 1 along +u; writes the UVs of the vertices it places.
void layoutBoundaryArcs(VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                        const VertexTriangleMap& vertexTriangles, const std::vector<double>& cornerAngles,
                        const std::vector<int>& loop, int start, int middle, int end);

// Writes a UV for every vertex of the loop (at least 3 vertices, chart on its left): the first
// vertex at (0, 0), the second at (1, 0); loops of 4 or more in two overlapping passes joined
// by a similarity at their shared positions.
void layoutBoundaryLoop(VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                        const std::vector<double>& cornerAngles, const VertexTriangleMap& vertexTriangles,
                        const std::vector<int>& loop);

}  // namespace uvcore
