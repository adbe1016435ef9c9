// Helpers over one chart's triangle list and its UV map. None of the functions that fill a map or
// set clears it first: they add to what the caller passes. None of them inserts into a UV map it
// only reads.
#pragma once

#include <vector>

#include "mathlib/geometry.h"
#include "uvcore/mesh/local_index_table.h"
#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// A UV map read by vertex from flat arrays: one walk of the map, then one table read per lookup
// instead of a tree search (the per-triangle loops read three corners of every triangle). The map
// must not change while the view lives. A vertex without a UV reads as (0, 0), as everywhere here.
class FlatUvView {
 public:
  explicit FlatUvView(const VertexUvMap& uv);
  // The vertex's UV; (0, 0) when the map has none.
  mathlib::Vector2 operator()(int32_t vertex) const {
    const int32_t k = place_(vertex);
    return k < 0 ? mathlib::Vector2() : entries_.values[size_t(k)];
  }
  // Whether the map has an entry for the vertex.
  bool has(int32_t vertex) const { return place_(vertex) >= 0; }
  // Signed UV area of the triangle, as computeTriangleUvArea gives it.
  double area(const TriangleRecord& t) const {
    return mathlib::triangleArea2D((*this)(t.vertices[0]), (*this)(t.vertices[1]), (*this)(t.vertices[2]));
  }

 private:
  struct Entries {
    std::vector<int32_t> keys;  // the map's keys, ascending
    std::vector<mathlib::Vector2> values;
  };
  static Entries entriesOf(const VertexUvMap& uv);

  Entries entries_;
  LocalIndexTable place_;  // over entries_.keys
};

// Adds both ends of every edge that exactly one triangle uses.
void collectBoundaryVertices(VertexSet& boundary, const EdgeTriangleMap& edgeTriangles);

// Signed UV area (b - a) x (c - a) / 2 of the triangle's UVs a, b, c: positive when the triangle
// runs counter-clockwise in UV. A vertex without a UV entry counts as (0, 0) (the map is not
// changed).
double computeTriangleUvArea(const VertexUvMap& uv, const TriangleRecord& triangle);

// Whether every corner of every triangle has a UV entry with finite coordinates (true for no
// triangle). Entries no triangle uses are not looked at.
bool everyCornerHasFiniteUv(const VertexUvMap& uv, const TriangleList& triangles);

// Sum of the 3D areas of the triangles, from the points' positions.
double computeTriangleListArea(const PointList& points, const TriangleList& triangles);

// Number of triangles whose signed UV area is 0.0 or less (degenerate ones count as flipped).
int countFlippedTriangles(const VertexUvMap& uv, const TriangleList& triangles);

// Whether two edges of the layout's border (edges that exactly one triangle uses) cross each other
// in UV; edges sharing a vertex never count. A layout without flipped triangles whose border
// crosses itself overlaps; one whose border does not can still overlap where a hole's loop has
// turned inside out and the ring round it wraps over itself (countCounterClockwiseBorderLoops tells
// that case). A border vertex without a finite UV counts as a crossing. Crossings are proper ones
// as double arithmetic rounds the sides (border_crossing.h); n log n, except where border edges
// touch or nearly touch, which every pair of edges whose boxes meet is tested for.
bool layoutBorderCrossesItself(const VertexUvMap& uv, const TriangleList& triangles);

// S = sum of |signed UV area| * 0.5 over the triangles; when S is not 0.0, scales every entry of
// the map (also those no listed triangle uses) by sqrt(targetArea / S). The chart's UV area then
// equals twice the target; callers compare layouts made this way with each other.
void rescaleUvToArea(VertexUvMap& uv, const TriangleList& triangles, double targetArea);

// For each triangle t (from 0) and corner k: adds t to the set of vertices[k] and to the set of the
// edge (vertices[k], vertices[(k + 1) % 3]).
void buildTriangleIncidence(VertexTriangleMap& vertexTriangles, EdgeTriangleMap& edgeTriangles,
                            const TriangleList& triangles);

// Adds every edge of the edge map to the adjacency, both ways.
void buildAdjacencyFromEdgeMap(VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles);

}  // namespace uvcore
