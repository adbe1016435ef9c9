// The working mesh of the UV atlas core: point, polygon, triangle and patch records and the
// ordered maps built over them.
//
// Iteration order is behaviour here: which vertex keeps its index after a split, which polygon
// starts a patch and which vertex is found farthest all follow from the order in which these maps
// are walked. Every map is ordered by ascending key; every set of polygon references is ordered by
// the record's place in the one polygon storage of the run (that is, by `serial`), which is what
// std::less on the pointers gives because the storage is a single contiguous vector.
//
// The small per-key sets are FlatSet (sorted vectors): same order as std::set, far less memory.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "mathlib/vector2.h"
#include "mathlib/vector3.h"
#include "uvcore/mesh/flat_set.h"
#include "uvcore/mesh/polygon_id_set.h"
#include "uvcore/mesh/progress_context.h"

namespace uvcore {

// One vertex of the working mesh. Vertices 0..n-1 are the imported host points in scan order; a
// vertex made by a split is appended as a copy of the record it was split from (same hostId and
// position), so an index at or above the imported count always names a split copy.
struct PointRecord {
  PointId hostId = nullptr;     // host point identifier (opaque, never dereferenced)
  mathlib::Vector3 position;    // host position
};

// One host polygon. Lives in the polygon storage of the run (one slot per scanned polygon, in
// scan order, never resized after the import); everything else refers to it by pointer.
struct PolygonRecord {
  PolygonId hostId = nullptr;   // host polygon identifier (opaque)
  int32_t serial = -1;          // position in the scanned polygon list (= storage slot)
  std::vector<int32_t> corners; // vertex indices, reverse of the host's corner order, >= 3
  mathlib::Vector3 normal;      // unit normal over `corners` in stored order; 0 when no area
  double area = 0.0;            // area of the (planar) polygon
  const char* surfaceName = ""; // interned in the importer's surface-name set
  int32_t groupId = -1;         // grouping label; -1 after import
  uint8_t visited = 0;          // scratch mark of the flood fills
  uint8_t selected = 0;         // 1 when the polygon is in the import's selection
};

// One triangle of a chart. Corner c of triangle t is addressed as t * 3 + c.
struct TriangleRecord {
  int32_t vertices[3] = {0, 0, 0};       // order gives the orientation
  PolygonRecord* sourcePolygon = nullptr; // null for triangles made by chart repair
};

// The key of every edge map: the two vertex indices, smaller first, and their packing into one
// signed 64-bit value. Keys compare by `packed`, which for non-negative indices is the order by
// `first`, then `second`. (a, b) and (b, a) give the same key.
struct EdgeKey {
  int32_t first = 0;
  int32_t second = 0;
  int64_t packed = 0;

  EdgeKey() = default;
  EdgeKey(int32_t a, int32_t b)
      : first(a < b ? a : b),
        second(a < b ? b : a),
        packed(int64_t((uint64_t(uint32_t(first)) << 32) | uint64_t(uint32_t(second)))) {}

  bool operator<(const EdgeKey& o) const { return packed < o.packed; }
  bool operator>(const EdgeKey& o) const { return packed > o.packed; }
  bool operator==(const EdgeKey& o) const { return packed == o.packed; }
  bool operator!=(const EdgeKey& o) const { return packed != o.packed; }
};

// Ordered sets used across the core.
using VertexSet = std::set<int32_t>;                  // vertex indices
using EdgeKeySet = std::set<EdgeKey>;                 // edges (seams, irregular edges)
using PolygonSet = FlatSet<PolygonRecord*>;           // polygons in storage order
using VertexIndexSet = FlatSet<int32_t>;              // small sets of vertex indices
using TriangleIndexSet = FlatSet<int32_t>;            // small sets of triangle indices

// vertex -> its neighbours; symmetric (every edge inserted both ways). Also the form in which
// seam edges reach the atlas driver: an edge is a seam when each end lists the other.
using VertexAdjacency = std::map<int32_t, VertexIndexSet>;
// vertex -> the polygons that use it as a corner.
using VertexPolygonMap = std::map<int32_t, PolygonSet>;
// edge -> the polygons that have it between two consecutive corners (> 2: non-manifold).
using EdgePolygonMap = std::map<EdgeKey, PolygonSet>;
// vertex -> indices of the triangles (into one triangle list) that use it.
using VertexTriangleMap = std::map<int32_t, TriangleIndexSet>;
// edge -> indices of the triangles that have it (1: boundary edge, > 2: non-manifold chart).
using EdgeTriangleMap = std::map<EdgeKey, TriangleIndexSet>;
// vertex -> its (u, v) in one chart.
using VertexUvMap = std::map<int32_t, mathlib::Vector2>;
// split copy -> the imported vertex it descends from (a copy of a copy maps to the first vertex).
using VertexSubstitutionMap = std::map<int32_t, int32_t>;

// Lists of records.
using PointList = std::vector<PointRecord>;             // indexed by vertex index
using PointIndex = std::map<PointId, int32_t>;          // host point identifier -> vertex index
using PolygonStorage = std::vector<PolygonRecord>;      // one slot per scanned polygon; never resized
using PolygonList = std::vector<PolygonRecord*>;        // kept polygons, scan order
using SurfaceNameSet = std::set<std::string>;           // interned surface names
using TriangleList = std::vector<TriangleRecord>;

// One patch of polygons that becomes one chart.
struct PatchRecord {
  PolygonList polygons;            // in the order in which the grouping reached them
  VertexPolygonMap vertexPolygons; // of the patch's own polygons
  int32_t fixedCount = 0;          // number of vertices that keep their old UVs
  double fixedU = 0.0;             // the kept UV when fixedCount is 1
  double fixedV = 0.0;
  VertexUvMap uv;                  // the chart's UV result
  TriangleList triangles;          // the chart's triangles
};
using PatchList = std::vector<PatchRecord>;

}  // namespace uvcore
