// Fold-over repair.
#include "uvcore/flatten/foldover_repair.h"

#include "tests/uvcore/flatten/fixtures.h"
#include "uvcore/flatten/vertex_kernel.h"
#include "uvcore/mesh/triangle_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

namespace {

// Vertices of the triangles in the stars of every vertex of a flipped triangle: the only ones
// a repair may move.
std::set<int> repairableVertices(const fixtures::Chart& chart, const uvcore::VertexUvMap& uv) {
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    std::set<int> flipped;
    uvcore::collectFlippedTriangles(flipped, chart.triangles, uv);
    std::set<int> vertices;
    for (int t : flipped) {
        for (int v : chart.triangles[t].vertices) {
            for (int s : maps.vertexTriangles.at(v)) {
                for (int w : chart.triangles[s].vertices) vertices.insert(w);
            }
        }
    }
    return vertices;
}

struct RepairCase {
    const char* name;
    std::vector<std::pair<int, int>> displaced;  // grid (i, j) of the moved vertices
};

TEST(RepairFoldOvers, GridWithFlippedVerticesEndsClean) {
    const fixtures::Chart chart = fixtures::makeGrid(30, 30);
    const std::vector<RepairCase> cases = {
        {"one", {{15, 15}}},
        {"two far apart", {{5, 6}, {24, 23}}},
        {"five clustered", {{14, 14}, {15, 14}, {14, 15}, {16, 16}, {15, 16}}},
    };
    std::mt19937 random(41u);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (const RepairCase& c : cases) {
        uvcore::VertexUvMap uv = chart.flat;
        for (const auto& ij : c.displaced) {
            uv[ij.second * 31 + ij.first] += mathlib::Vector2(1.6 + 0.3 * unit(random), 1.3 + 0.3 * unit(random));
        }
        ASSERT_GT(uvcore::countFlippedTriangles(uv, chart.triangles), 0) << c.name;
        const std::set<int> movable = repairableVertices(chart, uv);
        const uvcore::VertexUvMap before = uv;
        testing::internal::CaptureStdout();
        uvcore::repairFoldOvers(uv, chart.points, chart.triangles);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("n_back 0\n"), std::string::npos) << c.name << "\n" << out;
        EXPECT_EQ(uvcore::countFlippedTriangles(uv, chart.triangles), 0) << c.name;
        for (const auto& entry : before) {
            if (movable.count(entry.first) == 0) {
                EXPECT_EQ(uv.at(entry.first), entry.second) << c.name << " vertex " << entry.first;
            }
        }
    }
}

TEST(RepairFoldOvers, LayoutWithoutFlipsIsUntouched) {
    const fixtures::Chart chart = fixtures::makeGrid(4, 4);
    uvcore::VertexUvMap uv = chart.flat;
    testing::internal::CaptureStdout();
    uvcore::repairFoldOvers(uv, chart.points, chart.triangles);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "n_back 0\n");
    EXPECT_EQ(uv, chart.flat);
}

TEST(RepairFlippedRegions, ARegionCoveringTheChartGivesUpAtOnce) {
    const fixtures::Chart chart = fixtures::makeGrid(1, 1);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    uvcore::VertexUvMap uv = chart.flat;
    uv[3] = mathlib::Vector2(-1, -1);
    std::set<int> flipped;
    uvcore::collectFlippedTriangles(flipped, chart.triangles, uv);
    ASSERT_FALSE(flipped.empty());
    const uvcore::VertexUvMap before = uv;
    EXPECT_FALSE(uvcore::repairFlippedRegions(uv, chart.points, chart.triangles, maps.edgeTriangles,
                                              maps.vertexTriangles, flipped));
    EXPECT_EQ(uv, before);
}

TEST(RepairFoldOvers, ScrambledBlockIsClearedInOnePassAndNothingOutsideItsRegionMoves) {
    // The UVs of a whole 7 x 7 block are shuffled: many overlapping folds in one region, which
    // the region's re-solve inside the intact grid around it clears at once.
    const fixtures::Chart chart = fixtures::makeGrid(24, 24);
    uvcore::VertexUvMap uv = chart.flat;
    std::mt19937 random(5u);
    std::uniform_real_distribution<double> unit(8.0, 16.0);
    for (int j = 9; j <= 15; ++j) {
        for (int i = 9; i <= 15; ++i) uv[j * 25 + i] = mathlib::Vector2(unit(random), unit(random));
    }
    const int initial = uvcore::countFlippedTriangles(uv, chart.triangles);
    ASSERT_GT(initial, 20);
    const std::set<int> movable = repairableVertices(chart, uv);
    const uvcore::VertexUvMap before = uv;
    testing::internal::CaptureStdout();
    uvcore::repairFoldOvers(uv, chart.points, chart.triangles);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "n_back " + std::to_string(initial) + "\nn_back 0\n");
    EXPECT_EQ(uvcore::countFlippedTriangles(uv, chart.triangles), 0);
    for (const auto& [v, p] : uv) {
        if (!movable.count(v)) {
            EXPECT_EQ(p, before.at(v)) << "vertex " << v;
        }
    }
}

TEST(ReflattenRegion, AZeroAreaTriangleCountsAsFlippedAndIsRepaired) {
    const fixtures::Chart chart = fixtures::makeHexDisc(2, 0.0, 1u);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    uvcore::VertexUvMap uv = chart.flat;
    // Put the centre on the line of one of its ring edges: two triangles with area 0 or less.
    const int centre = std::find_if(maps.vertexTriangles.begin(), maps.vertexTriangles.end(),
                                     [&](const auto& e) { return maps.boundary.count(e.first) == 0 &&
                                                                 chart.flat.at(e.first).x == 0.0 &&
                                                                 chart.flat.at(e.first).y == 0.0; })
                            ->first;
    uv[centre] = mathlib::Vector2(1.0, 0.0);
    ASSERT_GT(uvcore::countFlippedTriangles(uv, chart.triangles), 0);
    EXPECT_TRUE(uvcore::reflattenRegion(uv, chart.points, chart.triangles));
    EXPECT_LT(uvcore::countFlippedTriangles(uv, chart.triangles), 2);
}

TEST(ReflattenRegion, WhenNoReSolveHelpsTheVertexMovesIntoItsKernel) {
    // A flat regular octagon fan: both weightings put the centre at the mean of its ring. The UV
    // ring has a notch (ring vertices 1 and 2 pulled in), so that mean sits behind the edge from
    // ring vertex 2 to 3 and one triangle stays flipped whichever weighting solves; only the
    // kernel move clears it.
    fixtures::Chart chart;
    const int centre = fixtures::addPoint(chart, 0.0, 0.0, 0.0);
    const int n = 8;
    uvcore::VertexUvMap uv;
    mathlib::Vector2 mean(0.0, 0.0);
    for (int k = 0; k < n; ++k) {
        const double angle = 2.0 * M_PI * k / n;
        const int v = fixtures::addPoint(chart, std::cos(angle), std::sin(angle), 0.0);
        uv[v] = k == 1 ? mathlib::Vector2(3.0, -1.0)
                       : k == 2 ? mathlib::Vector2(-3.0, -1.0)
                                : mathlib::Vector2(10.0 * std::cos(angle), 10.0 * std::sin(angle));
        mean += uv[v] / n;
    }
    for (int k = 0; k < n; ++k) fixtures::addTriangle(chart, centre, 1 + k, 1 + (k + 1) % n);
    uv[centre] = mean;
    ASSERT_EQ(uvcore::countFlippedTriangles(uv, chart.triangles), 1);
    const uvcore::VertexUvMap before = uv;

    EXPECT_TRUE(uvcore::reflattenRegion(uv, chart.points, chart.triangles));
    EXPECT_EQ(uvcore::countFlippedTriangles(uv, chart.triangles), 0);
    for (int v = 1; v <= n; ++v) EXPECT_EQ(uv.at(v), before.at(v)) << "ring vertex " << v;
}

TEST(ReflattenRegion, AVertexWhoseMoveFailedIsTriedAgainOnceAVertexOfItsRingHasMoved) {
    // Two inner vertices a (0) and b (1) on a shared edge, in a ring of eight (2..9): a fans to
    // ring vertices 0..4, b to 4..8. Ring vertex 6 is pulled into the ring's centre, so no
    // re-solve inside the fixed ring helps and the vertex moves decide. b sits above the ring:
    // a's kernel is empty and its move fails. b's move then clears the triangle (a, 4, b), and
    // only after it can a clear its own flipped triangle (a, 1, 2).
    fixtures::Chart chart;
    const int a = fixtures::addPoint(chart, 0.0, 0.3, 0.0);
    const int b = fixtures::addPoint(chart, 0.0, -0.3, 0.0);
    uvcore::VertexUvMap uv;
    for (int k = 0; k < 8; ++k) {
        const double angle = 2.0 * M_PI * k / 8;
        const int v = fixtures::addPoint(chart, std::cos(angle), std::sin(angle), 0.0);
        uv[v] = k == 6 ? mathlib::Vector2(0.0, 0.0) : mathlib::Vector2(std::cos(angle), std::sin(angle));
    }
    const auto ringVertex = [](int k) { return 2 + k % 8; };
    for (int k = 0; k < 4; ++k) fixtures::addTriangle(chart, a, ringVertex(k), ringVertex(k + 1));
    fixtures::addTriangle(chart, a, ringVertex(4), b);
    for (int k = 4; k < 8; ++k) fixtures::addTriangle(chart, b, ringVertex(k), ringVertex(k + 1));
    fixtures::addTriangle(chart, b, ringVertex(0), a);
    uv[a] = mathlib::Vector2(0.5, 0.95);
    uv[b] = mathlib::Vector2(0.0, 1.2);
    ASSERT_EQ(uvcore::countFlippedTriangles(uv, chart.triangles), 2);

    std::vector<uvcore::TriangleRecord> ringOfA, ringOfB;
    for (const uvcore::TriangleRecord& triangle : chart.triangles) {
        const int* v = triangle.vertices;
        if (std::count(v, v + 3, a)) ringOfA.push_back(triangle);
        if (std::count(v, v + 3, b)) ringOfB.push_back(triangle);
    }
    // The expected layout: a fails, b moves, a moves.
    uvcore::VertexUvMap expected = uv;
    ASSERT_NE(uvcore::moveVertexIntoKernel(expected, ringOfA, a), 0);
    ASSERT_EQ(uvcore::moveVertexIntoKernel(expected, ringOfB, b), 0);
    ASSERT_EQ(uvcore::moveVertexIntoKernel(expected, ringOfA, a), 0);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(uvcore::reflattenRegion(uv, chart.points, chart.triangles));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(uvcore::countFlippedTriangles(uv, chart.triangles), 0);
    EXPECT_EQ(uv, expected);
}

TEST(ReflattenRegion, ADegenerate3DTriangleBesideTheFoldLeavesTheLayoutFinite) {
    // One 3D triangle next to the flipped vertex is collinear (a 180 degree corner), so some
    // weights of the re-solve are not finite. NaN areas do not count as flipped; whatever the
    // solver makes of it, the piece must come back finite and no worse.
    fixtures::Chart chart = fixtures::makeGrid(4, 4);
    chart.points[7].position = mathlib::Vector3(1.5, 1.5, 0.0);  // (2, 1) onto the segment (1, 1)-(2, 2)
    uvcore::VertexUvMap uv = chart.flat;
    uv[12] = mathlib::Vector2(3.4, 2.6);  // (2, 2) pushed across its ring
    const int entryCount = uvcore::countFlippedTriangles(uv, chart.triangles);
    ASSERT_GT(entryCount, 0);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    uvcore::reflattenRegion(uv, chart.points, chart.triangles);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    for (const auto& entry : uv) {
        EXPECT_TRUE(std::isfinite(entry.second.x) && std::isfinite(entry.second.y)) << "vertex " << entry.first;
    }
    EXPECT_LE(uvcore::countFlippedTriangles(uv, chart.triangles), entryCount);
}

TEST(CollectFlippedTriangles, TakesEachTriangleAsItsUvAreaDoes) {
    // Every triangle whose signed UV area is 0 or less, with a vertex missing from the map read
    // at the origin, and map entries of no triangle (negative or beyond the last vertex) ignored.
    // A chart's vertex numbers may start far from 0 or lie far apart (a trial on a large mesh,
    // with its cut copies at the end): neither may cost memory by the numbers' size.
    auto triangle = [](int a, int b, int c) {
        uvcore::TriangleRecord t;
        t.vertices[0] = a;
        t.vertices[1] = b;
        t.vertices[2] = c;
        return t;
    };
    struct CollectCase {
        const char* name;
        uvcore::VertexUvMap uv;
        std::vector<uvcore::TriangleRecord> triangles;
        std::set<int> flipped;
    };
    const uvcore::VertexUvMap square = {{0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}, {3, {0, 1}}};
    const int top = INT_MAX - 2;  // its last vertex is INT_MAX itself
    const uvcore::VertexUvMap high = {{top, {0, 0}}, {top + 1, {1, 0}}, {top + 2, {0, 1}}};
    uvcore::VertexUvMap apart = high;
    apart.insert(square.begin(), square.end());
    const std::vector<CollectCase> cases = {
        {"one of each way", square, {triangle(0, 1, 2), triangle(0, 2, 1), triangle(0, 2, 3)}, {1}},
        {"no area counts as flipped", {{0, {0, 0}}, {1, {1, 1}}, {2, {2, 2}}, {3, {0, 1}}},
         {triangle(0, 1, 2), triangle(0, 1, 3)}, {0}},
        {"a missing vertex at the origin", {{1, {2, 1}}, {2, {1, 2}}, {3, {3, 0}}},
         {triangle(0, 1, 2), triangle(0, 2, 1), triangle(0, 3, 1)}, {1}},
        {"entries of no triangle", {{-4, {9, 9}}, {0, {0, 0}}, {1, {1, 0}}, {2, {0, 1}}, {7, {-5, 3}}},
         {triangle(2, 0, 1), triangle(1, 0, 2)}, {1}},
        {"no triangle", square, {}, {}},
        {"numbers near the largest int", high, {triangle(top, top + 2, top + 1), triangle(top, top + 1, top + 2)}, {0}},
        {"numbers far apart", apart, {triangle(0, 1, 2), triangle(top, top + 2, top + 1), triangle(1, 2, 3)}, {1}},
    };
    for (const CollectCase& c : cases) {
        std::set<int> flipped = {99};
        uvcore::collectFlippedTriangles(flipped, c.triangles, c.uv);
        EXPECT_EQ(flipped, c.flipped) << c.name;
        int byArea = 0;
        for (const uvcore::TriangleRecord& t : c.triangles) byArea += uvcore::computeTriangleUvArea(c.uv, t) <= 0.0;
        EXPECT_EQ(static_cast<int>(flipped.size()), byArea) << c.name;
    }
}

}  // namespace
