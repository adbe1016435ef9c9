/*
 * Checks bow-tie detection and boundary-loop tracing on small fixture charts. findVertexFans is
 * run over a table of cases, each giving the triangles around one vertex and the fans they must
 * form. traceBoundaryLoops is run on three charts: a plain two-triangle square, a bow-tie first
 * found by collectBowTieVertices, and a plane with holes, where the loop lengths must add up to
 * the number of edges that only one triangle uses.
 */
#include <gtest/gtest.h>

#include <vector>

#include "repair_fixtures.h"
#include "uvcore/atlas/boundary_loops.h"
#include "uvcore/atlas/bowtie_vertices.h"

namespace {

using repair_fixtures::Chart;

// Point i is placed at (i, i*i, 0), on a parabola, so no three points are collinear. Each triangle
// is then added by its vertex indices.
Chart chartOf(const std::vector<std::vector<int>>& tris, int pointCount) {
    Chart chart;
    for (int i = 0; i < pointCount; ++i) repair_fixtures::addPoint(chart, i, i * i, 0);
    for (const auto& t : tris) repair_fixtures::addTriangle(chart, t[0], t[1], t[2]);
    return chart;
}

// vertex is the vertex whose fans are sought. Each entry of fans lists the triangle indices of one
// fan. An empty fans list means the record's vertex must stay at -1.
struct FanCase {
    const char* name;
    std::vector<std::vector<int>> triangles;
    int vertex;
    bool bowTie;
    std::vector<std::vector<int>> fans;
};

TEST(VertexFans, GroupsTrianglesJoinedThroughEdges) {
    const std::vector<FanCase> cases = {
        {"one triangle", {{0, 1, 2}}, 0, false, {}},
        {"shared edge", {{0, 1, 2}, {0, 2, 3}}, 0, false, {{0, 1}}},
        {"vertex only", {{0, 1, 2}, {0, 3, 4}}, 0, true, {{0}, {1}}},
        {"open and closed fan",
         {{0, 1, 2}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 3}},
         0,
         true,
         {{0}, {1, 4, 3, 2}}},
    };
    for (const FanCase& c : cases) {
        // Eight points are always made, which is more than any case uses; the extra points belong
        // to no triangle.
        repair_fixtures::ChartInputs in(chartOf(c.triangles, 8));
        atlas::VertexFans fans;
        EXPECT_EQ(atlas::findVertexFans(fans, in.chart.triangles, in.vertexTriangles, in.edgeTriangles, c.vertex),
                  c.bowTie)
            << c.name;
        if (c.fans.empty()) {
            EXPECT_EQ(fans.vertex, -1) << c.name << ": record untouched";
            continue;
        }
        // Fans are compared in order, but the triangles inside each fan are compared only as
        // sorted sets.
        ASSERT_EQ(fans.fans.size(), c.fans.size()) << c.name;
        for (size_t f = 0; f < c.fans.size(); ++f) {
            std::vector<int> got = fans.fans[f], want = c.fans[f];
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << c.name << " fan " << f;
        }
    }
}

TEST(BoundaryLoops, PlainWalkFollowsTriangleOrientation) {
    repair_fixtures::ChartInputs in(chartOf({{0, 1, 2}, {0, 2, 3}}, 4));
    atlas::BoundaryLoopList loops;
    loops.push_back({42});  // loops already listed stay in front
    atlas::traceBoundaryLoops(loops, in.chart.triangles, in.edgeTriangles, {});
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops.front(), std::vector<int>{42});
    // The square is split along 0-2, which both triangles share, so that edge is inside the chart.
    // The walk goes 0, 1, 2, 3 in the triangles' vertex order.
    EXPECT_EQ(loops.back(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(BoundaryLoops, BowTieVertexAppearsOncePerFanAndCornersAreRestored) {
    repair_fixtures::ChartInputs in(chartOf({{0, 1, 2}, {0, 3, 4}}, 5));
    atlas::BowTieList bowTies;
    atlas::collectBowTieVertices(bowTies, in.chart.triangles, in.vertexTriangles, in.edgeTriangles, {0, 1, 2, 3, 4});
    ASSERT_EQ(bowTies.size(), 1u);
    EXPECT_EQ(bowTies[0].vertex, 0);
    atlas::BoundaryLoopList loops;
    atlas::traceBoundaryLoops(loops, in.chart.triangles, in.edgeTriangles, bowTies);
    ASSERT_EQ(loops.size(), 2u);
    // Vertex 0 appears once in each fan's loop, so each loop is just one triangle's three corners;
    // the loop of the second triangle comes first.
    EXPECT_EQ(loops.front(), (std::vector<int>{0, 3, 4}));
    EXPECT_EQ(loops.back(), (std::vector<int>{0, 1, 2}));
    // The tracing must leave every triangle's corners exactly as they were given.
    EXPECT_EQ(std::vector<int>(in.chart.triangles[0].vertices, in.chart.triangles[0].vertices + 3),
              (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<int>(in.chart.triangles[1].vertices, in.chart.triangles[1].vertices + 3),
              (std::vector<int>{0, 3, 4}));
}

TEST(BoundaryLoops, PlaneWithHolesHasOneLoopPerHoleAndRim) {
    repair_fixtures::ChartInputs in(repair_fixtures::makePlaneWithHoles(20));
    atlas::BoundaryLoopList loops;
    atlas::traceBoundaryLoops(loops, in.chart.triangles, in.edgeTriangles, {});
    // Three holes plus the outer rim.
    EXPECT_EQ(loops.size(), 4u);
    size_t boundaryEdges = 0;
    // An edge with exactly one triangle is a boundary edge. Each loop entry starts one such edge,
    // so the two totals must match.
    for (const auto& e : in.edgeTriangles) boundaryEdges += e.second.size() == 1;
    size_t loopEdges = 0;
    for (const auto& loop : loops) loopEdges += loop.size();
    EXPECT_EQ(loopEdges, boundaryEdges);
}

}  // namespace
