// Distortion measure.
#include "uvcore/flatten/distortion.h"

#include "tests/uvcore/flatten/fixtures.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

TEST(DistortionMeasure, AnIsometryScoresTwiceTheDoubleAreaPerTriangle) {
    fixtures::Chart chart = fixtures::makeHexDisc(3, 0.2, 5u);
    // A rigid motion keeps every edge length, so the untouched flat layout stays an isometric
    // image of the moved triangles.
    fixtures::placeByRandomRotation(chart, 9u);
    std::vector<uvcore::TriangleReference> references;
    uvcore::computeTriangleReferenceData(references, chart.points, chart.triangles);
    double expected = 0.0;
    for (const auto& r : references) expected += 2.0 * r.doubleArea;
    const uvcore::DistortionMeasure m = uvcore::computeDistortionMeasure(chart.flat, chart.triangles, references);
    EXPECT_EQ(m.hasFlipped, 0);
    EXPECT_NEAR(m.energy, expected, 1e-9 * expected);
    // Exact equality: the energy-only call must give the very same double as the full measure.
    EXPECT_EQ(uvcore::computeDistortionEnergy(chart.flat, chart.triangles, references), m.energy);
}

TEST(DistortionMeasure, AFlippedLayoutIsFlaggedAndStillSumsEveryTriangle) {
    fixtures::Chart chart = fixtures::makeGrid(2, 1);
    std::vector<uvcore::TriangleReference> references;
    uvcore::computeTriangleReferenceData(references, chart.points, chart.triangles);
    uvcore::VertexUvMap uv = chart.flat;
    // Both triangles at vertex 1 turn clockwise: for (0, 1, 4), the cross product of (1, 1.6) and
    // (1, 1) is 1 - 1.6 = -0.6.
    uv[1] = mathlib::Vector2(1.0, 1.6);  // folds the triangles of vertex 1 over
    const uvcore::DistortionMeasure m = uvcore::computeDistortionMeasure(uv, chart.triangles, references);
    EXPECT_EQ(m.hasFlipped, 1);
    double sum = 0.0;
    // The flipped triangles still count: the whole energy must equal the sum of single-triangle
    // energies.
    for (std::size_t t = 0; t < chart.triangles.size(); ++t) {
        const std::vector<uvcore::TriangleRecord> one{chart.triangles[t]};
        const std::vector<uvcore::TriangleReference> ref{references[t]};
        sum += uvcore::computeDistortionEnergy(uv, one, ref);
    }
    EXPECT_DOUBLE_EQ(m.energy, sum);
}

TEST(DistortionMeasure, AZeroAreaUvTriangleTakesTheLargestFiniteRatio) {
    fixtures::Chart chart = fixtures::makeGrid(1, 1);
    std::vector<uvcore::TriangleReference> references;
    uvcore::computeTriangleReferenceData(references, chart.points, chart.triangles);
    uvcore::VertexUvMap uv = chart.flat;
    uv[2] = mathlib::Vector2(0.5, 0.5);  // 0, 3 and 2 on the line u = v: triangle (0, 3, 2) has area 0
    uv[3] = mathlib::Vector2(0.25, 0.25);
    const uvcore::DistortionMeasure m = uvcore::computeDistortionMeasure(uv, chart.triangles, references);
    // A triangle of zero UV area counts as flipped, although the other triangle (0, 1, 3) keeps a
    // positive area.
    EXPECT_EQ(m.hasFlipped, 1);
    EXPECT_GE(m.energy, DBL_MAX);  // S * DBL_MAX with S = 2 overflows
    // With no triangles, the energy is zero.
    EXPECT_EQ(uvcore::computeDistortionMeasure(uv, {}, {}).energy, 0.0);
}

}  // namespace
