#include "plugins/pathleveler/path_leveling.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "mathlib/vector2.h"
#include "uvcharts/uv_map_access.h"

namespace pathleveler {

using mathlib::Vector2;
using mathlib::Vector3;

CornerGraph buildCornerGraph(EditOperation* edit, const uvcharts::UvCornerMesh& mesh, bool boundaryOnly) {
  CornerGraph graph;
  const size_t corners = mesh.corners.size();
  graph.neighbours.assign(corners, {});
  graph.present.assign(corners, 0);
  graph.positions.assign(corners, Vector3(0.0));
  for (size_t c = 0; c < corners; ++c)
    if (const PointInfo* info = edit->pointInfo(edit->state, mesh.corners[c].point))
      graph.positions[c] = Vector3(info->position[0], info->position[1], info->position[2]);
  for (size_t e = 0; e < mesh.edges.size(); ++e) {
    const uvcharts::UvEdgeKey& edge = mesh.edges[e];
    // Only Boundary: a UV edge that one polygon has; corners on none of them have no entry.
    if (boundaryOnly && mesh.polygonCountOfEdge(int32_t(e)) != 1) continue;
    graph.present[size_t(edge.first)] = graph.present[size_t(edge.second)] = 1;
    graph.neighbours[size_t(edge.first)].push_back(edge.second);
    graph.neighbours[size_t(edge.second)].push_back(edge.first);
  }
  for (std::vector<int32_t>& list : graph.neighbours) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return graph;
}

double findShortestCornerPath(const CornerGraph& graph, int32_t from, int32_t to,
                              std::vector<std::pair<int32_t, int32_t>>& pathEdges) {
  pathEdges.clear();
  if (!graph.present[size_t(from)] || !graph.present[size_t(to)]) return -1.0;
  using Entry = std::tuple<double, int32_t, int32_t>;   // distance, corner, predecessor (-1 none)
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  // Settled corners only: a bridge between two near selected points explores a small region, and
  // a path of many selected points must not pay for the whole mesh at every bridge.
  std::unordered_map<int32_t, int32_t> predecessor;
  heap.emplace(0.0, to, -1);
  while (!heap.empty()) {
    const auto [distance, corner, previous] = heap.top();
    heap.pop();
    if (!predecessor.emplace(corner, previous).second) continue;
    if (corner == from) {
      for (int32_t at = from, before; (before = predecessor[at]) >= 0; at = before)
        pathEdges.emplace_back(std::min(at, before), std::max(at, before));
      return distance;
    }
    for (int32_t next : graph.neighbours[size_t(corner)]) {
      if (predecessor.count(next) != 0) continue;
      // An edge to a point at no finite position has no length: it is not passable (a NaN
      // distance would also break the heap's order).
      const double length = mathlib::length(graph.positions[size_t(next)] - graph.positions[size_t(corner)]);
      if (std::isfinite(length)) heap.emplace(distance + length, next, corner);
    }
  }
  return -1.0;
}

namespace {

Vector2 uvOf(const uvcharts::UvCornerMesh& mesh, int32_t corner) {
  const uvcharts::UvValue& value = mesh.valueOfCorner(corner);
  return Vector2(value.u, value.v);
}

// The chart's corners whose point is selected and whose own value is exactly the corner's UV, in
// the order of their points in the scan.
std::vector<int32_t> selectedCorners(EditOperation* edit, const uvcharts::UvCornerMesh& mesh, const uvcharts::UvChart& chart,
                                     const std::vector<int32_t>& scanIndexOfCorner) {
  std::vector<int32_t> selected;
  std::unordered_set<int32_t> seen;
  for (int32_t polygon : chart.polygons)
    for (int32_t c = 0; c < mesh.cornerCount(polygon); ++c) {
      const int32_t corner = mesh.cornersOf(polygon)[c];
      if (!seen.insert(corner).second) continue;
      const PointId point = mesh.corners[size_t(corner)].point;
      const PointInfo* info = edit->pointInfo(edit->state, point);
      if (info == nullptr || (info->flags & kInfoSelected) == 0) continue;
      float own[2];
      if (edit->readPointValue(edit->state, point, own) == 0) continue;
      const uvcharts::UvValue& value = mesh.valueOfCorner(corner);
      if (double(own[0]) == value.u && double(own[1]) == value.v) selected.push_back(corner);
    }
  std::stable_sort(selected.begin(), selected.end(),
                   [&](int32_t a, int32_t b) { return scanIndexOfCorner[size_t(a)] < scanIndexOfCorner[size_t(b)]; });
  return selected;
}

bool isNeighbour(const CornerGraph& graph, int32_t a, int32_t b) {
  const std::vector<int32_t>& list = graph.neighbours[size_t(a)];
  return std::binary_search(list.begin(), list.end(), b);
}

}  // namespace

ChartOutcome levelChart(EditOperation* edit, const uvcharts::UvCornerMesh& mesh, const uvcharts::UvChart& chart,
                        const CornerGraph& graph, const std::vector<int32_t>& scanIndexOfCorner,
                        const LevelOptions& options, const char* mapName, std::set<PointId>& moved) {
  const std::vector<int32_t> selected = selectedCorners(edit, mesh, chart, scanIndexOfCorner);
  if (selected.size() < 2) return ChartOutcome::Unchanged;

  // The path: the selected corners in order, gaps between non-neighbours bridged when asked.
  std::vector<int32_t> path;
  std::vector<std::pair<int32_t, int32_t>> bridge;
  for (size_t k = 0; k + 1 < selected.size(); ++k) {
    path.push_back(selected[k]);
    if (options.shortestPath == ShortestPath::No || isNeighbour(graph, selected[k], selected[k + 1])) continue;
    if (findShortestCornerPath(graph, selected[k], selected[k + 1], bridge) < 0) return ChartOutcome::NotConnected;
    for (const auto& edge : bridge) path.push_back(edge.first != path.back() ? edge.first : edge.second);
    path.pop_back();   // the next selected corner, appended by the next step
  }
  path.push_back(selected.back());

  // Interval lengths and their sum.
  const Vector2 first = uvOf(mesh, path.front()), last = uvOf(mesh, path.back());
  const double endDistance = mathlib::length(last - first);
  const Vector2 ends = mathlib::normalize(last - first);   // the unit direction between the ends
  std::vector<double> before(path.size(), 0.0);   // sum of the lengths before each entry
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    double length = 0.0;
    switch (options.interval) {
      case Interval::UvDistance: length = mathlib::length(uvOf(mesh, path[i + 1]) - uvOf(mesh, path[i])); break;
      case Interval::Distance3d:
        length = mathlib::length(graph.positions[size_t(path[i + 1])] - graph.positions[size_t(path[i])]);
        break;
      case Interval::UvProjection: length = std::fabs(mathlib::dot(uvOf(mesh, path[i + 1]) - uvOf(mesh, path[i]), ends)); break;
    }
    before[i + 1] = before[i] + length;
  }
  const double total = before.back();

  // The line: along u or v through the first corner over one unit, or between the ends.
  Vector2 start, direction;
  double scale = 0.0;
  switch (options.direction) {
    case Direction::U: start = Vector2(0.0, first.y), direction = Vector2(1.0, 0.0), scale = 1.0 / total; break;
    case Direction::V: start = Vector2(first.x, 0.0), direction = Vector2(0.0, 1.0), scale = 1.0 / total; break;
    case Direction::EndPoints: start = first, direction = ends, scale = endDistance / total; break;
  }
  // No spacing without length; ends on one UV would pull the whole path onto them.
  if (!(total > 0.0) || !std::isfinite(scale) || (options.direction == Direction::EndPoints && !(endDistance > 0.0)))
    return ChartOutcome::Unchanged;

  // Each corner takes the position of its last occurrence on the path.
  std::unordered_map<int32_t, Vector2> position;
  for (size_t j = 0; j < path.size(); ++j) position[path[j]] = start + direction * (scale * before[j]);
  for (int32_t polygon : chart.polygons) {
    const PolygonId id = mesh.polygons[size_t(polygon)].id;
    for (int32_t c = 0; c < mesh.cornerCount(polygon); ++c) {
      const int32_t corner = mesh.cornersOf(polygon)[c];
      auto at = position.find(corner);
      if (at == position.end()) continue;
      const PointId point = mesh.corners[size_t(corner)].point;
      uvcharts::writeCornerUv(edit, point, id, mapName, at->second.x, at->second.y);
      moved.insert(point);
    }
  }
  return ChartOutcome::Moved;
}

}  // namespace pathleveler
