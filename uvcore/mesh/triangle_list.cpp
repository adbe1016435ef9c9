/*
 * Implements the triangle-list helpers. Incidence and adjacency maps are built by gathering (key,
 * value) pairs into a vector and handing them to detail::addPairsToMap in one call. The
 * per-triangle UV loops read corners through a FlatUvView built once per call instead of searching
 * the map for each corner. A missing UV reads as (0, 0) everywhere except everyCornerHasFiniteUv,
 * which fails on it.
 */
#include "uvcore/mesh/triangle_list.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "mathlib/geometry.h"
#include "uvcore/mesh/border_crossing.h"
#include "uvcore/mesh/map_building.h"

namespace uvcore {

namespace {

// UV of a vertex without inserting a missing one.
mathlib::Vector2 uvOf(const VertexUvMap& uv, int32_t vertex) {
  auto it = uv.find(vertex);
  return it == uv.end() ? mathlib::Vector2() : it->second;
}

}  // namespace

// Copies the map into two parallel arrays: index k of keys matches index k of values, so a
// position found for a key reads its UV directly.
FlatUvView::Entries FlatUvView::entriesOf(const VertexUvMap& uv) {
  Entries entries;
  entries.keys.reserve(uv.size());
  entries.values.reserve(uv.size());
  for (const auto& [vertex, value] : uv) {
    entries.keys.push_back(vertex);
    entries.values.push_back(value);
  }
  return entries;
}

// entries_ is declared before place_, so it is filled first and place_ is built over the finished
// keys; swapping the members' order would build the table over an empty vector.
FlatUvView::FlatUvView(const VertexUvMap& uv) : entries_(entriesOf(uv)), place_(entries_.keys) {}

void collectBoundaryVertices(VertexSet& boundary, const EdgeTriangleMap& edgeTriangles) {
  for (const auto& [edge, triangles] : edgeTriangles) {
    if (triangles.size() != 1) continue;
    boundary.insert(edge.first);
    boundary.insert(edge.second);
  }
}

double computeTriangleUvArea(const VertexUvMap& uv, const TriangleRecord& triangle) {
  return mathlib::triangleArea2D(uvOf(uv, triangle.vertices[0]), uvOf(uv, triangle.vertices[1]),
                                 uvOf(uv, triangle.vertices[2]));
}

bool everyCornerHasFiniteUv(const VertexUvMap& uv, const TriangleList& triangles) {
  // With no triangles there is no corner to check, so no view is built.
  if (triangles.empty()) return true;
  const FlatUvView uvOf(uv);
  for (const TriangleRecord& t : triangles)
    for (int32_t v : t.vertices) {
      if (!uvOf.has(v)) return false;
      const mathlib::Vector2 p = uvOf(v);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
  return true;
}

double computeTriangleListArea(const PointList& points, const TriangleList& triangles) {
  double area = 0.0;
  for (const TriangleRecord& t : triangles)
    area += mathlib::triangleArea(nullptr, points[t.vertices[0]].position, points[t.vertices[1]].position,
                                  points[t.vertices[2]].position);
  return area;
}

int countFlippedTriangles(const VertexUvMap& uv, const TriangleList& triangles) {
  const FlatUvView uvOf(uv);
  int count = 0;
  for (const TriangleRecord& t : triangles)
    if (uvOf.area(t) <= 0.0) ++count;
  return count;
}

bool layoutBorderCrossesItself(const VertexUvMap& uv, const TriangleList& triangles) {
  std::vector<BorderSegment> border;
  // When the border cannot be collected (a border vertex without a finite UV), the layout is
  // reported as crossing.
  if (!collectBorderSegments(border, uv, triangles)) return true;
  switch (sweepBorderForCrossing(border)) {
    case BorderSweepAnswer::clear: return false;
    case BorderSweepAnswer::crosses: return true;
    case BorderSweepAnswer::undecided: break;
  }
  // The sweep leaves touching or nearly touching edges undecided; only then is the slower test
  // over every pair of overlapping boxes run.
  return borderCrossesByRanges(border);
}

void rescaleUvToArea(VertexUvMap& uv, const TriangleList& triangles, double targetArea) {
  double halfArea = 0.0;
  {
    const FlatUvView uvOf(uv);
    for (const TriangleRecord& t : triangles)
      halfArea += std::fabs(uvOf.area(t)) * 0.5;
  }
  // No triangles, or only degenerate ones, give S of 0.0; the map is then left unchanged, which
  // also avoids dividing by zero.
  if (halfArea == 0.0) return;
  // Areas grow with the square of the scale, hence the root: S = 2 and targetArea = 8 give s = 2,
  // and the summed value becomes 2 * 4 = 8.
  const double s = std::sqrt(targetArea / halfArea);
  for (auto& entry : uv) {
    entry.second.x *= s;
    entry.second.y *= s;
  }
}

void buildTriangleIncidence(VertexTriangleMap& vertexTriangles, EdgeTriangleMap& edgeTriangles,
                            const TriangleList& triangles) {
  std::vector<std::pair<int32_t, int32_t>> vertexPairs;
  std::vector<std::pair<EdgeKey, int32_t>> edgePairs;
  vertexPairs.reserve(3 * triangles.size());
  edgePairs.reserve(3 * triangles.size());
  for (size_t i = 0; i < triangles.size(); ++i) {
    const int32_t t = int32_t(i);
    const int32_t* v = triangles[i].vertices;
    for (int k = 0; k < 3; ++k) {
      vertexPairs.emplace_back(v[k], t);
      // Corner k pairs with corner (k + 1) % 3, so the last corner closes the loop: triangle (4,
      // 7, 9) gives edges 4-7, 7-9 and 9-4.
      edgePairs.emplace_back(EdgeKey(v[k], v[(k + 1) % 3]), t);
    }
  }
  detail::addPairsToMap(vertexTriangles, vertexPairs);
  detail::addPairsToMap(edgeTriangles, edgePairs);
}

void buildAdjacencyFromEdgeMap(VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  pairs.reserve(2 * edgeTriangles.size());
  for (const auto& entry : edgeTriangles) {
    // Each edge key adds both directions: edge (3, 5) makes 5 a neighbour of 3 and 3 a neighbour
    // of 5.
    pairs.emplace_back(entry.first.first, entry.first.second);
    pairs.emplace_back(entry.first.second, entry.first.first);
  }
  detail::addPairsToMap(adjacency, pairs);
}

}  // namespace uvcore
