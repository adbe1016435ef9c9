#pragma once
// 4x4 homogeneous transform, row-major; vectors are rows, translation in the last row.
#include "mathlib/matrix3.h"
#include "mathlib/vector4.h"

namespace mathlib {

struct Quaternion;

struct Matrix4 {
    double m[16] = {};  // element (r, c) at 4r + c

    Matrix4() = default;
    Matrix4(double m00, double m01, double m02, double m03, double m10, double m11, double m12, double m13,
            double m20, double m21, double m22, double m23, double m30, double m31, double m32, double m33) {
        set(m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33);
    }
    explicit Matrix4(const float* f) { set(f); }
    explicit Matrix4(const double* d) { set(d); }
    explicit Matrix4(int d) { set(double(d)); }
    explicit Matrix4(double d) { set(d); }
    Matrix4(const Matrix3& a, double d) { set(a, d); }
    Matrix4(const Matrix3& a, const Vector3& t) { set(a, t); }
    Matrix4(const Vector3& r0, const Vector3& r1, const Vector3& r2, const Vector3& t) { set(r0, r1, r2, t); }
    // The rotation of Matrix3(const Quaternion&) in the upper-left 3x3, element (3, 3) = d.
    Matrix4(const Quaternion& q, double d);

    Matrix4& set(double m00, double m01, double m02, double m03, double m10, double m11, double m12, double m13,
                 double m20, double m21, double m22, double m23, double m30, double m31, double m32, double m33) {
        const double v[16] = {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33};
        return set(v);
    }
    Matrix4& set(const float* f) { for (int i = 0; i < 16; ++i) m[i] = f[i]; return *this; }
    Matrix4& set(const double* d) { for (int i = 0; i < 16; ++i) m[i] = d[i]; return *this; }
    // d on the diagonal, 0 elsewhere.
    Matrix4& set(double d) {
        for (double& v : m) v = 0.0;
        m[0] = m[5] = m[10] = m[15] = d;
        return *this;
    }
    // Upper-left 3x3 from a, element (3, 3) = d, the rest 0.
    Matrix4& set(const Matrix3& a, double d) {
        set(0.0);
        setUpper3x3(a);
        m[15] = d;
        return *this;
    }
    // Affine: linear part a, translation row (tx, ty, tz, 1), last column above it 0.
    Matrix4& set(const Matrix3& a, const Vector3& t) {
        set(a, 1.0);
        m[12] = t.x; m[13] = t.y; m[14] = t.z;
        return *this;
    }
    Matrix4& set(const Vector3& r0, const Vector3& r1, const Vector3& r2, const Vector3& t) {
        return set(r0.x, r0.y, r0.z, 0.0, r1.x, r1.y, r1.z, 0.0, r2.x, r2.y, r2.z, 0.0, t.x, t.y, t.z, 1.0);
    }
    // Overwrites the upper-left 3x3 only.
    Matrix4& setUpper3x3(const Matrix3& a) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[4 * r + c] = a.m[3 * r + c];
        return *this;
    }
    void toFloats(float* f) const { for (int i = 0; i < 16; ++i) f[i] = float(m[i]); }
    void toDoubles(double* d) const { for (int i = 0; i < 16; ++i) d[i] = m[i]; }

    double& operator()(int r, int c) { return m[4 * r + c]; }
    double operator()(int r, int c) const { return m[4 * r + c]; }
    double* operator[](int r) { return m + 4 * r; }
    const double* operator[](int r) const { return m + 4 * r; }
    Vector4 row(int r) const { return {m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]}; }

    // "%d: { % f, % f, % f, % f },\n" per row.
    void print(FILE* f) const;

    Matrix4& operator+=(const Matrix4& o) { for (int i = 0; i < 16; ++i) m[i] += o.m[i]; return *this; }
    Matrix4& operator-=(const Matrix4& o) { for (int i = 0; i < 16; ++i) m[i] -= o.m[i]; return *this; }
    Matrix4& operator*=(double s) { for (double& v : m) v *= s; return *this; }
    Matrix4 operator*(double s) const { return Matrix4(*this) *= s; }
    Matrix4 operator+(const Matrix4& o) const { return Matrix4(*this) += o; }
    Matrix4 operator-(const Matrix4& o) const { return Matrix4(*this) -= o; }
    // Column product M·v.
    Vector4 operator*(const Vector4& v) const {
        Vector4 r;
        for (int i = 0; i < 4; ++i)
            r[i] = m[4 * i] * v.x + m[4 * i + 1] * v.y + m[4 * i + 2] * v.z + m[4 * i + 3] * v.w;
        return r;
    }
    Matrix4 operator*(const Matrix4& b) const {
        Matrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[4 * i + j] = m[4 * i] * b.m[j] + m[4 * i + 1] * b.m[4 + j] + m[4 * i + 2] * b.m[8 + j]
                               + m[4 * i + 3] * b.m[12 + j];
        return r;
    }
    Matrix4& operator*=(const Matrix4& b) { return *this = *this * b; }
    // Product with a Matrix3 extended to 4x4 (element (3, 3) = 1).
    Matrix4 operator*(const Matrix3& b) const { return *this * Matrix4(b, 1.0); }
    Matrix4& operator*=(const Matrix3& b) { return *this = *this * Matrix4(b, 1.0); }

    double sumAbs() const;
    Matrix4& transpose();
    Matrix4 transposed() const { return Matrix4(*this).transpose(); }
    // Laplace expansion along the first two rows.
    double determinant() const;
    Matrix4& adjugate();
    Matrix4 adjugated() const { return Matrix4(*this).adjugate(); }
    // Inverse; the determinant goes to the pointer when given. At determinant 0.0 the matrix is
    // unchanged and "determinant = 0\n" is written only when no pointer was given.
    Matrix4& invert(double* det = nullptr);
    // Inverse of a copy; always writes the line at determinant 0.0 and returns the unchanged copy.
    Matrix4 inverted() const;

    Matrix4& setTranslation(const Vector3& t) { set(1.0); m[12] = t.x; m[13] = t.y; m[14] = t.z; return *this; }
    Matrix4& setScaling(const Vector3& s) { set(1.0); m[0] = s.x; m[5] = s.y; m[10] = s.z; return *this; }
    Matrix4& setRotation(const Vector3& axis, double sine, double cosine) { Matrix3 a; a.setRotation(axis, sine, cosine); return set(a, 1.0); }
    Matrix4& setRotation(const Vector3& axis, double angle) { Matrix3 a; a.setRotation(axis, angle); return set(a, 1.0); }
    Matrix4& setRotationX(double t) { Matrix3 a; a.setRotationX(t); return set(a, 1.0); }
    Matrix4& setRotationY(double t) { Matrix3 a; a.setRotationY(t); return set(a, 1.0); }
    Matrix4& setRotationZ(double t) { Matrix3 a; a.setRotationZ(t); return set(a, 1.0); }

    // this = this · (the matching set… matrix).
    Matrix4& translate(const Vector3& t) { Matrix4 a; a.setTranslation(t); return *this *= a; }
    Matrix4& scale(const Vector3& s) { Matrix4 a; a.setScaling(s); return *this *= a; }
    Matrix4& rotate(const Vector3& axis, double sine, double cosine) { Matrix4 a; a.setRotation(axis, sine, cosine); return *this *= a; }
    Matrix4& rotate(const Vector3& axis, double angle) { Matrix4 a; a.setRotation(axis, angle); return *this *= a; }
    Matrix4& rotateX(double t) { Matrix4 a; a.setRotationX(t); return *this *= a; }
    Matrix4& rotateY(double t) { Matrix4 a; a.setRotationY(t); return *this *= a; }
    Matrix4& rotateZ(double t) { Matrix4 a; a.setRotationZ(t); return *this *= a; }
};

inline Matrix4 operator*(double s, const Matrix4& a) { return a * s; }

inline Matrix3::Matrix3(const Matrix4& a) {
    set(a.m[0], a.m[1], a.m[2], a.m[4], a.m[5], a.m[6], a.m[8], a.m[9], a.m[10]);
}
inline Matrix4 Matrix3::operator*(const Matrix4& b) const { return Matrix4(*this, 1.0) * b; }

inline Vector4 Vector4::operator*(const Matrix4& a) const {
    Vector4 r;
    for (int j = 0; j < 4; ++j) r[j] = x * a.m[j] + y * a.m[4 + j] + z * a.m[8 + j] + w * a.m[12 + j];
    return r;
}
inline Vector4 Vector3::operator*(const Matrix4& a) const { return Vector4(*this, 1.0) * a; }

inline Matrix4 outerProduct(const Vector4& a, const Vector4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[4 * i + j] = a[i] * b[j];
    return r;
}
inline Matrix4 outerProduct(const Vector4& v) { return outerProduct(v, v); }

// Rows as vectors: "r: { a, b, c, d }," and an end of line per row.
std::ostream& operator<<(std::ostream& os, const Matrix4& m);

}  // namespace mathlib
