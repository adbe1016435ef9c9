// MatrixNM shape, arithmetic, products and printing.
#include <ostream>
#include <utility>

#include "mathlib/diagnostics.h"
#include "mathlib/vectorn.h"

namespace mathlib {

// Clamps a negative count to 0, so a negative shape gives an empty matrix instead of a huge size_t
// after the cast.
static int nonNegative(int n) { return n > 0 ? n : 0; }

// Sizes to n columns of m rows, then writes value into every element.
MatrixNM::MatrixNM(int n, int m, double value) {
    resize(n, m);
    for (VectorN& col : cols_)
        for (double& x : col) x = value;
}

// Reads n·m doubles column after column: column c takes values[c·m] to values[c·m + m − 1]. With n
// = 2, m = 3 and values {1,2,3,4,5,6}, the columns are (1,2,3) and (4,5,6). When both counts are
// positive, values must hold at least n·m doubles.
MatrixNM::MatrixNM(int n, int m, const double* values) {
    n = nonNegative(n);
    m = nonNegative(m);
    cols_.resize(size_t(n));
    for (int c = 0; c < n; ++c) cols_[size_t(c)].assign(m, values + size_t(c) * size_t(m));
}

// Reserves capacity only. The column count and the column sizes stay as they are, and m reaches
// only the columns already present, not columns added later by resize.
void MatrixNM::reserve(int n, int m) {
    if (n > 0) cols_.reserve(size_t(n));
    for (VectorN& col : cols_) col.reserve(m);
}

// n is the column count and m the row count of every column. Columns beyond n are dropped, and new
// ones are sized to m.
void MatrixNM::resize(int n, int m) {
    cols_.resize(size_t(nonNegative(n)));
    for (VectorN& col : cols_) col.resize(m);
}

// Passes the current rows() as the row count, so added columns match the existing ones.
void MatrixNM::resizeColumns(int n) { resize(n, rows()); }

// Changes only the length of each column, never how many there are, so an empty matrix stays
// empty.
void MatrixNM::resizeRows(int m) {
    for (VectorN& col : cols_) col.resize(m);
}

MatrixNM& MatrixNM::setZero() {
    for (VectorN& col : cols_) col.setZero();
    return *this;
}

// Works on the current shape. A non-square matrix gets ones where the row equals the column and
// zeros elsewhere: 2 columns by 3 rows gives ones at (0,0) and (1,1).
MatrixNM& MatrixNM::setIdentity() {
    const int m = rows();
    for (int c = 0; c < columns(); ++c)
        for (int r = 0; r < m; ++r) cols_[size_t(c)][r] = (r == c) ? 1.0 : 0.0;
    return *this;
}

// Reshapes to n×n first so the result is a square identity.
MatrixNM& MatrixNM::setIdentity(int n) {
    resize(n, n);
    return setIdentity();
}

double MatrixNM::trace() const {
    // Only the diagonal that exists: a wide matrix has fewer diagonal elements than columns.
    const int n = columns() < rows() ? columns() : rows();
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += cols_[size_t(i)][i];
    return s;
}

// isPrintVertical picks the layout: one line per row prefixed by its row index, or one line per
// column prefixed by its column index. '% f' puts a space where the sign would be for non-negative
// values, so the columns line up.
void MatrixNM::print(FILE* f) const {
    if (isPrintVertical()) {
        const int m = rows();
        for (int r = 0; r < m; ++r) {
            std::fprintf(f, "%d: ", r);
            for (const VectorN& col : cols_) std::fprintf(f, "% f ", col[r]);
            std::fputc('\n', f);
        }
    } else {
        for (int c = 0; c < columns(); ++c) {
            std::fprintf(f, "%d: ", c);
            for (double x : cols_[size_t(c)]) std::fprintf(f, "% f ", x);
            std::fputc('\n', f);
        }
    }
}

// Uses the same two layouts as print but with the stream's number format. When isPrintHexBits is
// on, each value is followed by hexBits of it.
std::ostream& operator<<(std::ostream& os, const MatrixNM& m) {
    const bool hex = isPrintHexBits();
    if (isPrintVertical()) {
        for (int r = 0; r < m.rows(); ++r) {
            os << r << ": ";
            for (int c = 0; c < m.columns(); ++c) {
                os << m(r, c);
                if (hex) os << hexBits(m(r, c));
                os << ' ';
            }
            os << std::endl;
        }
    } else {
        for (int c = 0; c < m.columns(); ++c) {
            os << c << ": ";
            for (double x : m.column(c)) {
                os << x;
                if (hex) os << hexBits(x);
                os << ' ';
            }
            os << std::endl;
        }
    }
    return os;
}

MatrixNM& MatrixNM::operator*=(double s) {
    for (VectorN& col : cols_) col *= s;
    return *this;
}

// A divisor of exactly 0.0 writes a diagnostic and leaves every element unchanged. Any other
// divisor divides each element.
MatrixNM& MatrixNM::operator/=(double s) {
    if (s == 0.0) {
        diagnosticWrite("divided by 0\n");
        return *this;
    }
    for (VectorN& col : cols_)
        for (double& x : col) x /= s;
    return *this;
}

// The value-returning operators work on a copy, so the operand never changes. Negation reuses
// scaling by −1.
MatrixNM MatrixNM::operator*(double s) const { return MatrixNM(*this) *= s; }
MatrixNM MatrixNM::operator/(double s) const { return MatrixNM(*this) /= s; }
MatrixNM MatrixNM::operator-() const { return MatrixNM(*this) *= -1.0; }

// Shared check for += and −=. An empty other makes the operation a silent no-op, and an empty
// target first takes other's shape. Any remaining shape difference writes both shapes as rows x
// columns and skips the operation.
static bool prepareElementwise(MatrixNM& target, const MatrixNM& other) {
    if (other.columns() == 0) return false;
    if (target.columns() == 0) target.resize(other.columns(), other.rows());
    if (target.rows() != other.rows() || target.columns() != other.columns()) {
        diagnosticPrintf("size mismatch error %dx%d %dx%d\n", target.rows(), target.columns(), other.rows(),
                     other.columns());
        return false;
    }
    return true;
}

MatrixNM& MatrixNM::operator+=(const MatrixNM& o) {
    if (!prepareElementwise(*this, o)) return *this;
    for (int c = 0; c < columns(); ++c) {
        double* a = cols_[size_t(c)].data();
        const double* b = o.cols_[size_t(c)].data();
        for (int r = 0, m = rows(); r < m; ++r) a[r] += b[r];
    }
    return *this;
}

MatrixNM& MatrixNM::operator-=(const MatrixNM& o) {
    if (!prepareElementwise(*this, o)) return *this;
    for (int c = 0; c < columns(); ++c) {
        double* a = cols_[size_t(c)].data();
        const double* b = o.cols_[size_t(c)].data();
        for (int r = 0, m = rows(); r < m; ++r) a[r] -= b[r];
    }
    return *this;
}

MatrixNM MatrixNM::operator+(const MatrixNM& o) const { return MatrixNM(*this) += o; }
MatrixNM MatrixNM::operator-(const MatrixNM& o) const { return MatrixNM(*this) -= o; }

// result receives m times v, where element r is the dot product of row r of m with v. A 2-column,
// 3-row matrix times a size-2 vector gives a size-3 vector. A length mismatch writes a diagnostic
// and leaves result untouched.
void multiply(VectorN& result, const MatrixNM& m, const VectorN& v) {
    if (m.columns() != v.size()) {
        diagnosticWrite("matrix * vector error\n");
        return;
    }
    // When result and v are the same object, v is copied first. Otherwise resizing result and
    // writing result[r] would overwrite inputs that later rows still read.
    const VectorN copy = (&result == &v) ? v : VectorN();
    const VectorN& x = (&result == &v) ? copy : v;
    const int rows = m.rows();
    result.resize(rows);
    for (int r = 0; r < rows; ++r) {
        double s = 0.0;
        for (int c = 0; c < m.columns(); ++c) s += m(r, c) * x[c];
        result[r] = s;
    }
}

VectorN MatrixNM::operator*(const VectorN& v) const {
    VectorN r;
    multiply(r, *this, v);
    return r;
}

// Column j of the result is a applied to column j of b, with k running over a's columns. The check
// needs a.columns() == b.rows(), and when b has no columns, a must have none either. On failure a
// diagnostic is written and result is left as it was.
void multiply(MatrixNM& result, const MatrixNM& a, const MatrixNM& b) {
    const bool ok = b.columns() > 0 ? a.columns() == b.rows() : a.columns() == 0;
    if (!ok) {
        diagnosticWrite("matrix * matrix error\n");
        return;
    }
    MatrixNM copyA, copyB;
    const MatrixNM* pa = &a;
    const MatrixNM* pb = &b;
    // An operand that is also the result is copied first, because result.resize and the writes
    // below would change it while it is still being read. operator*= relies on this.
    if (&a == &result) { copyA = a; pa = &copyA; }
    if (&b == &result) { copyB = b; pb = &copyB; }
    const int n = pa->columns(), m = pa->rows();
    // The product has b's column count and a's row count: a 3-column, 2-row a times a 4-column,
    // 3-row b gives 4 columns of 2 rows.
    result.resize(pb->columns(), m);
    for (int j = 0; j < pb->columns(); ++j) {
        const VectorN& bj = pb->column(j);
        VectorN& rj = result.column(j);
        for (int i = 0; i < m; ++i) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += (*pa)(i, k) * bj[k];
            rj[i] = s;
        }
    }
}

MatrixNM& MatrixNM::operator*=(const MatrixNM& b) {
    multiply(*this, *this, b);
    return *this;
}

MatrixNM MatrixNM::operator*(const MatrixNM& b) const {
    MatrixNM r;
    multiply(r, *this, b);
    return r;
}

// Writes into a separate matrix and swaps it in at the end, so transposing in place reads only
// values not yet overwritten. t has a's row count as its column count and a's column count as its
// row count.
void transpose(MatrixNM& result, const MatrixNM& a) {
    MatrixNM t(a.rows(), a.columns());
    for (int c = 0; c < a.columns(); ++c)
        for (int r = 0; r < a.rows(); ++r) t(c, r) = a(r, c);
    result.swap(t);
}

MatrixNM& MatrixNM::transpose() {
    mathlib::transpose(*this, *this);
    return *this;
}

MatrixNM transposed(const MatrixNM& a) {
    MatrixNM r;
    transpose(r, a);
    return r;
}

// Element (i, j) is a[i]·b[j], giving a.size() rows and b.size() columns. Sizes 2 and 3 give a
// 2-row, 3-column matrix.
MatrixNM outerProduct(const VectorN& a, const VectorN& b) {
    MatrixNM r(b.size(), a.size());
    for (int j = 0; j < b.size(); ++j)
        for (int i = 0; i < a.size(); ++i) r(i, j) = a[i] * b[j];
    return r;
}

// Builds the symmetric square matrix v vᵀ. Each product is computed once for j ≥ i and written to
// both mirrored positions.
MatrixNM outerProduct(const VectorN& v) {
    const int n = v.size();
    MatrixNM r(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
            const double p = v[i] * v[j];
            r(i, j) = p;
            r(j, i) = p;
        }
    return r;
}

}  // namespace mathlib
