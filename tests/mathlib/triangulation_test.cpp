// Polygon triangulation (ear splitting + Delaunay flips) and the convex hull.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>

#include "mathlib/convex_hull.h"
#include "mathlib/geometry.h"
#include "mathlib/triangulation.h"

using namespace mathlib;

namespace {

using Triangles = std::vector<std::vector<int>>;

Vector2 at(const std::vector<double>& pts, int i) { return Vector2(pts.data() + 2 * i); }

double signedArea(const std::vector<double>& pts) {
    const int n = int(pts.size() / 2);
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += cross(at(pts, i), at(pts, (i + 1) % n));
    return s / 2.0;
}

std::vector<double> reversed(const std::vector<double>& pts) {
    std::vector<double> r;
    for (int i = int(pts.size() / 2) - 1; i >= 0; --i) {
        r.push_back(pts[size_t(2 * i)]);
        r.push_back(pts[size_t(2 * i + 1)]);
    }
    return r;
}

double inCircle(const Vector2& q0, const Vector2& q1, const Vector2& q2, const Vector2& d) {
    const Vector2 u = q1 - q0, v = q2 - q0, w = d - q0;
    const double uu = lengthSquared(u), vv = lengthSquared(v), ww = lengthSquared(w);
    return u.x * (v.y * ww - vv * w.y) - u.y * (v.x * ww - vv * w.x) + uu * (v.x * w.y - v.y * w.x);
}

// Checks the contract of a triangulation of a simple polygon.
void checkTriangulation(const std::string& name, const std::vector<double>& pts, const Triangles& tris,
                        bool checkDelaunay) {
    SCOPED_TRACE(name);
    const int n = int(pts.size() / 2);
    ASSERT_EQ(int(tris.size()), n - 2);
    const double area = signedArea(pts);
    double sum = 0.0, sumAbs = 0.0;
    for (const auto& t : tris) {
        ASSERT_EQ(t.size(), 3u);
        for (int v : t) ASSERT_TRUE(v >= 0 && v < n);
        const double a = triangleArea2D(at(pts, t[0]), at(pts, t[1]), at(pts, t[2]));
        // Wound like the polygon (flat triangles allowed).
        EXPECT_GE(a * (area > 0 ? 1.0 : -1.0), -1e-12 * std::fabs(area));
        sum += a;
        sumAbs += std::fabs(a);
    }
    EXPECT_NEAR(sum, area, 1e-9 * std::fabs(area));
    EXPECT_NEAR(sumAbs, std::fabs(area), 1e-9 * std::fabs(area));  // no overlap
    if (!checkDelaunay) return;
    // Every interior edge passes the in-circle test or cannot flip (the flipped edge exists).
    std::map<std::pair<int, int>, std::vector<int>> edges;
    for (int t = 0; t < int(tris.size()); ++t)
        for (int e = 0; e < 3; ++e) {
            const int a = tris[size_t(t)][size_t(e)], b = tris[size_t(t)][size_t((e + 1) % 3)];
            edges[{std::min(a, b), std::max(a, b)}].push_back(t);
        }
    const double orient = area > 0 ? 1.0 : -1.0;
    for (const auto& kv : edges) {
        if (kv.second.size() != 2) continue;
        const auto& t1 = tris[size_t(kv.second[0])];
        const auto& t2 = tris[size_t(kv.second[1])];
        int d = -1, c = -1;
        for (int v : t2)
            if (v != kv.first.first && v != kv.first.second) d = v;
        for (int v : t1)
            if (v != kv.first.first && v != kv.first.second) c = v;
        const double det = orient * inCircle(at(pts, t1[0]), at(pts, t1[1]), at(pts, t1[2]), at(pts, d));
        const bool flippedExists = edges.count({std::min(c, d), std::max(c, d)}) > 0;
        const double scale = std::pow(std::fabs(area), 2.0);
        EXPECT_TRUE(det >= -1e-9 * scale || flippedExists) << "edge " << kv.first.first << "-" << kv.first.second;
    }
}

std::vector<double> circle(int n, double radius = 1.0) {
    std::vector<double> p;
    for (int i = 0; i < n; ++i) {
        p.push_back(radius * std::cos(2 * kPi * i / n));
        p.push_back(radius * std::sin(2 * kPi * i / n));
    }
    return p;
}

std::vector<double> comb(int teeth) {
    std::vector<double> p = {0, 0, double(2 * teeth), 0};
    for (int t = teeth - 1; t >= 0; --t) {
        const double x = 2.0 * t;
        p.insert(p.end(), {x + 2, 1, x + 1.5, 1, x + 1.5, 5, x + 0.5, 5, x + 0.5, 1});
    }
    p.insert(p.end(), {0, 1});
    return p;
}

std::vector<double> spiral(int turns, int perTurn) {
    // An outward arm and a parallel return arm of an Archimedean spiral.
    std::vector<double> outer, inner;
    const int n = turns * perTurn;
    for (int i = 0; i <= n; ++i) {
        const double a = 2 * kPi * i / perTurn;
        const double r = 1.0 + a;
        outer.push_back(r * std::cos(a));
        outer.push_back(r * std::sin(a));
        const double ri = r + 2.5;
        inner.push_back(ri * std::cos(a));
        inner.push_back(ri * std::sin(a));
    }
    std::vector<double> p = outer;
    const std::vector<double> back = reversed(inner);
    p.insert(p.end(), back.begin(), back.end());
    return p;
}

}  // namespace

TEST(TriangulationTest, SmallFixedCases) {
    Triangles t;
    const std::vector<double> tri = {0, 0, 1, 0, 0, 1};
    triangulatePolygon(t, 3, tri.data());
    EXPECT_EQ(t, (Triangles{{0, 1, 2}}));

    t.clear();
    const std::vector<double> square = {0, 0, 1, 0, 1, 1, 0, 1};
    triangulatePolygon(t, 4, square.data());
    EXPECT_EQ(t, (Triangles{{0, 1, 3}, {1, 2, 3}}));

    // A quadrilateral whose first diagonal fails the empty-circle rule ends with the other one.
    t.clear();
    const std::vector<double> kite = {0, 0, 3, -1, 6, 0, 3, 1};
    triangulatePolygon(t, 4, kite.data());
    ASSERT_EQ(t.size(), 2u);
    std::set<int> shared(t[0].begin(), t[0].end());
    int common = 0;
    for (int v : t[1]) common += int(shared.count(v));
    EXPECT_EQ(common, 2);
    EXPECT_TRUE(shared.count(1) && shared.count(3));  // diagonal 1-3

    // Short inputs give one short list; existing entries are kept and never flipped.
    t = {{7, 8, 9}};
    triangulatePolygon(t, 2, square.data());
    EXPECT_EQ(t, (Triangles{{7, 8, 9}, {0, 1}}));
    triangulatePolygon(t, 0, square.data());
    EXPECT_EQ(t.back(), std::vector<int>{});
    t = {{100, 200, 300}};
    triangulatePolygon(t, 4, square.data());
    EXPECT_EQ(t, (Triangles{{100, 200, 300}, {0, 1, 3}, {1, 2, 3}}));
}

TEST(TriangulationTest, LShapeCutsToReflexCorner) {
    const std::vector<double> l = {0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2};
    Triangles t;
    splitIntoTriangles(t, 6, l.data());
    // The ear at (0,0) holds the reflex corner 3: the first piece is cut along 0-3.
    ASSERT_EQ(t.size(), 4u);
    checkTriangulation("L split", l, t, false);
    bool diagonal03 = false;
    for (const auto& tri : t)
        if (std::count(tri.begin(), tri.end(), 0) && std::count(tri.begin(), tri.end(), 3)) diagonal03 = true;
    EXPECT_TRUE(diagonal03);
}

TEST(TriangulationTest, PolygonTable) {
    struct Case {
        std::string name;
        std::vector<double> points;
    };
    std::vector<Case> cases = {
        {"convex hexagon", circle(6)},
        {"L-shape", {0, 0, 2, 0, 2, 1, 1, 1, 1, 2, 0, 2}},
        {"comb", comb(30)},
        {"spiral", spiral(3, 40)},
        {"collinear corners", {0, 0, 1, 0, 2, 0, 3, 0, 3, 1, 3, 2, 2, 2, 1, 2, 0, 2, 0, 1}},
        {"repeated corners", {0, 0, 1, 0, 1, 0, 2, 0, 2, 2, 0, 2, 0, 2}},
        {"repeated corners at the first ear", {0, 0, 0, 0, 4, -1, 8, 0, 9, 3, 6, 4.5, 4, 5, 1, 3}},
        {"star", {}},
    };
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2) ? 1.0 : 3.0;
        cases.back().points.push_back(r * std::cos(2 * kPi * i / 10));
        cases.back().points.push_back(r * std::sin(2 * kPi * i / 10));
    }
    const size_t original = cases.size();
    for (size_t i = 0; i < original; ++i) cases.push_back({cases[i].name + " clockwise", reversed(cases[i].points)});
    for (const Case& c : cases) {
        Triangles t;
        const int n = int(c.points.size() / 2);
        triangulatePolygon(t, n, c.points.data());
        checkTriangulation(c.name, c.points, t, true);
    }
}

TEST(TriangulationTest, LargeCircleDoesNotExhaustTheStack) {
    const std::vector<double> p = circle(5000, 10.0);
    Triangles t;
    triangulatePolygon(t, 5000, p.data());
    checkTriangulation("5000-gon", p, t, false);
    Triangles tr;
    const std::vector<double> r = reversed(p);
    triangulatePolygon(tr, 5000, r.data());
    checkTriangulation("5000-gon clockwise", r, tr, false);
}

TEST(TriangulationTest, PointSetOfSquareAndCentre) {
    const std::vector<Vector2> pts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}};
    Triangles t;
    triangulatePointSet(t, pts);
    ASSERT_EQ(t.size(), 4u);
    double area = 0;
    for (const auto& tri : t) area += triangleArea2D(pts[size_t(tri[0])], pts[size_t(tri[1])], pts[size_t(tri[2])]);
    EXPECT_NEAR(area, 1.0, 1e-15);
}

namespace {

// Strict hull corners by brute force: a point is a corner when all others lie strictly on the
// left of one of its supporting lines... computed as: p is on the hull boundary and not inside
// a hull edge between two other distinct points.
std::set<std::pair<double, double>> bruteHull(const std::vector<double>& pts) {
    const int n = int(pts.size() / 2);
    std::set<std::pair<double, double>> corners;
    std::set<std::pair<double, double>> distinct;
    for (int i = 0; i < n; ++i) distinct.insert({pts[size_t(2 * i)], pts[size_t(2 * i + 1)]});
    const std::vector<std::pair<double, double>> u(distinct.begin(), distinct.end());
    if (u.size() == 1) return distinct;
    for (size_t i = 0; i < u.size(); ++i)
        for (size_t j = 0; j < u.size(); ++j) {
            if (i == j) continue;
            // Edge i->j with every point on the left or on the line: a hull edge.
            bool ok = true;
            const Vector2 a(u[i].first, u[i].second), b(u[j].first, u[j].second);
            for (const auto& q : u)
                if (cross(b - a, Vector2(q.first, q.second) - a) < 0) { ok = false; break; }
            if (!ok) continue;
            // Only the extreme points of that line count.
            bool aExtreme = true, bExtreme = true;
            for (const auto& q : u) {
                const Vector2 p(q.first, q.second);
                if (cross(b - a, p - a) != 0) continue;
                const double t = dot(p - a, b - a);
                if (t < 0) aExtreme = false;
                if (t > dot(b - a, b - a)) bExtreme = false;
            }
            if (aExtreme) corners.insert(u[i]);
            if (bExtreme) corners.insert(u[j]);
        }
    return corners;
}

}  // namespace

TEST(ConvexHullTest, FixedCases) {
    std::vector<int> h;
    const std::vector<double> one = {3, 4};
    convexHull(h, 1, one.data());
    EXPECT_EQ(h, std::vector<int>{0});
    h.clear();
    const std::vector<double> two = {5, 5, 1, 1};
    convexHull(h, 2, two.data());
    EXPECT_EQ(h, (std::vector<int>{1, 0}));
    h.clear();
    const std::vector<double> same = {2, 2, 2, 2};
    convexHull(h, 2, same.data());
    EXPECT_EQ(h, std::vector<int>{0});
    h = {9};
    convexHull(h, 0, nullptr);
    EXPECT_TRUE(h.empty());

    const std::vector<double> square = {1, 1, 0.5, 0, 0, 1, 0.5, 0.5, 1, 0, 0, 0};
    h.clear();
    convexHull(h, 6, square.data());
    EXPECT_EQ(h, (std::vector<int>{5, 4, 0, 2}));
    const std::vector<double> line = {0, 0, 3, 3, 1, 1, 2, 2};
    h.clear();
    convexHull(h, 4, line.data());
    EXPECT_EQ(h, (std::vector<int>{0, 1}));
}

TEST(ConvexHullTest, PointsWithoutCoordinatesAreLeftOut) {
    // Many NaN points among the square's corners: they must neither reach the sort (whose
    // order they would break) nor the hull.
    const double nan = std::nan("");
    std::vector<double> pts = {nan, 0.5, 0, 0, 1, 0, 1, 1, 0, 1};
    for (int i = 0; i < 40; ++i) pts.insert(pts.end(), {i % 2 ? nan : 0.5, i % 3 ? 0.25 : nan});
    std::vector<int> h;
    convexHull(h, int(pts.size() / 2), pts.data());
    EXPECT_EQ(h, (std::vector<int>{1, 2, 3, 4}));
    const std::vector<double> none = {nan, nan, nan, 1};
    h = {7};
    convexHull(h, 2, none.data());
    EXPECT_TRUE(h.empty());
}

TEST(ConvexHullTest, AgainstBruteForceOnRandomClouds) {
    std::mt19937 rng(21);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 3 + trial * 3;
        std::uniform_int_distribution<int> grid(0, trial % 2 ? 6 : 1000);  // coarse grids give duplicates
        std::vector<double> pts;
        for (int i = 0; i < n; ++i) {
            pts.push_back(grid(rng));
            pts.push_back(grid(rng));
        }
        if (trial % 5 == 0)  // some collinear runs
            for (int i = 0; i < 5; ++i) pts.insert(pts.end(), {double(i), double(2 * i)});
        const int count = int(pts.size() / 2);
        std::vector<int> h;
        convexHull(h, count, pts.data());
        std::set<std::pair<double, double>> got;
        for (int i : h) got.insert({pts[size_t(2 * i)], pts[size_t(2 * i + 1)]});
        EXPECT_EQ(got.size(), h.size()) << "a corner listed twice";
        EXPECT_EQ(got, bruteHull(pts)) << "trial " << trial;
        // Counter-clockwise with strict turns, starting at the lowest point.
        for (size_t i = 0; h.size() >= 3 && i < h.size(); ++i) {
            const Vector2 a = at(pts, h[i]), b = at(pts, h[(i + 1) % h.size()]), c = at(pts, h[(i + 2) % h.size()]);
            EXPECT_GT(cross(b - a, c - b), 0.0);
        }
        for (int i = 0; i < count; ++i) {
            const Vector2 p = at(pts, i), lo = at(pts, h[0]);
            EXPECT_FALSE(p.x < lo.x || (p.x == lo.x && p.y < lo.y));
        }
    }
}
