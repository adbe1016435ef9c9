#include "uvcore/mesh/triangle_list.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "mathlib/geometry.h"
#include "uvcore/mesh/map_building.h"

namespace uvcore {

namespace {

// UV of a vertex without inserting a missing one.
mathlib::Vector2 uvOf(const VertexUvMap& uv, int32_t vertex) {
  auto it = uv.find(vertex);
  return it == uv.end() ? mathlib::Vector2() : it->second;
}

}  // namespace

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

double computeTriangleListArea(const PointList& points, const TriangleList& triangles) {
  double area = 0.0;
  for (const TriangleRecord& t : triangles)
    area += mathlib::triangleArea(nullptr, points[t.vertices[0]].position, points[t.vertices[1]].position,
                                  points[t.vertices[2]].position);
  return area;
}

int countFlippedTriangles(const VertexUvMap& uv, const TriangleList& triangles) {
  int count = 0;
  for (const TriangleRecord& t : triangles)
    if (computeTriangleUvArea(uv, t) <= 0.0) ++count;
  return count;
}

bool layoutBorderCrossesItself(const VertexUvMap& uv, const TriangleList& triangles) {
  // Border edges: the undirected edges one triangle uses, found by sorting all of them.
  std::vector<std::pair<int32_t, int32_t>> edges;
  edges.reserve(3 * triangles.size());
  for (const TriangleRecord& t : triangles)
    for (int k = 0; k < 3; ++k) {
      const int32_t a = t.vertices[k], b = t.vertices[(k + 1) % 3];
      edges.emplace_back(std::min(a, b), std::max(a, b));
    }
  std::sort(edges.begin(), edges.end());
  struct Segment {
    int32_t a, b;
    mathlib::Vector2 p, q;
    double lowU, highU;
  };
  std::vector<Segment> border;
  for (size_t i = 0; i < edges.size();) {
    size_t j = i + 1;
    while (j < edges.size() && edges[j] == edges[i]) ++j;
    if (j - i == 1) {
      const auto p = uv.find(edges[i].first), q = uv.find(edges[i].second);
      if (p == uv.end() || q == uv.end()) return true;
      const mathlib::Vector2 &pu = p->second, &qu = q->second;
      if (!std::isfinite(pu.x) || !std::isfinite(pu.y) || !std::isfinite(qu.x) || !std::isfinite(qu.y)) return true;
      border.push_back({edges[i].first, edges[i].second, pu, qu, std::min(pu.x, qu.x), std::max(pu.x, qu.x)});
    }
    i = j;
  }
  std::sort(border.begin(), border.end(), [](const Segment& l, const Segment& r) { return l.lowU < r.lowU; });

  auto side = [](const mathlib::Vector2& o, const mathlib::Vector2& d, const mathlib::Vector2& x) {
    const double c = (d.x - o.x) * (x.y - o.y) - (d.y - o.y) * (x.x - o.x);
    return (c > 0.0) - (c < 0.0);
  };
  // Proper crossings only: touching at a point is not a fold, and rounding would make it flicker.
  auto cross = [&](const Segment& s, const Segment& t) {
    return side(s.p, s.q, t.p) * side(s.p, s.q, t.q) < 0 && side(t.p, t.q, s.p) * side(t.p, t.q, s.q) < 0;
  };
  std::vector<size_t> active;   // segments whose u range may still meet the next one's
  for (size_t i = 0; i < border.size(); ++i) {
    const Segment& s = border[i];
    size_t kept = 0;
    for (size_t k : active) {
      const Segment& t = border[k];
      if (t.highU < s.lowU) continue;   // ends before every later segment starts
      active[kept++] = k;
      if (t.a == s.a || t.a == s.b || t.b == s.a || t.b == s.b) continue;
      if (std::max(t.p.y, t.q.y) < std::min(s.p.y, s.q.y) || std::max(s.p.y, s.q.y) < std::min(t.p.y, t.q.y)) continue;
      if (cross(s, t)) return true;
    }
    active.resize(kept);
    active.push_back(i);
  }
  return false;
}

void rescaleUvToArea(VertexUvMap& uv, const TriangleList& triangles, double targetArea) {
  double halfArea = 0.0;
  for (const TriangleRecord& t : triangles) halfArea += std::fabs(computeTriangleUvArea(uv, t)) * 0.5;
  if (halfArea == 0.0) return;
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
    pairs.emplace_back(entry.first.first, entry.first.second);
    pairs.emplace_back(entry.first.second, entry.first.first);
  }
  detail::addPairsToMap(adjacency, pairs);
}

}  // namespace uvcore
