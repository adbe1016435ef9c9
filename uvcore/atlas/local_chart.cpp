/*
 * Copies a group of polygons into a self-contained chart with its own vertex numbering, flattens
 * that chart into per-vertex UVs and source-tagged triangles, and caches flattened layouts.
 * makeLocalChart must run first, because flattenLocalChart reads the renumbered polygons and
 * copied points it builds. The store keys an entry by the chart's host polygon ids and checks its
 * renumbered corners, point positions, stream number and settings. A cached layout is returned
 * only when all of these match exactly.
 */
#include "uvcore/atlas/local_chart.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "uvcore/atlas/chart_flatten.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/patch_triangulation.h"
#include "uvcore/mesh/triangle_list.h"

namespace atlas {

namespace {

// Host ids follow callerPolygons, which makeLocalChart sorts by serial, so the key ignores input
// order unless serials tie.
std::vector<PolygonId> hostIdsOf(const LocalChart& local) {
  std::vector<PolygonId> ids;
  ids.reserve(local.callerPolygons.size());
  for (const uvcore::PolygonRecord* polygon : local.callerPolygons) ids.push_back(polygon->hostId);
  return ids;
}

// Walks every corner of local.polygons against the flat stored list and is true only when both end
// together. For example, stored {0,1,2,1,0,3} matches polygons {0,1,2} and {1,0,3}.
bool sameCorners(const std::vector<int32_t>& corners, const LocalChart& local) {
  size_t k = 0;
  for (const uvcore::PolygonRecord& polygon : local.polygons)
    for (int32_t v : polygon.corners)
      if (k >= corners.size() || corners[k++] != v) return false;
  return k == corners.size();
}

bool samePositions(const std::vector<mathlib::Vector3>& positions, const uvcore::PointList& points) {
  if (positions.size() != points.size()) return false;
  for (size_t i = 0; i < points.size(); ++i) {
    const mathlib::Vector3& a = positions[i];
    const mathlib::Vector3& b = points[i].position;
    // Exact comparison with no tolerance; a NaN component never matches.
    if (a.x != b.x || a.y != b.y || a.z != b.z) return false;
  }
  return true;
}

}  // namespace

bool LocalFlattenSettings::operator==(const LocalFlattenSettings& o) const {
  if (fillHole != o.fillHole || makeFast != o.makeFast || approximation != o.approximation) return false;
  // Without an approximation flattenChart reads none of the rest.
  return approximation == 0.0 ||
         (boundaryPreservationWeight == o.boundaryPreservationWeight && normScale == o.normScale &&
          relaxationIteration == o.relaxationIteration);
}

// Smallest serial; an empty list yields INT32_MAX.
std::uint32_t firstPolygonSerial(const uvcore::PolygonList& polygons) {
  int32_t first = INT32_MAX;
  for (const uvcore::PolygonRecord* polygon : polygons) first = std::min(first, polygon->serial);
  return std::uint32_t(first);
}

void makeLocalChart(LocalChart& local, const uvcore::PolygonList& polygons, const uvcore::PointList& points) {
  local.callerPolygons = polygons;
  std::stable_sort(local.callerPolygons.begin(), local.callerPolygons.end(),
                   [](const uvcore::PolygonRecord* a, const uvcore::PolygonRecord* b) { return a->serial < b->serial; });
  local.polygons.clear();
  local.polygons.reserve(polygons.size());
  local.vertices.clear();
  local.points.clear();
  std::unordered_map<int32_t, int32_t> localOf;
  localOf.reserve(2 * polygons.size() + 8);
  for (const uvcore::PolygonRecord* polygon : local.callerPolygons) {
    local.polygons.push_back(*polygon);
    // Each corner becomes a local index in first-seen order; vertices records the original index
    // and points a copy of its record. For example, polygons {5,9,2} and {9,5,4} become {0,1,2}
    // and {1,0,3}, with vertices {5,9,2,4}. Each corner must be a valid index into points.
    for (int32_t& v : local.polygons.back().corners) {
      const auto found = localOf.emplace(v, int32_t(local.vertices.size()));
      if (found.second) {
        local.vertices.push_back(v);
        local.points.push_back(points[size_t(v)]);
      }
      v = found.first->second;
    }
  }
}

void flattenLocalChart(LocalLayout& layout, LocalChart& local, const LocalFlattenSettings& settings,
                       const std::set<int>& boundaryPoints) {
  layout = LocalLayout();
  uvcore::PolygonList polygons;
  polygons.reserve(local.polygons.size());
  // Pointers go into local.polygons, because a triangle's polygon index below is taken as its
  // sourcePolygon's offset from local.polygons.data().
  for (uvcore::PolygonRecord& polygon : local.polygons) polygons.push_back(&polygon);

  uvcore::TriangleList triangles;
  const bool onlyTriangles = uvcore::triangulatePatch(triangles, local.points, polygons);
  uvcore::VertexTriangleMap vertexTriangles;
  uvcore::EdgeTriangleMap edgeTriangles;
  uvcore::buildTriangleIncidence(vertexTriangles, edgeTriangles, triangles);
  // The mesh on which surface distances are measured: the chart itself when it is all triangles,
  // else the overlapping corner fans of its polygons.
  uvcore::TriangleList fanTriangles;
  uvcore::EdgeTriangleMap fanEdgeTriangles;
  if (onlyTriangles) {
    uvcore::buildAdjacencyFromEdgeMap(layout.adjacency, edgeTriangles);
  } else {
    uvcore::fanTriangulatePatch(fanTriangles, layout.adjacency, fanEdgeTriangles, polygons, triangles);
  }
  std::set<int> boundary;
  // Global boundary ids become local indices; k only rises, so each insert goes at the end.
  if (!boundaryPoints.empty())
    for (size_t k = 0; k < local.vertices.size(); ++k)
      if (boundaryPoints.count(local.vertices[k]) != 0) boundary.insert(boundary.end(), int(k));

  uvcore::VertexUvMap uv;
  layout.flattened = flattenChart(uv, triangles, vertexTriangles, edgeTriangles,
                                  onlyTriangles ? triangles : fanTriangles, layout.adjacency,
                                  onlyTriangles ? edgeTriangles : fanEdgeTriangles, local.points, boundary,
                                  settings.fillHole, settings.makeFast, settings.approximation,
                                  settings.boundaryPreservationWeight, settings.normScale,
                                  settings.relaxationIteration);
  const double none = std::numeric_limits<double>::quiet_NaN();
  // Vertices that flattenChart gives no UV stay NaN, and UV entries with indices outside the chart
  // are dropped.
  layout.uv.assign(local.points.size(), mathlib::Vector2(none, none));
  for (const auto& entry : uv)
    if (entry.first >= 0 && size_t(entry.first) < layout.uv.size()) layout.uv[size_t(entry.first)] = entry.second;
  layout.triangles.resize(triangles.size());
  for (size_t i = 0; i < triangles.size(); ++i) {
    LocalTriangle& t = layout.triangles[i];
    std::copy(triangles[i].vertices, triangles[i].vertices + 3, t.vertices);
    // -1 marks a triangle with no source polygon.
    t.polygon = triangles[i].sourcePolygon != nullptr ? int32_t(triangles[i].sourcePolygon - local.polygons.data()) : -1;
  }
}

void ChartLayoutStore::keep(const LocalChart& local, std::uint32_t stream, const LocalFlattenSettings& settings,
                            LocalLayout layout) {
  // An existing entry for the same host ids is overwritten.
  StoredLayout& stored = layouts_[hostIdsOf(local)];
  stored.corners.clear();
  for (const uvcore::PolygonRecord& polygon : local.polygons)
    stored.corners.insert(stored.corners.end(), polygon.corners.begin(), polygon.corners.end());
  stored.positions.clear();
  stored.positions.reserve(local.points.size());
  for (const uvcore::PointRecord& point : local.points) stored.positions.push_back(point.position);
  stored.stream = stream;
  stored.settings = settings;
  stored.layout = std::move(layout);
}

const LocalLayout* ChartLayoutStore::find(const LocalChart& local, std::uint32_t stream,
                                          const LocalFlattenSettings& settings, bool boundaryPoints) const {
  // A request with boundary points always misses, as does any request to an empty store.
  if (layouts_.empty() || boundaryPoints) return nullptr;
  const auto found = layouts_.find(hostIdsOf(local));
  if (found == layouts_.end()) return nullptr;
  const StoredLayout& stored = found->second;
  // Any difference in stream, in settings as compared by operator==, in corners or in exact
  // positions is a miss.
  if (stored.stream != stream || !(stored.settings == settings) || !sameCorners(stored.corners, local) ||
      !samePositions(stored.positions, local.points))
    return nullptr;
  return &stored.layout;
}

}  // namespace atlas
