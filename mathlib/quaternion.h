#pragma once
// Quaternion (i, j, k vector part first, r real part last); identity (0, 0, 0, 1).
// Rotations act by q (v, 0) q*; Quaternion(M) rotates every row vector v to v·M.
#include "mathlib/matrix3.h"

namespace mathlib {

struct Quaternion {
    double i = 0.0, j = 0.0, k = 0.0, r = 0.0;

    Quaternion() = default;
    Quaternion(double i_, double j_, double k_, double r_) : i(i_), j(j_), k(k_), r(r_) {}
    Quaternion(const Vector3& v, double r_) : i(v.x), j(v.y), k(v.z), r(r_) {}
    explicit Quaternion(int r_) : r(double(r_)) {}
    explicit Quaternion(double r_) : r(r_) {}
    explicit Quaternion(const Matrix3& m);

    Quaternion& set(double i_, double j_, double k_, double r_) { i = i_; j = j_; k = k_; r = r_; return *this; }
    Quaternion& set(const Vector3& v, double r_) { i = v.x; j = v.y; k = v.z; r = r_; return *this; }
    Vector3 vectorPart() const { return {i, j, k}; }

    // "i:% f j:% f k:% f r:% f\n" to standard output.
    void print() const;

    Quaternion& operator*=(double s) { i *= s; j *= s; k *= s; r *= s; return *this; }
    Quaternion& operator/=(double s) { i /= s; j /= s; k /= s; r /= s; return *this; }  // unguarded
    Quaternion& operator+=(const Quaternion& o) { i += o.i; j += o.j; k += o.k; r += o.r; return *this; }
    Quaternion& operator-=(const Quaternion& o) { i -= o.i; j -= o.j; k -= o.k; r -= o.r; return *this; }
    Quaternion operator-() const { return {-i, -j, -k, -r}; }
    Quaternion operator*(double s) const { return Quaternion(*this) *= s; }
    Quaternion operator/(double s) const { return Quaternion(*this) /= s; }
    Quaternion operator+(const Quaternion& o) const { return Quaternion(*this) += o; }
    Quaternion operator-(const Quaternion& o) const { return Quaternion(*this) -= o; }
    // Hamilton product: real ra rb - va·vb, vector ra vb + rb va + va × vb.
    Quaternion operator*(const Quaternion& b) const {
        const Vector3 va(i, j, k), vb(b.i, b.j, b.k);
        const Vector3 v = r * vb + b.r * va + cross(va, vb);
        return {v.x, v.y, v.z, r * b.r - dot(va, vb)};
    }
    Quaternion& operator*=(const Quaternion& b) { return *this = *this * b; }

    // Divides by the norm; norm exactly 0.0 writes "abs = 0\n" and changes nothing.
    Quaternion& normalize();
    // (unit axis · sin(angle/2), cos(angle/2)); the axis is normalised silently.
    Quaternion& setAxisAngle(const Vector3& axis, double angle);
};

inline Quaternion operator*(double s, const Quaternion& q) { return q * s; }
inline double dot(const Quaternion& a, const Quaternion& b) { return a.i * b.i + a.j * b.j + a.k * b.k + a.r * b.r; }
inline double normSquared(const Quaternion& q) { return dot(q, q); }
inline double norm(const Quaternion& q) { return std::sqrt(normSquared(q)); }
// Normalised copy; a zero quaternion writes "abs = 0\n" and is returned unchanged.
Quaternion normalize(const Quaternion& q);
inline Quaternion conjugate(const Quaternion& q) { return {-q.i, -q.j, -q.k, q.r}; }
// Conjugate over the squared norm; unguarded for zero.
inline Quaternion inverse(const Quaternion& q) { return conjugate(q) / normSquared(q); }
Quaternion exp(const Quaternion& q);
Quaternion log(const Quaternion& q);
// Vector part of q (v, 0) conjugate(q); q is not normalised first.
Vector3 rotate(const Quaternion& q, const Vector3& v);
// Interpolation a (t = 0) to b (t = 1) given the cosine between them; linear when 1 - cos < 1e-8.
Quaternion slerp(const Quaternion& a, const Quaternion& b, double t, double cosine);
Quaternion slerp(const Quaternion& a, const Quaternion& b, double t);
// Takes the shorter arc: b and the cosine change sign when dot(a, b) < 0.
Quaternion slerpShortest(const Quaternion& a, const Quaternion& b, double t);
Quaternion squad(const Quaternion& p, const Quaternion& a, const Quaternion& b, const Quaternion& q, double t);
// "i:", i, " j:", j, " k:", k, " r:", r with the stream's number format, no line end.
std::ostream& operator<<(std::ostream& os, const Quaternion& q);

}  // namespace mathlib
