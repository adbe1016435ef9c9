#pragma once
// Run-time sized vector and matrix of doubles, and the library's two print switches.
// A MatrixNM is a sequence of VectorN columns: element (r, c) is element r of column c.
// Failures write one fixed line to the diagnostic sink (diagnostics.h; standard error by default) and
// leave a neutral result (see each member).
// Negative sizes count as 0.
#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

namespace mathlib {

class MatrixNM;

// Vertical-print switch (initially on): a VectorN prints as a column, a MatrixNM row by row.
bool isPrintVertical();
void setPrintHorizontal();
void setPrintVertical();
// Hex-bits switch (initially off): stream output follows each value with hexBits(value).
bool isPrintHexBits();
void enablePrintHexBits();
void disablePrintHexBits();
// "(%08x%08x)": the high then the low 32 bits of the double's bit pattern.
std::string hexBits(double x);

class VectorN {
public:
    VectorN() = default;
    explicit VectorN(int n) : v_(n > 0 ? size_t(n) : 0, 0.0) {}
    VectorN(int n, const float* values) { assign(n, values); }
    VectorN(int n, const double* values) { assign(n, values); }

    // Resizes to n (cutting, or extending with 0.0) and copies n values.
    VectorN& assign(int n, const float* values);
    VectorN& assign(int n, const double* values);

    int size() const { return int(v_.size()); }
    bool empty() const { return v_.empty(); }
    // Cuts, or extends with 0.0.
    void resize(int n) { v_.resize(n > 0 ? size_t(n) : 0, 0.0); }
    void reserve(int n) { if (n > 0) v_.reserve(size_t(n)); }
    void clear() { v_.clear(); }
    void push_back(double x) { v_.push_back(x); }
    double& operator[](int i) { return v_[size_t(i)]; }
    double operator[](int i) const { return v_[size_t(i)]; }
    double* data() { return v_.data(); }
    const double* data() const { return v_.data(); }
    std::vector<double>::iterator begin() { return v_.begin(); }
    std::vector<double>::iterator end() { return v_.end(); }
    std::vector<double>::const_iterator begin() const { return v_.begin(); }
    std::vector<double>::const_iterator end() const { return v_.end(); }
    void swap(VectorN& o) noexcept { v_.swap(o.v_); }

    VectorN& setZero();

    // Every value "% f\n" (vertical) or "% f " then one "\n" (horizontal).
    void print(FILE* f) const;
    void print() const;

    VectorN& operator*=(double s);
    // A divisor of exactly 0.0 writes "divided by 0\n" and changes nothing.
    VectorN& operator/=(double s);
    VectorN operator*(double s) const;
    VectorN operator/(double s) const;
    VectorN operator-() const;
    // An empty other changes nothing; an empty target first takes the other's length (zeros);
    // different lengths write "size mismatch error %d %d\n" and keep the target.
    VectorN& operator+=(const VectorN& o);
    VectorN& operator-=(const VectorN& o);
    VectorN operator+(const VectorN& o) const;
    VectorN operator-(const VectorN& o) const;
    // Different lengths write "size mismatch error %d %d\n" and give 0.0.
    double dot(const VectorN& o) const;
    double norm() const;
    // Norm exactly 0.0 writes "euclidean norm = 0\n" and changes nothing.
    VectorN& normalize();
    // Row vector times matrix: one element per column (a mismatched column gives 0.0 and a line).
    VectorN operator*(const MatrixNM& m) const;

private:
    std::vector<double> v_;
};

inline VectorN operator*(double s, const VectorN& v) { return v * s; }
VectorN normalize(const VectorN& v);
// Dot product of two arrays of n doubles; 0.0 for n <= 0.
double dot(int n, const double* a, const double* b);
// Exchanges the contents of two vectors.
inline void swap(VectorN& a, VectorN& b) noexcept { a.swap(b); }
std::ostream& operator<<(std::ostream& os, const VectorN& v);

class MatrixNM {
public:
    MatrixNM() = default;
    // n columns of m rows (the first size is always the number of columns).
    MatrixNM(int n, int m) { resize(n, m); }
    MatrixNM(int n, int m, double value);
    // Filled from n·m doubles column after column.
    MatrixNM(int n, int m, const double* values);

    int columns() const { return int(cols_.size()); }
    // The length of the first column, 0 without columns.
    int rows() const { return cols_.empty() ? 0 : cols_[0].size(); }
    VectorN& column(int c) { return cols_[size_t(c)]; }
    const VectorN& column(int c) const { return cols_[size_t(c)]; }
    VectorN& operator[](int c) { return cols_[size_t(c)]; }
    const VectorN& operator[](int c) const { return cols_[size_t(c)]; }
    double& operator()(int r, int c) { return cols_[size_t(c)][r]; }
    double operator()(int r, int c) const { return cols_[size_t(c)][r]; }

    // Room for n columns and m rows in every existing column; shape unchanged.
    void reserve(int n, int m);
    // n columns of m rows; existing elements keep their values, new ones are 0.0.
    void resize(int n, int m);
    void resizeColumns(int n);
    void resizeRows(int m);
    void resizeLike(const MatrixNM& o) { resize(o.columns(), o.rows()); }

    MatrixNM& setZero();
    MatrixNM& setIdentity();
    MatrixNM& setIdentity(int n);
    // Sum of element (i, i) over i < min(rows, columns).
    double trace() const;

    // Vertical: "%d: " then "% f " per column, per row; horizontal: the same per stored column.
    void print(FILE* f) const;

    MatrixNM& operator*=(double s);
    // A divisor of exactly 0.0 writes "divided by 0\n" and changes nothing.
    MatrixNM& operator/=(double s);
    MatrixNM operator*(double s) const;
    MatrixNM operator/(double s) const;
    MatrixNM operator-() const;
    // Shape rules as VectorN; a mismatch writes "size mismatch error %dx%d %dx%d\n".
    MatrixNM& operator+=(const MatrixNM& o);
    MatrixNM& operator-=(const MatrixNM& o);
    MatrixNM operator+(const MatrixNM& o) const;
    MatrixNM operator-(const MatrixNM& o) const;
    // M·v; empty when the sizes do not match.
    VectorN operator*(const VectorN& v) const;
    // this = this·B; unchanged when the sizes do not match.
    MatrixNM& operator*=(const MatrixNM& b);
    // A·B; empty when the sizes do not match.
    MatrixNM operator*(const MatrixNM& b) const;
    MatrixNM& transpose();

    void swap(MatrixNM& o) noexcept { cols_.swap(o.cols_); }

private:
    std::vector<VectorN> cols_;
};

inline MatrixNM operator*(double s, const MatrixNM& m) { return m * s; }
// result = M·v; mismatch writes "matrix * vector error\n" and leaves the result as it was.
void multiply(VectorN& result, const MatrixNM& m, const VectorN& v);
// result = A·B; mismatch writes "matrix * matrix error\n" and leaves the result as it was.
void multiply(MatrixNM& result, const MatrixNM& a, const MatrixNM& b);
// Transpose of a into result; the two may be the same object.
void transpose(MatrixNM& result, const MatrixNM& a);
MatrixNM transposed(const MatrixNM& a);
// a·bᵀ: length(b) columns of length(a) rows.
MatrixNM outerProduct(const VectorN& a, const VectorN& b);
// v·vᵀ.
MatrixNM outerProduct(const VectorN& v);
std::ostream& operator<<(std::ostream& os, const MatrixNM& m);

}  // namespace mathlib
