// Triangulation of patches: each polygon cut in its own plane (the chart's mesh), or covered by
// the overlapping fans from every corner (the mesh on which surface distances are measured).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// Triangles of one polygon as index triples into its `corners` (positions, 0 = first corner).
using CornerTriangles = std::vector<std::vector<int>>;

// One triangle of a polygon as three positions in its corner list.
using CornerTriple = std::array<int32_t, 3>;

// A run of one polygon's triangles held in a larger table: a view, valid while that table is not
// changed.
struct CornerTriangleRun {
  const CornerTriple* first = nullptr;
  size_t count = 0;
  size_t size() const { return count; }
  const CornerTriple* begin() const { return first; }
  const CornerTriple* end() const { return first + count; }
  const CornerTriple& operator[](size_t k) const { return first[k]; }
};
// The same triples in the same order.
bool operator==(const CornerTriangleRun& a, const CornerTriangleRun& b);
inline bool operator!=(const CornerTriangleRun& a, const CornerTriangleRun& b) { return !(a == b); }

// The polygon's corners in its own plane as (x, y) pairs: corner 0 at the origin, axes
// e1 = normalised anyPerpendicular(normal) and e2 = normal x e1. For a planar polygon the outline is
// congruent to the 3D one.
void projectPolygonToPlane(std::vector<double>& xy, const PointList& points, const PolygonRecord& polygon);

// Projects the polygon into its plane (e1 = normalised anyPerpendicular(normal), e2 = normal x e1,
// corner 0 at the origin) and appends the 2D triangulation's index lists (n - 2 triangles wound
// like the polygon; a polygon of three or fewer corners gives one list of all of them).
void triangulatePolygon(CornerTriangles& out, const PointList& points, const PolygonRecord& polygon);

// Appends one TriangleRecord per index list: vertices = the polygon's corners at the three
// positions, in list order; sourcePolygon = the polygon.
void appendPolygonTriangles(TriangleList& triangles, PolygonRecord& polygon, const CornerTriangles& lists);
// The same for a run of triples.
void appendPolygonTriangles(TriangleList& triangles, PolygonRecord& polygon, const CornerTriangleRun& run);

// Triangulates every polygon, in order, into `triangles`. Returns true when no polygon has more
// than three corners (then the triangles are the polygons one to one, in stored corner order).
bool triangulatePatch(TriangleList& triangles, const PointList& points, const PolygonList& polygons);

// Appends every triple of corners that contains at least one polygon edge, each sorted ascending,
// in lexicographic order: 1, 4, 10, 18 triangles for 3, 4, 5, 6 corners.
void fanTriangulatePolygon(CornerTriangles& out, const PolygonRecord& polygon);

// Polygons with more corners than this are covered by their own triangulation in the distance
// mesh instead of by all their fans: the fans of an n-gon hold about n^2 triangles (16 million
// for 4,000 corners), so the mesh stays within 62 triangles per corner.
constexpr size_t kFanCornerLimit = 64;

// Fan-triangulates every polygon of at most kFanCornerLimit corners into `triangles`, and copies
// the triangles of every larger one from `planeTriangles`, the patch's own triangulation as
// triangulatePatch made it from the same polygon list; then adds the whole triangle list to the
// adjacency and the edge map (buildAdjacencyFromTriangles).
void fanTriangulatePatch(TriangleList& triangles, VertexAdjacency& adjacency, EdgeTriangleMap& edgeTriangles,
                         const PolygonList& polygons, const TriangleList& planeTriangles);

// For each triangle t (from 0) and each of its edges (a, b): a and b become neighbours and t joins
// the set of the edge. Nothing is cleared first.
void buildAdjacencyFromTriangles(VertexAdjacency& adjacency, EdgeTriangleMap& edgeTriangles,
                                 const TriangleList& triangles);

}  // namespace uvcore
