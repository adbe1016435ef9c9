// Quaternion members: conversion from a rotation matrix, exp/log, rotation and interpolation.
#include "mathlib/quaternion.h"

#include <cmath>
#include <ostream>

#include "mathlib/diagnostics.h"

namespace mathlib {

// When the trace is positive, r = sqrt(trace + 1)/2 and the vector part comes from off-diagonal
// differences times 0.5/s, which is 1/(4r). This keeps the divisor away from zero.
Quaternion::Quaternion(const Matrix3& m) {
    const double trace = m(0, 0) + m(1, 1) + m(2, 2);
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0);
        r = s / 2.0;
        const double f = 0.5 / s;
        i = (m(1, 2) - m(2, 1)) * f;
        j = (m(2, 0) - m(0, 2)) * f;
        k = (m(0, 1) - m(1, 0)) * f;
        return;
    }
    // Otherwise a is the index of the largest diagonal element, and b and c follow it cyclically
    // (a = 2 gives b = 0, c = 1), so the same formulas serve each axis. s is twice the magnitude
    // of component a, and f = 0 avoids dividing by a zero s.
    int a = 0;
    if (m(1, 1) > m(0, 0)) a = 1;
    if (m(2, 2) > m(a, a)) a = 2;
    const int b = (a + 1) % 3, c = (a + 2) % 3;
    const double s = std::sqrt(m(a, a) - (m(b, b) + m(c, c)) + 1.0);
    double q[3];
    q[a] = s / 2.0;
    const double f = s == 0.0 ? 0.0 : 0.5 / s;
    q[b] = (m(a, b) + m(b, a)) * f;
    q[c] = (m(c, a) + m(a, c)) * f;
    r = (m(b, c) - m(c, b)) * f;
    i = q[0];
    j = q[1];
    k = q[2];
}

void Quaternion::print() const { std::printf("i:% f j:% f k:% f r:% f\n", i, j, k, r); }

std::ostream& operator<<(std::ostream& os, const Quaternion& q) {
    return os << "i:" << q.i << " j:" << q.j << " k:" << q.k << " r:" << q.r;
}

Quaternion& Quaternion::normalize() {
    const double n = norm(*this);
    if (n == 0.0) {
        diagnosticWrite("abs = 0\n");
        return *this;
    }
    return *this /= n;
}
Quaternion normalize(const Quaternion& q) { return Quaternion(q).normalize(); }

Quaternion& Quaternion::setAxisAngle(const Vector3& axis, double angle) {
    return set(mathlib::normalize(axis) * std::sin(angle / 2.0), std::cos(angle / 2.0));
}

// The result is e^r · (sin|v| · v/|v|, cos|v|). A zero vector part skips the scaling and gives (0,
// 0, 0, e^r).
Quaternion exp(const Quaternion& q) {
    Vector3 v = q.vectorPart();
    const double t = length(v);
    if (t != 0.0) v *= std::sin(t) / t;
    return Quaternion(v, std::cos(t)) * std::exp(q.r);
}

Quaternion log(const Quaternion& q) {
    const double n = norm(q);
    double c = n == 0.0 ? q.r : q.r / n;
    // The cosine is clamped because rounding can put r/n slightly outside [−1, 1], where acos has
    // no real value.
    c = c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
    const double theta = std::acos(c);
    Vector3 v = q.vectorPart();
    const double l = length(v);
    if (l != 0.0) v /= l;
    return Quaternion(v * theta, std::log(n));
}

Vector3 rotate(const Quaternion& q, const Vector3& v) {
    return (q * Quaternion(v, 0.0) * conjugate(q)).vectorPart();
}

Quaternion slerp(const Quaternion& a, const Quaternion& b, double t, double cosine) {
    // Near cosine 1, sin(theta) approaches zero, so a plain linear blend replaces the division by
    // it.
    if (1.0 - cosine < 1e-8) return a * (1.0 - t) + b * t;
    const double c = cosine < -1.0 ? -1.0 : (cosine > 1.0 ? 1.0 : cosine);
    const double theta = std::acos(c);
    return (a * std::sin((1.0 - t) * theta) + b * std::sin(t * theta)) / std::sin(theta);
}
Quaternion slerp(const Quaternion& a, const Quaternion& b, double t) { return slerp(a, b, t, dot(a, b)); }

Quaternion slerpShortest(const Quaternion& a, const Quaternion& b, double t) {
    const double c = dot(a, b);
    if (c < 0.0) return slerp(a, -b, t, -c);
    return slerp(a, b, t, c);
}

Quaternion squad(const Quaternion& p, const Quaternion& a, const Quaternion& b, const Quaternion& q, double t) {
    // Blends slerp of the outer pair with slerp of the inner pair by the weight 2t(1 − t), which
    // is 0 at both ends and 0.5 at t = 0.5.
    return slerp(slerp(p, q, t), slerp(a, b, t), 2.0 * t * (1.0 - t));
}

}  // namespace mathlib
