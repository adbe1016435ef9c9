// Least-squares conformal maps.
#include "uvcore/flatten/lscm.h"

#include "mathlib/random.h"
#include "tests/uvcore/flatten/fixtures.h"
#include "uvcore/flatten/distortion.h"

#include <gtest/gtest.h>

#include <complex>

namespace {

using Complex = std::complex<double>;

// The LSCM energy sum_t |sum_j W_tj U_j|^2, with each triangle's coefficients built in its own
// plane frame (independently of the solver's assembly).
double lscmEnergy(const fixtures::Chart& chart, const uvcore::VertexUvMap& uv) {
    // Each triangle is laid out in its own plane: x runs along the edge to corner 1 and y is
    // perpendicular to it on corner 2's side, so z[0] is 0 and the corners become complex numbers.
    double energy = 0.0;
    for (const uvcore::TriangleRecord& t : chart.triangles) {
        const mathlib::Vector3 p0 = chart.points[t.vertices[0]].position;
        const mathlib::Vector3 e1 = chart.points[t.vertices[1]].position - p0;
        const mathlib::Vector3 e2 = chart.points[t.vertices[2]].position - p0;
        const mathlib::Vector3 x = mathlib::normalize(e1);
        const mathlib::Vector3 y = mathlib::cross(mathlib::normalize(mathlib::cross(x, e2)), x);
        const Complex z[3] = {0.0, {mathlib::dot(e1, x), mathlib::dot(e1, y)}, {mathlib::dot(e2, x), mathlib::dot(e2, y)}};
        // s is the square root of twice the triangle's area. For the corners (0,0,0), (1,0,0) and
        // (0,1,0), z is 0, 1 and i, and s is 1.
        const double s = std::sqrt(std::fabs(std::imag(std::conj(z[1]) * z[2])));
        Complex r = 0.0;
        for (int c = 0; c < 3; ++c) {
            const mathlib::Vector2 u = uv.at(t.vertices[c]);
            // Each corner is weighted by the difference of the other two corners' plane
            // coordinates. The sum vanishes when the UVs are a similarity of the plane
            // coordinates. With UVs equal to z (0, 1 and i), the terms are (i-1)*0, (-i)*1 and
            // 1*i, so r is 0.
            r += (z[(c + 2) % 3] - z[(c + 1) % 3]) / s * Complex(u.x, u.y);
        }
        energy += std::norm(r);
    }
    return energy;
}

TEST(Lscm, SingleTriangleWithTwoPins) {
    fixtures::Chart chart;
    fixtures::addPoint(chart, 0, 0, 0);
    fixtures::addPoint(chart, 1, 0, 0);
    fixtures::addPoint(chart, 0, 1, 0);
    fixtures::addTriangle(chart, 0, 1, 2);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    uvcore::VertexUvMap uv{{0, {0, 0}}, {1, {1, 0}}};
    // Pinning corners 0 and 1 at their own x,y makes the 3D triangle itself the layout, so corner
    // 2 must land at (0,1). The expected 0.5 equals the triangle's 3D area.
    EXPECT_DOUBLE_EQ(uvcore::solveLscm(uv, chart.points, chart.triangles, nullptr, nullptr, maps.adjacency, {0, 1}), 0.5);
    EXPECT_NEAR(uv.at(2).x, 0.0, 1e-14);
    EXPECT_NEAR(uv.at(2).y, 1.0, 1e-14);

    // With only one pin, the call still returns 0.5 but adds no vertex to the map. Only the pinned
    // entry is left.
    uvcore::VertexUvMap one{{0, {3, 4}}};
    EXPECT_DOUBLE_EQ(uvcore::solveLscm(one, chart.points, chart.triangles, nullptr, nullptr, maps.adjacency, {0}), 0.5);
    EXPECT_EQ(one.size(), 1u);
}

TEST(Lscm, ReproducesARotatedPlanarDiscUpToSimilarity) {
    fixtures::Chart chart = fixtures::makeHexDisc(9, 0.2, 17u);
    fixtures::placeByRandomRotation(chart, 23u);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    const std::vector<int>& loop = maps.loops.front();
    // The two pins are the loop's first vertex and the one halfway around it, so they lie far
    // apart on the border.
    const int a = loop[0], b = loop[loop.size() / 2];
    uvcore::VertexUvMap uv{{a, {0, 0}}, {b, {1, 0}}};
    uvcore::solveLscm(uv, chart.points, chart.triangles, &maps.vertexTriangles, &maps.edgeTriangles, maps.adjacency,
                      {a, b});
    const double diameter = 18.0;
    // The residual bound is relative to the layout size: 1e-9 times 18.
    EXPECT_LT(fixtures::similarityResidual(uv, chart.flat), 1e-9 * diameter);
    EXPECT_EQ(uvcore::countFlippedTriangles(uv, chart.triangles), 0);

    // The farthest-pin form: the same shape, rescaled to the 3D area (twice it, by convention).
    mathlib::setRandomState(12345u);
    uvcore::VertexUvMap pinned;
    // flattenChartWithLscm picks its own pins from the loop and adds no UVs beforehand. It must
    // still match the planar layout up to similarity.
    ASSERT_TRUE(uvcore::flattenChartWithLscm(pinned, chart.points, chart.triangles, &maps.vertexTriangles,
                                             &maps.edgeTriangles, chart.triangles, maps.adjacency, maps.edgeTriangles,
                                             {loop}));
    EXPECT_LT(fixtures::similarityResidual(pinned, chart.flat), 1e-9 * diameter);
    EXPECT_EQ(uvcore::countFlippedTriangles(pinned, chart.triangles), 0);
}

TEST(Lscm, CurvedChartHasNoFlipsAndSitsAtTheEnergyMinimum) {
    const fixtures::Chart chart = fixtures::makeSphereCap(18, 1.0);  // about 1900 triangles
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    const std::vector<int>& loop = maps.loops.front();
    const int a = loop[0], b = loop[loop.size() / 2];
    uvcore::VertexUvMap uv{{a, {0, 0}}, {b, {2, 0}}};
    // No vertex-triangle or edge-triangle maps are passed here, unlike the disc test.
    uvcore::solveLscm(uv, chart.points, chart.triangles, nullptr, nullptr, maps.adjacency, {a, b});
    EXPECT_EQ(uvcore::countFlippedTriangles(uv, chart.triangles), 0);

    const double minimum = lscmEnergy(chart, uv);
    std::mt19937 random(99u);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // With the pins held fixed, the energy is quadratic in the free UVs. A true minimum cannot be
    // beaten by any perturbation, small or smaller.
    for (double scale : {1e-3, 1e-5}) {
        for (int trial = 0; trial < 20; ++trial) {
            uvcore::VertexUvMap perturbed = uv;
            for (auto& entry : perturbed) {
                // Pins are never moved, because the minimum holds only for the pinned positions.
                if (entry.first == a || entry.first == b) continue;
                entry.second += mathlib::Vector2(unit(random), unit(random)) * scale;
            }
            // The relative slack of 1e-12 absorbs rounding in the summed energies.
            EXPECT_GE(lscmEnergy(chart, perturbed), minimum * (1.0 - 1e-12)) << "scale " << scale;
        }
    }
}

TEST(FlattenChartWithLscm, TwoLoopsKeepTheLowerEnergyAndATieKeepsTheFirst) {
    // A grid with a square hole: an outer and an inner loop.
    fixtures::Chart grid = fixtures::makeGrid(8, 8);
    fixtures::Chart chart = grid;
    chart.triangles.clear();
    for (const uvcore::TriangleRecord& t : grid.triangles) {
        mathlib::Vector3 c = (grid.points[t.vertices[0]].position + grid.points[t.vertices[1]].position +
                              grid.points[t.vertices[2]].position) / 3.0;
        // This drops every triangle whose centroid lies inside the 2-by-2 square from 3 to 5 on
        // both axes. That cuts a hole and leaves two border loops.
        if (c.x > 3 && c.x < 5 && c.y > 3 && c.y < 5) continue;
        chart.triangles.push_back(t);
    }
    // The chart bends along x as z = 0.05(x-4)^2. Because it is no longer planar, the two loops'
    // layouts need not have equal distortion.
    for (uvcore::PointRecord& p : chart.points) p.position.z = 0.05 * (p.position.x - 4) * (p.position.x - 4);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    ASSERT_EQ(maps.loops.size(), 2u);
    std::vector<uvcore::TriangleReference> references;
    uvcore::computeTriangleReferenceData(references, chart.points, chart.triangles);

    auto single = [&](const std::vector<int>& loop) {
        uvcore::VertexUvMap uv;
        EXPECT_TRUE(uvcore::flattenChartWithLscm(uv, chart.points, chart.triangles, nullptr, nullptr, chart.triangles,
                                                 maps.adjacency, maps.edgeTriangles, {loop}));
        return uv;
    };
    // The same seed is set before the single solves and before the combined call. Any random
    // choice inside flattenChartWithLscm then repeats, and the results can be compared exactly.
    mathlib::setRandomState(777u);
    const uvcore::VertexUvMap first = single(maps.loops[0]);
    const uvcore::VertexUvMap second = single(maps.loops[1]);
    const double e1 = uvcore::computeDistortionEnergy(first, chart.triangles, references);
    const double e2 = uvcore::computeDistortionEnergy(second, chart.triangles, references);

    mathlib::setRandomState(777u);
    uvcore::VertexUvMap best;
    ASSERT_TRUE(uvcore::flattenChartWithLscm(best, chart.points, chart.triangles, nullptr, nullptr, chart.triangles,
                                             maps.adjacency, maps.edgeTriangles, maps.loops));
    // The combined call keeps the loop whose layout has the lower distortion energy. Equal
    // energies select the first loop.
    EXPECT_EQ(best, e2 < e1 ? second : first);

    // The same loop twice ties: the first result stays (bit-identical to a single solve).
    mathlib::setRandomState(777u);
    // The candidate list is two vertices of the outer loop: its first and fourth.
    const uvcore::VertexUvMap once = single({maps.loops[0][0], maps.loops[0][3]});
    mathlib::setRandomState(777u);
    uvcore::VertexUvMap twice;
    const std::vector<int> pair{maps.loops[0][0], maps.loops[0][3]};
    ASSERT_TRUE(uvcore::flattenChartWithLscm(twice, chart.points, chart.triangles, nullptr, nullptr, chart.triangles,
                                             maps.adjacency, maps.edgeTriangles, {pair, pair}));
    // Two identical candidates tie, so the first solve's map is kept unchanged.
    EXPECT_EQ(twice, once);
}

TEST(FlattenChartWithLscm, NoPinnableCandidateFailsTheChartAndKeepsTheMap) {
    const fixtures::Chart chart = fixtures::makeGrid(3, 3);
    const fixtures::ChartMaps maps = fixtures::buildMaps(chart);
    uvcore::VertexUvMap uv{{0, {5, 5}}};
    // A single candidate vertex pins one vertex only: nothing is solved.
    EXPECT_FALSE(uvcore::flattenChartWithLscm(uv, chart.points, chart.triangles, nullptr, nullptr, chart.triangles,
                                              maps.adjacency, maps.edgeTriangles, {{5}, {6}}));
    // On failure the incoming map, including its unrelated entry for vertex 0, is left exactly as
    // it was.
    EXPECT_EQ(uv, (uvcore::VertexUvMap{{0, {5, 5}}}));
}

}  // namespace
