#include "seams/proposal_measures.h"

#include "mathlib/dense_solvers.h"
#include "mathlib/geometry.h"

namespace seams {

void computePolygonMoments(PolygonMoments& moments, size_t serialCount, const uvcore::PointList& points,
                           const uvcore::PolygonList& polygons) {
  moments.assign(serialCount, PolygonMoment());
  std::vector<mathlib::Vector3> corners;
  for (const uvcore::PolygonRecord* polygon : polygons) {
    corners.clear();
    for (int32_t v : polygon->corners) corners.push_back(points[size_t(v)].position);
    PolygonMoment& moment = moments[size_t(polygon->serial)];
    mathlib::polygonSecondMoment(moment.second, moment.centroid, int(corners.size()), corners.data(), polygon->normal);
  }
}

void computePolygonTriangulations(PolygonTriangulations& triangulations, const uvcore::PointList& points,
                                  const uvcore::PolygonList& polygons) {
  for (const uvcore::PolygonRecord* polygon : polygons) {
    PolygonTriangulation& entry = triangulations[size_t(polygon->serial)];
    if (polygon->corners.size() == 3) {
      // Both triangulations of a triangle are the triangle itself: no projection, no scratch lists.
      entry.planar.assign(1, {0, 1, 2});
      entry.fan = entry.planar;
      continue;
    }
    entry.planar.clear();
    uvcore::triangulatePolygon(entry.planar, points, *polygon);
    // The fans of an n-gon hold about n^2 triangles: past the atlas core's limit the polygon's own
    // triangulation stands in for them, as it does in the atlas's distance mesh.
    if (polygon->corners.size() > uvcore::kFanCornerLimit) {
      entry.fan = entry.planar;
      continue;
    }
    entry.fan.clear();
    uvcore::fanTriangulatePolygon(entry.fan, *polygon);
  }
}

double planeFitError(mathlib::Vector3& normalOut, const mathlib::Matrix3& M, const mathlib::Vector3& m, double W) {
  const mathlib::Vector3 c = m / W;
  const mathlib::Matrix3 covariance = M / W - mathlib::outerProduct(c);
  double values[3];
  mathlib::Matrix3 vectors;
  mathlib::symmetricEigen3(values, vectors, covariance);
  const mathlib::Vector3 n(vectors(0, 0), vectors(1, 0), vectors(2, 0));
  normalOut = n;
  const double d = -mathlib::dot(n, c);
  return (mathlib::dot(n * M, n) + 2.0 * d * mathlib::dot(n, m) + d * d * W) / W;
}

void MomentSums::addPolygon(const uvcore::PolygonRecord& polygon, const PolygonMoment& moment) {
  second += moment.second;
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
  const mathlib::Vector3 u = mathlib::normalize(sums.normalSum);
  if (mathlib::dot(fit.normal, u) < 0.0) fit.normal = -fit.normal;
  const mathlib::Vector3& n = fit.normal;
  fit.directionError =
      (mathlib::dot(n * sums.normalSecond, n) - 2.0 * mathlib::dot(n, sums.normalSum) + sums.area) / sums.area * 0.25;
  return fit;
}

}  // namespace seams
