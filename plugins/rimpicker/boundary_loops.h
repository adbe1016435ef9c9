// Boundary loops of a polygon mesh: the chains of edges that belong to one polygon only, with the
// loops kept apart where two of them touch at one ("butterfly") point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace rimpicker {

// Per polygon, its corners as point indices in host corner order. While loops are traced around
// butterfly points, a corner may hold a temporary negative number standing for that point.
using CornerLists = std::vector<std::vector<int32_t>>;

// Point index -> the ascending polygon indices that have it as a corner.
using PointPolygons = std::vector<std::vector<int32_t>>;

// Edge (two corner numbers, smaller first) -> the ascending polygon indices that have it.
struct EdgePolygons {
  std::unordered_map<uint64_t, std::vector<int32_t>> polygonsOf;
  static uint64_t key(int32_t a, int32_t b);   // order-free
  const std::vector<int32_t>* find(int32_t a, int32_t b) const;
};

// A point around which the polygons form more than one fan.
struct ButterflyPoint {
  int32_t point = 0;
  std::vector<std::vector<int32_t>> fans;   // polygon indices of each fan
};

using BoundaryLoop = std::vector<int32_t>;

// Builds the point -> polygons lists of `pointCount` points from the corner lists.
PointPolygons buildPointPolygons(const CornerLists& corners, size_t pointCount);

// Builds the edge -> polygons map: every polygon with at least one corner contributes the edges
// between consecutive corners, the last joined to the first.
EdgePolygons buildEdgePolygons(const CornerLists& corners);

// The fans of polygons around `point` (polygons joined across shared edges, among the point's
// polygons). Returns true when there is more than one; a point with fewer than two polygons has none.
// Fans come in the order of their first polygon; a fan's polygons in the order reached. Linear in
// the polygons around the point and the polygon lists of their edges, however many share an edge;
// `entriesLooked`, when given, is increased by the edge list entries looked at.
bool fansAtPoint(const CornerLists& corners, const PointPolygons& pointPolygons, const EdgePolygons& edgePolygons,
                 int32_t point, std::vector<std::vector<int32_t>>* fans, size_t* entriesLooked = nullptr);

// Every point with more than one fan, with its fans, in ascending point index.
std::vector<ButterflyPoint> collectButterflyPoints(const CornerLists& corners, const PointPolygons& pointPolygons,
                                                   const EdgePolygons& edgePolygons);

// The boundary loops, for meshes without butterfly points. Each loop starts at the smallest
// unvisited boundary point's edge to its smallest neighbour, in the direction its polygon lists it.
std::vector<BoundaryLoop> traceBoundaryLoops(const CornerLists& corners, const EdgePolygons& edgePolygons);

// The boundary loops with each fan of each butterfly point standing apart, so loops touching at a
// butterfly point stay two loops; each such loop holds the butterfly point. `corners` is changed
// while tracing and restored before returning.
std::vector<BoundaryLoop> traceBoundaryLoopsSplit(CornerLists& corners, const std::vector<ButterflyPoint>& butterflies);

}  // namespace rimpicker
