#pragma once
// 2x2 matrix of doubles, row-major; vectors are rows (v·M).
#include "mathlib/vector2.h"

namespace mathlib {

struct Matrix2 {
    double m[4] = {0.0, 0.0, 0.0, 0.0};  // m00, m01, m10, m11

    Matrix2() = default;
    Matrix2(double m00, double m01, double m10, double m11) { set(m00, m01, m10, m11); }
    Matrix2(const Vector2& row0, const Vector2& row1) { set(row0.x, row0.y, row1.x, row1.y); }
    explicit Matrix2(int d) { set(double(d), 0.0, 0.0, double(d)); }     // d on the diagonal
    explicit Matrix2(double d) { set(d, 0.0, 0.0, d); }                  // d on the diagonal

    Matrix2& set(double m00, double m01, double m10, double m11) {
        m[0] = m00; m[1] = m01; m[2] = m10; m[3] = m11;
        return *this;
    }

    double& operator()(int r, int c) { return m[2 * r + c]; }
    double operator()(int r, int c) const { return m[2 * r + c]; }
    double* operator[](int r) { return m + 2 * r; }
    const double* operator[](int r) const { return m + 2 * r; }
    Vector2 row(int r) const { return {m[2 * r], m[2 * r + 1]}; }

    // "%d: % f % f\n" per row.
    void print(FILE* f) const;

    Matrix2& operator*=(double s) { for (double& v : m) v *= s; return *this; }
    Matrix2& operator/=(double s) { for (double& v : m) v /= s; return *this; }  // no zero test
    Matrix2& operator+=(const Matrix2& o) { for (int i = 0; i < 4; ++i) m[i] += o.m[i]; return *this; }
    Matrix2 operator*(double s) const { return Matrix2(*this) *= s; }
    Matrix2 operator/(double s) const { return Matrix2(*this) /= s; }
    Matrix2 operator+(const Matrix2& o) const { return Matrix2(*this) += o; }

    Matrix2& transpose() { const double t = m[1]; m[1] = m[2]; m[2] = t; return *this; }
    Matrix2 transposed() const { return Matrix2(*this).transpose(); }
    double trace() const { return m[0] + m[3]; }
    double determinant() const { return m[0] * m[3] - m[1] * m[2]; }
    // Inverse; determinant exactly 0.0 writes "determinant = 0\n" and changes nothing.
    Matrix2& invert();
    Matrix2 inverted() const { return Matrix2(*this).invert(); }

    Matrix2& setScaling(const Vector2& s) { return set(s.x, 0.0, 0.0, s.y); }
    // Rows (cos t, sin t), (-sin t, cos t): the row product turns counter-clockwise.
    Matrix2& setRotation(double t) {
        const double c = std::cos(t), s = std::sin(t);
        return set(c, s, -s, c);
    }

    // Product A·B; in place this = this·M.
    Matrix2 operator*(const Matrix2& b) const {
        return {m[0] * b.m[0] + m[1] * b.m[2], m[0] * b.m[1] + m[1] * b.m[3],
                m[2] * b.m[0] + m[3] * b.m[2], m[2] * b.m[1] + m[3] * b.m[3]};
    }
    Matrix2& operator*=(const Matrix2& b) { return *this = *this * b; }
    // Column product M·v.
    Vector2 operator*(const Vector2& v) const { return {m[0] * v.x + m[1] * v.y, m[2] * v.x + m[3] * v.y}; }
};

inline Vector2 Vector2::operator*(const Matrix2& a) const {
    return {x * a.m[0] + y * a.m[2], x * a.m[1] + y * a.m[3]};
}
inline Vector2& Vector2::operator*=(const Matrix2& a) { return *this = *this * a; }
inline Matrix2 outerProduct(const Vector2& a, const Vector2& b) {
    return {a.x * b.x, a.x * b.y, a.y * b.x, a.y * b.y};
}
inline Matrix2 outerProduct(const Vector2& v) { return outerProduct(v, v); }

inline Matrix2 operator*(double s, const Matrix2& a) { return a * s; }

// Rows as vectors: "r: { a, b }," and an end of line per row.
std::ostream& operator<<(std::ostream& os, const Matrix2& m);

}  // namespace mathlib
