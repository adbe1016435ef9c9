// Closest points and distances, 2D lines, planes, and rotations between directions.
#include <cfloat>
#include <cmath>

#include "mathlib/geometry.h"
#include "mathlib/random.h"

namespace mathlib {

Vector3 anyPerpendicular(const Vector3& v) {
    // On the x axis (y = z = 0) the seed is (0, 1, 0); otherwise v shifted by 1 in x, which is
    // parallel to v only when v lies on the x axis. The seed's component along v is then removed,
    // e.g. v = (1, 0, 0) gives (0, 1, 0).
    const Vector3 t = (v.y == 0.0 && v.z == 0.0) ? Vector3(0.0, 1.0, 0.0) : Vector3(v.x + 1.0, v.y, v.z);
    const double l2 = lengthSquared(v);
    // The zero vector returns the seed (0, 1, 0) and skips the division by zero.
    if (l2 == 0.0) return t;
    return t - v * (dot(v, t) / l2);
}

Vector3 projectOntoLine(const Vector3& p, const Vector3& d, const Vector3& o) {
    // d need not be unit: for d = (2, 0, 0), o = 0 and p = (3, 4, 0) the factor is 6 / 4 = 1.5,
    // giving (3, 0, 0).
    return o + d * (dot(p - o, d) / lengthSquared(d));
}

double distanceToLine(const Vector3& p, const Vector3& d, const Vector3& o) {
    return length(p - projectOntoLine(p, d, o));
}

template <class V>
static V closestOnSegment(double* tOut, const V& p, const V& a, const V& b) {
    const V ab = b - a;
    const double t = dot(p - a, ab) / dot(ab, ab);
    // The parameter is reported before clamping, so callers can tell which end was chosen.
    if (tOut) *tOut = t;
    if (t < 0.0) return a;
    if (t > 1.0) return b;
    return a + ab * t;
}

Vector2 closestPointOnSegment(double* t, const Vector2& p, const Vector2& a, const Vector2& b) {
    return closestOnSegment(t, p, a, b);
}
Vector3 closestPointOnSegment(double* t, const Vector3& p, const Vector3& a, const Vector3& b) {
    return closestOnSegment(t, p, a, b);
}
double distanceToSegment(double* t, const Vector2& p, const Vector2& a, const Vector2& b) {
    return length(p - closestPointOnSegment(t, p, a, b));
}
double distanceToSegment(double* t, const Vector3& p, const Vector3& a, const Vector3& b) {
    return length(p - closestPointOnSegment(t, p, a, b));
}

double lineSegmentDistance(const Vector3& A, const Vector3& B, const Vector3& C, const Vector3& D) {
    const Vector3 u = D - C, w = B - C;
    const double a = dot(A, A), b = dot(A, u), c = dot(u, u), d = dot(w, A), e = dot(w, u);
    // den is -(|A|²|u|² - (A·u)²), which is zero for parallel directions. In that case every point
    // of the segment is equally far from the line, so C stands for all of them.
    const double den = b * b - a * c;
    if (std::fabs(den) < 1e-6) return length(projectOntoLine(C, A, B) - C);
    // s is the segment parameter of the closest pair of the two infinite lines. Past either end,
    // the nearer end point C or D is measured against the line instead.
    const double s = (b * d - e * a) / den;
    if (s < 0.0) return length(projectOntoLine(C, A, B) - C);
    if (s > 1.0) return distanceToLine(D, A, B);
    // Inside the segment, the gap is w projected on the common perpendicular of the two
    // directions.
    return std::fabs(dot(w, normalize(cross(A, u))));
}

double segmentDistance(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1) {
    const Vector3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const double a = dot(d1, d1), e = dot(d2, d2), b = dot(d1, d2);
    const double den = e * a - b * b;
    const double c = dot(d1, r), f = dot(d2, r);
    if (den != 0.0) {
        // s and t solve the two normal equations of |r + s d1 - t d2|²; den is zero only for
        // parallel segments.
        const double s = (f * b - c * e) / den;
        const double t = (f * a - c * b) / den;
        if (s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0) return length((p0 + d1 * s) - (q0 + d2 * t));
    }
    // If no interior pair lies in both ranges, the closest pair has one point at an end point. So
    // the least of the four end-point-to-segment distances is the answer; parallel segments also
    // take this path.
    double best = DBL_MAX;
    const double candidates[4] = {distanceToSegment(nullptr, p0, q0, q1), distanceToSegment(nullptr, p1, q0, q1),
                                  distanceToSegment(nullptr, q0, p0, p1), distanceToSegment(nullptr, q1, p0, p1)};
    for (double v : candidates)
        if (v < best) best = v;
    return best;
}

Vector3 lineThrough(const Vector2& d, const Vector2& p) {
    const Vector2 n = perpendicular(d);
    // c = -(n·p) puts p on the line, whose normal is the perpendicular of d.
    return {n.x, n.y, -(n.x * p.x + n.y * p.y)};
}

bool intersectLines(Vector2& result, const Vector3& l1, const Vector3& l2) {
    // The cross product of two line triples is their homogeneous common point. Its z = a1 b2 - a2
    // b1 is zero for parallel or identical lines.
    const Vector3 h = cross(l1, l2);
    if (h.z == 0.0) return false;
    result.set(h.x / h.z, h.y / h.z);
    return true;
}

Vector4 planeFromPoints(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 n = normalize(cross(b - a, c - a));
    // d = -n·a puts a, and so b and c, on the plane.
    return Vector4(n, -dot(n, a));
}

Vector3 projectOntoPlane(const Vector3& p, const Vector4& plane) {
    const Vector3 n(plane);
    // Dividing by |n|² lets the plane's normal have any length.
    return p - n * (planeDistance(p, plane) / lengthSquared(n));
}

Vector4 normalizePlane(const Vector4& plane) {
    const double l = length(Vector3(plane));
    if (l == 0.0) return plane;
    return plane / l;
}

bool intersectLinePlane(double* t, Vector3& point, const Vector3& p0, const Vector3& p1, const Vector4& plane) {
    const Vector3 n(plane);
    const double den = dot(n, p1 - p0);
    if (den == 0.0) return false;
    // s solves n·(p0 + s (p1 - p0)) + w = 0 and is not limited to [0, 1]. The result is the
    // infinite line's crossing, not only the segment's.
    const double s = (-plane.w - dot(n, p0)) / den;
    if (t) *t = s;
    point = p0 + (p1 - p0) * s;
    return true;
}

Vector3 intersectPlanes(const Vector4& a, const Vector4& b, const Vector4& c) {
    Matrix3 m{Vector3(a), Vector3(b), Vector3(c)};
    m.transpose();
    m.invert();
    return Vector3(-a.w, -b.w, -c.w) * m;
}

bool intersectPlanes(Vector3& direction, Vector3& point, const Vector4& a, const Vector4& b) {
    direction = cross(Vector3(a), Vector3(b));
    if (direction.x == 0.0 && direction.y == 0.0 && direction.z == 0.0) return false;
    // The third plane goes through the origin with the line's direction as normal. Its common
    // point with the two planes is the line's point with x·direction = 0, the one nearest the
    // origin.
    point = intersectPlanes(a, b, Vector4(direction, 0.0));
    return true;
}

Matrix4 planarProjection(const Vector4& L, const Vector4& P) {
    Matrix4 r(dot(L, P));
    r -= outerProduct(P, L);
    return r;
}

Vector3 rotationVector(const Vector3& a, const Vector3& b) {
    return normalize(cross(a, b)) * angleBetween(a, b);
}

Matrix3 crossMatrix(const Vector3& v) { return {0.0, v.z, -v.y, -v.z, 0.0, v.x, v.y, -v.x, 0.0}; }

Matrix3 rotationBetween(const Vector3& a, const Vector3& b) {
    double len = 0.0;
    const Vector3 axis = normalize(cross(a, b), &len);
    Matrix3 r;
    // Opposite directions give no axis from the cross product, so a perpendicular of a serves as
    // the axis of the half turn. Same directions reach the general call with angle 0.
    if (len == 0.0 && dot(a, b) < 0.0) return r.setRotation(anyPerpendicular(a), 0.0, -1.0);
    return r.setRotation(axis, angleBetween(a, b));
}

Quaternion randomRotation() {
    Quaternion q;
    q.r = random01() - 0.5;
    q.k = random01() - 0.5;
    q.j = random01() - 0.5;
    q.i = random01() - 0.5;
    // All four draws zero would make normalising divide by zero, so a fixed unit quaternion is
    // returned instead.
    if (norm(q) == 0.0) return Quaternion(0.0, 0.0, 0.0, 1.0);
    return normalize(q);
}

// Zero is its own sign, so a point exactly on a line matches neither side.
static int sign(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

bool segmentsIntersect2D(const Vector2& a0, const Vector2& a1, const Vector2& b0, const Vector2& b1) {
    const Vector2 na = perpendicular(a1 - a0), nb = perpendicular(b1 - b0);
    // The segments cross only when each one's end points lie on different sides of the other's
    // line. A touching end point gives 0 against ±1, so it counts. Collinear segments give 0 and 0
    // and are rejected.
    if (sign(dot(na, b0 - a0)) == sign(dot(na, b1 - a0))) return false;
    return sign(dot(nb, a0 - b0)) != sign(dot(nb, a1 - b0));
}

}  // namespace mathlib
