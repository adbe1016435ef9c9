#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "repair_fixtures.h"
#include "uvcore/atlas/boundary_loops.h"
#include "uvcore/atlas/bowtie_vertices.h"
#include "uvcore/atlas/fan_gaps.h"

namespace {

using repair_fixtures::Chart;

// Fans around vertex 0 at the origin; each fan is a list of boundary directions in degrees,
// joined counter-clockwise (seen from +z) by triangles (0, a, b). `lift` raises the outer
// vertices of the second fan.
struct Fans {
    repair_fixtures::ChartInputs in;
    atlas::VertexFans fans;
};

Chart fanChart(const std::vector<std::vector<double>>& fanAngles, double lift = 0.0) {
    Chart chart;
    repair_fixtures::addPoint(chart, 0, 0, 0);
    for (size_t f = 0; f < fanAngles.size(); ++f) {
        std::vector<int> outer;
        for (double deg : fanAngles[f]) {
            const double a = deg * M_PI / 180.0;
            outer.push_back(repair_fixtures::addPoint(chart, std::cos(a), std::sin(a), f == 1 ? lift : 0.0));
        }
        for (size_t i = 0; i + 1 < outer.size(); ++i) repair_fixtures::addTriangle(chart, 0, outer[i], outer[i + 1]);
    }
    return chart;
}

bool close(repair_fixtures::ChartInputs& in, std::vector<uvcore::TriangleRecord>& gap) {
    atlas::VertexFans fans;
    EXPECT_TRUE(atlas::findVertexFans(fans, in.chart.triangles, in.vertexTriangles, in.edgeTriangles, 0));
    return atlas::closeFanGaps(gap, in.chart.points, in.chart.triangles, in.edgeTriangles, fans);
}

TEST(FanGaps, BridgesTheGapClosestToARightAngle) {
    // Fans 0..60 and 150..200: gaps of 90 and 160 degrees; only the 90 degree gap is bridged.
    repair_fixtures::ChartInputs in(fanChart({{0, 30, 60}, {150, 175, 200}}));
    std::vector<uvcore::TriangleRecord> gap;
    ASSERT_TRUE(close(in, gap));
    ASSERT_EQ(gap.size(), 1u);
    EXPECT_EQ(gap[0].vertices[0], 0);
    EXPECT_EQ(gap[0].vertices[1], 3);  // outer vertex at 60 degrees
    EXPECT_EQ(gap[0].vertices[2], 4);  // outer vertex at 150 degrees
    EXPECT_EQ(gap[0].sourcePolygon, nullptr);
    // Same orientation as the fans' own triangles.
    const auto n = mathlib::cross(in.chart.points[3].position - in.chart.points[0].position,
                                  in.chart.points[4].position - in.chart.points[0].position);
    EXPECT_GT(n.z, 0.0);
}

TEST(FanGaps, RefusesTiltedTouchingAndClosedFans) {
    struct Case {
        const char* name;
        Chart chart;
    };
    // A closed fan (a full ring) next to an open one: the closed fan has no ends.
    Chart ring = fanChart({{0, 30}, {}});
    {
        std::vector<int> outer;
        for (int k = 0; k < 6; ++k) {
            const double a = (60 * k) * M_PI / 180.0;
            outer.push_back(repair_fixtures::addPoint(ring, 0.3 * std::cos(a), 0.3 * std::sin(a), 0.0));
        }
        for (int k = 0; k < 6; ++k) repair_fixtures::addTriangle(ring, 0, outer[k], outer[(k + 1) % 6]);
    }
    std::vector<Case> cases;
    cases.push_back({"second fan facing the other way", fanChart({{0, 30, 60}, {200, 150}}, 0.3)});
    cases.push_back({"fans overlapping", fanChart({{0, 60}, {59.9, 120}})});
    cases.push_back({"closed fan", ring});
    for (auto& c : cases) {
        repair_fixtures::ChartInputs in(c.chart);
        std::vector<uvcore::TriangleRecord> gap;
        EXPECT_FALSE(close(in, gap)) << c.name;
        EXPECT_TRUE(gap.empty()) << c.name;
    }
}

TEST(FanGaps, ThreeFansGetAtMostTwoTrianglesAndWideGapsNone) {
    repair_fixtures::ChartInputs three(fanChart({{0, 20}, {100, 120}, {200, 220}}));
    std::vector<uvcore::TriangleRecord> gap;
    ASSERT_TRUE(close(three, gap));
    EXPECT_EQ(gap.size(), 2u);

    // Gaps of 179.5 and 179.5 degrees: accepted, nothing bridged.
    repair_fixtures::ChartInputs wide(fanChart({{0, 0.5}, {180, 180.5}}));
    gap.clear();
    ASSERT_TRUE(close(wide, gap));
    EXPECT_TRUE(gap.empty());
}

TEST(FanGaps, GapOverAnInteriorEdgeIsPassedOver) {
    // Fans 0..60 and 150..200 around vertex 0, plus two triangles elsewhere that already make the
    // edge between the 60 and 150 degree outer vertices interior: bridging that gap would give the
    // edge a third triangle.
    Chart chart = fanChart({{0, 30, 60}, {150, 175, 200}});
    const int far1 = repair_fixtures::addPoint(chart, 0, 3, 0);
    const int far2 = repair_fixtures::addPoint(chart, 0, 4, 1);
    repair_fixtures::addTriangle(chart, 3, far1, 4);
    repair_fixtures::addTriangle(chart, 4, far2, 3);
    repair_fixtures::ChartInputs in(chart);
    std::vector<uvcore::TriangleRecord> gap;
    ASSERT_TRUE(close(in, gap));
    // The 90 degree gap is passed over; the next admissible one (160 degrees) is bridged instead.
    ASSERT_EQ(gap.size(), 1u);
    EXPECT_EQ(gap[0].vertices[1], 6);
    EXPECT_EQ(gap[0].vertices[2], 1);
}

}  // namespace

namespace {

// Vertex 0 has two flat fans with a right-angle gap between 60 and 150 degrees; the fan end at 60
// degrees is vertex 1, itself a bow-tie through a sheet that faces down. Bridging vertex 0's gap
// adds a triangle at vertex 1, which stays a bow-tie (its sheets are not coplanar).
Chart neighbouringBowTies() {
    Chart c;
    auto ring = [&](double deg) {
        const double a = deg * M_PI / 180.0;
        return repair_fixtures::addPoint(c, std::cos(a), std::sin(a), 0);
    };
    repair_fixtures::addPoint(c, 0, 0, 0);
    const int b = ring(60);
    const int p1 = ring(0), p2 = ring(30), x = ring(150), y = ring(200);
    repair_fixtures::addTriangle(c, 0, p1, p2);
    repair_fixtures::addTriangle(c, 0, p2, b);
    repair_fixtures::addTriangle(c, 0, x, y);
    const mathlib::Vector3 at = c.points[size_t(b)].position;
    const int q = repair_fixtures::addPoint(c, at.x + 1.0, at.y, 0.3);
    const int r = repair_fixtures::addPoint(c, at.x + 1.0, at.y - 1.0, 0.3);
    repair_fixtures::addTriangle(c, b, q, r);
    return c;
}

TEST(CloseBowTieGaps, RecordsLeftDescribeTheFinalTrianglesSoTheLoopsComeOutWhole) {
    repair_fixtures::ChartInputs in(neighbouringBowTies());
    uvcore::VertexSet boundary;
    uvcore::collectBoundaryVertices(boundary, in.edgeTriangles);
    atlas::BowTieList bowTies;
    atlas::collectBowTieVertices(bowTies, in.chart.triangles, in.vertexTriangles, in.edgeTriangles, boundary);
    ASSERT_EQ(bowTies.size(), 2u);
    atlas::closeBowTieGaps(bowTies, in.chart.triangles, in.vertexTriangles, in.edgeTriangles, in.chart.triangles,
                           in.adjacency, in.edgeTriangles, in.chart.points);
    ASSERT_EQ(in.chart.triangles.size(), 5u);  // the bridge (0, 1, 150-degree point)
    ASSERT_EQ(bowTies.size(), 1u);
    atlas::VertexFans now;
    ASSERT_TRUE(atlas::findVertexFans(now, in.chart.triangles, in.vertexTriangles, in.edgeTriangles, 1));
    EXPECT_EQ(bowTies[0].vertex, 1);
    EXPECT_EQ(bowTies[0].fans, now.fans);  // the bridge belongs to the first fan of vertex 1

    // Two loops, the joined sheet's and the down-facing sheet's, each meeting vertex 1 once; a
    // record without the bridge would leave the bridge's corner unsplit and trace a third loop.
    atlas::BoundaryLoopList loops;
    atlas::traceBoundaryLoops(loops, in.chart.triangles, in.edgeTriangles, bowTies);
    ASSERT_EQ(loops.size(), 2u);
    for (const auto& loop : loops) {
        EXPECT_EQ(std::count(loop.begin(), loop.end(), 1), 1);
        EXPECT_EQ(std::set<int>(loop.begin(), loop.end()).size(), loop.size());
    }
}

}  // namespace
