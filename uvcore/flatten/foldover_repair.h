#pragma once
// Fold-over repair: re-flattens, piece by piece, the regions around flipped triangles and
// leaves the rest of the layout alone.
#include "uvcore/mesh/mesh_records.h"

#include <set>
#include <vector>

namespace uvcore {

// Repeats collect-and-repair passes while the chart's flipped-triangle count strictly falls
// (at most kMaxRepairPasses passes). Prints "n_back N" with the flipped count of each pass.
void repairFoldOvers(VertexUvMap& uv, const std::vector<PointRecord>& points,
                     const std::vector<TriangleRecord>& triangles);
constexpr int kMaxRepairPasses = 100;

// One repair pass over the region around the flipped triangles. Returns true when at least
// one piece was repaired (written back into uv). False at once when the region would cover
// the whole chart. The incidence maps may be the whole chart's, or hold only the stars of the
// flipped triangles' vertices and, per edge of a triangle in those stars, its triangles there.
bool repairFlippedRegions(VertexUvMap& uv, const std::vector<PointRecord>& points,
                          const std::vector<TriangleRecord>& triangles, const EdgeTriangleMap& edgeTriangles,
                          const VertexTriangleMap& vertexTriangles, const std::set<int>& flipped);

// Re-flattens one piece in pieceUv. Returns true when the piece's flipped count went down;
// false leaves pieceUv as it was on entry. Every accepted vertex move strictly lowers the
// count, so the moves end after at most the entry count of them.
bool reflattenRegion(VertexUvMap& pieceUv, const std::vector<PointRecord>& points,
                     const std::vector<TriangleRecord>& pieceTriangles);

// Clears flipped, then inserts every triangle index whose signed UV area is 0.0 or less.
void collectFlippedTriangles(std::set<int>& flipped, const std::vector<TriangleRecord>& triangles,
                             const VertexUvMap& uv);

}  // namespace uvcore
