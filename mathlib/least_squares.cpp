// Least squares by Householder QR with column pivoting; the rank is the number of completed
// reflection steps.
#include <cmath>
#include <vector>

#include "mathlib/dense_solvers.h"

namespace mathlib {

namespace {

// Reduces the work matrix (n columns of A followed by the right-hand sides) in place and
// returns the rank. perm receives the column order. squaredStop compares squared norms.
int householderQr(MatrixNM& w, std::vector<int>& perm, int n, double tol, bool squaredStop) {
    const int m = w.rows();
    const int total = w.columns();
    std::vector<double> norms(static_cast<size_t>(n));
    perm.resize(size_t(n));
    for (int j = 0; j < n; ++j) {
        perm[size_t(j)] = j;
        norms[size_t(j)] = dot(m, w.column(j).data(), w.column(j).data());
    }
    int k = 0;
    for (; k < n && k < m; ++k) {
        int p = k;
        double best = 0.0;
        for (int j = k; j < n; ++j) {
            if (norms[size_t(j)] > best) {
                best = norms[size_t(j)];
                p = j;
            }
        }
        if (p != k) {
            std::swap(perm[size_t(p)], perm[size_t(k)]);
            std::swap(norms[size_t(p)], norms[size_t(k)]);
            w.column(p).swap(w.column(k));
        }
        double* v = w.column(k).data();
        const double s2 = dot(m - k, v + k, v + k);
        const double s = std::sqrt(s2);
        if (squaredStop ? tol * tol > s2 : tol > s) break;
        // A column rest of exactly zero cannot be reflected (it would divide by zero); it
        // ends the sweep like a column under the tolerance.
        if (s == 0.0) break;
        const double a = v[k];
        const double sigma = a < 0.0 ? -s : s;
        v[k] = a + sigma;
        const double h = 1.0 / (sigma * (sigma + a));
        for (int j = k + 1; j < total; ++j) {
            double* col = w.column(j).data();
            const double f = h * dot(m - k, v + k, col + k);
            for (int i = k; i < m; ++i) col[i] -= f * v[i];
            if (j < n) norms[size_t(j)] -= col[k] * col[k];
        }
        v[k] = -sigma;
    }
    return k;
}

void backSubstitute(MatrixNM& x, int c, const MatrixNM& w, const std::vector<int>& perm, int n, int rank) {
    for (int i = rank - 1; i >= 0; --i) {
        double z = w(i, n + c);
        for (int j = i + 1; j < rank; ++j) z -= x(perm[size_t(j)], c) * w(i, j);
        x(perm[size_t(i)], c) = z / w(i, i);
    }
}

}  // namespace

int solveLeastSquares(MatrixNM& x, const MatrixNM& a, const MatrixNM& b, double tol) {
    const int n = a.columns(), m = a.rows(), p = b.columns();
    x.resize(p, n);
    x.setZero();
    // Right-hand sides of another height than A have no solution to speak of.
    if (p > 0 && b.rows() != m) return 0;
    MatrixNM w(n + p, m);
    for (int j = 0; j < n; ++j) w.column(j) = a.column(j);
    for (int j = 0; j < p; ++j) w.column(n + j) = b.column(j);
    std::vector<int> perm;
    const int rank = householderQr(w, perm, n, tol, false);
    for (int c = 0; c < p; ++c) backSubstitute(x, c, w, perm, n, rank);
    return rank;
}

int solveLeastSquares(VectorN& x, const MatrixNM& a, const VectorN& b, double tol) {
    const int n = a.columns(), m = a.rows();
    x.resize(n);
    x.setZero();
    if (b.size() != m) return 0;
    MatrixNM w(n + 1, m);
    for (int j = 0; j < n; ++j) w.column(j) = a.column(j);
    w.column(n) = b;
    std::vector<int> perm;
    const int rank = householderQr(w, perm, n, tol, true);
    for (int i = rank - 1; i >= 0; --i) {
        double z = w(i, n);
        for (int j = i + 1; j < rank; ++j) z -= x[perm[size_t(j)]] * w(i, j);
        x[perm[size_t(i)]] = z / w(i, i);
    }
    return rank;
}

}  // namespace mathlib
