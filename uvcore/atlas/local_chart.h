#pragma once
// One chart numbered on its own, so that its flattening depends on the chart alone (its polygons,
// their cut, the positions, the settings and the random stream) and not on how the caller numbered
// vertices or ordered polygons; and the store of such flattenings that the seam proposal's last
// check leaves for the atlas ("flatten each chart once").
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "host/host_api.h"
#include "mathlib/vector2.h"
#include "mathlib/vector3.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// A chart renumbered: polygons by serial, local vertex k the k-th distinct vertex met along their
// corners. The copies' corners hold local vertices; everything else is the caller's.
struct LocalChart {
  std::vector<uvcore::PolygonRecord> polygons;  // copies, by serial
  uvcore::PolygonList callerPolygons;           // the caller's record of each copy
  std::vector<int32_t> vertices;                // local vertex -> caller's vertex
  uvcore::PointList points;                     // by local vertex
};

// Builds `local` from the caller's polygons (any order; every corner a valid index of `points`).
void makeLocalChart(LocalChart& local, const uvcore::PolygonList& polygons, const uvcore::PointList& points);

// The smallest serial of the polygons: names a chart whatever order charts come in (its random
// stream is made from it and the run's seed).
std::uint32_t firstPolygonSerial(const uvcore::PolygonList& polygons);

// A triangle of a local layout: local vertices and the index of its polygon (-1: made by repair).
struct LocalTriangle {
  int32_t vertices[3] = {0, 0, 0};
  int32_t polygon = -1;
  bool operator==(const LocalTriangle& o) const {
    return vertices[0] == o.vertices[0] && vertices[1] == o.vertices[1] && vertices[2] == o.vertices[2] &&
           polygon == o.polygon;
  }
};

// What flattenLocalChart leaves: the layout by local vertex and the chart's triangles and distance
// mesh as the flattening left them (repair triangles included, zero-area ones removed).
struct LocalLayout {
  bool flattened = false;
  std::vector<mathlib::Vector2> uv;       // by local vertex; NaN where the flattening gave none
  std::vector<LocalTriangle> triangles;   // the chart's
  uvcore::VertexAdjacency adjacency;      // the distance mesh's, local vertices
  std::uint32_t streamAfter = 0;          // the random stream's state when the flattening ended (set by
                                          // the caller that kept it)
};

// The settings of flattenChart a layout depends on.
struct LocalFlattenSettings {
  int32_t fillHole = 1;
  int32_t makeFast = 0;
  double approximation = 0.0;
  double boundaryPreservationWeight = 0.0;  // these three count only with an approximation
  double normScale = 0.0;
  int32_t relaxationIteration = 0;
  bool operator==(const LocalFlattenSettings& o) const;
};

// Triangulates the local chart (the plane triangulation of each polygon; the distance mesh is the
// chart itself when all polygons are triangles, else the corner fans) and flattens it with
// flattenChart, drawing from the calling thread's random stream. `boundaryPoints` are the
// caller's vertices. Out of memory passes.
void flattenLocalChart(LocalLayout& layout, LocalChart& local, const LocalFlattenSettings& settings,
                       const std::set<int>& boundaryPoints);

// A flattening kept for later: the chart it was made for, named by what it depends on.
struct StoredLayout {
  std::vector<int32_t> corners;               // local vertex of every corner, polygon after polygon
  std::vector<mathlib::Vector3> positions;    // by local vertex
  std::uint32_t stream = 0;                   // the random stream it started from
  LocalFlattenSettings settings;
  LocalLayout layout;
};

// Flattenings of charts keyed by their polygons' host identifiers (by serial), made with random
// streams from `seed`: the seam proposal's last check fills it, "Make UV" takes a chart's layout
// from it only when everything the flattening depends on is the same, so that taking it gives the
// bits flattening the chart again would.
class ChartLayoutStore {
 public:
  std::uint32_t seed = 0;

  // Keeps the layout of a local chart (no boundary points) flattened from `stream`.
  void keep(const LocalChart& local, std::uint32_t stream, const LocalFlattenSettings& settings,
            LocalLayout layout);
  // The layout kept for the chart when its cut, positions, stream and settings are the same and
  // there are no boundary points; else null.
  const LocalLayout* find(const LocalChart& local, std::uint32_t stream, const LocalFlattenSettings& settings,
                          bool boundaryPoints) const;
  bool empty() const { return layouts_.empty(); }
  size_t size() const { return layouts_.size(); }
  void clear() { layouts_.clear(); }

 private:
  std::map<std::vector<PolygonId>, StoredLayout> layouts_;
};

}  // namespace atlas
