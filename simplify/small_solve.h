// The math library's dense solve (LU with partial pivoting on rows scaled by 1 / their largest
// entry) for the 3×3 and 4×4 systems of the pair evaluation, on stack arrays: the same arithmetic,
// without the allocations and without the message on a singular system.
#pragma once

#include <cmath>
#include <utility>

namespace simplify {

// Solves A x = b for an N×N row-major A. Returns the determinant of the row-scaled matrix (of
// order 1 for a well-conditioned system whatever the units), or 0.0 without solving when a row is
// all zero or a pivot is exactly zero. A determinant whose size is not above `threshold` is
// returned without solving too (x is then not set). A and b are not changed.
template <int N>
double solveSmallSystemLoops(const double (&A)[N][N], const double (&b)[N], double (&x)[N], double threshold = 0.0) {
  double lu[N][N];
  double rowScale[N];
  int perm[N];
  for (int i = 0; i < N; ++i) {
    perm[i] = i;
    double largest = 0.0;
    for (int j = 0; j < N; ++j) {
      lu[i][j] = A[i][j];
      const double v = std::fabs(lu[i][j]);
      if (v > largest) largest = v;
    }
    if (largest == 0.0) return 0.0;
    rowScale[i] = 1.0 / largest;
  }
  double det = 1.0;
  for (int k = 0; k < N; ++k) {
    int p = k;
    double best = -1.0;
    for (int r = k; r < N; ++r) {
      const double v = std::fabs(lu[r][k]) * rowScale[r];
      if (v > best) {
        best = v;
        p = r;
      }
    }
    if (p != k) {
      for (int j = 0; j < N; ++j) std::swap(lu[p][j], lu[k][j]);
      std::swap(rowScale[p], rowScale[k]);
      std::swap(perm[p], perm[k]);
      det = -det;
    }
    const double pivot = lu[k][k];
    det *= pivot * rowScale[k];
    if (det == 0.0) return 0.0;
    for (int r = k + 1; r < N; ++r) {
      const double f = lu[r][k] / pivot;
      lu[r][k] = f;
      for (int c = k + 1; c < N; ++c) lu[r][c] -= f * lu[k][c];
    }
  }
  if (!(std::fabs(det) > threshold)) return det;
  for (int i = 0; i < N; ++i) {
    double s = b[perm[i]];
    for (int j = 0; j < i; ++j) s -= lu[i][j] * x[j];
    x[i] = s;
  }
  for (int i = N - 1; i >= 0; --i) {
    double s = x[i];
    for (int j = i + 1; j < N; ++j) s -= lu[i][j] * x[j];
    x[i] = s / lu[i][i];
  }
  return det;
}

// The same, through the loops above for any N but 3.
template <int N>
double solveSmallSystem(const double (&A)[N][N], const double (&b)[N], double (&x)[N], double threshold = 0.0) {
  return solveSmallSystemLoops<N>(A, b, x, threshold);
}

// The 3×3 case written out on named rows, which stay in registers: the same operations in the same
// order as the general loop above, so the same bits (the pair evaluation solves millions of these,
// half of them found singular).
template <>
inline double solveSmallSystem<3>(const double (&A)[3][3], const double (&b)[3], double (&x)[3], double threshold) {
  double r0[3] = {A[0][0], A[0][1], A[0][2]};
  double r1[3] = {A[1][0], A[1][1], A[1][2]};
  double r2[3] = {A[2][0], A[2][1], A[2][2]};
  auto largestOf = [](const double (&r)[3]) {
    double largest = 0.0;
    for (double e : r) {
      const double v = std::fabs(e);
      if (v > largest) largest = v;
    }
    return largest;
  };
  auto swapRows = [](double (&p)[3], double (&q)[3]) {
    std::swap(p[0], q[0]);
    std::swap(p[1], q[1]);
    std::swap(p[2], q[2]);
  };
  double largest = largestOf(r0);
  if (largest == 0.0) return 0.0;
  double s0 = 1.0 / largest;
  largest = largestOf(r1);
  if (largest == 0.0) return 0.0;
  double s1 = 1.0 / largest;
  largest = largestOf(r2);
  if (largest == 0.0) return 0.0;
  double s2 = 1.0 / largest;
  int perm0 = 0, perm1 = 1, perm2 = 2;
  double det = 1.0;

  // Column 0.
  int p = 0;
  double best = -1.0, v = std::fabs(r0[0]) * s0;
  if (v > best) best = v;
  v = std::fabs(r1[0]) * s1;
  if (v > best) best = v, p = 1;
  v = std::fabs(r2[0]) * s2;
  if (v > best) p = 2;
  if (p == 1) {
    swapRows(r0, r1);
    std::swap(s0, s1);
    std::swap(perm0, perm1);
    det = -det;
  } else if (p == 2) {
    swapRows(r0, r2);
    std::swap(s0, s2);
    std::swap(perm0, perm2);
    det = -det;
  }
  double pivot = r0[0];
  det *= pivot * s0;
  if (det == 0.0) return 0.0;
  double f = r1[0] / pivot;
  r1[0] = f;
  r1[1] -= f * r0[1];
  r1[2] -= f * r0[2];
  f = r2[0] / pivot;
  r2[0] = f;
  r2[1] -= f * r0[1];
  r2[2] -= f * r0[2];

  // Column 1.
  best = -1.0;
  p = 1;
  v = std::fabs(r1[1]) * s1;
  if (v > best) best = v;
  v = std::fabs(r2[1]) * s2;
  if (v > best) p = 2;
  if (p == 2) {
    swapRows(r1, r2);
    std::swap(s1, s2);
    std::swap(perm1, perm2);
    det = -det;
  }
  pivot = r1[1];
  det *= pivot * s1;
  if (det == 0.0) return 0.0;
  f = r2[1] / pivot;
  r2[1] = f;
  r2[2] -= f * r1[2];

  // Column 2.
  pivot = r2[2];
  det *= pivot * s2;
  if (det == 0.0) return 0.0;

  if (!(std::fabs(det) > threshold)) return det;
  const double y0 = b[perm0];
  double y1 = b[perm1];
  y1 -= r1[0] * y0;
  double y2 = b[perm2];
  y2 -= r2[0] * y0;
  y2 -= r2[1] * y1;
  x[2] = y2 / r2[2];
  y1 -= r1[2] * x[2];
  x[1] = y1 / r1[1];
  double y = y0;
  y -= r0[1] * x[1];
  y -= r0[2] * x[2];
  x[0] = y / r0[0];
  return det;
}

}  // namespace simplify
