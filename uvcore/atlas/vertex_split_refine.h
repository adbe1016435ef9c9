#pragma once
// Refinement by vertex splits: undoes the collapses of progressive flattening in reverse order,
// placing both vertices of each split by a local solve and smoothing the split's neighbourhood.
#include <utility>
#include <vector>

#include "mathlib/vector2.h"
#include "uvcore/atlas/progressive_flatten.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// Undoes every collapse of `history` (emptied on return). `points` holds the coarse positions
// and is moved back to the true ones; `triangles` and `vertexTriangles` return to the chart as it
// was before simplification. On return every vertex of the live triangles has a finite UV when
// the coarse layout had one for every coarse vertex (a non-finite candidate is never kept).
void refineBySplits(uvcore::VertexUvMap& uv, std::vector<uvcore::PointRecord>& points,
                    std::vector<CollapseTriangle>& triangles, IndexSets& vertexTriangles,
                    CollapseHistory& history);

// Smooths one vertex over its triangles `triangleSet`: interior vertices try the cotangent
// average, the mean-value average, then the kernel of the ring; boundary vertices the conformal
// ring position; a candidate that folds a triangle (or is not finite) gives way to the next, and
// the previous UV is kept when none fits.
void placeSplitVertex(uvcore::VertexUvMap& uv, const std::vector<uvcore::PointRecord>& points,
                      const std::vector<CollapseTriangle>& triangles, const std::vector<int>& triangleSet,
                      int vertex);

// Cotangent-weighted and mean-value-weighted averages of the ring of `vertex` (non-finite when the
// ring is degenerate).
std::pair<mathlib::Vector2, mathlib::Vector2> ringAveragePositions(const uvcore::VertexUvMap& uv,
                                                                   const std::vector<uvcore::PointRecord>& points,
                                                                   const std::vector<uvcore::TriangleRecord>& ring,
                                                                   int vertex);

// Conformal position of a boundary vertex from its ring (non-finite when degenerate).
mathlib::Vector2 conformalRingPosition(const uvcore::VertexUvMap& uv, const std::vector<uvcore::PointRecord>& points,
                                       const std::vector<uvcore::TriangleRecord>& ring, int vertex);

}  // namespace atlas
