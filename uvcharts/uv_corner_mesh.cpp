/*
 * Turns the host's per-corner UV readings into an indexed mesh and floods it into charts.
 * buildUvCornerMesh uses hash maps to merge equal UV values, (point, value) corners and
 * corner-pair edges. It keeps only polygons with a finite value at every corner. buildPolygonLists
 * then inverts the per-polygon indices into sorted item-to-polygon lists. findUvCharts walks those
 * lists from each unvisited polygon, and chartHasSelectedPolygon asks the host for a chart's
 * selected flags.
 */
#include "uvcharts/uv_corner_mesh.h"

#include <cmath>
#include <unordered_map>

#include "mathlib/vector2.h"
#include "uvcore/atlas/uv_value_key.h"

namespace uvcharts {

namespace {

// A point splits into several UvCorners only when polygons see different UV values there; the same
// point with the same value index is one corner.
struct CornerKey {
  PointId point;
  int32_t value;
  bool operator==(const CornerKey& o) const { return point == o.point && value == o.value; }
};

struct CornerKeyHash {
  size_t operator()(const CornerKey& key) const {
    // Mixes the point pointer's bits with the value index by multiplying and shifting, so that the
    // whole key, not just the pointer, spreads over the buckets.
    uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key.point)) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(uint32_t(key.value)) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    return size_t(h ^ (h >> 29));
  }
};

// Orders the pair so both directions of an edge give one key, e.g. (7, 3) and (3, 7) both put 3 in
// the high 32 bits and 7 in the low.
uint64_t edgeKeyBits(int32_t a, int32_t b) {
  if (b < a) std::swap(a, b);
  return (uint64_t(uint32_t(a)) << 32) | uint64_t(uint32_t(b));
}

// Fills a flat "item -> ascending polygons" list from the per-polygon-corner item indices. Polygons
// come in ascending order, so appending keeps each list sorted; a polygon is entered once per item.
void buildPolygonLists(const UvCornerMesh& mesh, const std::vector<int32_t>& itemOfCorner, size_t itemCount,
                       std::vector<int32_t>& start, std::vector<int32_t>& lists) {
  // Remembers the last polygon that used each item, so an item repeated within one polygon is
  // entered only once.
  std::vector<int32_t> lastPolygon(itemCount, -1);
  // Calls use(item, polygon) once for every item of every polygon, polygons in ascending order.
  auto forEachUse = [&](auto use) {
    lastPolygon.assign(itemCount, -1);
    for (size_t p = 0; p < mesh.polygons.size(); ++p) {
      const UvPolygon& polygon = mesh.polygons[p];
      for (int32_t c = 0; c < polygon.cornerCount; ++c) {
        const int32_t item = itemOfCorner[size_t(polygon.firstCorner + c)];
        if (lastPolygon[size_t(item)] == int32_t(p)) continue;
        lastPolygon[size_t(item)] = int32_t(p);
        use(item, int32_t(p));
      }
    }
  };
  // Counting pass: start[item + 1] gets the item's use count, then the prefix sum turns counts
  // into offsets, e.g. counts 2, 1, 3 give start 0, 2, 3, 6.
  start.assign(itemCount + 1, 0);
  forEachUse([&](int32_t item, int32_t) { ++start[size_t(item) + 1]; });
  for (size_t i = 0; i < itemCount; ++i) start[i + 1] += start[i];
  lists.assign(size_t(start[itemCount]), 0);
  // The second pass writes each polygon at its item's next free slot; fill starts as a copy of the
  // offsets, so both passes must see the same uses in the same order.
  std::vector<int32_t> fill(start.begin(), start.end() - 1);
  forEachUse([&](int32_t item, int32_t polygon) { lists[size_t(fill[size_t(item)]++)] = polygon; });
}

}  // namespace

UvCornerMesh buildUvCornerMesh(EditOperation* edit, const std::vector<PolygonId>& polygons, int32_t minimumCorners) {
  UvCornerMesh mesh;
  std::unordered_map<mathlib::Vector2, int32_t, atlas::UvValueHash> valueIndex;
  std::unordered_map<CornerKey, int32_t, CornerKeyHash> cornerIndex;
  std::unordered_map<uint64_t, int32_t> edgeIndex;
  valueIndex.reserve(polygons.size() * 2);
  cornerIndex.reserve(polygons.size() * 2);
  edgeIndex.reserve(polygons.size() * 4);
  mesh.polygons.reserve(polygons.size());

  std::vector<PointId> points;
  std::vector<mathlib::Vector2> seen;
  for (PolygonId id : polygons) {
    const PolygonInfo* info = edit->polygonInfo(edit->state, id);
    if (info == nullptr || info->pointCount < minimumCorners || info->pointCount <= 0) continue;
    points.assign(info->points, info->points + info->pointCount);   // the record lives until the next call
    seen.clear();
    for (PointId point : points) {
      float value[2];
      // On a zero return or a non-finite value the break leaves seen shorter than points, and the
      // size check below drops the polygon.
      if (edit->readValueSeenFromPolygon(edit->state, point, id, value) == 0) break;
      // A non-finite value can be neither compared nor packed: the polygon does not count.
      if (!atlas::isFiniteUv(value)) break;
      seen.emplace_back(value);
    }
    if (seen.size() != points.size()) continue;

    const int32_t first = int32_t(mesh.polygonCorners.size());
    mesh.polygons.push_back({id, first, int32_t(points.size())});
    for (size_t c = 0; c < points.size(); ++c) {
      // Equal UV pairs share one index, numbered in first-seen order; the corner key then pairs
      // that index with the point.
      auto value = valueIndex.emplace(seen[c], int32_t(mesh.values.size()));
      if (value.second) mesh.values.push_back({seen[c].x, seen[c].y});
      auto corner = cornerIndex.emplace(CornerKey{points[c], value.first->second}, int32_t(mesh.corners.size()));
      if (corner.second) mesh.corners.push_back({points[c], value.first->second});
      mesh.polygonCorners.push_back(corner.first->second);
    }
    const int32_t n = int32_t(points.size());
    for (int32_t c = 0; c < n; ++c) {
      // The last corner wraps to the first, so an n-corner polygon adds n edge entries, each
      // stored at its starting corner's position, which edgesOf relies on.
      const int32_t a = mesh.polygonCorners[size_t(first + c)], b = mesh.polygonCorners[size_t(first + (c + 1) % n)];
      auto edge = edgeIndex.emplace(edgeKeyBits(a, b), int32_t(mesh.edges.size()));
      if (edge.second) mesh.edges.push_back({std::min(a, b), std::max(a, b)});
      mesh.polygonEdges.push_back(edge.first->second);
    }
  }
  // Runs only after every polygon is in, because the lists need the final corner and edge counts.
  buildPolygonLists(mesh, mesh.polygonCorners, mesh.corners.size(), mesh.cornerPolygonStart, mesh.cornerPolygons);
  buildPolygonLists(mesh, mesh.polygonEdges, mesh.edges.size(), mesh.edgePolygonStart, mesh.edgePolygons);
  return mesh;
}

std::vector<UvChart> findUvCharts(const UvCornerMesh& mesh, ChartJoin join, FloodOrder order) {
  std::vector<UvChart> charts;
  const size_t polygonCount = mesh.polygons.size();
  std::vector<uint8_t> visited(polygonCount, 0);
  std::vector<int32_t> work;
  for (size_t start = 0; start < polygonCount; ++start) {
    if (visited[start]) continue;
    UvChart chart;
    // Each still-unvisited start seeds a new chart, so charts come in the order of their lowest
    // polygon index.
    work.assign(1, int32_t(start));
    size_t head = 0;   // first-in-first-out reads from here; last-in-first-out from the back
    // For last-in-first-out, head stays 0 and the loop ends when pop_back empties the list.
    while (head < work.size()) {
      int32_t polygon;
      if (order == FloodOrder::FirstInFirstOut) {
        polygon = work[head++];
      } else {
        polygon = work.back();
        work.pop_back();
      }
      // A polygon can be pushed several times before it is taken; only its first take adds it to
      // the chart.
      if (visited[size_t(polygon)]) continue;
      visited[size_t(polygon)] = 1;
      chart.polygons.push_back(polygon);
      const int32_t n = mesh.cornerCount(polygon);
      const int32_t* items = join == ChartJoin::SharedCorner ? mesh.cornersOf(polygon) : mesh.edgesOf(polygon);
      for (int32_t c = 0; c < n; ++c) {
        const int32_t count = join == ChartJoin::SharedCorner ? mesh.polygonCountOfCorner(items[c])
                                                               : mesh.polygonCountOfEdge(items[c]);
        const int32_t* others = join == ChartJoin::SharedCorner ? mesh.polygonsOfCorner(items[c])
                                                                 : mesh.polygonsOfEdge(items[c]);
        // A polygon visited already would only be dropped when taken: leaving it out keeps the order.
        for (int32_t k = 0; k < count; ++k)
          if (others[k] != polygon && !visited[size_t(others[k])]) work.push_back(others[k]);
      }
    }
    charts.push_back(std::move(chart));
  }
  return charts;
}

bool chartHasSelectedPolygon(EditOperation* edit, const UvCornerMesh& mesh, const UvChart& chart) {
  for (int32_t polygon : chart.polygons) {
    // Asks the host per polygon because the mesh keeps no flags; stops at the first selected one.
    const PolygonInfo* info = edit->polygonInfo(edit->state, mesh.polygons[size_t(polygon)].id);
    if (info != nullptr && (info->flags & kInfoSelected) != 0) return true;
  }
  return false;
}

}  // namespace uvcharts
