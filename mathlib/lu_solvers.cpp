// LU decomposition with implicitly scaled partial pivoting, and the solves, inverses and
// determinant built on it.
#include <cmath>
#include <vector>

#include "mathlib/dense_solvers.h"
#include "mathlib/diagnostics.h"

namespace mathlib {

// Factors a square a into factor using Doolittle form: multipliers of the unit-diagonal lower part
// sit below the diagonal and the upper part on and above it. Working row i is held in
// factor.column(i). perm needs n entries, and perm[i] ends as the source row now at position i.
// Returns the determinant, or with scale that value divided by the product of each row's largest
// magnitude; 0.0 is returned for non-square input, a zero row or a zero pivot.
double luDecompose(MatrixNM& factor, int* perm, const MatrixNM& a, bool rows, bool scale) {
    const int n = a.rows();
    // Only a square matrix can be factored; anything else counts as singular.
    if (a.columns() != n) return 0.0;
    factor.resize(n, n);
    std::vector<double> rowScale(size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        perm[i] = i;
        double* row = factor.column(i).data();
        double largest = 0.0;
        for (int j = 0; j < n; ++j) {
            // rows picks the source of working row i: a.column(i) entry by entry, or a(i, j)
            // across j.
            row[j] = rows ? a.column(i)[j] : a(i, j);
            const double v = std::fabs(row[j]);
            if (v > largest) largest = v;
        }
        // A row of zeros makes the matrix singular before any elimination starts.
        if (largest == 0.0) return 0.0;
        // Implicit scaling: pivots are compared as if every row had largest magnitude 1, while the
        // stored values stay unscaled.
        rowScale[size_t(i)] = 1.0 / largest;
    }

    double det = 1.0;
    for (int k = 0; k < n; ++k) {
        // Pivot search on the scaled column; the first row with the largest value wins. The
        // winner starts at k so that a column of NaNs still names a row.
        int p = k;
        double best = -1.0;
        for (int r = k; r < n; ++r) {
            const double v = std::fabs(factor.column(r)[k]) * rowScale[size_t(r)];
            if (v > best) {
                best = v;
                p = r;
            }
        }
        if (p != k) {
            factor.column(p).swap(factor.column(k));
            std::swap(rowScale[size_t(p)], rowScale[size_t(k)]);
            std::swap(perm[p], perm[k]);
            // The whole working row moves together with its scale and its perm entry, and each
            // swap flips the determinant's sign.
            det = -det;
        }
        const double* pivotRow = factor.column(k).data();
        const double pivot = pivotRow[k];
        // The scales follow their rows through swaps, so their product covers every row. For
        // diagonal (2, 4): unscaled 2·4 = 8, scaled 2·0.5 · 4·0.25 = 1.
        det *= scale ? pivot * rowScale[size_t(k)] : pivot;
        // A zero pivot would divide by zero in the elimination below, so the factorisation stops
        // here.
        if (det == 0.0) return 0.0;
        for (int r = k + 1; r < n; ++r) {
            double* row = factor.column(r).data();
            // The multiplier replaces the eliminated entry, forming the lower part that
            // luBackSubstitute reads.
            const double f = row[k] / pivot;
            row[k] = f;
            for (int c = k + 1; c < n; ++c) row[c] -= f * pivotRow[c];
        }
    }
    return det;
}

// Uses luDecompose's output: forward substitution through the unit lower part, reading rhs in perm
// order, then back substitution dividing by the upper diagonal. It needs a nonzero luDecompose
// result, so that no diagonal entry is zero.
void luBackSubstitute(VectorN& x, const MatrixNM& factor, const VectorN& b, const int* perm) {
    const int n = factor.rows();
    // x may be b itself: then the right-hand side is read from a copy.
    VectorN copy;
    // The copy is needed because x[i] is written while rhs[perm[i]] for later i is still to be
    // read.
    if (&x == &b) copy = b;
    const VectorN& rhs = &x == &b ? copy : b;
    x = rhs;
    for (int i = 0; i < n; ++i) {
        const double* row = factor.column(i).data();
        double s = rhs[perm[i]];
        for (int j = 0; j < i; ++j) s -= row[j] * x[j];
        x[i] = s;
    }
    for (int i = n - 1; i >= 0; --i) {
        const double* row = factor.column(i).data();
        double s = x[i];
        for (int j = i + 1; j < n; ++j) s -= row[j] * x[j];
        x[i] = s / row[i];
    }
}

// Writes the diagnostic line and returns 0.0, the value the solvers below hand back on failure.
static double reportSingular() {
    diagnosticWrite("determinant = 0\n");
    return 0.0;
}

double solveLinear(VectorN& x, const MatrixNM& a, const VectorN& b, bool rows) {
    // x is resized before any check, so it has b's size even when 0.0 is returned.
    x.resize(b.size());
    MatrixNM factor;
    std::vector<int> perm(size_t(a.rows() > 0 ? a.rows() : 0));
    // A right-hand side of another length than the system cannot be solved.
    if (b.size() != a.rows()) return reportSingular();
    // With scale set, the value returned to the caller is the scaled determinant, not det(a).
    const double det = luDecompose(factor, perm.data(), a, rows, true);
    if (det == 0.0) return reportSingular();
    luBackSubstitute(x, factor, b, perm.data());
    return det;
}

double solveLinear(MatrixNM& x, const MatrixNM& a, const MatrixNM& b, bool rows) {
    x.resize(b.columns(), x.rows());
    MatrixNM factor;
    std::vector<int> perm(size_t(a.rows() > 0 ? a.rows() : 0));
    // A b with no columns skips the length test, and then no column is solved.
    if (b.columns() > 0 && b.rows() != a.rows()) return reportSingular();
    const double det = luDecompose(factor, perm.data(), a, rows, true);
    if (det == 0.0) return reportSingular();
    // One factorisation serves every column of b.
    for (int c = 0; c < b.columns(); ++c) luBackSubstitute(x.column(c), factor, b.column(c), perm.data());
    return det;
}

double invert(MatrixNM& result, const MatrixNM& a) {
    const int n = a.columns();
    MatrixNM factor;
    std::vector<int> perm(size_t(n > a.rows() ? n : a.rows()));
    if (a.rows() != n) return reportSingular();
    const double det = luDecompose(factor, perm.data(), a, false, true);
    if (det == 0.0) return reportSingular();
    result.resize(n, n);
    VectorN unit(n);
    // Column j of the result solves a·x = e_j.
    for (int j = 0; j < n; ++j) {
        unit.setZero();
        unit[j] = 1.0;
        luBackSubstitute(result.column(j), factor, unit, perm.data());
    }
    return det;
}

MatrixNM inverse(const MatrixNM& a) {
    MatrixNM r;
    // Singular or non-square input gives an empty matrix, with the diagnostic line already
    // written.
    if (invert(r, a) == 0.0) return MatrixNM();
    return r;
}

double determinant(const MatrixNM& a) {
    MatrixNM factor;
    std::vector<int> perm(size_t(a.rows() > 0 ? a.rows() : 0));
    // Unscaled and silent: the plain determinant, or 0.0 without a diagnostic line. Either layout
    // gives the same value, since a matrix and its transpose share a determinant.
    return luDecompose(factor, perm.data(), a, true, false);
}

void invertDiagonal(MatrixNM& result, const MatrixNM& a) {
    result.resizeLike(a);
    const int n = a.columns() < a.rows() ? a.columns() : a.rows();
    // Only the first min(rows, columns) diagonal entries of result are assigned.
    for (int i = 0; i < n; ++i) result(i, i) = 1.0 / a(i, i);
}

// Inverts an upper triangular a from the last column back, reading only a's diagonal and above.
// For a = (2, 4; 0, 8), step 1 sets result(1,1) = 0.125 and result(0,1) = -0.5. Step 0 sets
// result(0,0) = 0.5 and scales result(0,1) to -0.25.
void invertTriangular(MatrixNM& result, const MatrixNM& a) {
    const int n = a.columns();
    result.resize(n, n);
    if (a.rows() < n) return;  // not square: there is no triangle to invert
    for (int i = n - 1; i >= 0; --i) {
        const double f = 1.0 / a(i, i);
        result(i, i) = f;
        for (int j = i + 1; j < n; ++j) result(i, j) *= f;
        for (int k = i - 1; k >= 0; --k) {
            const double aki = a(k, i);
            result(k, i) = -aki * f;
            for (int j = i + 1; j < n; ++j) result(k, j) -= aki * result(i, j);
        }
    }
}

}  // namespace mathlib
