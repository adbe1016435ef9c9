// Polygon triangulation (ear splitting + Delaunay flips) and the convex hull.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>

#include "mathlib/convex_hull.h"
#include "mathlib/geometry.h"
#include "mathlib/matrix3.h"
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

// The in-circle test as the flip pass defines it: the determinant of the 3x3 matrix with the rows
// (q1 - q0, |q1 - q0|^2), (q2 - q0, |q2 - q0|^2), (d - q0, |d - q0|^2), by Matrix3's rule of Sarrus.
// On cocircular corners it is rounding noise, so only this very computation tells which edges flip.
// Negative: d strictly inside the circle of a counter-clockwise (q0, q1, q2).
double inCircle(const Vector2& q0, const Vector2& q1, const Vector2& q2, const Vector2& d) {
    const Vector2 u = q1 - q0, v = q2 - q0, w = d - q0;
    const Matrix3 rows(u.x, u.y, lengthSquared(u), v.x, v.y, lengthSquared(v), w.x, w.y, lengthSquared(w));
    return rows.determinant();
}

// The flip pass written out plainly, with the ordered containers of its definition: an edge map
// keyed by the packed pair (as met first) holding the ordered set of its triangles, a stack of edges
// pushed in key order, and for each popped interior edge the in-circle test above against the
// triangle that comes first. The library's pass must flip exactly the same edges.
void referenceFlipPass(Triangles& result, int n, const std::vector<double>& pts) {
    if (n < 4) return;
    const auto key = [](int a, int b) { return (uint64_t(uint32_t(std::min(a, b))) << 32) | uint32_t(std::max(a, b)); };
    // The winding of the first triangle that has one (a flat first ear says nothing).
    bool clockwise = false;
    for (const auto& t : result) {
        const double turn = cross(at(pts, t[1]) - at(pts, t[0]), at(pts, t[2]) - at(pts, t[0]));
        if (turn == 0.0) continue;
        clockwise = turn < 0.0;
        break;
    }
    std::map<uint64_t, std::pair<std::pair<int, int>, std::set<int>>> map;
    for (int t = 0; t < int(result.size()); ++t)
        for (int e = 0; e < 3; ++e) {
            const int a = result[size_t(t)][size_t(e)], b = result[size_t(t)][size_t((e + 1) % 3)];
            auto& entry = map[key(a, b)];
            if (entry.second.empty()) entry.first = {a, b};
            entry.second.insert(t);
        }
    std::deque<std::pair<int, int>> stack;
    for (const auto& kv : map)
        if (kv.second.second.size() == 2) stack.push_back(kv.second.first);
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        const auto found = map.find(key(a, b));
        if (found == map.end() || found->second.second.size() < 2) continue;
        const int t1 = *found->second.second.begin(), t2 = *std::next(found->second.second.begin());
        std::vector<int>& T1 = result[size_t(t1)];
        std::vector<int>& T2 = result[size_t(t2)];
        int j1 = 0, j2 = 0;
        while (T1[size_t(j1)] == a || T1[size_t(j1)] == b) ++j1;
        while (T2[size_t(j2)] == a || T2[size_t(j2)] == b) ++j2;
        const int c = T1[size_t(j1)], d = T2[size_t(j2)];
        double det = inCircle(at(pts, T1[0]), at(pts, T1[1]), at(pts, T1[2]), at(pts, d));
        if (clockwise) det = -det;
        if (!(det < 0.0) || map.count(key(c, d))) continue;
        auto& cd = map[key(c, d)];
        cd.first = {c, d};
        cd.second = {t1, t2};
        map.erase(key(a, b));
        const int lost1 = T1[size_t((j1 + 1) % 3)], kept1 = T1[size_t((j1 + 2) % 3)];
        T1[size_t((j1 + 1) % 3)] = d;
        if (auto it = map.find(key(c, lost1)); it != map.end()) it->second.second.erase(t1);
        auto& e1 = map[key(kept1, d)];
        if (e1.second.empty()) e1.first = {kept1, d};
        e1.second.insert(t1);
        const int lost2 = T2[size_t((j2 + 1) % 3)], kept2 = T2[size_t((j2 + 2) % 3)];
        T2[size_t((j2 + 1) % 3)] = c;
        if (auto it = map.find(key(d, lost2)); it != map.end()) it->second.second.erase(t2);
        auto& e2 = map[key(kept2, c)];
        if (e2.second.empty()) e2.first = {kept2, c};
        e2.second.insert(t2);
        stack.emplace_back(c, a);
        stack.emplace_back(c, b);
        stack.emplace_back(d, a);
        stack.emplace_back(d, b);
    }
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
    // Cocircular corners, the common case of quads and n-gon caps: every in-circle value is
    // rounding noise, and the flips follow its sign.
    for (const double turn : {0.0, 0.3, 1.1}) {
        for (const int n : {4, 5, 8, 12, 24, 32}) {
            std::vector<double> p = circle(n, 2.5);
            for (size_t i = 0; i < p.size(); i += 2) {
                const double x = p[i], y = p[i + 1];
                p[i] = 7.25 + x * std::cos(turn) - y * std::sin(turn);
                p[i + 1] = -3.5 + x * std::sin(turn) + y * std::cos(turn);
            }
            cases.push_back({"regular " + std::to_string(n) + "-gon turned " + std::to_string(turn), p});
        }
        const double c = std::cos(turn), s = std::sin(turn);
        cases.push_back({"rectangle turned " + std::to_string(turn),
                         {0.1, 0.2, 0.1 + 3 * c, 0.2 + 3 * s, 0.1 + 3 * c - s, 0.2 + 3 * s + c, 0.1 - s, 0.2 + c}});
    }
    const size_t original = cases.size();
    for (size_t i = 0; i < original; ++i) cases.push_back({cases[i].name + " clockwise", reversed(cases[i].points)});
    for (const Case& c : cases) {
        Triangles t;
        const int n = int(c.points.size() / 2);
        triangulatePolygon(t, n, c.points.data());
        checkTriangulation(c.name, c.points, t, true);
        Triangles reference;
        splitIntoTriangles(reference, n, c.points.data());
        referenceFlipPass(reference, n, c.points);
        EXPECT_EQ(t, reference) << c.name;
    }
}

TEST(TriangulationTest, RandomCocircularPolygonsFlipExactlyAsDefined) {
    // Corners at random angles on one circle, both windings: every in-circle value is noise.
    std::mt19937 random(11u);
    std::uniform_real_distribution<double> angle(0.0, 2 * kPi), offset(-50.0, 50.0);
    for (int k = 0; k < 200; ++k) {
        const int n = 4 + k % 17;
        std::vector<double> angles(static_cast<size_t>(n));
        for (double& a : angles) a = angle(random);
        std::sort(angles.begin(), angles.end());
        const double cx = offset(random), cy = offset(random), r = 0.5 + k % 7;
        std::vector<double> p;
        for (double a : angles) p.insert(p.end(), {cx + r * std::cos(a), cy + r * std::sin(a)});
        if (k % 2) p = reversed(p);
        Triangles t, reference;
        triangulatePolygon(t, n, p.data());
        splitIntoTriangles(reference, n, p.data());
        referenceFlipPass(reference, n, p);
        ASSERT_EQ(t, reference) << "polygon " << k;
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

TEST(TriangulationTest, PointSetSplitsAlongItsInteriorChain) {
    // Hull 0 1 2 3 from the lowest corner L = 0 round to R = 2; the chain: 5 (x 0.25), then 4.
    const std::vector<Vector2> pts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0.5}, {0.25, 0.6}};
    std::vector<int> upper, lower;
    splitHullAlongInteriorChain(upper, lower, pts);
    EXPECT_EQ(upper, (std::vector<int>{5, 4, 2, 3, 0}));
    EXPECT_EQ(lower, (std::vector<int>{4, 5, 0, 1, 2}));
    Triangles t = {{9, 9, 9}};
    triangulateIndexedPolygon(t, pts, upper);
    ASSERT_EQ(t.size(), 4u);  // earlier entries stay; three triangles over the upper polygon's points
    EXPECT_EQ(t[0], (std::vector<int>{9, 9, 9}));
    for (size_t k = 1; k < t.size(); ++k)
        for (int v : t[k]) EXPECT_NE(std::find(upper.begin(), upper.end(), v), upper.end());
    // Points without coordinates make no hull, no polygons and no triangles.
    const std::vector<Vector2> none = {{NAN, 0}, {0, NAN}};
    splitHullAlongInteriorChain(upper, lower, none);
    EXPECT_TRUE(upper.empty() && lower.empty());
    Triangles empty;
    triangulatePointSet(empty, none);
    EXPECT_TRUE(empty.empty());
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

namespace {

// The splitter as first written: every step scans the whole sub-polygon for its leftmost corner
// and for the corners inside the ear, and copies the pieces. The library must cut exactly the same.
void plainSplitter(Triangles& result, int n, const double* pts) {
    std::vector<std::vector<int>> work(1);
    for (int i = 0; i < n; ++i) work[0].push_back(i);
    while (!work.empty()) {
        std::vector<int> list = std::move(work.back());
        work.pop_back();
        while (list.size() > 3) {
            const int k = int(list.size());
            int i = 0;
            for (int j = 1; j < k; ++j) {
                const Vector2 p(pts + 2 * list[size_t(j)]), c(pts + 2 * list[size_t(i)]);
                if (p.x < c.x || (p.x == c.x && p.y < c.y)) i = j;
            }
            const Vector2 cur(pts + 2 * list[size_t(i)]);
            const Vector2 prev(pts + 2 * list[size_t((i + k - 1) % k)]), next(pts + 2 * list[size_t((i + 1) % k)]);
            const double s = cross(next - cur, prev - next) < 0.0 ? -1.0 : 1.0;
            const Vector2 n1 = perpendicular(cur - prev) * s, n2 = perpendicular(next - cur) * s,
                          n3 = perpendicular(prev - next) * s;
            int b = -1;
            double best = -1.0;
            for (int j = 2; j <= k - 2; ++j) {
                const Vector2 p(pts + 2 * list[size_t((i + j) % k)]);
                if (p == prev || p == cur || p == next) continue;
                const double d3 = dot(n3, p - next);
                if (dot(n1, p - cur) >= 0.0 && dot(n2, p - cur) >= 0.0 && d3 >= 0.0 && d3 > best) {
                    best = d3;
                    b = (i + j) % k;
                }
            }
            auto take = [&](int m, int start) {
                std::vector<int> out;
                for (int j = 0; j < m; ++j) out.push_back(list[size_t((start + j) % k)]);
                return out;
            };
            if (b >= 0) {
                const int m = (b - i + k) % k;
                work.push_back(take(k - m + 1, b));
                list = take(m + 1, i);
            } else {
                result.push_back({list[size_t(i)], list[size_t((i + 1) % k)], list[size_t((i + k - 1) % k)]});
                list = take(k - 1, i + 1);
            }
        }
        result.push_back(list);
    }
}

// Star-shaped polygons with random radii, their corners snapped to a grid of `step` (0: not
// snapped), so that equal coordinates, collinear corners and equal distances come up often;
// snapping can make them touch or cross themselves, which the splitter must handle alike.
std::vector<double> randomStar(std::mt19937& random, int n, double step, double spread) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> angles(static_cast<size_t>(n));
    for (double& a : angles) a = 2 * kPi * unit(random);
    std::sort(angles.begin(), angles.end());
    std::vector<double> p;
    for (double a : angles) {
        const double r = 10.0 * (1.0 - spread * unit(random));
        double x = 100.0 + r * std::cos(a), y = -40.0 + r * std::sin(a);
        if (step > 0.0) {
            x = step * std::round(x / step);
            y = step * std::round(y / step);
        }
        p.insert(p.end(), {x, y});
    }
    return p;
}

// A star of n corners, every second one pulled in to `inner` times the radius: after its spikes on
// the left are cut, ears at the leftmost corner reach across many corners at once.
std::vector<double> alternatingStar(int n, double inner) {
    std::vector<double> p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n, r = i % 2 ? inner : 1.0;
        p.insert(p.end(), {r * std::cos(a), r * std::sin(a)});
    }
    return p;
}

}  // namespace

TEST(TriangulationTest, SplitterCutsAsThePlainSplitterOnRandomPolygons) {
    struct Case {
        int corners;
        double step, spread;
    };
    // Sizes on both sides of where the splitter changes its bookkeeping.
    const Case cases[] = {{40, 0.0, 0.9}, {70, 0.0, 0.9}, {300, 0.0, 0.95}, {300, 0.5, 0.9},
                          {500, 2.0, 0.5}, {1000, 0.0, 0.0}, {800, 0.25, 0.99}, {200, 1.0, 0.3},
                          {3000, 0.5, 0.6}};
    std::mt19937 random(7u);
    for (const Case& c : cases)
        for (int round = 0; round < 3; ++round) {
            std::vector<double> p = randomStar(random, c.corners, c.step, c.spread);
            if (round == 1) p = reversed(p);
            if (round == 2) std::rotate(p.begin(), p.begin() + 2 * (c.corners / 3), p.end());
            Triangles t, expected;
            splitIntoTriangles(t, c.corners, p.data());
            plainSplitter(expected, c.corners, p.data());
            ASSERT_EQ(t, expected) << c.corners << " corners, step " << c.step << ", round " << round;
        }
    // Cocircular corners (every flip decision is noise) and the comb and spiral with their cuts.
    for (const std::vector<double>& p : {circle(2000, 3.0), comb(40), spiral(6, 50), reversed(comb(30)),
                                         alternatingStar(3000, 0.7), reversed(alternatingStar(1001, 0.2))}) {
        const int n = int(p.size() / 2);
        Triangles t, expected;
        splitIntoTriangles(t, n, p.data());
        plainSplitter(expected, n, p.data());
        ASSERT_EQ(t, expected) << n << " corners";
    }
}

TEST(TriangulationTest, SplitterWorkGrowsNearLinearly) {
    // The plain splitter tests about n^2 corners: 2.6e8 on 16k corners.
    std::mt19937 random(3u);
    for (const std::vector<double>& p : {circle(16000, 5.0), randomStar(random, 16000, 0.0, 0.5)}) {
        const int n = int(p.size() / 2);
        const unsigned long long before = splitterCornerTests();
        Triangles t;
        splitIntoTriangles(t, n, p.data());
        ASSERT_EQ(int(t.size()), n - 2);
        EXPECT_LE(splitterCornerTests() - before, 400ull * unsigned(n)) << n << " corners";
    }
}

TEST(TriangulationTest, SplitterWorkGrowsAsNLogNOnCirclesAndStars) {
    // Four times the corners: n log n makes 4.6 times the work; a grid of cells over the ear's box
    // made 8 times on the circle and 13 times on the star (n^1.5 and worse).
    for (int kind = 0; kind < 2; ++kind) {
        unsigned long long work[2];
        for (int size = 0; size < 2; ++size) {
            const int n = size == 0 ? 4000 : 16000;
            const std::vector<double> p = kind == 0 ? circle(n) : alternatingStar(n, 0.7);
            const unsigned long long before = splitterCornerTests();
            Triangles t;
            splitIntoTriangles(t, n, p.data());
            ASSERT_EQ(int(t.size()), n - 2);
            work[size] = splitterCornerTests() - before;
        }
        EXPECT_LE(double(work[1]) / double(work[0]), 6.0) << (kind == 0 ? "circle" : "star") << ": " << work[0]
                                                          << " then " << work[1] << " corner tests";
    }
    // Random radii put many corners in an ear's box but outside the ear: the search skips the
    // parts of the index that lie wholly outside one of its sides.
    std::mt19937 random(11u);
    const std::vector<double> p = randomStar(random, 16000, 0.0, 0.5);
    const unsigned long long before = splitterCornerTests();
    Triangles t;
    splitIntoTriangles(t, 16000, p.data());
    EXPECT_LE(splitterCornerTests() - before, 120ull * 16000) << "random radii";
}
