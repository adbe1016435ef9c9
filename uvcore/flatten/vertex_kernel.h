#pragma once
// Moves a vertex into the kernel of its one-ring: the point deepest inside every half-plane of
// the ring's opposite edges (the centre of the largest inscribed circle of the kernel).
#include "uvcore/mesh/mesh_records.h"

#include <vector>

namespace uvcore {

// ringTriangles all contain vertex; every other vertex of them has a UV. Returns the linear
// program's status: 0 when the vertex's UV was replaced by the kernel point (every ring
// triangle then has positive area up to the solver tolerance), otherwise uv is unchanged
// (-1 empty kernel or empty ring, -2 unbounded). The slack is bounded by the longest ring
// edge, so an open ring (a boundary vertex) still gets a finite point.
int moveVertexIntoKernel(VertexUvMap& uv, const std::vector<TriangleRecord>& ringTriangles, int vertex);

}  // namespace uvcore
