// Fold-over repair.
#include "uvcore/flatten/foldover_repair.h"

#include "tests/uvcore/flatten/fixtures.h"

#include <gtest/gtest.h>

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

TEST(RepairFoldOvers, ScrambledBlockEndsWithinTheBound) {
    // The UVs of a whole block are shuffled: many overlapping folds, which no single pass can
    // clear; the repair must still end, and never leave more flips than it found.
    const fixtures::Chart chart = fixtures::makeGrid(24, 24);
    uvcore::VertexUvMap uv = chart.flat;
    std::mt19937 random(5u);
    std::uniform_real_distribution<double> unit(8.0, 16.0);
    for (int j = 9; j <= 15; ++j) {
        for (int i = 9; i <= 15; ++i) uv[j * 25 + i] = mathlib::Vector2(unit(random), unit(random));
    }
    const int initial = uvcore::countFlippedTriangles(uv, chart.triangles);
    testing::internal::CaptureStdout();
    uvcore::repairFoldOvers(uv, chart.points, chart.triangles);
    const std::string out = testing::internal::GetCapturedStdout();
    std::size_t passes = 0;
    for (std::size_t at = out.find("n_back"); at != std::string::npos; at = out.find("n_back", at + 1)) ++passes;
    EXPECT_LE(passes, static_cast<std::size_t>(uvcore::kMaxRepairPasses) + 1);
    EXPECT_LE(uvcore::countFlippedTriangles(uv, chart.triangles), initial);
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

}  // namespace
