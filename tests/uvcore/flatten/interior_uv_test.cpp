// Interior solve with a fixed boundary.
#include "uvcore/flatten/interior_uv.h"

#include "tests/uvcore/flatten/fixtures.h"

#include <gtest/gtest.h>

namespace {

// Only the boundary is fixed, at the flat UVs of a rotated planar disc; for pure mean-value
// weights (blend 0), pure cotangent weights (blend 1) and the mix 0.3, the solve must give back
// every interior flat position to 1e-10 and leave no triangle flipped.
TEST(InteriorUv, ReproducesARotatedPlanarDiscFromItsBoundary) {
    fixtures::Chart chart = fixtures::makeHexDisc(9, 0.2, 7u);
    fixtures::placeByRandomRotation(chart, 11u);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    for (double blend : {0.0, 1.0, 0.3}) {
        uvcore::VertexUvMap uv;
        // The map starts with boundary vertices only, so the size check below proves the solve
        // added an entry for every interior vertex.
        for (int v : maps.boundary) uv[v] = chart.flat.at(v);
        uvcore::solveInteriorUv(uv, chart.points, chart.triangles, nullptr, nullptr, maps.boundary, maps.adjacency,
                                blend);
        ASSERT_EQ(uv.size(), chart.flat.size());
        for (const auto& entry : chart.flat) {
            EXPECT_NEAR(uv.at(entry.first).x, entry.second.x, 1e-10) << "blend " << blend;
            EXPECT_NEAR(uv.at(entry.first).y, entry.second.y, 1e-10) << "blend " << blend;
        }
        EXPECT_EQ(uvcore::countFlippedTriangles(uv, chart.triangles), 0);
    }
}

// A unit square split into four triangles around a centre vertex 4.
fixtures::Chart makeSquareFan() {
    fixtures::Chart chart;
    fixtures::addPoint(chart, 0, 0, 0);
    fixtures::addPoint(chart, 1, 0, 0);
    fixtures::addPoint(chart, 1, 1, 0);
    fixtures::addPoint(chart, 0, 1, 0);
    // The centre sits off the plane (z 0.2) and off the square's middle, so its 3D weights are
    // uneven; the fewer-than-three test uses this shape as it stands.
    fixtures::addPoint(chart, 0.3, 0.6, 0.2);
    // Triangles (k, k+1, 4) run counterclockwise around the centre.
    for (int k = 0; k < 4; ++k) fixtures::addTriangle(chart, k, (k + 1) % 4, 4);
    return chart;
}

TEST(InteriorUv, CentreOfASquareFanForEveryBlend) {
    const fixtures::Chart chart = makeSquareFan();
    // Lift the centre into the square's middle so that the fan is symmetric.
    fixtures::Chart symmetric = chart;
    // With the centre at (0.5, 0.5, 0) all four spokes and corners match, so every blend must put
    // the UV centre at (0.5, 0.5).
    symmetric.points[4].position = mathlib::Vector3(0.5, 0.5, 0.0);
    const fixtures::ChartMaps maps = fixtures::buildMaps(symmetric);
    for (double blend : {0.0, 0.5, 1.0}) {
        uvcore::VertexUvMap uv{{0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}, {3, {0, 1}}};
        // Here the two optional maps are passed, where the other calls pass nullptr, so both call
        // forms are exercised.
        uvcore::solveInteriorUv(uv, symmetric.points, symmetric.triangles, &maps.adjacency, &maps.edgeTriangles,
                                {0, 1, 2, 3}, maps.adjacency, blend);
        EXPECT_NEAR(uv.at(4).x, 0.5, 1e-12);
        EXPECT_NEAR(uv.at(4).y, 0.5, 1e-12);
    }
}

TEST(InteriorUv, EquilateralMeshGivesTheSameUvsForBothWeightings) {
    // On equilateral triangles of one edge length the two weights differ by one factor per row.
    fixtures::Chart chart = fixtures::makeHexDisc(4, 0.0, 1u);
    fixtures::placeByRandomRotation(chart, 2u);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    uvcore::VertexUvMap uv;
    for (int v : maps.boundary) {
        const mathlib::Vector2 p = chart.flat.at(v);
        // The boundary is bent by a three-lobed radial factor 1 + 0.3 sin(3 angle), so the
        // interior is not simply the flat layout; the two weightings must still agree to 1e-12.
        uv[v] = p * (1.0 + 0.3 * std::sin(3.0 * std::atan2(p.y, p.x)));
    }
    uvcore::VertexUvMap meanValue = uv, cotangent = uv;
    uvcore::solveInteriorUv(meanValue, chart.points, chart.triangles, nullptr, nullptr, maps.boundary, maps.adjacency, 0.0);
    uvcore::solveInteriorUv(cotangent, chart.points, chart.triangles, nullptr, nullptr, maps.boundary, maps.adjacency, 1.0);
    for (const auto& entry : meanValue) {
        EXPECT_NEAR(entry.second.x, cotangent.at(entry.first).x, 1e-12);
        EXPECT_NEAR(entry.second.y, cotangent.at(entry.first).y, 1e-12);
    }
}

// Two fixed vertices are below the minimum of three, so both solve entry points must return with
// the map unchanged.
TEST(InteriorUv, FewerThanThreeFixedVerticesSolveNothing) {
    const fixtures::Chart chart = makeSquareFan();
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    uvcore::VertexUvMap uv{{0, {0, 0}}, {1, {1, 0}}};
    const uvcore::VertexUvMap before = uv;
    uvcore::solveInteriorUv(uv, chart.points, chart.triangles, nullptr, nullptr, {0, 1}, maps.adjacency, 0.0);
    EXPECT_EQ(uv, before);
    uvcore::solveInteriorUvFewestFlips(uv, chart.points, chart.triangles, nullptr, nullptr, {0, 1}, maps.adjacency);
    EXPECT_EQ(uv, before);
}

TEST(InteriorUv, AVertexWithOnlyZeroLengthEdgesIsReportedSingularAndDoesNotStopTheSolve) {
    fixtures::Chart chart = makeSquareFan();
    chart.points[4].position = mathlib::Vector3(0.5, 0.5, 0.0);
    // Vertices 5 and 6 coincide with the centre and hang off it in a degenerate triangle.
    fixtures::addPoint(chart, 0.5, 0.5, 0.0);
    fixtures::addPoint(chart, 0.5, 0.5, 0.0);
    // Vertices 5 and 6 touch only each other and the centre, so every edge at them has length
    // zero.
    fixtures::addTriangle(chart, 4, 5, 6);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    uvcore::VertexUvMap uv{{0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}, {3, {0, 1}}};
    testing::internal::CaptureStderr();
    uvcore::solveInteriorUv(uv, chart.points, chart.triangles, nullptr, nullptr, {0, 1, 2, 3}, maps.adjacency, 0.0);
    const std::string err = testing::internal::GetCapturedStderr();
    // The solver reports the singular system on stderr, but the call still returns normally.
    EXPECT_NE(err.find("inner superlu error"), std::string::npos) << err;
    // Four fixed plus the three free vertices 4, 5 and 6 give seven entries.
    EXPECT_EQ(uv.size(), 7u);  // every free vertex is written (what the solver left)
}

// Three wave amplitudes each fold the interior; the fewest-flips solve must match the cotangent
// result only when it has strictly fewer flips, and the mean-value result otherwise, ties
// included.
TEST(InteriorUvFewestFlips, KeepsTheWeightingWithFewerFlips) {
    // A wavy, strongly non-convex boundary folds the interior for both weightings, by different
    // amounts; obtuse 3D triangles give negative cotangent weights.
    fixtures::Chart chart = fixtures::makeHexDisc(5, 0.24, 3u);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    for (double wave : {0.5, 0.7, 0.9}) {
        uvcore::VertexUvMap uv;
        for (int v : maps.boundary) {
            const mathlib::Vector2 p = chart.flat.at(v);
            uv[v] = p * (1.0 + wave * std::sin(5.0 * std::atan2(p.y, p.x)));
        }
        uvcore::VertexUvMap meanValue = uv, cotangent = uv, chosen = uv;
        uvcore::solveInteriorUv(meanValue, chart.points, chart.triangles, nullptr, nullptr, maps.boundary,
                                maps.adjacency, 0.0);
        uvcore::solveInteriorUv(cotangent, chart.points, chart.triangles, nullptr, nullptr, maps.boundary,
                                maps.adjacency, 1.0);
        uvcore::solveInteriorUvFewestFlips(chosen, chart.points, chart.triangles, nullptr, nullptr, maps.boundary,
                                           maps.adjacency);
        const int mvFlips = uvcore::countFlippedTriangles(meanValue, chart.triangles);
        const int cotFlips = uvcore::countFlippedTriangles(cotangent, chart.triangles);
        // The mean-value fold is required so the comparison is never between two clean layouts.
        ASSERT_GT(mvFlips, 0) << wave;
        EXPECT_EQ(chosen, cotFlips < mvFlips ? cotangent : meanValue) << wave << ": " << mvFlips << " " << cotFlips;
    }
}

}  // namespace
