// Geometry routines: areas and moments, distances against sampling, rotations, degenerate input.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "mathlib/geometry.h"
#include "mathlib/random.h"
#include "test_support.h"

using namespace mathlib;
using mathlib_test::captureStderr;

namespace {

// Componentwise comparison, with the tolerance always passed in.
void expectNear(const Vector3& a, const Vector3& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Smallest distance between two segments by dense sampling of the first and exact projection.
double sampledSegmentDistance(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1) {
    // Samples 20001 evenly spaced points of the first segment and measures each one exactly
    // against the second; the smallest of these can only be at or above the true distance.
    double best = DBL_MAX;
    for (int i = 0; i <= 20000; ++i) {
        const Vector3 p = p0 + (p1 - p0) * (i / 20000.0);
        best = std::min(best, distanceToSegment(nullptr, p, q0, q1));
    }
    return best;
}

}  // namespace

TEST(GeometryTest, PolygonAreasAndCentroids) {
    const Vector2 square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Vector2 clockwise[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // The 2D area is signed: counterclockwise gives +1, clockwise gives -1, and fewer than three
    // vertices give 0.
    EXPECT_EQ(polygonArea2D(4, square), 1.0);
    EXPECT_EQ(polygonArea2D(4, clockwise), -1.0);
    EXPECT_EQ(polygonArea2D(2, square), 0.0);
    Vector2 c;
    EXPECT_EQ(polygonCentroid2D(c, 4, square), 1.0);
    EXPECT_EQ(c, Vector2(0.5, 0.5));
    const Vector2 line[] = {{0, 0}, {1, 1}, {2, 2}};
    c = Vector2(9, 9);
    // Collinear points have zero area, and the centroid is set to (0, 0), replacing the (9, 9).
    EXPECT_EQ(polygonCentroid2D(c, 3, line), 0.0);
    EXPECT_EQ(c, Vector2(0, 0));

    const Vector3 sq3[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vector3 sq3r[] = {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    Vector3 n;
    // The 3D area is unsigned, and the winding shows up only in the unit normal, +z or -z.
    EXPECT_EQ(polygonArea(&n, 4, sq3), 1.0);
    EXPECT_EQ(n, Vector3(0, 0, 1));
    EXPECT_EQ(polygonArea(&n, 4, sq3r), 1.0);
    EXPECT_EQ(n, Vector3(0, 0, -1));
    Vector3 c3;
    EXPECT_EQ(polygonCentroid(c3, 4, sq3, Vector3(0, 0, 1)), 1.0);
    expectNear(c3, Vector3(0.5, 0.5, 0), 1e-15);
    // The centroid's area is signed against the normal that is passed in.
    EXPECT_EQ(polygonCentroid(c3, 4, sq3, Vector3(0, 0, -1)), -1.0);

    // A triangle with all corners equal has area 0 and a zero normal.
    EXPECT_EQ(triangleArea(&n, Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(1, 1, 1)), 0.0);
    EXPECT_EQ(n, Vector3(0, 0, 0));
    EXPECT_EQ(triangleNormal(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1));
    EXPECT_EQ(triangleArea2D(Vector2(0, 0), Vector2(2, 0), Vector2(0, 2)), 2.0);
}

TEST(GeometryTest, SecondMomentMatchesClosedFormInEitherOrientation) {
    // Unit square in z = 0: ∫x² = 1/3, ∫xy = 1/4, area 1, centroid (1/2, 1/2).
    const Vector3 sq[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const Vector3 rev[] = {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    // Both windings must give the same moments, taken about the origin rather than the centroid.
    for (const Vector3* poly : {sq, rev}) {
        Matrix3 m;
        Vector3 c;
        EXPECT_NEAR(polygonSecondMoment(m, c, 4, poly, Vector3(0, 0, 1)), 1.0, 1e-15);
        EXPECT_NEAR(m(0, 0), 1.0 / 3.0, 1e-15);
        EXPECT_NEAR(m(1, 1), 1.0 / 3.0, 1e-15);
        EXPECT_NEAR(m(0, 1), 0.25, 1e-15);
        // Every point has z = 0, so the zz moment vanishes.
        EXPECT_NEAR(m(2, 2), 0.0, 1e-15);
        expectNear(c, Vector3(0.5, 0.5, 0), 1e-15);
    }
    Matrix3 s;
    Vector3 mid;
    // Returns the length 3, with the xx moment ∫₀³ x² dx = 9 and the midpoint.
    EXPECT_EQ(segmentSecondMoment(s, mid, Vector3(0, 0, 0), Vector3(3, 0, 0)), 3.0);
    EXPECT_NEAR(s(0, 0), 9.0, 1e-14);  // ∫₀³ x² dx
    EXPECT_EQ(mid, Vector3(1.5, 0, 0));
}

TEST(GeometryTest, DistancesAgreeWithSampling) {
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 20; ++trial) {
        const Vector3 p0(u(rng), u(rng), u(rng)), p1(u(rng), u(rng), u(rng));
        const Vector3 q0(u(rng), u(rng), u(rng)), q1(u(rng), u(rng), u(rng));
        // Sampling only overestimates the distance, by at most the sample spacing, so 1e-6 is
        // enough.
        EXPECT_NEAR(segmentDistance(p0, p1, q0, q1), sampledSegmentDistance(p0, p1, q0, q1), 1e-6);
    }
    // Parallel segments: the smallest end-point-to-segment distance.
    EXPECT_NEAR(segmentDistance(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 1, 0), Vector3(3, 1, 0)),
                std::sqrt(2.0), 1e-15);
    // Crossing segments.
    EXPECT_EQ(segmentDistance(Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 1, 0)), 0.0);
    // Line against segment.
    EXPECT_NEAR(lineSegmentDistance(Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(0, 2, -1), Vector3(0, 2, 1)), 2.0,
                1e-15);
    // The segment runs parallel to z at x = 5, y = 1; its end (5, 1, 2) is √(1² + 2²) from the x
    // axis.
    EXPECT_NEAR(lineSegmentDistance(Vector3(1, 0, 0), Vector3(0, 0, 0), Vector3(5, 1, 3), Vector3(5, 1, 2)),
                std::sqrt(5.0), 1e-15);
    double t = 0;
    // The point is clamped to the end (2, 0), but t is reported unclamped as 1.5.
    EXPECT_EQ(closestPointOnSegment(&t, Vector2(3, 1), Vector2(0, 0), Vector2(2, 0)), Vector2(2, 0));
    EXPECT_EQ(t, 1.5);
    EXPECT_EQ(distanceToSegment(nullptr, Vector3(1, 1, 0), Vector3(0, 0, 0), Vector3(2, 0, 0)), 1.0);
}

TEST(GeometryTest, RotationBetweenAndOrthonormal) {
    std::mt19937 rng(17);
    std::normal_distribution<double> g;
    for (int trial = 0; trial < 20; ++trial) {
        const Vector3 a = normalize(Vector3(g(rng), g(rng), g(rng)));
        const Vector3 b = normalize(Vector3(g(rng), g(rng), g(rng)));
        // The row product of a with the result must give b, including the antiparallel case.
        expectNear(a * rotationBetween(a, b), b, 1e-12);
        expectNear(a * rotationBetween(a, -a), -a, 1e-12);
    }
    const Matrix3 same = rotationBetween(Vector3(0, 0, 1), Vector3(0, 0, 1));
    // Equal directions give exactly the identity; indices 0, 4 and 8 are the diagonal.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(same.m[i], (i % 4 == 0) ? 1.0 : 0.0);

    const Matrix2 m(2, 0.3, -0.1, 1.5);
    const Matrix2 r = closestOrthonormal(m);
    EXPECT_NEAR(r.determinant(), 1.0, 1e-12);
    EXPECT_NEAR(dot(r.row(0), r.row(1)), 0.0, 1e-12);
    // No sampled rotation fits M better (trace of Mᵀ R is largest).
    const double best = m.transposed().operator*(r).trace();
    for (int i = 0; i < 360; ++i) {
        Matrix2 s;
        s.setRotation(i * kPi / 180.0);
        EXPECT_LE((m.transposed() * s).trace(), best + 1e-12);
    }
    const Matrix2 flip = closestOrthonormal(Matrix2(1, 0, 0, -2));
    // A negative determinant gives a reflection with determinant -1.
    EXPECT_NEAR(flip.determinant(), -1.0, 1e-12);
    const Matrix2 singular = closestOrthonormal(Matrix2(3, 4, 6, 8));  // det exactly 0: rows normalised
    // Determinant 0: row (3, 4)/5 = (0.6, 0.8) and row (6, 8)/10 = (0.6, 0.8).
    EXPECT_NEAR(singular(0, 0), 0.6, 1e-15);
    EXPECT_NEAR(singular(1, 1), 0.8, 1e-15);
}

TEST(GeometryTest, PlanesAndLines) {
    // Each plane is (a, b, c, d) with ax + by + cz + d = 0, here x = 1, y = 2 and z = 3.
    expectNear(intersectPlanes(Vector4(1, 0, 0, -1), Vector4(0, 1, 0, -2), Vector4(0, 0, 1, -3)), Vector3(1, 2, 3),
               1e-15);
    Vector3 dir, point;
    EXPECT_TRUE(intersectPlanes(dir, point, Vector4(1, 0, 0, -1), Vector4(0, 1, 0, -2)));
    expectNear(point, Vector3(1, 2, 0), 1e-15);
    // x = 1 and 2x = 0 are parallel, so no line is found.
    EXPECT_FALSE(intersectPlanes(dir, point, Vector4(1, 0, 0, -1), Vector4(2, 0, 0, 0)));
    const Vector4 plane = planeFromPoints(Vector3(0, 0, 1), Vector3(1, 0, 1), Vector3(0, 1, 1));
    EXPECT_EQ(plane, Vector4(0, 0, 1, -1));
    // Collinear points give the zero plane.
    EXPECT_EQ(planeFromPoints(Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(2, 2, 2)), Vector4(0, 0, 0, 0));
    // The signed distance of (5, 5, 3) from z = 1 is 2.
    EXPECT_EQ(planeDistance(Vector3(5, 5, 3), plane), 2.0);
    // The plane need not be normalised; (0, 0, 2, -2) is z = 1.
    expectNear(projectOntoPlane(Vector3(5, 5, 3), Vector4(0, 0, 2, -2)), Vector3(5, 5, 1), 1e-15);
    EXPECT_EQ(normalizePlane(Vector4(0, 0, 2, -2)), Vector4(0, 0, 1, -1));
    // A zero normal cannot be scaled, so the plane comes back unchanged.
    EXPECT_EQ(normalizePlane(Vector4(0, 0, 0, 5)), Vector4(0, 0, 0, 5));
    double t = -1;
    Vector3 hit(7, 7, 7);
    EXPECT_TRUE(intersectLinePlane(&t, hit, Vector3(0, 0, 0), Vector3(0, 0, 2), plane));
    // t is measured along the segment from the first point to the second, so the hit at z = 1 is
    // halfway to z = 2.
    EXPECT_EQ(t, 0.5);
    EXPECT_EQ(hit, Vector3(0, 0, 1));
    hit = Vector3(7, 7, 7);
    // A line parallel to the plane returns false and leaves hit untouched.
    EXPECT_FALSE(intersectLinePlane(&t, hit, Vector3(0, 0, 0), Vector3(1, 0, 0), plane));
    EXPECT_EQ(hit, Vector3(7, 7, 7));

    Vector2 x(9, 9);
    EXPECT_TRUE(intersectLines(x, lineThrough(Vector2(1, 0), Vector2(0, 2)), lineThrough(Vector2(0, 1), Vector2(3, 0))));
    EXPECT_EQ(x, Vector2(3, 2));
    x = Vector2(9, 9);
    EXPECT_FALSE(intersectLines(x, lineThrough(Vector2(1, 0), Vector2(0, 2)), lineThrough(Vector2(2, 0), Vector2(0, 5))));
    EXPECT_EQ(x, Vector2(9, 9));

    const Vector4 L(0, 0, 5, 1), P(0, 0, 1, 0);  // project from (0,0,5) onto z = 0
    const Vector4 q = Vector4(1, 1, 1, 1) * planarProjection(L, P);
    const Vector3 proj = dehomogenize(q);
    // The ray from L = (0, 0, 5) through (1, 1, 1) drops 4 in z per unit step, so it reaches z = 0
    // at step 1.25, at (1.25, 1.25, 0).
    expectNear(proj, Vector3(1.25, 1.25, 0), 1e-15);
}

TEST(GeometryTest, DegenerateInputTable) {
    // Both the x axis and the zero vector give the y axis.
    EXPECT_EQ(anyPerpendicular(Vector3(5, 0, 0)), Vector3(0, 1, 0));
    EXPECT_EQ(anyPerpendicular(Vector3(0, 0, 0)), Vector3(0, 1, 0));
    EXPECT_NEAR(dot(anyPerpendicular(Vector3(1, 2, 3)), Vector3(1, 2, 3)), 0.0, 1e-14);
    // Parallel vectors have sine 0, so the cotangent is infinite.
    EXPECT_TRUE(std::isinf(cotangentBetween(Vector3(1, 0, 0), Vector3(2, 0, 0))));
    // A zero 3D vector gives π/2 silently, while the 2D version also prints "abs = 0".
    EXPECT_EQ(angleBetween(Vector3(0, 0, 0), Vector3(1, 0, 0)), kPi / 2);
    EXPECT_EQ(captureStderr([] { EXPECT_EQ(angleBetween(Vector2(0, 0), Vector2(1, 0)), kPi / 2); }), "abs = 0\n");
    EXPECT_EQ(rotationVector(Vector3(1, 0, 0), Vector3(2, 0, 0)), Vector3(0, 0, 0));
    Vector2 x(4, 4);
    // The determinant is returned; when it is 0, x is left unchanged.
    EXPECT_EQ(solve2x2(x, Matrix2(1, 2, 2, 4), Vector2(1, 1)), 0.0);
    EXPECT_EQ(x, Vector2(4, 4));
    // diag(2, 4) has determinant 8, and x = (2/2, 8/4) = (1, 2).
    EXPECT_EQ(solve2x2(x, Matrix2(2, 0, 0, 4), Vector2(2, 8)), 8.0);
    EXPECT_EQ(x, Vector2(1, 2));
    const Vector2 a(1, 2);
    // A row vector times crossMatrix(n) equals cross(n, v).
    expectNear(Vector3(a, 0) * crossMatrix(Vector3(0, 0, 1)), cross(Vector3(0, 0, 1), Vector3(a, 0)), 0.0);

    struct SegCase {
        Vector2 a0, a1, b0, b1;
        bool expected;
    };
    // A touching T-junction counts as crossing, but a collinear overlap does not.
    const SegCase segs[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},    // crossing
        {{0, 0}, {2, 0}, {1, 0}, {1, 2}, true},    // T-junction
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, false},   // collinear overlap
        {{0, 0}, {1, 0}, {2, -1}, {2, 1}, false},  // apart
    };
    for (const SegCase& s : segs) EXPECT_EQ(segmentsIntersect2D(s.a0, s.a1, s.b0, s.b1), s.expected);

    const Vector2 square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Vector2 clockwise[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    EXPECT_TRUE(isInsidePolygon(Vector2(0.5, 0.5), 4, square));
    // The winding does not matter, and a polygon with zero vertices contains nothing.
    EXPECT_TRUE(isInsidePolygon(Vector2(0.5, 0.5), 4, clockwise));
    EXPECT_FALSE(isInsidePolygon(Vector2(1.5, 0.5), 4, square));
    EXPECT_FALSE(isInsidePolygon(Vector2(0.5, 0.5), 0, square));

    const std::string err = captureStderr([] {
        // A fixed seed; every random rotation must have norm 1 and nothing may be printed.
        setRandomState(1);
        for (int i = 0; i < 50; ++i) EXPECT_NEAR(norm(randomRotation()), 1.0, 1e-15);
    });
    EXPECT_EQ(err, "");
}
