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
double solveSmallSystem(const double (&A)[N][N], const double (&b)[N], double (&x)[N], double threshold = 0.0) {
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

}  // namespace simplify
