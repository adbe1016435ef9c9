#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mathlib/random.h"
#include "repair_fixtures.h"
#include "uvcore/atlas/boundary_loops.h"
#include "uvcore/atlas/hole_fill.h"
#include "uvcore/atlas/hole_split_fill.h"
#include "uvcore/flatten/distortion.h"
#include "uvcore/flatten/lscm.h"
#include "uvcore/mesh/patch_triangulation.h"
#include "uvcore/mesh/triangle_list.h"

namespace {

using repair_fixtures::Chart;
using repair_fixtures::ChartInputs;

// Every edge has at most two triangles, and the two triangles of an edge run it in opposite
// directions (one orientation over the whole chart).
void expectConsistentOrientation(const std::vector<uvcore::TriangleRecord>& triangles) {
    std::map<std::pair<int, int>, int> directed;
    for (const auto& t : triangles)
        for (int c = 0; c < 3; ++c) ++directed[{t.vertices[c], t.vertices[(c + 1) % 3]}];
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1) << "edge " << edge.first << "-" << edge.second << " run twice the same way";
    }
}

// The edges two of `triangles` share (lower vertex first): a fill's diagonals.
std::set<std::pair<int, int>> innerEdges(const std::vector<uvcore::TriangleRecord>& triangles) {
    std::map<std::pair<int, int>, int> uses;
    for (const auto& t : triangles)
        for (int k = 0; k < 3; ++k) {
            const int a = t.vertices[k], b = t.vertices[(k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    std::set<std::pair<int, int>> inner;
    for (const auto& [edge, count] : uses)
        if (count == 2) inner.insert(edge);
    return inner;
}

// The chart's triangles followed by the fill's, given by their corners.
template <class Corners>
std::vector<uvcore::TriangleRecord> withFill(std::vector<uvcore::TriangleRecord> triangles, const Corners& fill) {
    for (const auto& f : fill) {
        uvcore::TriangleRecord t;
        for (int k = 0; k < 3; ++k) t.vertices[k] = f[k];
        triangles.push_back(t);
    }
    return triangles;
}

// A square ring of 8 triangles around the hole 1-2-3-4 (seen from +z, counter-clockwise).
Chart squareFrame() {
    Chart chart;
    const double inner[4][2] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    const double outer[4][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    for (auto& p : inner) repair_fixtures::addPoint(chart, p[0], p[1], 0);
    for (auto& p : outer) repair_fixtures::addPoint(chart, p[0], p[1], 0);
    for (int k = 0; k < 4; ++k) {
        const int i0 = k, i1 = (k + 1) % 4, o0 = 4 + k, o1 = 4 + (k + 1) % 4;
        repair_fixtures::addTriangle(chart, o0, o1, i1);
        repair_fixtures::addTriangle(chart, o0, i1, i0);
    }
    return chart;
}

TEST(HoleFill, SquareHoleGetsTwoTrianglesWithTheChartsOrientation) {
    ChartInputs in(squareFrame());
    atlas::BoundaryLoopList loops;
    atlas::traceBoundaryLoops(loops, in.chart.triangles, in.edgeTriangles, {});
    ASSERT_EQ(loops.size(), 2u);
    const atlas::BoundaryLoop& hole = loops.front()[0] < 4 ? loops.front() : loops.back();
    std::vector<int> reversed(hole.rbegin(), hole.rend());
    std::vector<uvcore::TriangleRecord> fill;
    ASSERT_TRUE(atlas::fillHole(fill, in.chart.triangles, in.chart.points, in.vertexTriangles, in.edgeTriangles,
                                reversed));
    ASSERT_EQ(fill.size(), 2u);
    for (const auto& t : fill) {
        EXPECT_EQ(t.sourcePolygon, nullptr);
        const auto& p = in.chart.points;
        const auto n = mathlib::cross(p[t.vertices[1]].position - p[t.vertices[0]].position,
                                      p[t.vertices[2]].position - p[t.vertices[0]].position);
        EXPECT_GT(n.z, 0.0);
    }
    std::vector<uvcore::TriangleRecord> all = in.chart.triangles;
    all.insert(all.end(), fill.begin(), fill.end());
    expectConsistentOrientation(all);
    EXPECT_EQ(in.chart.triangles.size(), 8u) << "the chart list is handed back at its former length";
}

TEST(HoleFill, NormalSmoothingFlipsAFillDiagonalOnlyWhenTheNormalsAgreeBetter) {
    // A flat dart-shaped hole 0-1-2-3 (counter-clockwise from +z, reflex at 1), each loop vertex
    // with one chart triangle facing +z, or with none. The diagonal 0-2 runs outside the dart, so
    // one of its two fill triangles faces -z; the diagonal 1-3 runs inside, and both face +z.
    struct DiagonalCase {
        const char* name;
        int fill[2][3];
        bool chartTriangles;
    };
    const std::vector<DiagonalCase> cases = {
        {"the diagonal outside the dart is flipped", {{0, 1, 2}, {0, 2, 3}}, true},
        {"the diagonal inside the dart is kept", {{1, 2, 3}, {1, 3, 0}}, true},
        {"without chart triangles the fill's own opposed normals flip it", {{0, 1, 2}, {0, 2, 3}}, false},
    };
    for (const DiagonalCase& c : cases) {
        Chart dart;
        const double loop[4][2] = {{0, 0}, {1, 0.4}, {2, 0}, {1, 2}};
        for (auto& p : loop) repair_fixtures::addPoint(dart, p[0], p[1], 0);
        for (int k = 0; k < 4 && c.chartTriangles; ++k) {
            const int a = repair_fixtures::addPoint(dart, loop[k][0] + 0.3, loop[k][1], 0);
            const int b = repair_fixtures::addPoint(dart, loop[k][0], loop[k][1] + 0.3, 0);
            repair_fixtures::addTriangle(dart, k, a, b);
        }
        ChartInputs in(dart);
        const int first = int(in.chart.triangles.size());
        std::vector<uvcore::TriangleRecord> triangles = withFill(in.chart.triangles, c.fill);
        atlas::smoothFillNormals(triangles, first, in.chart.points, in.vertexTriangles, {0, 1, 2, 3});
        ASSERT_EQ(triangles.size(), size_t(first) + 2) << c.name;
        for (size_t i = size_t(first); i < triangles.size(); ++i) {
            const uvcore::TriangleRecord& t = triangles[i];
            const auto& p = in.chart.points;
            EXPECT_GT(mathlib::cross(p[t.vertices[1]].position - p[t.vertices[0]].position,
                                     p[t.vertices[2]].position - p[t.vertices[0]].position)
                          .z,
                      0.0)
                << c.name;
            const std::vector<int> corners(t.vertices, t.vertices + 3);
            EXPECT_TRUE(std::count(corners.begin(), corners.end(), 1) && std::count(corners.begin(), corners.end(), 3))
                << c.name << ": the fill's diagonal is 1-3";
        }
        expectConsistentOrientation(std::vector<uvcore::TriangleRecord>(triangles.begin() + first, triangles.end()));
    }
}

TEST(HoleFill, NormalSmoothingWeighsTheChartsNormalsAndKeepsTheFansOfEveryFlip) {
    // Hole vertex k = (x, y, z) carries one chart triangle in the plane through it with slopes
    // gx, gy (normal (-gx, -gy, 1)). `diagonals` are the fill's inner edges after the pass.
    struct FlipCase {
        const char* name;
        std::vector<std::array<double, 5>> loop;  // x, y, z, gx, gy
        std::vector<std::array<int, 3>> fill;
        std::set<std::pair<int, int>> diagonals;
        bool chartTriangles = true;
    };
    // A skew square (1 and 3 raised): both diagonals bend the fill by the same angle, so only the
    // chart triangle at 0, tilted towards (-1, -1, 1), tells them apart.
    const std::vector<std::array<double, 5>> skew = {
        {0, 0, 0, 0.5, 0.5}, {1, 0, 0.1, 0, 0}, {1, 1, 0, 0, 0}, {0, 1, 0.1, 0, 0}};
    // A hexagon on the trough z = 0.3 y^2, its chart triangles in the trough's tangent planes.
    const std::vector<std::array<double, 5>> trough = {
        {0.98, 0.2, 0.012, 0, 0.12},    {0.32, 0.95, 0.27075, 0, 0.57},   {-0.66, 0.75, 0.16875, 0, 0.45},
        {-0.98, -0.2, 0.012, 0, -0.12}, {-0.32, -0.95, 0.27075, 0, -0.57}, {0.66, -0.75, 0.16875, 0, -0.45}};
    const std::vector<FlipCase> cases = {
        {"skew square: the chart at 0 turns the diagonal 0-2 into 1-3", skew, {{0, 1, 2}, {0, 2, 3}}, {{1, 3}}},
        {"skew square: the diagonal 1-3 is kept", skew, {{1, 2, 3}, {1, 3, 0}}, {{1, 3}}},
        {"hexagon fanned from 5: 1-5 becomes 0-2, then 2-5 becomes 0-3",
         trough,
         {{5, 0, 1}, {5, 1, 2}, {5, 2, 3}, {5, 3, 4}},
         {{0, 2}, {0, 3}, {3, 5}}},
        // Without chart triangles: the first flip tried (0-2) is refused, and the normals of its
        // two triangles must be put back before the next one (0-3) is measured.
        {"folded pentagon fanned from 0: a refused flip leaves the fan as it was",
         {{0, 0, 0.2, 0, 0}, {0.2, 0.2, 0, 0, 0}, {0, 0, 0.1, 0, 0}, {0, 0.2, 0.1, 0, 0}, {0.2, 0.1, 0, 0, 0}},
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}},
         {{0, 2}, {0, 3}},
         false},
    };
    for (const FlipCase& c : cases) {
        Chart chart;
        for (const auto& p : c.loop) repair_fixtures::addPoint(chart, p[0], p[1], p[2]);
        std::vector<int> loop;
        for (int k = 0; k < int(c.loop.size()); ++k) {
            const auto& p = c.loop[k];
            const double s = 0.3;
            if (c.chartTriangles) {
                const int a = repair_fixtures::addPoint(chart, p[0] + s, p[1], p[2] + s * p[3]);
                const int b = repair_fixtures::addPoint(chart, p[0], p[1] + s, p[2] + s * p[4]);
                repair_fixtures::addTriangle(chart, k, a, b);
            }
            loop.push_back(k);
        }
        ChartInputs in(chart);
        const int first = int(in.chart.triangles.size());
        std::vector<uvcore::TriangleRecord> triangles = withFill(in.chart.triangles, c.fill);
        atlas::smoothFillNormals(triangles, first, in.chart.points, in.vertexTriangles, loop);
        ASSERT_EQ(triangles.size(), size_t(first) + c.fill.size()) << c.name;
        const std::vector<uvcore::TriangleRecord> fill(triangles.begin() + first, triangles.end());
        EXPECT_EQ(innerEdges(fill), c.diagonals) << c.name;
        expectConsistentOrientation(fill);
    }
}

TEST(HoleFill, SplittingWithoutAdmissibleDiagonalReportsAnIncompleteFill) {
    // Both diagonals of the quad 0-1-2-3 are already interior chart edges.
    uvcore::EdgeTriangleMap edges;
    edges[uvcore::EdgeKey(0, 2)] = {0, 1};
    edges[uvcore::EdgeKey(1, 3)] = {2, 3};
    Chart chart;
    for (int i = 0; i < 4; ++i) repair_fixtures::addPoint(chart, i % 2, i / 2, 0);
    std::vector<uvcore::TriangleRecord> fill;
    EXPECT_FALSE(atlas::fillHoleBySplitting(fill, chart.points, edges, {0, 1, 2, 3}));
    EXPECT_TRUE(fill.empty());

    // A triangle needs no diagonal.
    EXPECT_TRUE(atlas::fillHoleBySplitting(fill, chart.points, edges, {0, 1, 2}));
    EXPECT_EQ(fill.size(), 1u);
}

TEST(HoleFill, SplittingTakesTheShorterDiagonal) {
    // Kites 0-1-2-3 long along x whose diagonal 1-3 is the shorter one: its ends at the same x, or
    // apart along x (the search walks the vertices in x order and must still reach it).
    struct KiteCase {
        const char* name;
        double x3;
    };
    for (const KiteCase& c : {KiteCase{"ends at the same x", 1.0}, KiteCase{"ends apart along x", 1.2}}) {
        Chart chart;
        repair_fixtures::addPoint(chart, 0, 0, 0);
        repair_fixtures::addPoint(chart, 1, -0.4, 0);
        repair_fixtures::addPoint(chart, 3, 0, 0);
        repair_fixtures::addPoint(chart, c.x3, 0.4, 0);
        std::vector<uvcore::TriangleRecord> fill;
        ASSERT_TRUE(atlas::fillHoleBySplitting(fill, chart.points, {}, {0, 1, 2, 3})) << c.name;
        ASSERT_EQ(fill.size(), 2u) << c.name;
        for (const auto& t : fill) {
            std::set<int> corners(t.vertices, t.vertices + 3);
            EXPECT_TRUE(corners.count(1) && corners.count(3)) << c.name << ": both triangles lie on the diagonal 1-3";
        }
    }
}

TEST(HoleFill, FlatFillFlipsUntilNoFlipLowersTheLargestAngle) {
    // A flat octagon long along x, fanned from its left tip: the fan's wide triangles give way,
    // one flip after another (each judged on the triangles as the flips before it left them),
    // to a zigzag strip.
    Chart chart;
    const double outline[8][2] = {{0, 0}, {1, -1}, {2, -1.2}, {3, -1}, {4, 0}, {3, 1}, {2, 1.2}, {1, 1}};
    for (auto& p : outline) repair_fixtures::addPoint(chart, p[0], p[1], 0);
    std::vector<uvcore::TriangleRecord> fill;
    for (int k = 1; k + 1 < 8; ++k) {
        uvcore::TriangleRecord t;
        t.vertices[0] = 0;
        t.vertices[1] = k;
        t.vertices[2] = k + 1;
        fill.push_back(t);
    }
    atlas::flipFillEdges(fill, chart.points, {});
    const std::set<std::pair<int, int>> zigzag = {{1, 7}, {1, 6}, {2, 6}, {2, 5}, {3, 5}};
    EXPECT_EQ(innerEdges(fill), zigzag);
    expectConsistentOrientation(fill);
}

TEST(HoleFill, HoleThatNoCandidateClosesCompletelyStaysOpen) {
    // Both diagonals of the square hole 0-1-2-3 are already interior chart edges (two triangles
    // each, standing out of the plane), so neither candidate can finish the fill.
    Chart c = squareFrame();
    const int a = repair_fixtures::addPoint(c, 1.5, 1.5, 1), b = repair_fixtures::addPoint(c, 1.5, 1.5, -1);
    const int d = repair_fixtures::addPoint(c, 1.6, 1.4, 2), e = repair_fixtures::addPoint(c, 1.4, 1.6, -2);
    repair_fixtures::addTriangle(c, 0, 2, a);
    repair_fixtures::addTriangle(c, 2, 0, b);
    repair_fixtures::addTriangle(c, 1, 3, d);
    repair_fixtures::addTriangle(c, 3, 1, e);
    ChartInputs in(c);
    atlas::BoundaryLoopList loops;
    loops.push_back({3, 2, 1, 0});  // the hole as traced (against the frame's orientation)
    loops.push_back({4, 5, 6, 7});
    atlas::HoleList holes{loops.begin()};
    uvcore::VertexSet boundary{0, 1, 2, 3, 4, 5, 6, 7};
    const size_t before = in.chart.triangles.size();
    atlas::fillHoles(in.chart.triangles, in.vertexTriangles, in.edgeTriangles, boundary, loops, in.chart.triangles,
                     in.adjacency, in.edgeTriangles, holes, in.chart.points, {});
    EXPECT_EQ(in.chart.triangles.size(), before);
    EXPECT_EQ(loops.size(), 2u);
    EXPECT_EQ(holes.size(), 1u);
    EXPECT_EQ(boundary.size(), 8u);
}

TEST(HoleFill, HoleAtAListedBowTieStaysOpen) {
    ChartInputs in(squareFrame());
    atlas::BoundaryLoopList loops;
    atlas::traceBoundaryLoops(loops, in.chart.triangles, in.edgeTriangles, {});
    atlas::HoleList holes;
    for (auto it = loops.begin(); it != loops.end(); ++it)
        if ((*it)[0] < 4) holes.push_back(it);
    atlas::BowTieList bowTies(1);
    bowTies[0].vertex = 2;
    uvcore::VertexSet boundary;
    uvcore::collectBoundaryVertices(boundary, in.edgeTriangles);
    atlas::fillHoles(in.chart.triangles, in.vertexTriangles, in.edgeTriangles, boundary, loops, in.chart.triangles,
                     in.adjacency, in.edgeTriangles, holes, in.chart.points, bowTies);
    EXPECT_EQ(in.chart.triangles.size(), 8u);
    EXPECT_EQ(loops.size(), 2u);
    EXPECT_EQ(holes.size(), 1u);
    EXPECT_EQ(boundary.size(), 8u);
}

TEST(HoleFill, PlaneWithThreeHolesIsClosedAndFlattensWithoutFlips) {
    ChartInputs in(repair_fixtures::makePlaneWithHoles(24));
    const size_t before = in.chart.triangles.size();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(in.flatten(/*fillHole=*/1));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("abf skipped"), std::string::npos);

    atlas::BoundaryLoopList loops;
    uvcore::VertexTriangleMap vt;
    uvcore::EdgeTriangleMap et;
    uvcore::buildTriangleIncidence(vt, et, in.chart.triangles);
    atlas::traceBoundaryLoops(loops, in.chart.triangles, et, {});
    EXPECT_EQ(loops.size(), 1u);
    EXPECT_GT(in.chart.triangles.size(), before);
    for (size_t t = before; t < in.chart.triangles.size(); ++t) EXPECT_EQ(in.chart.triangles[t].sourcePolygon, nullptr);
    for (const auto& [key, tris] : et) EXPECT_LE(tris.size(), 2u);
    expectConsistentOrientation(in.chart.triangles);
    EXPECT_EQ(repair_fixtures::countNotPositive(in.uv, in.chart.triangles), 0);
    EXPECT_EQ(repair_fixtures::countMissingUvs(in.uv, in.chart.triangles), 0);
}

TEST(HoleFill, PlaneWithThreeHolesFlattensWithFillHoleOff) {
    ChartInputs in(repair_fixtures::makePlaneWithHoles(24));
    const size_t before = in.chart.triangles.size();
    ASSERT_TRUE(in.flatten(/*fillHole=*/0));
    EXPECT_EQ(in.chart.triangles.size(), before);
    EXPECT_EQ(repair_fixtures::countNotPositive(in.uv, in.chart.triangles), 0);
    EXPECT_EQ(repair_fixtures::countMissingUvs(in.uv, in.chart.triangles), 0);
}

// The fill energy is the distortion of the conformal map over the fill and its ring that the
// chart flattening's own pinned solve gives (pins: the farthest border pair, or the farthest pair
// of all vertices when fill and ring close up), with the same random draws.
TEST(HoleFill, FillEnergyIsThePinnedConformalMapOfTheFillAndItsRing) {
    struct Case {
        const char* name;
        Chart chart;
        std::vector<int> loop;
        std::vector<std::array<int, 3>> fill;
    };
    Chart tetrahedron;
    repair_fixtures::addPoint(tetrahedron, 0, 0, 0);
    repair_fixtures::addPoint(tetrahedron, 2, 0, 0);
    repair_fixtures::addPoint(tetrahedron, 0.7, 1.9, 0);
    repair_fixtures::addPoint(tetrahedron, 0.8, 0.6, 1.5);
    repair_fixtures::addTriangle(tetrahedron, 0, 1, 3);
    repair_fixtures::addTriangle(tetrahedron, 1, 2, 3);
    repair_fixtures::addTriangle(tetrahedron, 2, 0, 3);
    Chart bent = squareFrame();
    bent.points[2].position.z = 0.4;
    const std::vector<Case> cases{
        {"square hole, one diagonal", squareFrame(), {0, 1, 2, 3}, {{0, 1, 2}, {0, 2, 3}}},
        {"square hole, the other diagonal", squareFrame(), {0, 1, 2, 3}, {{0, 1, 3}, {1, 2, 3}}},
        {"bent square hole", bent, {0, 1, 2, 3}, {{1, 2, 3}, {0, 1, 3}}},
        {"the fill closes a tetrahedron", tetrahedron, {0, 2, 1}, {{0, 2, 1}}},
    };
    for (const Case& k : cases) {
        ChartInputs in(k.chart);
        std::vector<uvcore::TriangleRecord> patch = withFill({}, k.fill);
        std::set<int> ring;
        for (int v : k.loop)
            for (int t : in.vertexTriangles.at(v)) ring.insert(t);
        for (int t : ring) patch.push_back(in.chart.triangles[t]);
        uvcore::EdgeTriangleMap edges;
        uvcore::VertexAdjacency adjacency;
        uvcore::buildAdjacencyFromTriangles(adjacency, edges, patch);
        uvcore::VertexSet border;
        uvcore::collectBoundaryVertices(border, edges);
        mathlib::setRandomState(5);
        uvcore::VertexUvMap uv;
        uvcore::solveLscmWithFarthestPins(uv, in.chart.points, patch, nullptr, &edges, patch, adjacency, edges,
                                          std::vector<int>(border.begin(), border.end()));
        std::vector<uvcore::TriangleReference> references;
        uvcore::computeTriangleReferenceData(references, in.chart.points, patch);
        const double expected = uvcore::computeDistortionEnergy(uv, patch, references);
        const uint32_t expectedDraws = mathlib::randomState();

        mathlib::setRandomState(5);
        const double energy = atlas::measureFillEnergy(in.chart.points, in.chart.triangles, in.vertexTriangles, k.loop,
                                                       withFill({}, k.fill));
        EXPECT_EQ(border.empty(), std::string(k.name) == "the fill closes a tetrahedron") << k.name;
        EXPECT_TRUE(std::isfinite(expected)) << k.name;
        EXPECT_EQ(energy, expected) << k.name;
        EXPECT_EQ(mathlib::randomState(), expectedDraws) << k.name;
    }
}

}  // namespace
