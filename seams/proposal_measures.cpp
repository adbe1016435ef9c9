#include "seams/proposal_measures.h"

#include <algorithm>
#include <cmath>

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
    entry.fan.clear();
    entry.planar.clear();
    uvcore::fanTriangulatePolygon(entry.fan, *polygon);
    uvcore::triangulatePolygon(entry.planar, points, *polygon);
  }
}

namespace {

// mathlib::symmetricEigen (Householder tridiagonalisation, implicitly shifted QL sweeps, ascending
// order; tolerance 1e-6, at most 1000 sweeps per value) for 3 x 3 on fixed arrays: the same
// operations in the same order, so the same bits, without the heap traffic of run-time sized
// matrices (the merge passes fit planes by the hundred thousand). q[c][r] is row r of column c.
constexpr int kN = 3;

double dotN(int n, const double* a, const double* b) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

double householderReflect(double* x, int n) {
  const double s = std::sqrt(dotN(n, x, x));
  if (s == 0.0) return -0.0;
  const double sigma = x[0] < 0.0 ? -s : s;
  x[0] += sigma;
  const double f = 1.0 / std::sqrt(x[0] * sigma);
  for (int i = 0; i < n; ++i) x[i] *= f;
  return -sigma;
}

void tridiagonalize(double q[kN][kN], double* diag, double* off) {
  const int n = kN;
  for (int k = 0; k + 2 < n; ++k) {
    diag[k] = q[k][k];
    double* v = q[k];
    const double beta = householderReflect(v + k + 1, n - k - 1);
    off[k] = beta;
    if (beta == 0.0) continue;
    double* p = diag;
    for (int i = k + 1; i < n; ++i) {
      double s = 0.0;
      for (int j = k + 1; j < n; ++j) s += (i >= j ? q[j][i] : q[i][j]) * v[j];
      p[i] = s;
    }
    const double K = dotN(n - k - 1, v + k + 1, p + k + 1);
    for (int i = n - 1; i > k; --i) {
      p[i] -= (K / 2.0) * v[i];
      double* col = q[i];
      for (int j = i; j < n; ++j) col[j] -= v[i] * p[j] + p[i] * v[j];
    }
  }
  diag[n - 2] = q[n - 2][n - 2];
  off[n - 2] = q[n - 2][n - 1];
  diag[n - 1] = q[n - 1][n - 1];
  for (int i = n - 1; i >= 0; --i) {
    if (i + 2 < n) {
      const double* v = q[i];
      for (int j = i + 1; j < n; ++j) {
        double* col = q[j];
        const double f = dotN(n - i - 1, v + i + 1, col + i + 1);
        for (int r = i + 1; r < n; ++r) col[r] -= f * v[r];
      }
    }
    for (int r = 0; r < n; ++r) q[i][r] = 0.0;
    q[i][i] = 1.0;
  }
}

void symmetricEigen3(double d[kN], double q[kN][kN]) {
  const int n = kN;
  const double tol = 1e-6;
  const int maxSweeps = 1000;
  double e[kN] = {0.0, 0.0, 0.0};
  tridiagonalize(q, d, e + 1);
  const auto negligible = [&](int i) { return !(std::fabs(e[i]) > tol * (std::fabs(d[i - 1]) + std::fabs(d[i]))); };
  for (int m = n - 1; m >= 1; --m) {
    int sweeps = 0;
    while (!negligible(m)) {
      int k = m - 1;
      while (k > 0 && !negligible(k)) --k;
      if (++sweeps > maxSweeps) return;  // left unsorted, as the general routine leaves it
      const double g = e[m] * e[m];
      const double h = (d[m - 1] - d[m]) / 2.0;
      double r = std::sqrt(h * h + g);
      if (h < 0.0) r = -r;
      double x = g / (r + h) + (d[k] - d[m]);
      double z = e[k + 1];
      for (int i = k; i < m; ++i) {
        double c, s;
        if (std::fabs(x) < std::fabs(z)) {
          const double t = -x / z;
          s = 1.0 / std::sqrt(t * t + 1.0);
          c = s * t;
        } else {
          const double t = -z / x;
          c = 1.0 / std::sqrt(t * t + 1.0);
          s = c * t;
        }
        const double delta = d[i] - d[i + 1];
        const double ei1 = e[i + 1];
        const double shift = (2.0 * c * ei1 + s * delta) * s;
        d[i] -= shift;
        d[i + 1] += shift;
        if (i > k) e[i] = c * e[i] - s * z;
        e[i + 1] = (c * delta - 2.0 * s * ei1) * s + ei1;
        double* ci = q[i];
        double* cj = q[i + 1];
        for (int row = 0; row < n; ++row) {
          const double u = ci[row], w = cj[row];
          ci[row] = c * u - s * w;
          cj[row] = c * w + s * u;
        }
        if (i < m - 1) {
          x = e[i + 1];
          z = -s * e[i + 2];
          e[i + 2] = c * e[i + 2];
        }
      }
    }
  }
  for (int i = 0; i + 1 < n; ++i) {
    int best = i;
    for (int j = i + 1; j < n; ++j)
      if (d[j] < d[best]) best = j;
    if (best != i) {
      std::swap(d[i], d[best]);
      for (int r = 0; r < n; ++r) std::swap(q[i][r], q[best][r]);
    }
  }
}

}  // namespace

void smallestEigenvector3(mathlib::Vector3& vectorOut, double& valueOut, const mathlib::Matrix3& a) {
  double q[kN][kN];
  for (int c = 0; c < kN; ++c)
    for (int r = 0; r < kN; ++r) q[c][r] = a(r, c);
  double d[kN];
  symmetricEigen3(d, q);
  vectorOut = mathlib::Vector3(q[0][0], q[0][1], q[0][2]);
  valueOut = d[0];
}

double planeFitError(mathlib::Vector3& normalOut, const mathlib::Matrix3& M, const mathlib::Vector3& m, double W) {
  const mathlib::Vector3 c = m / W;
  const mathlib::Matrix3 covariance = M / W - mathlib::outerProduct(c);
  double smallest = 0.0;
  mathlib::Vector3 n;
  smallestEigenvector3(n, smallest, covariance);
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
