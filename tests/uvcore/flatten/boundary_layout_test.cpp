// Boundary layout from corner angles and UVs from angles.
#include "uvcore/flatten/boundary_layout.h"
#include "uvcore/flatten/uv_from_angles.h"

#include "tests/uvcore/flatten/fixtures.h"

#include <gtest/gtest.h>

namespace {

// None of the calls below is given the points, so the three points sharing the origin do not
// matter; the layout comes from the angles and the triangle alone.
TEST(BoundaryLayout, EquilateralTriangleLoop) {
    fixtures::Chart chart;
    for (int k = 0; k < 3; ++k) fixtures::addPoint(chart, 0, 0, 0);
    fixtures::addTriangle(chart, 0, 1, 2);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    const std::vector<double> angles(3, M_PI / 3.0);
    for (int v = 0; v < 3; ++v) {
        // The expected value is pi minus the vertex's corner angles: pi - pi / 3 = 2 pi / 3 here,
        // and pi - 6 * pi / 3 = -pi for the interior vertex further down.
        EXPECT_NEAR(uvcore::computeTurningAngle(chart.triangles, maps.vertexTriangles, angles, v), 2 * M_PI / 3, 1e-15);
    }
    // With three equal angles, the law of sines makes every ratio of two sides 1.
    EXPECT_NEAR(uvcore::computeEdgeLengthRatio(chart.triangles, maps.vertexTriangles, angles, 0, 1, 2), 1.0, 1e-15);
    uvcore::VertexUvMap uv;
    uvcore::layoutBoundaryLoop(uv, chart.triangles, angles, maps.vertexTriangles, {0, 1, 2});
    // The loop's first vertex goes to (0, 0) and its second to (1, 0), so the third lands at the
    // apex (0.5, sqrt 3 / 2) on the left of that edge.
    EXPECT_NEAR(uv[0].x, 0.0, 1e-15);
    EXPECT_NEAR(uv[1].x, 1.0, 1e-15);
    EXPECT_NEAR(uv[2].x, 0.5, 1e-15);
    EXPECT_NEAR(uv[2].y, std::sqrt(3.0) / 2, 1e-15);
}

TEST(BoundaryLayout, SquareOfTwoTrianglesLandsOnTheUnitSquare) {
    const fixtures::Chart chart = fixtures::makeGrid(1, 1);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    const std::vector<double> angles = fixtures::flatCornerAngles(chart);
    uvcore::VertexUvMap uv;
    // In the 1 x 1 grid, vertex 2 is (0, 1) and vertex 3 is (1, 1), so {0, 1, 3, 2} runs
    // counter-clockwise around the square.
    uvcore::layoutBoundaryLoop(uv, chart.triangles, angles, maps.vertexTriangles, {0, 1, 3, 2});
    // Indexed by vertex id, not by position in the loop.
    const mathlib::Vector2 expected[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_NEAR(uv.at(v).x, expected[v].x, 1e-14) << v;
        EXPECT_NEAR(uv.at(v).y, expected[v].y, 1e-14) << v;
    }
}

TEST(BoundaryLayout, TurningAngleOfAFlatInteriorVertexIsMinusPi) {
    const fixtures::Chart chart = fixtures::makeHexDisc(1, 0.0, 1u);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    const std::vector<double> angles = fixtures::flatCornerAngles(chart);
    // A one-ring disc has seven vertices and six of them are on the rim, so the only vertex
    // outside `boundary` is the centre.
    const int centre = std::find_if(maps.vertexTriangles.begin(), maps.vertexTriangles.end(),
                                     [&](const auto& e) { return maps.boundary.count(e.first) == 0; })
                            ->first;
    // Six angles of pi / 3 add up to 2 pi up to rounding.
    EXPECT_NEAR(uvcore::computeTurningAngle(chart.triangles, maps.vertexTriangles, angles, centre), -M_PI, 1e-14);
}

TEST(BoundaryLayout, EdgeLengthRatioOffTheFanIsNotANumber) {
    const fixtures::Chart chart = fixtures::makeGrid(2, 2);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    const std::vector<double> angles = fixtures::flatCornerAngles(chart);
    // Vertex 8 is the far corner (2, 2), which no triangle around vertex 1 or vertex 0 contains.
    EXPECT_TRUE(std::isnan(uvcore::computeEdgeLengthRatio(chart.triangles, maps.vertexTriangles, angles, 1, 0, 8)));
}

TEST(UvFromAngles, ExactAnglesReproduceAPlanarDisc) {
    fixtures::Chart chart = fixtures::makeHexDisc(7, 0.2, 31u);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    const std::vector<double> angles = fixtures::flatCornerAngles(chart);
    const std::vector<int>& loop = maps.loops.front();

    // Two pins.
    uvcore::VertexUvMap uv;
    // The two pins fix scale and rotation, so the layout can match the flat chart only up to a
    // similarity; the residual measures that.
    uvcore::solveUvFromAnglesWithPins(uv, chart.triangles, angles, nullptr, &maps.vertexTriangles, &maps.edgeTriangles,
                                      maps.boundary, maps.adjacency, {loop[0], loop[10]});
    EXPECT_EQ(uv.at(loop[0]), mathlib::Vector2(0, 0));
    EXPECT_EQ(uv.at(loop[10]), mathlib::Vector2(1, 0));
    EXPECT_LT(fixtures::similarityResidual(uv, chart.flat), 1e-9);

    // The boundary laid out from its turning angles, then the interior with the loop held.
    uvcore::VertexUvMap byLoop;
    uvcore::layoutBoundaryLoop(byLoop, chart.triangles, angles, maps.vertexTriangles, loop);
    // similarityResidual walks the keys of its second map and looks each up in the first, so the
    // reference is cut down to the loop's vertices, the only ones laid out so far.
    EXPECT_LT(fixtures::similarityResidual(byLoop, [&] {
                  uvcore::VertexUvMap boundary;
                  for (int v : loop) boundary[v] = chart.flat.at(v);
                  return boundary;
              }()),
              1e-9);
    // Every loop vertex is pinned, so only the interior is solved, around the boundary laid out
    // above.
    const std::set<int> pinned(loop.begin(), loop.end());
    uvcore::solveUvFromAngles(byLoop, chart.triangles, angles, &maps.adjacency, &maps.vertexTriangles,
                              &maps.edgeTriangles, maps.boundary, maps.adjacency, pinned);
    EXPECT_LT(fixtures::similarityResidual(byLoop, chart.flat), 1e-9);
}

TEST(UvFromAngles, PerturbedAnglesStillJoinTheTwoPassesExactly) {
    fixtures::Chart chart = fixtures::makeHexDisc(4, 0.1, 5u);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    std::vector<double> angles = fixtures::flatCornerAngles(chart);
    std::mt19937 random(3u);
    std::uniform_real_distribution<double> unit(-0.02, 0.02);
    // Each angle is moved by up to 0.02, so the corner angles no longer describe an exact planar
    // layout.
    for (double& a : angles) a += unit(random);
    const std::vector<int>& loop = maps.loops.front();
    uvcore::VertexUvMap first, both;
    const int n = static_cast<int>(loop.size());
    // For the 24-vertex rim of this four-ring disc: k = 11, h = 5, p = 6 and q = 24 - 6 = 18.
    const int k = (n - 2) / 2, h = k / 2, p = 1 + h, q = n - (k - h);
    uvcore::layoutBoundaryArcs(first, chart.triangles, maps.vertexTriangles, angles, loop, 0, p, q);
    uvcore::layoutBoundaryLoop(both, chart.triangles, angles, maps.vertexTriangles, loop);
    // The full loop layout must meet the arcs layout at both split positions, even though the
    // angles are inconsistent.
    for (int position : {p, q}) {
        EXPECT_NEAR(both.at(loop[position]).x, first.at(loop[position]).x, 1e-12);
        EXPECT_NEAR(both.at(loop[position]).y, first.at(loop[position]).y, 1e-12);
    }
    // However the angles are perturbed, the first two loop vertices stay exactly at (0, 0) and (1,
    // 0).
    EXPECT_EQ(both.at(loop[0]), mathlib::Vector2(0, 0));
    EXPECT_EQ(both.at(loop[1]), mathlib::Vector2(1, 0));
}

TEST(UvFromAngles, OnePinWritesNothing) {
    const fixtures::Chart chart = fixtures::makeGrid(2, 2);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    uvcore::VertexUvMap uv{{0, {0, 0}}};
    // A single pin cannot fix a scale, so the map is left holding vertex 0 alone.
    uvcore::solveUvFromAngles(uv, chart.triangles, fixtures::flatCornerAngles(chart), nullptr, nullptr, nullptr,
                              maps.boundary, maps.adjacency, {0});
    EXPECT_EQ(uv.size(), 1u);
    // Vertex 4 is named twice, which still leaves one distinct pin.
    uvcore::solveUvFromAnglesWithPins(uv, chart.triangles, fixtures::flatCornerAngles(chart), nullptr, nullptr, nullptr,
                                      maps.boundary, maps.adjacency, {4, 4});
    EXPECT_EQ(uv.size(), 2u);  // the pin's own UV is set, nothing is solved
}

}  // namespace
