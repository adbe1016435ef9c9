/*
 * Builds the per-polygon tables the seam proposal passes read, and the plane-fit measures of a set
 * of polygons. computePolygonMoments writes each polygon's second moment and centroid into the
 * slot of its serial, splitting long lists into independent tasks. PolygonTriangulations keeps
 * every triple in one flat vector, with a range per serial that may point at a shared static
 * triangle instead. MomentSums accumulates area-weighted moments of polygons or of other sums, and
 * fitPlane turns a sum into a normal, a fit error from planeFitError's eigen decomposition and a
 * direction error.
 */
#include "seams/proposal_measures.h"

#include <algorithm>
#include <stdexcept>

#include "mathlib/dense_solvers.h"
#include "mathlib/geometry.h"
#include "mathlib/parallel.h"

namespace seams {

void computePolygonMoments(PolygonMoments& moments, size_t serialCount, const uvcore::PointList& points,
                           const uvcore::PolygonList& polygons) {
  // Every slot is reset first, so polygons not in the list keep zero moments even when the vector
  // is reused.
  moments.assign(serialCount, PolygonMoment());
  // Each polygon's moment depends on that polygon alone and goes to its own slot: the ranges may
  // run on any number of threads and give the same bytes.
  auto range = [&](size_t begin, size_t end) {
    // Each range owns its corner buffer, so concurrent tasks share nothing but their disjoint
    // moment slots.
    std::vector<mathlib::Vector3> corners;
    for (size_t i = begin; i < end; ++i) {
      const uvcore::PolygonRecord* polygon = polygons[i];
      corners.clear();
      for (int32_t v : polygon->corners) corners.push_back(points[size_t(v)].position);
      PolygonMoment& moment = moments[size_t(polygon->serial)];
      mathlib::polygonSecondMoment(moment.second, moment.centroid, int(corners.size()), corners.data(),
                                   polygon->normal);
    }
  };
  using detail::kMomentRange;
  const size_t count = polygons.size();
  if (count < detail::kThreadedMoments) {
    range(0, count);
    return;
  }
  // The task count rounds up: 70000 polygons make 5 tasks, the last covering polygons 65536 to
  // 69999.
  mathlib::runIndependentTasks((count + kMomentRange - 1) / kMomentRange, mathlib::threadCount(), [&](size_t r) {
    range(r * kMomentRange, std::min(count, (r + 1) * kMomentRange));
  });
}

namespace {
const uvcore::CornerTriple kTriangleTriple = {0, 1, 2};
}  // namespace

uvcore::CornerTriangleRun PolygonTriangulations::run(uint32_t first, uint32_t count) const {
  // The marker value needs no room in triples_: every triangle points at the one static triple.
  if (first == kTriangle) return uvcore::CornerTriangleRun{&kTriangleTriple, 1};
  return uvcore::CornerTriangleRun{triples_.data() + first, count};
}

PolygonTriangulation PolygonTriangulations::operator[](size_t serial) const {
  const Range& r = ranges_[serial];
  return PolygonTriangulation{run(r.fan, r.fanCount), run(r.planar, r.planarCount)};
}

uint32_t PolygonTriangulations::append(const uvcore::CornerTriangles& lists, uint32_t& count) {
  const size_t first = triples_.size();
  for (const std::vector<int>& list : lists) {
    if (list.size() < 3) continue;  // a polygon of fewer than three corners makes no triangle
    // Keeping the size at most 2^32 - 2 means a run's first index is never UINT32_MAX, the value
    // that marks the shared triangle. Only the first three indices of each list are stored.
    if (triples_.size() >= size_t(kTriangle) - 1) throw std::length_error("too many polygon triangles");
    triples_.push_back(uvcore::CornerTriple{list[0], list[1], list[2]});
  }
  // Skipped lists are not counted, so the count can be smaller than the number of lists.
  count = uint32_t(triples_.size() - first);
  return uint32_t(first);
}

void PolygonTriangulations::set(size_t serial, const uvcore::CornerTriangles& planar,
                                const uvcore::CornerTriangles* fan) {
  Range r;
  r.planar = append(planar, r.planarCount);
  // Without a fan, both runs name the same triples, stored once.
  if (fan == nullptr) {
    r.fan = r.planar;
    r.fanCount = r.planarCount;
  } else {
    r.fan = append(*fan, r.fanCount);
  }
  // Triples of an earlier set for this serial stay in triples_ unreferenced.
  ranges_[serial] = r;
}

void computePolygonTriangulations(PolygonTriangulations& triangulations, const uvcore::PointList& points,
                                  const uvcore::PolygonList& polygons) {
  uvcore::CornerTriangles planar, fan;
  for (const uvcore::PolygonRecord* polygon : polygons) {
    const size_t serial = size_t(polygon->serial);
    if (polygon->corners.size() == 3) {
      // Both triangulations of a triangle are the triangle itself: no projection, no scratch lists.
      triangulations.setTriangle(serial);
      continue;
    }
    planar.clear();
    uvcore::triangulatePolygon(planar, points, *polygon);
    // The fans of an n-gon hold about n^2 triangles: past the atlas core's limit the polygon's own
    // triangulation stands in for them, as it does in the atlas's distance mesh.
    if (polygon->corners.size() > uvcore::kFanCornerLimit) {
      triangulations.set(serial, planar, nullptr);
      continue;
    }
    fan.clear();
    uvcore::fanTriangulatePolygon(fan, *polygon);
    triangulations.set(serial, planar, &fan);
  }
}

double planeFitError(mathlib::Vector3& normalOut, const mathlib::Matrix3& M, const mathlib::Vector3& m, double W) {
  // c is the area-weighted centroid; the covariance is taken about it.
  const mathlib::Vector3 c = m / W;
  const mathlib::Matrix3 covariance = M / W - mathlib::outerProduct(c);
  double values[3];
  mathlib::Matrix3 vectors;
  mathlib::symmetricEigen3(values, vectors, covariance);
  const mathlib::Vector3 n(vectors(0, 0), vectors(1, 0), vectors(2, 0));
  normalOut = n;
  const double d = -mathlib::dot(n, c);
  // Expands the integral of (n.x + d)^2 as n^T M n + 2 d n.m + d^2 W, divided by W for the mean
  // squared distance.
  return (mathlib::dot(n * M, n) + 2.0 * d * mathlib::dot(n, m) + d * d * W) / W;
}

void MomentSums::addPolygon(const uvcore::PolygonRecord& polygon, const PolygonMoment& moment) {
  second += moment.second;
  // Weighting the centroid by area makes the summed first moment of several polygons their union's
  // centroid times its area.
  first += moment.centroid * polygon.area;
  normalSecond += mathlib::outerProduct(polygon.normal) * polygon.area;
  normalSum += polygon.normal * polygon.area;
  area += polygon.area;
}

void MomentSums::add(const MomentSums& o) {
  second += o.second;
  first += o.first;
  normalSecond += o.normalSecond;
  normalSum += o.normalSum;
  area += o.area;
}

PlaneFit fitPlane(const MomentSums& sums) {
  PlaneFit fit;
  fit.fitError = planeFitError(fit.normal, sums.second, sums.first, sums.area);
  // An eigenvector's sign is arbitrary; turning it toward the summed normal makes it face the
  // polygons' side.
  const mathlib::Vector3 u = mathlib::normalize(sums.normalSum);
  if (mathlib::dot(fit.normal, u) < 0.0) fit.normal = -fit.normal;
  const mathlib::Vector3& n = fit.normal;
  // Since n^T (n_i n_i^T) n = (n_i.n)^2, the numerator sums area_i (1 - n_i.n)^2: all normals
  // equal to n give 0, one opposite normal alone gives 4 / 4 = 1.
  fit.directionError =
      (mathlib::dot(n * sums.normalSecond, n) - 2.0 * mathlib::dot(n, sums.normalSum) + sums.area) / sums.area * 0.25;
  return fit;
}

}  // namespace seams
