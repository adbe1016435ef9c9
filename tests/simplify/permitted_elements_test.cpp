// Segment and triangle tests against a permission grid: on random elements they test every voxel
// that an exact overlap test finds (taking any one of them away gives false) and nothing beyond
// the voxels that the element touches (all of those permitted gives true).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "simplify/grid_tests.h"

namespace {

using mathlib::Vector3;
using simplify::PermissionGrid;
using Voxel = std::array<int, 3>;

// The grid of the tests: 14 voxels of size h on each axis from `origin`.
struct TestGrid {
    Vector3 origin;
    double h;
    int n = 14;

    PermissionGrid permitting(const std::set<Voxel>& voxels, const Voxel* except = nullptr) const {
        PermissionGrid grid;
        EXPECT_TRUE(grid.init(uint32_t(n), uint32_t(n), uint32_t(n), 2, 0));
        for (const Voxel& v : voxels) {
            if (except != nullptr && v == *except) continue;
            EXPECT_TRUE(grid.setVoxel(v[2], v[1], v[0]));
        }
        return grid;
    }
    Vector3 lower(const Voxel& v) const { return origin + Vector3(v[0], v[1], v[2]) * h; }
};

// Segment a-b against the closed box [lo, hi] (slab clipping).
bool segmentTouchesBox(const Vector3& a, const Vector3& b, const Vector3& lo, const Vector3& hi) {
    double t0 = 0.0, t1 = 1.0;
    for (int c = 0; c < 3; ++c) {
        const double d = b[c] - a[c];
        if (d == 0.0) {
            if (a[c] < lo[c] || a[c] > hi[c]) return false;
            continue;
        }
        double s0 = (lo[c] - a[c]) / d, s1 = (hi[c] - a[c]) / d;
        if (s0 > s1) std::swap(s0, s1);
        t0 = std::max(t0, s0);
        t1 = std::min(t1, s1);
        if (t0 > t1) return false;
    }
    return true;
}

// Triangle against the closed box [lo, hi] by the separating axis test.
bool triangleTouchesBox(const Vector3 p[3], const Vector3& lo, const Vector3& hi) {
    const Vector3 centre = (lo + hi) / 2.0, half = (hi - lo) / 2.0;
    const Vector3 v[3] = {p[0] - centre, p[1] - centre, p[2] - centre};
    auto separates = [&](const Vector3& axis) {
        const double r = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
        const double a = dot(v[0], axis), b = dot(v[1], axis), c = dot(v[2], axis);
        return std::min({a, b, c}) > r || std::max({a, b, c}) < -r;
    };
    const Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const Vector3& axis : axes)
        if (separates(axis)) return false;
    if (separates(cross(v[1] - v[0], v[2] - v[0]))) return false;
    for (int e = 0; e < 3; ++e)
        for (const Vector3& axis : axes)
            if (separates(cross(v[(e + 1) % 3] - v[e], axis))) return false;
    return true;
}

// The voxels that a predicate finds touched by the element, with each voxel grown (margin > 0) or
// shrunk (margin < 0) by |margin| h on every side.
template <typename Touches>
std::set<Voxel> touchedVoxels(const TestGrid& g, double margin, Touches touches) {
    std::set<Voxel> voxels;
    for (int z = 0; z < g.n; ++z)
        for (int y = 0; y < g.n; ++y)
            for (int x = 0; x < g.n; ++x) {
                const Voxel v{x, y, z};
                const Vector3 lo = g.lower(v) - Vector3(margin * g.h), hi = g.lower(v) + Vector3((1 + margin) * g.h);
                if (touches(lo, hi)) voxels.insert(v);
            }
    return voxels;
}

// Every surely touched voxel is tested, and nothing beyond the possibly touched ones.
template <typename Touches, typename Permitted>
void expectExactCover(const TestGrid& g, Touches touches, Permitted permitted, const char* what) {
    const std::set<Voxel> possible = touchedVoxels(g, 1e-6, touches);
    const std::set<Voxel> sure = touchedVoxels(g, -1e-6, touches);
    ASSERT_FALSE(sure.empty()) << what;
    EXPECT_TRUE(permitted(g.permitting(possible))) << what << ": refused with every touched voxel permitted";
    for (const Voxel& v : sure)
        EXPECT_FALSE(permitted(g.permitting(possible, &v)))
            << what << ": passes without voxel " << v[0] << " " << v[1] << " " << v[2];
}

TestGrid randomGrid(std::mt19937& random) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    TestGrid g;
    g.h = 0.2 + unit(random);
    g.origin = Vector3(unit(random), unit(random), unit(random)) * 4.0 - Vector3(2.0);
    return g;
}

Vector3 randomPointIn(std::mt19937& random, const TestGrid& g, double from, double to) {
    std::uniform_real_distribution<double> cell(from, to);
    return g.origin + Vector3(cell(random), cell(random), cell(random)) * g.h;
}

TEST(SegmentPermitted, TestsExactlyTheVoxelsItPasses) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 150; ++trial) {
        const TestGrid g = randomGrid(random);
        const Vector3 a = randomPointIn(random, g, 1.0, 13.0);
        Vector3 b = trial % 5 == 0 ? a + (randomPointIn(random, g, 0, 1) - g.origin) * 0.3  // within a voxel or two
                                   : randomPointIn(random, g, 1.0, 13.0);
        if (trial % 7 == 0) b[trial % 3] = a[trial % 3];  // in an axis plane
        if (trial % 11 == 0) b[(trial + 1) % 3] = a[(trial + 1) % 3], b[trial % 3] = a[trial % 3];  // along an axis
        expectExactCover(
            g, [&](const Vector3& lo, const Vector3& hi) { return segmentTouchesBox(a, b, lo, hi); },
            [&](const PermissionGrid& grid) { return simplify::isSegmentPermitted(g.h, grid, g.origin, a, b); },
            "segment");
        // Both directions walk the same voxels.
        const std::set<Voxel> possible =
            touchedVoxels(g, 1e-6, [&](const Vector3& lo, const Vector3& hi) { return segmentTouchesBox(a, b, lo, hi); });
        EXPECT_TRUE(simplify::isSegmentPermitted(g.h, g.permitting(possible), g.origin, b, a));
    }
}

TEST(TrianglePermitted, TestsExactlyTheVoxelsItPasses) {
    std::mt19937 random(12);
    for (int trial = 0; trial < 60; ++trial) {
        const TestGrid g = randomGrid(random);
        Vector3 p[3];
        const double size = trial % 3 == 0 ? 1.5 : 6.0;
        p[0] = randomPointIn(random, g, 2.0, 12.0 - size);
        for (int k = 1; k < 3; ++k) p[k] = p[0] + (randomPointIn(random, g, 0.0, size) - g.origin);
        if (trial % 4 == 1) p[2] = p[0] + (p[1] - p[0]) * 0.4 + Vector3(0.05 * g.h, 0, 0);  // a sliver
        if (trial % 8 == 3) p[2][trial % 3] = p[1][trial % 3] = p[0][trial % 3];             // in an axis plane
        expectExactCover(
            g, [&](const Vector3& lo, const Vector3& hi) { return triangleTouchesBox(p, lo, hi); },
            [&](const PermissionGrid& grid) { return simplify::isTrianglePermitted(g.h, grid, g.origin, p); },
            "triangle");
    }
}

TEST(ElementPermitted, DegenerateElementsAndTheGridsEdge) {
    TestGrid g;
    g.origin = Vector3(0.0);
    g.h = 1.0;
    const PermissionGrid all = [&] {
        std::set<Voxel> every;
        for (int z = 0; z < g.n; ++z)
            for (int y = 0; y < g.n; ++y)
                for (int x = 0; x < g.n; ++x) every.insert({x, y, z});
        return g.permitting(every);
    }();
    // A segment shorter than 1e-6 is the test of the voxel that holds its start.
    const Vector3 a(3.9999999, 2.5, 2.5), b(4.0000004, 2.5, 2.5);
    EXPECT_TRUE(simplify::isSegmentPermitted(1.0, g.permitting({{3, 2, 2}}), g.origin, a, b));
    EXPECT_FALSE(simplify::isSegmentPermitted(1.0, g.permitting({{4, 2, 2}}), g.origin, a, b));
    // Collinear corners are the segment over all three; equal corners one voxel.
    const Vector3 line[3] = {{1.5, 1.5, 1.5}, {5.5, 1.5, 1.5}, {3.5, 1.5, 1.5}};
    EXPECT_TRUE(simplify::isTrianglePermitted(1.0, g.permitting({{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}}),
                                              g.origin, line));
    EXPECT_FALSE(simplify::isTrianglePermitted(1.0, g.permitting({{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {5, 1, 1}}),
                                               g.origin, line));
    const Vector3 point[3] = {{7.5, 7.5, 7.5}, {7.5, 7.5, 7.5}, {7.5, 7.5, 7.5}};
    EXPECT_TRUE(simplify::isTrianglePermitted(1.0, g.permitting({{7, 7, 7}}), g.origin, point));
    // Anything reaching past the grid is refused, whichever end lies outside.
    struct Case {
        Vector3 a, b;
        const char* why;
    } outside[] = {
        {{1, 1, 1}, {14.5, 2, 2}, "end beyond the grid along the walk"},
        {{-0.5, 2, 2}, {5, 2, 2}, "start before the grid"},
        {{2, 2, 2}, {8, 4, 14.2}, "end beyond along the dominant axis z"},
        {{2, 2, 2}, {9, 15, 3}, "leaves the grid sideways"},
        {{2, 2, 2}, {9, -0.5, 3}, "leaves the grid sideways below"},
        {{NAN, 2, 2}, {5, 2, 2}, "NaN corner"},
        {{1e300, 2, 2}, {5, 2, 2}, "far-off corner"},
    };
    for (const Case& c : outside) {
        EXPECT_FALSE(simplify::isSegmentPermitted(1.0, all, g.origin, c.a, c.b)) << c.why;
        EXPECT_FALSE(simplify::isSegmentPermitted(1.0, all, g.origin, c.b, c.a)) << c.why;
        const Vector3 triangle[3] = {c.a, c.b, {3, 3, 3}};
        EXPECT_FALSE(simplify::isTrianglePermitted(1.0, all, g.origin, triangle)) << c.why;
    }
    const Vector3 inside[3] = {{0.01, 0.01, 0.01}, {13.99, 0.01, 0.01}, {0.01, 13.99, 13.99}};
    EXPECT_TRUE(simplify::isTrianglePermitted(1.0, all, g.origin, inside));
}

}  // namespace
