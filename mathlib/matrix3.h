#pragma once
// 3x3 matrix of doubles, row-major; vectors are rows (v·M). As a 2D affine transform it keeps
// its translation in the last row. Rotations are in row form.
#include "mathlib/matrix2.h"
#include "mathlib/vector3.h"

namespace mathlib {

struct Matrix4;
struct Quaternion;

struct Matrix3 {
    double m[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};  // element (r, c) at 3r + c

    Matrix3() = default;
    Matrix3(double m00, double m01, double m02, double m10, double m11, double m12,
            double m20, double m21, double m22) {
        set(m00, m01, m02, m10, m11, m12, m20, m21, m22);
    }
    Matrix3(const Vector3& r0, const Vector3& r1, const Vector3& r2) { setRows(r0, r1, r2); }
    explicit Matrix3(int d) { set(double(d), 0, 0, 0, double(d), 0, 0, 0, double(d)); }
    Matrix3(const Matrix2& a, double d) { set(a, d); }
    Matrix3(const Matrix2& a, const Vector2& t) { set(a, t); }
    explicit Matrix3(const Matrix4& a);       // upper-left 3x3 (matrix4.h)
    // Rotation matrix of a quaternion, scaled by 2/|q|² (the rotation of the normalised q;
    // the zero quaternion gives the identity).
    explicit Matrix3(const Quaternion& q);
    Matrix3(const Matrix3&) = default;
    Matrix3& operator=(const Matrix3&) = default;

    Matrix3& set(double m00, double m01, double m02, double m10, double m11, double m12,
                 double m20, double m21, double m22) {
        m[0] = m00; m[1] = m01; m[2] = m02;
        m[3] = m10; m[4] = m11; m[5] = m12;
        m[6] = m20; m[7] = m21; m[8] = m22;
        return *this;
    }
    Matrix3& setRows(const Vector3& r0, const Vector3& r1, const Vector3& r2) {
        return set(r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z);
    }
    // Upper-left 2x2 from a, element (2, 2) = d, the rest 0.
    Matrix3& set(const Matrix2& a, double d) {
        return set(a.m[0], a.m[1], 0.0, a.m[2], a.m[3], 0.0, 0.0, 0.0, d);
    }
    // 2D affine transform: linear part a, translation row (tx, ty, 1).
    Matrix3& set(const Matrix2& a, const Vector2& t) {
        return set(a.m[0], a.m[1], 0.0, a.m[2], a.m[3], 0.0, t.x, t.y, 1.0);
    }

    double& operator()(int r, int c) { return m[3 * r + c]; }
    double operator()(int r, int c) const { return m[3 * r + c]; }
    double* operator[](int r) { return m + 3 * r; }
    const double* operator[](int r) const { return m + 3 * r; }
    Vector3 row(int r) const { return {m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }

    // "%d: % f % f % f\n" per row.
    void print(FILE* f) const;

    Matrix3& operator*=(double s) { for (double& v : m) v *= s; return *this; }
    Matrix3& operator/=(double s) { for (double& v : m) v /= s; return *this; }  // no zero test
    Matrix3& operator+=(const Matrix3& o) { for (int i = 0; i < 9; ++i) m[i] += o.m[i]; return *this; }
    Matrix3& operator-=(const Matrix3& o) { for (int i = 0; i < 9; ++i) m[i] -= o.m[i]; return *this; }
    Matrix3 operator*(double s) const { return Matrix3(*this) *= s; }
    Matrix3 operator/(double s) const { return Matrix3(*this) /= s; }
    Matrix3 operator+(const Matrix3& o) const { return Matrix3(*this) += o; }
    Matrix3 operator-(const Matrix3& o) const { return Matrix3(*this) -= o; }
    Matrix3 operator-() const { return Matrix3(*this) *= -1.0; }

    Matrix3 operator*(const Matrix3& b) const {
        Matrix3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[3 * i + j] = m[3 * i] * b.m[j] + m[3 * i + 1] * b.m[3 + j] + m[3 * i + 2] * b.m[6 + j];
        return r;
    }
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
    // Column product M·v.
    Vector3 operator*(const Vector3& v) const {
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }
    // This matrix extended to 4x4 (element (3, 3) = 1) times a Matrix4 (matrix4.h).
    Matrix4 operator*(const Matrix4& b) const;

    Matrix3& transpose();
    Matrix3 transposed() const { return Matrix3(*this).transpose(); }
    // Rule of Sarrus.
    double determinant() const {
        return m[0] * m[4] * m[8] + m[3] * m[7] * m[2] + m[5] * m[6] * m[1]
             - m[6] * m[4] * m[2] - m[1] * m[3] * m[8] - m[5] * m[0] * m[7];
    }
    Matrix3& adjugate();
    Matrix3 adjugated() const { return Matrix3(*this).adjugate(); }
    Matrix3& cofactor();
    Matrix3 cofactored() const { return Matrix3(*this).cofactor(); }
    // Inverse as adjugate times 1/det; det exactly 0.0 writes "determinant = 0\n" and changes nothing.
    Matrix3& invert();
    Matrix3 inverted() const { return Matrix3(*this).invert(); }
    double trace() const { return m[0] + m[4] + m[8]; }
    double sumAbs() const;

    // The identity with row 2 = (tx, ty, 1).
    Matrix3& setTranslation(const Vector2& t) { return set(1, 0, 0, 0, 1, 0, t.x, t.y, 1); }
    Matrix3& setScaling(const Vector3& s) { return set(s.x, 0, 0, 0, s.y, 0, 0, 0, s.z); }
    Matrix3& setRotationX(double t);
    Matrix3& setRotationY(double t);
    Matrix3& setRotationZ(double t);
    // Rotation about an axis given the sine and cosine (not normalised); a zero axis gives the identity.
    Matrix3& setRotation(const Vector3& axis, double sine, double cosine);
    Matrix3& setRotation(const Vector3& axis, double angle);

    // this = this · (the matching set… matrix).
    Matrix3& translate(const Vector2& t) { Matrix3 a; a.setTranslation(t); return *this *= a; }
    Matrix3& scale(const Vector3& s) { Matrix3 a; a.setScaling(s); return *this *= a; }
    Matrix3& rotate(const Vector3& axis, double sine, double cosine) { Matrix3 a; a.setRotation(axis, sine, cosine); return *this *= a; }
    Matrix3& rotate(const Vector3& axis, double angle) { Matrix3 a; a.setRotation(axis, angle); return *this *= a; }
    Matrix3& rotateX(double t) { Matrix3 a; a.setRotationX(t); return *this *= a; }
    Matrix3& rotateY(double t) { Matrix3 a; a.setRotationY(t); return *this *= a; }
    Matrix3& rotateZ(double t) { Matrix3 a; a.setRotationZ(t); return *this *= a; }
};

inline Matrix3 operator*(double s, const Matrix3& a) { return a * s; }

inline Vector3 Vector3::operator*(const Matrix3& a) const {
    return {x * a.m[0] + y * a.m[3] + z * a.m[6], x * a.m[1] + y * a.m[4] + z * a.m[7],
            x * a.m[2] + y * a.m[5] + z * a.m[8]};
}
inline Vector3& Vector3::operator*=(const Matrix3& a) { return *this = *this * a; }
inline Vector3 Vector2::operator*(const Matrix3& a) const {
    return {x * a.m[0] + y * a.m[3] + a.m[6], x * a.m[1] + y * a.m[4] + a.m[7],
            x * a.m[2] + y * a.m[5] + a.m[8]};
}
inline Matrix3 outerProduct(const Vector3& a, const Vector3& b) {
    return {a.x * b.x, a.x * b.y, a.x * b.z, a.y * b.x, a.y * b.y, a.y * b.z, a.z * b.x, a.z * b.y, a.z * b.z};
}
inline Matrix3 outerProduct(const Vector3& v) { return outerProduct(v, v); }

// Axis, sine and cosine of a rotation matrix (a half turn finds its axis from the diagonal).
void axisSinCos(Vector3& axis, double* sine, double* cosine, const Matrix3& m);
// Axis and angle in [0, π]: atan2 of axisSinCos's sine and cosine.
void axisAngle(Vector3& axis, double* angle, const Matrix3& m);

// Rows as vectors: "r: { a, b, c }," and an end of line per row.
std::ostream& operator<<(std::ostream& os, const Matrix3& m);

}  // namespace mathlib
