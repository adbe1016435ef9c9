#pragma once
// Chart flattening: repairs what the flatteners cannot take (bow-tie gaps, holes, zero-area
// triangles), then flattens by ABF++ with the least-squares conformal fallback, or progressively
// when an approximation is asked for, and ends with the fold-over repair.
#include <set>
#include <vector>

#include "uvcore/atlas/boundary_loops.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// Wall-clock time of one flattenChart call by stage, for measurement.
struct ChartFlattenTimings {
    double repairSeconds = 0.0;      // boundary, bow-ties and gaps, loops, holes, zero-area triangles
    double flattenSeconds = 0.0;     // ABF++ / conformal maps, or the whole progressive flattening
    double foldRepairSeconds = 0.0;  // fold-over repair and the final UV checks
};

// Gives one triangulated chart its first UV layout in `uv`. The chart's triangle list and maps
// are changed (gap, fill and removed triangles) and kept in step; the second list with its
// adjacency and edge map (the farthest-pair search inputs) may be the chart's own list and edge
// map passed a second time. Returns false, with no user message, when the chart has no boundary
// ("s_bound empty" on standard error), has an edge of three or more triangles, or cannot be given
// a finite UV for every vertex; on true every vertex of the chart's triangles (and of removed
// zero-area triangles) has a finite UV.
bool flattenChart(uvcore::VertexUvMap& uv, std::vector<uvcore::TriangleRecord>& triangles,
                  uvcore::VertexTriangleMap& vertexTriangles, uvcore::EdgeTriangleMap& edgeTriangles,
                  std::vector<uvcore::TriangleRecord>& searchTriangles, uvcore::VertexAdjacency& adjacency,
                  uvcore::EdgeTriangleMap& searchEdgeTriangles, const std::vector<uvcore::PointRecord>& points,
                  const std::set<int>& boundaryPoints, int fillHole, int makeFast, double approximation,
                  double boundaryPreservationWeight, double normScale, int relaxationIteration,
                  ChartFlattenTimings* timings = nullptr);

// The outer loop: with no boundary points, the loop with the largest 3D perimeter (the first of
// equal ones); otherwise the first loop holding one of them, else the first loop. `loops` must not
// be empty.
BoundaryLoopList::iterator selectOuterLoop(BoundaryLoopList& loops, const std::vector<uvcore::PointRecord>& points,
                                           const std::set<int>& boundaryPoints);

}  // namespace atlas
