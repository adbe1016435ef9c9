#pragma once
// Four-dimensional row vector: a homogeneous point, or a plane a x + b y + c z + d = 0.
#include "mathlib/vector3.h"

namespace mathlib {

struct Matrix4;

struct Vector4 {
    double x = 0.0, y = 0.0, z = 0.0, w = 0.0;

    Vector4() = default;
    Vector4(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
    Vector4(const Vector3& v, double w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
    explicit Vector4(int v) : x(double(v)), y(double(v)), z(double(v)), w(double(v)) {}
    explicit Vector4(const float* f) { set(f); }
    explicit Vector4(const double* d) { set(d); }

    Vector4& set(double x_, double y_, double z_, double w_) { x = x_; y = y_; z = z_; w = w_; return *this; }
    Vector4& set(const Vector3& v, double w_) { x = v.x; y = v.y; z = v.z; w = w_; return *this; }
    Vector4& set(const float* f) { x = f[0]; y = f[1]; z = f[2]; w = f[3]; return *this; }
    Vector4& set(const double* d) { x = d[0]; y = d[1]; z = d[2]; w = d[3]; return *this; }
    void toFloats(float* f) const { f[0] = float(x); f[1] = float(y); f[2] = float(z); f[3] = float(w); }
    void toDoubles(double* d) const { d[0] = x; d[1] = y; d[2] = z; d[3] = w; }

    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

    // "{ % f, % f, % f, % f }\n" to the stream.
    void print(FILE* f) const;

    Vector4& operator+=(const Vector4& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    Vector4& operator-=(const Vector4& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
    Vector4& operator*=(double s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Vector4& operator/=(double s) { x /= s; y /= s; z /= s; w /= s; return *this; }  // no zero test
    Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    Vector4 operator*(double s) const { return {x * s, y * s, z * s, w * s}; }
    Vector4 operator/(double s) const { return {x / s, y / s, z / s, w / s}; }  // no zero test
    Vector4 operator-() const { return {-x, -y, -z, -w}; }
    bool operator==(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }

    double dot(const Vector4& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    // Divides by the length; length 0.0 writes "abs = 0\n" to the diagnostic sink (diagnostics.h)
    // and changes nothing.
    Vector4& normalize();

    // Row product v·M (matrix4.h).
    Vector4 operator*(const Matrix4& m) const;
};

inline Vector3::Vector3(const Vector4& v) : x(v.x), y(v.y), z(v.z) {}

inline Vector4 operator*(double s, const Vector4& v) { return v * s; }
inline double dot(const Vector4& a, const Vector4& b) { return a.dot(b); }
inline double lengthSquared(const Vector4& v) { return v.dot(v); }
// Normalised copy; a zero vector writes "abs = 0\n" and is returned unchanged.
Vector4 normalize(const Vector4& v);
// (x, y, z) / w, or (x, y, z) undivided when w is 0.0.
Vector3 dehomogenize(const Vector4& v);
// Matrix4 with element (i, j) = a[i] b[j], or v[i] v[j] (matrix4.h).
Matrix4 outerProduct(const Vector4& a, const Vector4& b);
Matrix4 outerProduct(const Vector4& v);
// "{ x, y, z, w }" with the stream's number format, no line end.
std::ostream& operator<<(std::ostream& os, const Vector4& v);

// True for a NaN of either sign and any payload; false for infinities.
bool isNaN(double x);

}  // namespace mathlib
