#pragma once
// Two-dimensional row vector of doubles; also a complex number (x real, y imaginary).
#include <cmath>
#include <cstdio>
#include <iosfwd>

namespace mathlib {

struct Matrix2;
struct Matrix3;
struct Vector3;

struct Vector2 {
    double x = 0.0, y = 0.0;

    Vector2() = default;
    Vector2(double x_, double y_) : x(x_), y(y_) {}
    explicit Vector2(const float* f) { set(f); }
    explicit Vector2(const double* d) { set(d); }
    Vector2(const Vector2&) = default;
    Vector2& operator=(const Vector2&) = default;

    Vector2& set(double x_, double y_) { x = x_; y = y_; return *this; }
    Vector2& set(const float* f) { x = f[0]; y = f[1]; return *this; }
    Vector2& set(const double* d) { x = d[0]; y = d[1]; return *this; }
    void toFloats(float* f) const { f[0] = float(x); f[1] = float(y); }
    void toDoubles(double* d) const { d[0] = x; d[1] = y; }

    double& operator[](int i) { return i == 0 ? x : y; }
    double operator[](int i) const { return i == 0 ? x : y; }

    // "% f % f\n" to the stream.
    void print(FILE* f) const;

    bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vector2& o) const { return !(*this == o); }

    Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(double s) { x *= s; y *= s; return *this; }
    Vector2& operator/=(double s) { x /= s; y /= s; return *this; }  // no zero test
    Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    Vector2 operator*(double s) const { return {x * s, y * s}; }
    Vector2 operator/(double s) const { return {x / s, y / s}; }  // no zero test
    Vector2 operator-() const { return {-x, -y}; }

    // Divides by the length; length 0.0 writes "abs = 0\n" to the diagnostic sink (diagnostics.h)
    // and changes nothing.
    Vector2& normalize();

    // Row product v·M; the in-place form stores it back (defined in matrix2.h).
    Vector2 operator*(const Matrix2& m) const;
    Vector2& operator*=(const Matrix2& m);
    // The point (x, y, 1) times a Matrix3: homogeneous result, no division (defined in matrix3.h).
    Vector3 operator*(const Matrix3& m) const;

    // Complex product (a c - b d, a d + b c) in place.
    Vector2& complexMultiply(const Vector2& o) {
        const double a = x, b = y;
        x = a * o.x - b * o.y;
        y = a * o.y + b * o.x;
        return *this;
    }
    // Complex quotient, scaled by the larger part of the divisor; no zero test (NaNs).
    Vector2& complexDivide(const Vector2& o) { *this = complexQuotient(o); return *this; }
    Vector2 complexQuotient(const Vector2& o) const {
        const double a = x, b = y, c = o.x, d = o.y;
        if (std::fabs(d) >= std::fabs(c)) {
            const double r = c / d, n = (r * r + 1.0) * d;
            return {(a * r + b) / n, (b * r - a) / n};
        }
        const double r = d / c, n = (r * r + 1.0) * c;
        return {(b * r + a) / n, (b - a * r) / n};
    }
};

inline Vector2 operator*(double s, const Vector2& v) { return {v.x * s, v.y * s}; }
inline double dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
inline double lengthSquared(const Vector2& v) { return v.x * v.x + v.y * v.y; }
inline double length(const Vector2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }
// Scalar a.x b.y - a.y b.x: positive when b turns counter-clockwise from a.
inline double cross(const Vector2& a, const Vector2& b) { return a.x * b.y - a.y * b.x; }
inline double operator^(const Vector2& a, const Vector2& b) { return cross(a, b); }
// Quarter turn counter-clockwise: (-y, x).
inline Vector2 perpendicular(const Vector2& v) { return {-v.y, v.x}; }
inline Vector2 complexProduct(const Vector2& a, const Vector2& b) { return Vector2(a).complexMultiply(b); }
// Normalised copy; a zero vector writes "abs = 0\n" and is returned unchanged.
Vector2 normalize(const Vector2& v);
// Matrix with element (i, j) = a[i] b[j] (defined in matrix2.h).
Matrix2 outerProduct(const Vector2& a, const Vector2& b);
Matrix2 outerProduct(const Vector2& v);

// "{ x, y }" with the stream's number format, no line end.
std::ostream& operator<<(std::ostream& os, const Vector2& v);

}  // namespace mathlib
