#pragma once
// Geometry routines over the fixed-size types: angles, areas, centroids and second moments of
// polygons, closest points and distances, 2D lines, planes, and rotations between directions.
// A polygon is a count and an array of corners, closed implicitly; counter-clockwise is positive.
// A 2D line is (a, b, c) for a x + b y + c = 0; a plane is (a, b, c, d) for a x + b y + c z + d = 0.
// No allocation, no exceptions; unguarded divisions yield IEEE infinities or NaNs.
#include "mathlib/matrix4.h"
#include "mathlib/quaternion.h"

namespace mathlib {

// Angle between two directions in radians; a zero Vector2 writes "abs = 0\n" and gives π/2.
double angleBetween(const Vector2& a, const Vector2& b);
// Same in 3D; a zero vector gives π/2 silently.
double angleBetween(const Vector3& a, const Vector3& b);
// dot(a, b) / |a × b|; parallel vectors give ±infinity.
double cotangentBetween(const Vector3& a, const Vector3& b);
// Half the rotation angle between two orientations (q and -q are at angle 0).
double angleBetween(const Quaternion& a, const Quaternion& b);

// Solves the row system x M = b by Cramer's rule; returns det M (0.0: x untouched).
double solve2x2(Vector2& x, const Matrix2& m, const Vector2& b);
// The rotation (det > 0) or reflection (det < 0) nearest to M; det 0: M with rows normalised.
Matrix2 closestOrthonormal(const Matrix2& m);
// Winding-angle test; counts either winding; false for n <= 0.
bool isInsidePolygon(const Vector2& q, int n, const Vector2* corners);
// Signed area (fan from corner 0); 0.0 for n < 3.
double polygonArea2D(int n, const Vector2* corners);
// Centroid into c; returns the signed area (0.0 and c = (0, 0) for a zero-area polygon).
double polygonCentroid2D(Vector2& c, int n, const Vector2* corners);
// Signed area cross(b - a, c - a) / 2.
inline double triangleArea2D(const Vector2& a, const Vector2& b, const Vector2& c) { return cross(b - a, c - a) / 2.0; }
// |(b - a) × (c - a)| / 2; the optional normal receives the unit cross product (zero when degenerate).
double triangleArea(Vector3* normal, const Vector3& a, const Vector3& b, const Vector3& c);
// Unit (b - a) × (c - a); the zero vector when degenerate.
inline Vector3 triangleNormal(const Vector3& a, const Vector3& b, const Vector3& c) { return normalize(cross(b - a, c - a)); }
// Unsigned area of a planar 3D polygon; the optional normal receives the unit normal (zero first).
double polygonArea(Vector3* normal, int n, const Vector3* corners);
// Centroid into c; returns the area signed by the side of the normal.
double polygonCentroid(Vector3& c, int n, const Vector3* corners, const Vector3& normal);
// Integral of x xᵀ along the segment into m, its midpoint into mid; returns its length.
double segmentSecondMoment(Matrix3& m, Vector3& mid, const Vector3& a, const Vector3& b);
// Integral of x xᵀ over a planar polygon into m, centroid into c; returns the (positive) area.
double polygonSecondMoment(Matrix3& m, Vector3& c, int n, const Vector3* corners, const Vector3& normal);

// A vector perpendicular to v (not normalised); (0, 1, 0) for the zero vector.
Vector3 anyPerpendicular(const Vector3& v);
// Projection of p onto the line o + s d; unguarded for d = 0.
Vector3 projectOntoLine(const Vector3& p, const Vector3& d, const Vector3& o);
double distanceToLine(const Vector3& p, const Vector3& d, const Vector3& o);
// Closest point of segment a-b to p; the optional t receives the unclamped parameter.
Vector2 closestPointOnSegment(double* t, const Vector2& p, const Vector2& a, const Vector2& b);
Vector3 closestPointOnSegment(double* t, const Vector3& p, const Vector3& a, const Vector3& b);
double distanceToSegment(double* t, const Vector2& p, const Vector2& a, const Vector2& b);
double distanceToSegment(double* t, const Vector3& p, const Vector3& a, const Vector3& b);
// Distance between the line B + t A and the segment C-D (parallel test |den| < 1e-6).
double lineSegmentDistance(const Vector3& A, const Vector3& B, const Vector3& C, const Vector3& D);
// Shortest distance between segments p0-p1 and q0-q1.
double segmentDistance(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1);

// 2D line through p with direction d.
Vector3 lineThrough(const Vector2& d, const Vector2& p);
// Intersection of two 2D lines; false (result untouched) when parallel.
bool intersectLines(Vector2& result, const Vector3& l1, const Vector3& l2);
// Plane (n, -n·p), n as given.
inline Vector4 planeFromNormal(const Vector3& n, const Vector3& p) { return Vector4(n, -dot(n, p)); }
// Plane through three points with unit normal; (0, 0, 0, 0) for collinear points.
Vector4 planeFromPoints(const Vector3& a, const Vector3& b, const Vector3& c);
// Signed value dot((p, 1), plane); the distance only for a unit normal.
inline double planeDistance(const Vector3& p, const Vector4& plane) { return dot(Vector4(p, 1.0), plane); }
Vector3 projectOntoPlane(const Vector3& p, const Vector4& plane);
// All four components divided by |n|; unchanged when |n| = 0.
Vector4 normalizePlane(const Vector4& plane);
// Line p0-p1 against a plane: t and point written unless parallel (false, untouched).
bool intersectLinePlane(double* t, Vector3& point, const Vector3& p0, const Vector3& p1, const Vector4& plane);
// Common point of three planes.
Vector3 intersectPlanes(const Vector4& p1, const Vector4& p2, const Vector4& p3);
// Common line of two planes: direction N1 × N2 and its point nearest the origin; false when parallel.
bool intersectPlanes(Vector3& direction, Vector3& point, const Vector4& p1, const Vector4& p2);
// Projection from the homogeneous point L onto the plane P.
Matrix4 planarProjection(const Vector4& L, const Vector4& P);
// unit(a × b) times the angle between a and b; zero for parallel vectors.
Vector3 rotationVector(const Vector3& a, const Vector3& b);
// Rows (0, z, -y), (-z, 0, x), (y, -x, 0): u · crossMatrix(v) = v × u.
Matrix3 crossMatrix(const Vector3& v);
// The rotation that turns direction a onto direction b (a half turn for opposite directions).
Matrix3 rotationBetween(const Vector3& a, const Vector3& b);
// Four draws of random01() - 0.5 (r, k, j, i), normalised; not uniform over rotations.
Quaternion randomRotation();
// Proper crossings and touching end points give true; collinear segments give false.
bool segmentsIntersect2D(const Vector2& a0, const Vector2& a1, const Vector2& b0, const Vector2& b1);

}  // namespace mathlib
