// Linear program and kernel moves.
#include "uvcore/flatten/linear_program.h"
#include "uvcore/flatten/vertex_kernel.h"

#include "tests/uvcore/flatten/fixtures.h"
#include "uvcore/mesh/triangle_list.h"

#include <gtest/gtest.h>

namespace {

using uvcore::LinearConstraint;

// One LP case: status 0 is success, -1 infeasible or malformed input, -2 unbounded; each
// constraint lists its coefficients followed by its right-hand side, and the objective carries one
// more entry than there are variables, a constant added to the value (equality pair: 2 + 2 * 1 +
// 0.5 = 4.5).
struct LpCase {
    const char* name;
    std::vector<double> objective;
    std::vector<LinearConstraint> constraints;
    bool maximise;
    int status;
    std::vector<double> solution;  // expected on status 0
    double value;
};

// Sums only the first x.size() coefficients, so the trailing right-hand side is left out; the row
// must have more coefficients than x has entries.
double rowValue(const LinearConstraint& c, const std::vector<double>& x) {
    double sum = 0.0;
    for (std::size_t j = 0; j < x.size(); ++j) sum += c.coefficients[j] * x[j];
    return sum;
}

TEST(LinearProgram, CaseTable) {
    const std::vector<LpCase> cases = {
        {"minimise -x1 - 2 x2 on x1 + x2 <= 4", {-1, -2, 0}, {{{1, 1, 4}, '<'}}, false, 0, {0, 4}, -8},
        {"maximise x1 + 2 x2 on x1 + x2 <= 4", {1, 2, 0}, {{{1, 1, 4}, '<'}}, true, 0, {0, 4}, 8},
        {"negative right-hand side needs phase 1", {1, 0, 0}, {{{-1, 0, -1}, '<'}}, false, 0, {1, 0}, 1},
        {"x1 <= 1 and x1 >= 1 keep both rows", {1, 0}, {{{1, 1}, '<'}, {{1, 1}, '>'}}, false, 0, {1}, 1},
        {"equality pair", {1, 2, 0.5}, {{{1, 1, 3}, '='}, {{1, -1, 1}, '='}}, false, 0, {2, 1}, 4.5},
        {"equality with a redundant copy", {1, 1, 0}, {{{1, 1, 2}, '='}, {{2, 2, 4}, '='}, {{1, 0, 1.5}, '<'}},
         true, 0, {}, 2},
        {"infeasible", {1, 0}, {{{1, 1}, '<'}, {{1, 2}, '>'}}, false, -1, {}, 0},
        {"unbounded", {1, 0, 0}, {{{1, -1, 1}, '<'}}, true, -2, {}, 0},
        {"no constraint", {1, 0}, {}, false, -1, {}, 0},
        {"objective too short", {1}, {{{1, 1}, '<'}}, false, -1, {}, 0},
    };
    for (const LpCase& c : cases) {
        // Sentinel 42s show that a failing solve writes neither output.
        std::vector<double> x = {42.0};
        double value = 42.0;
        const int status = uvcore::solveLinearProgram(x, value, c.objective, c.constraints, c.maximise, 1e-9);
        EXPECT_EQ(status, c.status) << c.name;
        if (status != 0) {
            EXPECT_EQ(x, std::vector<double>{42.0}) << c.name;
            EXPECT_EQ(value, 42.0) << c.name;
            continue;
        }
        EXPECT_NEAR(value, c.value, 1e-9) << c.name;
        for (std::size_t j = 0; j < c.solution.size(); ++j) EXPECT_NEAR(x[j], c.solution[j], 1e-9) << c.name;
        // Every variable must come out non-negative, within 1e-9.
        for (double xj : x) EXPECT_GE(xj, -1e-9) << c.name;
        for (const LinearConstraint& row : c.constraints) {
            const double lhs = rowValue(row, x), rhs = row.coefficients.back();
            if (row.relation == '<') EXPECT_LE(lhs, rhs + 1e-9) << c.name;
            else if (row.relation == '>') EXPECT_GE(lhs, rhs - 1e-9) << c.name;
            else EXPECT_NEAR(lhs, rhs, 1e-9) << c.name;
        }
    }
}

// A fan of triangles (vertex 0, ring[k], ring[k + 1]) around vertex 0 (closed or open).
struct Ring {
    std::vector<uvcore::TriangleRecord> triangles;
    uvcore::VertexUvMap uv;
};

// Ring vertices are numbered 1..n from the points, centre 0 gets no UV until a test sets one; a
// closed ring has n triangles, the last wrapping from n back to 1, an open ring n - 1.
Ring makeRing(const std::vector<mathlib::Vector2>& points, bool closed) {
    Ring ring;
    const int n = static_cast<int>(points.size());
    for (int k = 0; k < n; ++k) ring.uv[k + 1] = points[k];
    for (int k = 0; k + 1 < n || (closed && k < n); ++k) {
        uvcore::TriangleRecord t;
        t.vertices[0] = 0;
        t.vertices[1] = k + 1;
        t.vertices[2] = (k + 1) % n + 1;
        ring.triangles.push_back(t);
    }
    return ring;
}

int flipped(const Ring& ring) { return uvcore::countFlippedTriangles(ring.uv, ring.triangles); }

// In the 2 x 2 square the point farthest from all four edge lines is (1, 1).
TEST(VertexKernel, SquareRingPutsTheVertexAtTheCentre) {
    Ring ring = makeRing({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, true);
    ring.uv[0] = mathlib::Vector2(5, 5);
    EXPECT_EQ(uvcore::moveVertexIntoKernel(ring.uv, ring.triangles, 0), 0);
    EXPECT_NEAR(ring.uv[0].x, 1.0, 1e-9);
    EXPECT_NEAR(ring.uv[0].y, 1.0, 1e-9);
}

// The 3-4-5 triangle's inradius is (3 + 4 - 5) / 2 = 1, putting the incentre at (1, 1), the
// deepest point of the kernel.
TEST(VertexKernel, ThreeFourFiveTriangleGivesTheIncentre) {
    Ring ring = makeRing({{0, 0}, {4, 0}, {0, 3}}, true);
    ring.uv[0] = mathlib::Vector2(-1, 7);
    EXPECT_EQ(uvcore::moveVertexIntoKernel(ring.uv, ring.triangles, 0), 0);
    EXPECT_NEAR(ring.uv[0].x, 1.0, 1e-9);
    EXPECT_NEAR(ring.uv[0].y, 1.0, 1e-9);
}

// Regular rings of 3 to 12 points, plus star rings for even n from 6 whose odd points are pulled
// to radius 0.55; the start (2.5, 0.4) lies outside, so some triangle is flipped before the move.
TEST(VertexKernel, RegularAndStarShapedRingsEndWithEveryTrianglePositive) {
    const mathlib::Vector2 centre(0.3, -0.2);
    for (int n = 3; n <= 12; ++n) {
        for (bool star : {false, true}) {
            if (star && (n < 6 || n % 2 != 0)) continue;
            std::vector<mathlib::Vector2> points;
            for (int k = 0; k < n; ++k) {
                const double angle = 2.0 * M_PI * k / n + 0.1;
                // Alternating radii keep the star ring's kernel non-empty while making it
                // non-convex.
                const double radius = (star && k % 2 == 1) ? 0.55 : 1.0;
                points.push_back(centre + mathlib::Vector2(std::cos(angle), std::sin(angle)) * radius);
            }
            Ring ring = makeRing(points, true);
            ring.uv[0] = mathlib::Vector2(2.5, 0.4);
            ASSERT_GT(flipped(ring), 0) << n;
            EXPECT_EQ(uvcore::moveVertexIntoKernel(ring.uv, ring.triangles, 0), 0) << n << " star " << star;
            EXPECT_EQ(flipped(ring), 0) << n << " star " << star;
            if (!star) {  // the deepest point of a regular ring is its centre
                EXPECT_NEAR(ring.uv[0].x, centre.x, 1e-6) << n;
                EXPECT_NEAR(ring.uv[0].y, centre.y, 1e-6) << n;
            }
        }
    }
}

TEST(VertexKernel, EmptyKernelLeavesTheVertex) {
    // Left of (0,0)->(1,0) means y >= 0; left of (1,-1)->(0,-1) means y <= -1.
    Ring ring;
    ring.uv = {{0, {0.5, 3}}, {1, {0, 0}}, {2, {1, 0}}, {3, {1, -1}}, {4, {0, -1}}};
    uvcore::TriangleRecord a, b;
    a.vertices[0] = 0; a.vertices[1] = 1; a.vertices[2] = 2;
    b.vertices[0] = 0; b.vertices[1] = 3; b.vertices[2] = 4;
    ring.triangles = {a, b};
    const uvcore::VertexUvMap before = ring.uv;
    EXPECT_EQ(uvcore::moveVertexIntoKernel(ring.uv, ring.triangles, 0), -1);
    EXPECT_EQ(ring.uv, before);
    // An empty triangle list also returns -1.
    EXPECT_EQ(uvcore::moveVertexIntoKernel(ring.uv, {}, 0), -1);
}

// A boundary vertex's fan over the upper half of the unit circle has no edge closing its lower
// side, so the move is checked only for a finite point that leaves all six triangles positive.
TEST(VertexKernel, OpenRingOfABoundaryVertexGetsAFinitePositivePoint) {
    std::vector<mathlib::Vector2> points;
    for (int k = 0; k <= 6; ++k) points.push_back(mathlib::Vector2(std::cos(M_PI * k / 6), std::sin(M_PI * k / 6)));
    Ring ring = makeRing(points, false);
    // (0, 2) lies above the arc, flipping the fan's triangles before the move.
    ring.uv[0] = mathlib::Vector2(0.0, 2.0);
    ASSERT_GT(flipped(ring), 0);
    EXPECT_EQ(uvcore::moveVertexIntoKernel(ring.uv, ring.triangles, 0), 0);
    EXPECT_TRUE(std::isfinite(ring.uv[0].x) && std::isfinite(ring.uv[0].y));
    EXPECT_EQ(flipped(ring), 0);
}

}  // namespace
