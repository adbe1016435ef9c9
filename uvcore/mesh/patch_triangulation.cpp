/*
 * Turns a patch's polygons into triangle lists in two ways. triangulatePatch passes triangles
 * through unchanged and cuts every other polygon by projecting it onto two axes perpendicular to
 * its normal and triangulating the 2D outline with mathlib. fanTriangulatePatch covers each
 * polygon of up to kFanCornerLimit corners with every distinct fan triple, reuses the planar run
 * of each larger one, and then fills the vertex adjacency and edge-to-triangle map. Both turn
 * corner positions into vertex ids through appendPolygonTriangles, and fanTriangulatePatch needs
 * the planar triangles triangulatePatch made from the same polygon list, so the runs line up.
 */
#include "uvcore/mesh/patch_triangulation.h"

#include <algorithm>
#include <array>

#include "mathlib/geometry.h"
#include "mathlib/triangulation.h"
#include "uvcore/mesh/map_building.h"
#include "uvcore/mesh/triangle_list.h"

namespace uvcore {

namespace {

// Appends the triangles of the polygon's plane outline to `lists` (the 2D triangulation works
// apart from the entries already there); `plane` is scratch.
void triangulateInPlane(CornerTriangles& lists, std::vector<double>& plane, const PointList& points,
                        const PolygonRecord& polygon) {
  // Every call rewrites all 2n coordinates of `plane`, so one scratch buffer can serve polygon
  // after polygon.
  projectPolygonToPlane(plane, points, polygon);
  mathlib::triangulatePolygon(lists, int(polygon.corners.size()), plane.data());
}

}  // namespace

void projectPolygonToPlane(std::vector<double>& xy, const PointList& points, const PolygonRecord& polygon) {
  const std::vector<int32_t>& c = polygon.corners;
  const size_t n = c.size();
  const mathlib::Vector3& normal = polygon.normal;
  const mathlib::Vector3 e1 = mathlib::normalize(mathlib::anyPerpendicular(normal));
  const mathlib::Vector3 e2 = mathlib::cross(normal, e1);
  // Zero-filling first leaves corner 0 at (0, 0), which is why the loop starts at 1; with no
  // corners `xy` ends up empty.
  xy.assign(2 * n, 0.0);
  if (n == 0) return;
  const mathlib::Vector3& p0 = points[size_t(c[0])].position;
  for (size_t k = 1; k < n; ++k) {
    // Offsets from corner 0 only translate the outline, and the dot products with e1 and e2 give
    // its plane coordinates.
    const mathlib::Vector3 d = points[size_t(c[k])].position - p0;
    xy[2 * k] = mathlib::dot(d, e1);
    xy[2 * k + 1] = mathlib::dot(d, e2);
  }
}

void triangulatePolygon(CornerTriangles& out, const PointList& points, const PolygonRecord& polygon) {
  std::vector<double> plane;
  triangulateInPlane(out, plane, points, polygon);
}

void appendPolygonTriangles(TriangleList& triangles, PolygonRecord& polygon, const CornerTriangles& lists) {
  const std::vector<int32_t>& c = polygon.corners;
  for (const std::vector<int>& list : lists) {
    if (list.size() < 3) continue;  // a polygon of fewer than three corners makes no triangle
    TriangleRecord t;
    // Only the first three positions of a list are read. Each is an index into the corners, e.g.
    // list {0, 2, 3} on corners {7, 9, 4, 5} gives vertices 7, 4, 5.
    for (int k = 0; k < 3; ++k) t.vertices[k] = c[size_t(list[size_t(k)])];
    t.sourcePolygon = &polygon;
    triangles.push_back(t);
  }
}

bool operator==(const CornerTriangleRun& a, const CornerTriangleRun& b) {
  // Equal counts and the same start pointer mean the same triples, so the element comparison is
  // skipped. Two empty runs compare equal whatever their pointers.
  return a.count == b.count && (a.first == b.first || std::equal(a.begin(), a.end(), b.begin()));
}

void appendPolygonTriangles(TriangleList& triangles, PolygonRecord& polygon, const CornerTriangleRun& run) {
  const std::vector<int32_t>& c = polygon.corners;
  for (const CornerTriple& triple : run) {
    TriangleRecord t;
    for (int k = 0; k < 3; ++k) t.vertices[k] = c[size_t(triple[size_t(k)])];
    t.sourcePolygon = &polygon;
    triangles.push_back(t);
  }
}

bool triangulatePatch(TriangleList& triangles, const PointList& points, const PolygonList& polygons) {
  // One triangle per polygon is exact when every polygon is a triangle; larger polygons grow the
  // list past this.
  triangles.reserve(triangles.size() + polygons.size());
  bool allTriangles = true;
  CornerTriangles lists;
  std::vector<double> plane;
  for (PolygonRecord* polygon : polygons) {
    const std::vector<int32_t>& c = polygon->corners;
    if (c.size() == 3) {
      // A triangle triangulates to itself; skip the projection.
      TriangleRecord t;
      t.vertices[0] = c[0];
      t.vertices[1] = c[1];
      t.vertices[2] = c[2];
      t.sourcePolygon = polygon;
      triangles.push_back(t);
      continue;
    }
    // A polygon of fewer than three corners still goes through the plane triangulation but leaves
    // allTriangles true, and appendPolygonTriangles drops its short list.
    if (c.size() > 3) allTriangles = false;
    // triangulateInPlane appends, so without this the previous polygon's lists would be emitted
    // again with this polygon's corners.
    lists.clear();
    triangulateInPlane(lists, plane, points, *polygon);
    appendPolygonTriangles(triangles, *polygon, lists);
  }
  return allTriangles;
}

void fanTriangulatePolygon(CornerTriangles& out, const PolygonRecord& polygon) {
  const int n = int(polygon.corners.size());
  if (n < 3) return;
  // Sorted and deduplicated, this is the ordered set of sorted triples.
  std::vector<std::array<int, 3>> triples;
  // n(n - 2) is the count before duplicates are removed, an upper bound on what survives.
  triples.reserve(size_t(n) * size_t(n - 2));
  for (int a = 0; a < n; ++a)
    for (int m = 1; m <= n - 2; ++m) {
      // (a + m, a + m + 1) is always a polygon edge. Sorting lets fans from different apexes
      // coincide: for n = 4, apex 1 with m = 2 gives {1, 3, 0} -> {0, 1, 3}, the same as apex 3
      // with m = 1.
      std::array<int, 3> t = {a, (a + m) % n, (a + m + 1) % n};
      std::sort(t.begin(), t.end());
      triples.push_back(t);
    }
  std::sort(triples.begin(), triples.end());
  triples.erase(std::unique(triples.begin(), triples.end()), triples.end());
  out.reserve(out.size() + triples.size());
  for (const auto& t : triples) out.push_back({t[0], t[1], t[2]});
}

void fanTriangulatePatch(TriangleList& triangles, VertexAdjacency& adjacency, EdgeTriangleMap& edgeTriangles,
                         const PolygonList& polygons, const TriangleList& planeTriangles) {
  CornerTriangles lists;
  size_t next = 0;  // the plane triangles come polygon after polygon, in list order
  for (PolygonRecord* polygon : polygons) {
    const size_t first = next;
    while (next < planeTriangles.size() && planeTriangles[next].sourcePolygon == polygon) ++next;
    if (polygon->corners.size() > kFanCornerLimit) {
      triangles.insert(triangles.end(), planeTriangles.begin() + long(first), planeTriangles.begin() + long(next));
      continue;
    }
    lists.clear();
    fanTriangulatePolygon(lists, *polygon);
    appendPolygonTriangles(triangles, *polygon, lists);
  }
  // Triangle indices are positions in the whole list, including any triangles that were in
  // `triangles` before this call.
  buildAdjacencyFromTriangles(adjacency, edgeTriangles, triangles);
}

void buildAdjacencyFromTriangles(VertexAdjacency& adjacency, EdgeTriangleMap& edgeTriangles,
                                 const TriangleList& triangles) {
  std::vector<std::pair<int32_t, int32_t>> neighbourPairs;
  std::vector<std::pair<EdgeKey, int32_t>> edgePairs;
  // Each triangle gives six neighbour pairs, its three edges in both directions. The pairs are
  // gathered first and then added to the maps in two batch calls.
  neighbourPairs.reserve(6 * triangles.size());
  edgePairs.reserve(3 * triangles.size());
  for (size_t i = 0; i < triangles.size(); ++i) {
    const int32_t t = int32_t(i);
    const int32_t* v = triangles[i].vertices;
    for (int k = 0; k < 3; ++k) {
      const int32_t a = v[k];
      const int32_t b = v[(k + 1) % 3];
      neighbourPairs.emplace_back(a, b);
      neighbourPairs.emplace_back(b, a);
      edgePairs.emplace_back(EdgeKey(a, b), t);
    }
  }
  detail::addPairsToMap(adjacency, neighbourPairs);
  detail::addPairsToMap(edgeTriangles, edgePairs);
}

}  // namespace uvcore
