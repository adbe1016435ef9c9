// The factorisation of ABF++'s reduced matrix keeps its pivots on the diagonal of the ordered
// matrix: the matrix is definite, and an exchanged pivot breaks the fill the ordering planned.
#include <gtest/gtest.h>

#include <memory>

#include "tests/uvcore/flatten/abf_fixtures.h"
#include "uvcore/flatten/abf_newton.h"
#include "uvcore/flatten/abf_system.h"

namespace {

using abf_fixtures::Chart;

std::unique_ptr<uvcore::AbfSystem> buildFor(const Chart& chart) {
    return uvcore::buildAbfSystem(chart.points, chart.triangles, chart.vertexTriangles, chart.boundary,
                                  *chart.outer(), chart.holes);
}

TEST(AbfNewtonPivots, StayOnTheDiagonalOfTheOrderedMatrix) {
    // Rough height fields: needle triangles make the sine-law rows' entries a million times
    // smaller than the angle rows', where a pivot threshold of a thousandth exchanged rows (35 and
    // 7 of them in the first step of the first two) and L and U outgrew the planned fill. The
    // gentle grid is the ordinary case.
    struct Case { const char* name; Chart chart; };
    const Case cases[] = {{"rough 20x20", abf_fixtures::makeNoisyHeightField(20, 20, 9, 10.0)},
                          {"rough 30x30", abf_fixtures::makeNoisyHeightField(30, 30, 5, 4.0)},
                          {"gentle 7x7 with holes", abf_fixtures::makeHoledChart(3)}};
    for (const Case& c : cases) {
        auto system = buildFor(c.chart);
        ASSERT_TRUE(system) << c.name;
        ASSERT_GT(system->rowCount, 0) << c.name;
        uvcore::AbfResiduals r;
        // The first step orders and factorises; the later ones refill the kept factors.
        for (int step = 0; step < 3; ++step) {
            uvcore::computeAbfResiduals(*system, r);
            ASSERT_EQ(uvcore::solveAbfNewtonStep(*system, r), 0) << c.name << " step " << step;
            const uvcore::AbfFactorShape f = uvcore::abfFactorShape(*system);
            ASSERT_TRUE(f.factorised) << c.name;
            EXPECT_EQ(f.offDiagonalPivots, 0) << c.name << " step " << step;
            // Diagonal pivots of a symmetric matrix fill L and U alike.
            EXPECT_EQ(f.lowerEntries, f.upperEntries) << c.name << " step " << step;
            // The reduced matrix is negative definite: every pivot of U below zero.
            EXPECT_LT(f.largestPivot, 0.0) << c.name << " step " << step;
            EXPECT_LE(f.smallestPivot, f.largestPivot) << c.name << " step " << step;
        }
        uvcore::releaseAbfFactors(*system);
        EXPECT_FALSE(uvcore::abfFactorShape(*system).factorised) << c.name;
    }
}

}  // namespace
