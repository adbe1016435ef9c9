#pragma once
// Three-dimensional row vector of doubles and the scalar angle helpers.
#include "mathlib/vector2.h"

namespace mathlib {

struct Vector4;
struct Matrix3;
struct Matrix4;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;

struct Vector3 {
    double x = 0.0, y = 0.0, z = 0.0;

    Vector3() = default;
    Vector3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    explicit Vector3(int v) : x(double(v)), y(double(v)), z(double(v)) {}  // all three components; 0 gives zero
    explicit Vector3(double v) : x(v), y(v), z(v) {}                  // all three components
    explicit Vector3(const float* f) { set(f); }
    explicit Vector3(const double* d) { set(d); }
    Vector3(const Vector2& v, double z_) : x(v.x), y(v.y), z(z_) {}
    explicit Vector3(const Vector4& v);  // first three components, no division (vector4.h)
    Vector3(const Vector3&) = default;
    Vector3& operator=(const Vector3&) = default;

    Vector3& set(double x_, double y_, double z_) { x = x_; y = y_; z = z_; return *this; }
    Vector3& set(const float* f) { x = f[0]; y = f[1]; z = f[2]; return *this; }
    Vector3& set(const double* d) { x = d[0]; y = d[1]; z = d[2]; return *this; }
    Vector3& set(const Vector2& v, double z_) { x = v.x; y = v.y; z = z_; return *this; }
    void toFloats(float* f) const { f[0] = float(x); f[1] = float(y); f[2] = float(z); }
    void toDoubles(double* d) const { d[0] = x; d[1] = y; d[2] = z; }

    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    // "% f % f % f\n" to the stream.
    void print(FILE* f) const;

    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(double s) { x /= s; y /= s; z /= s; return *this; }  // no zero test
    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator*(double s) const { return {x * s, y * s, z * s}; }
    Vector3 operator/(double s) const { return {x / s, y / s, z / s}; }  // no zero test
    Vector3 operator-() const { return {-x, -y, -z}; }
    bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vector3& o) const { return !(*this == o); }

    // Divides by the length; the optional pointer receives the length. A zero vector
    // stays unchanged, silently.
    Vector3& normalize(double* lengthOut = nullptr) {
        const double l = std::sqrt(x * x + y * y + z * z);
        if (lengthOut) *lengthOut = l;
        if (l != 0.0) { x /= l; y /= l; z /= l; }
        return *this;
    }

    // Lexicographic on x, y, z; stops at the first differing (or NaN) component.
    bool operator<(const Vector3& o) const {
        if (x != o.x || x != x || o.x != o.x) return x < o.x;
        if (y != o.y || y != y || o.y != o.y) return y < o.y;
        return z < o.z;
    }

    // Row product v·M (matrix3.h).
    Vector3 operator*(const Matrix3& m) const;
    Vector3& operator*=(const Matrix3& m);
    // The point (x, y, z, 1) times a Matrix4, no division by w (matrix4.h).
    Vector4 operator*(const Matrix4& m) const;
};

inline Vector3 operator*(double s, const Vector3& v) { return {v.x * s, v.y * s, v.z * s}; }
inline double dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double operator*(const Vector3& a, const Vector3& b) { return dot(a, b); }
inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vector3 operator^(const Vector3& a, const Vector3& b) { return cross(a, b); }
inline double lengthSquared(const Vector3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline double length(const Vector3& v) { return std::sqrt(lengthSquared(v)); }
// Unit copy; the optional pointer receives the length; a zero vector is returned unchanged.
inline Vector3 normalize(const Vector3& v, double* lengthOut = nullptr) { return Vector3(v).normalize(lengthOut); }

// Degrees <-> radians: x·2π then /360, and x·360 then /2π.
inline double degreesToRadians(double x) { return x * kTwoPi / 360.0; }
inline double radiansToDegrees(double x) { return x * 360.0 / kTwoPi; }
Vector3 toDegrees(const Vector3& v);

// Spherical interpolation of two unit directions; linear (not renormalised) when 1 - cos < 1e-8.
Vector3 slerp(const Vector3& a, const Vector3& b, double t);
// (x / z, y / z), or (x, y) when z is 0.0.
Vector2 dehomogenize(const Vector3& v);
// Matrix3 with element (i, j) = a[i] b[j], or v[i] v[j] (matrix3.h).
Matrix3 outerProduct(const Vector3& a, const Vector3& b);
Matrix3 outerProduct(const Vector3& v);

// "{ x, y, z }" with the stream's number format, no line end.
std::ostream& operator<<(std::ostream& os, const Vector3& v);

// Writes the 11-bit biased exponent and the 52-bit mantissa field (each when the pointer is
// not null); returns 1 when the sign bit is set (also for -0.0), else 0.
int splitDouble(unsigned* exponent, unsigned long long* mantissa, double x);
// Arc cosine / arc sine of the argument clamped to [-1, 1]; a NaN is taken as -1.
double acosClamped(double x);
double asinClamped(double x);
// Square root with negative arguments taken as 0; a NaN passes through.
double sqrtClamped(double x);
// atan2(y, x) moved into [0, 2π).
double atan2Positive(double y, double x);
// a - b wrapped by at most one turn into [-π, π].
double angleDifference(double a, double b);

}  // namespace mathlib
