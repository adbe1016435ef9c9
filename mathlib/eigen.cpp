// Symmetric eigen-decomposition: Householder tridiagonalisation, then implicitly shifted QR
// sweeps with plane rotations, then a selection sort by the order code.
#include <cmath>
#include <utility>
#include <vector>

#include "mathlib/dense_solvers.h"

namespace mathlib {

bool lessThan(double a, double b) { return a < b; }
bool greaterThan(double a, double b) { return a > b; }
bool lessInMagnitude(double a, double b) { return std::fabs(a) < std::fabs(b); }
bool greaterInMagnitude(double a, double b) { return std::fabs(a) > std::fabs(b); }

double householderReflect(double* x, int n) {
    const double s = std::sqrt(dot(n, x, x));
    if (s == 0.0) return -0.0;
    const double sigma = x[0] < 0.0 ? -s : s;
    x[0] += sigma;
    const double f = 1.0 / std::sqrt(x[0] * sigma);
    for (int i = 0; i < n; ++i) x[i] *= f;
    return -sigma;
}

namespace {

// The columns the decomposition works on, by pointer to their first element: a MatrixNM's, or
// those of a fixed 3 x 3 array (q[c][r] is row r of column c). Both run the same operations.
struct MatrixColumns {
    MatrixNM& m;
    double* operator[](int c) const { return m.column(c).data(); }
    void swap(int i, int j) const { m.column(i).swap(m.column(j)); }
};
struct FixedColumns {
    double (*q)[3];
    double* operator[](int c) const { return q[c]; }
    void swap(int i, int j) const {
        for (int r = 0; r < 3; ++r) std::swap(q[i][r], q[j][r]);
    }
};

// q holds A (its lower triangle is read) with n rows per column; on return Q.
template <class Columns>
void tridiagonalizeColumns(Columns q, int n, double* diag, double* off) {
    // Q(r, c) with r >= c lives in column c; the trailing block is read from its lower triangle.
    for (int k = 0; k + 2 < n; ++k) {
        diag[k] = q[k][k];
        double* v = q[k];  // v[i] for i = k+1 .. n-1
        const double beta = householderReflect(v + k + 1, n - k - 1);
        off[k] = beta;
        if (beta == 0.0) continue;
        double* p = diag;  // p[i], then w[i], for i = k+1 .. n-1
        for (int i = k + 1; i < n; ++i) {
            double s = 0.0;
            for (int j = k + 1; j < n; ++j) s += (i >= j ? q[j][i] : q[i][j]) * v[j];
            p[i] = s;
        }
        const double K = dot(n - k - 1, v + k + 1, p + k + 1);
        for (int i = n - 1; i > k; --i) {
            p[i] -= (K / 2.0) * v[i];
            double* col = q[i];
            for (int j = i; j < n; ++j) col[j] -= v[i] * p[j] + p[i] * v[j];
        }
    }
    if (n >= 2) {
        diag[n - 2] = q[n - 2][n - 2];
        off[n - 2] = q[n - 2][n - 1];
    }
    if (n >= 1) diag[n - 1] = q[n - 1][n - 1];

    // Q = H0 H1 … H(n-3), built from the back so that each reflector is read before its column
    // becomes a unit vector.
    for (int i = n - 1; i >= 0; --i) {
        if (i + 2 < n) {
            const double* v = q[i];
            for (int j = i + 1; j < n; ++j) {
                double* col = q[j];
                const double f = dot(n - i - 1, v + i + 1, col + i + 1);
                for (int r = i + 1; r < n; ++r) col[r] -= f * v[r];
            }
        }
        double* col = q[i];
        for (int r = 0; r < n; ++r) col[r] = 0.0;
        col[i] = 1.0;
    }
}

// Implicitly shifted QL sweeps on the tridiagonal (d, e: e[i] couples d[i-1] and d[i]) with the
// rotations applied to q, then the selection sort by the order code.
template <class Columns>
bool diagonalizeColumns(Columns q, int n, double* d, double* e, double tol, int maxSweeps, int order) {
    const auto negligible = [&](int i) { return !(std::fabs(e[i]) > tol * (std::fabs(d[i - 1]) + std::fabs(d[i]))); };

    for (int m = n - 1; m >= 1; --m) {
        int sweeps = 0;
        while (!negligible(m)) {
            int k = m - 1;
            while (k > 0 && !negligible(k)) --k;
            if (++sweeps > maxSweeps) return false;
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

    bool (*compare)(double, double) = lessThan;
    if (order == 1) compare = greaterThan;
    else if (order == 2) compare = lessInMagnitude;
    else if (order == 3) compare = greaterInMagnitude;
    for (int i = 0; i + 1 < n; ++i) {
        int best = i;
        for (int j = i + 1; j < n; ++j)
            if (compare(d[j], d[best])) best = j;
        if (best != i) {
            std::swap(d[i], d[best]);
            q.swap(i, best);
        }
    }
    return true;
}

}  // namespace

void tridiagonalize(MatrixNM& q, VectorN& diag, double* off, const MatrixNM& a) {
    const int n = a.columns();
    q = a;
    q.resizeRows(n);  // a short matrix reads as zero-padded, never past its columns
    tridiagonalizeColumns(MatrixColumns{q}, n, diag.data(), off);
}

bool symmetricEigen(VectorN& values, MatrixNM& vectors, const MatrixNM& a, double tol, int maxSweeps, int order) {
    const int n = a.columns();
    values.resize(n);
    if (n == 0) {
        vectors = MatrixNM();
        return true;
    }
    std::vector<double> e(size_t(n), 0.0);  // e[i] couples d[i-1] and d[i]
    tridiagonalize(vectors, values, e.data() + 1, a);
    return diagonalizeColumns(MatrixColumns{vectors}, n, values.data(), e.data(), tol, maxSweeps, order);
}

bool symmetricEigen3(double values[3], Matrix3& vectors, const Matrix3& a) {
    double q[3][3];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) q[c][r] = a(r, c);
    double e[3] = {0.0, 0.0, 0.0};
    tridiagonalizeColumns(FixedColumns{q}, 3, values, e + 1);
    const bool done = diagonalizeColumns(FixedColumns{q}, 3, values, e, 1e-6, 1000, 0);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) vectors(r, c) = q[c][r];
    return done;
}

bool symmetricEigen(VectorN& values, MatrixNM& vectors, const MatrixNM& a) {
    return symmetricEigen(values, vectors, a, 1e-6, 1000, 0);
}

}  // namespace mathlib
