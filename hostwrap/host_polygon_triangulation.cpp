#include "hostwrap/host_polygon_triangulation.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "mathlib/geometry.h"
#include "mathlib/matrix4.h"
#include "mathlib/triangulation.h"
#include "mathlib/vector3.h"
#include "mathlib/vector4.h"

namespace hostwrap {

namespace {

// Drops every corner equal to the one before it, then a last corner equal to the first.
void dropNeighbourRepeats(std::vector<PointId>& corners) {
  std::vector<PointId> kept;
  kept.reserve(corners.size());
  for (PointId id : corners)
    if (kept.empty() || kept.back() != id) kept.push_back(id);
  while (kept.size() > 1 && kept.back() == kept.front()) kept.pop_back();
  corners.swap(kept);
}

// Runs once per host polygon, mostly on triangles and quads: small lists are compared pairwise
// without allocating, long ones sorted.
bool hasRepeats(const std::vector<PointId>& ids) {
  const size_t n = ids.size();
  if (n <= 16) {
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j)
        if (ids[i] == ids[j]) return true;
    return false;
  }
  std::vector<PointId> sorted(ids);
  std::sort(sorted.begin(), sorted.end(), std::less<PointId>());
  return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// Lays the corners into the plane of the polygon's normal, first corner at the origin.
std::vector<double> projectCorners(EditOperation* edit, PolygonId polygon, const std::vector<PointId>& corners) {
  using mathlib::Vector3;
  std::vector<Vector3> positions;
  positions.reserve(corners.size());
  for (PointId id : corners) {
    const PointInfo* info = edit->pointInfo(edit->state, id);
    positions.push_back(info ? Vector3(info->position[0], info->position[1], info->position[2]) : Vector3(0.0));
  }
  double n[3] = {0.0, 0.0, 0.0};
  edit->polygonNormal(edit->state, polygon, n);
  const Vector3 normal(n[0], n[1], n[2]);
  Vector3 t = mathlib::anyPerpendicular(normal);
  t.normalize();
  const Vector3 b = mathlib::cross(normal, t);
  const mathlib::Matrix4 toPlane = mathlib::Matrix4(t, b, normal, positions.front()).inverted();
  std::vector<double> flat;
  flat.reserve(2 * positions.size());
  for (const Vector3& p : positions) {
    const Vector3 q = mathlib::dehomogenize(p * toPlane);
    flat.push_back(q.x);
    flat.push_back(q.y);
  }
  return flat;
}

}  // namespace

void triangulateHostPolygon(EditOperation* edit, std::vector<std::vector<int32_t>>& triangles, PolygonId polygon,
                            int32_t minimumCorners) {
  const PolygonInfo* info = edit->polygonInfo(edit->state, polygon);
  if (info == nullptr || info->pointCount <= 0 || info->points == nullptr) return;
  // The info record is only valid until the next host call: copy what is needed now.
  const std::vector<PointId> hostPoints(info->points, info->points + info->pointCount);
  std::vector<PointId> cleaned;
  const bool repeats = hasRepeats(hostPoints);
  if (repeats) {
    cleaned = hostPoints;
    dropNeighbourRepeats(cleaned);
  }
  const std::vector<PointId>& corners = repeats ? cleaned : hostPoints;
  const int k = static_cast<int>(corners.size());
  if (k < minimumCorners) return;

  // The 2D triangulation appends and leaves earlier entries alone; only this call's entries, from
  // `first` on, have their indices translated below.
  const size_t first = triangles.size();
  if (k < 4) {
    std::vector<int32_t> all(k);
    for (int i = 0; i < k; ++i) all[i] = i;
    triangles.push_back(std::move(all));
  } else {
    const std::vector<double> flat = projectCorners(edit, polygon, corners);
    mathlib::triangulatePolygon(triangles, k, flat.data());
  }

  // Working indices back to positions in the host's list; a repeated identifier maps to its last place.
  if (corners.size() < hostPoints.size()) {
    std::unordered_map<PointId, int32_t> hostIndex;
    for (int32_t i = 0; i < static_cast<int32_t>(hostPoints.size()); ++i) hostIndex[hostPoints[i]] = i;
    for (size_t t = first; t < triangles.size(); ++t)
      for (int32_t& index : triangles[t]) index = hostIndex[corners[size_t(index)]];
  }
}

}  // namespace hostwrap
