// Charts from an existing UV map, read through the stand-in host.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "placement_fixtures.h"
#include "uvcore/atlas/charts_from_uv.h"
#include "uvcore/mesh/seam_cutting.h"

namespace {

using namespace placement_test;

// The corner of `polygon` (a record) that sits on scene point `point`.
int32_t cornerAt(const OpenMesh& mesh, const uvcore::PolygonRecord& polygon, uint32_t point) {
    for (int32_t v : polygon.corners)
        if (mesh.points[size_t(v)].hostId == pointId(point)) return v;
    ADD_FAILURE() << "no corner at point " << point;
    return -1;
}

// A 2 x 2 grid of quads, each its own UV island. Quad q0 holds point values; the others hold
// their own per-polygon values, except that q3 shows q0's point value at the middle point, so the
// two islands share one (vertex, UV) there without sharing an edge.
modeler::Scene fourIslands() {
    modeler::Scene scene;
    const Grid grid = addGrid(scene, 2, 2);
    const Vector2 offsets[4] = {{0, 0}, {5, 0}, {10, 0}, {1, 1}};
    for (uint32_t j = 0; j < 2; ++j) {
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t q = grid.quad(i, j);
            for (uint32_t dj = 0; dj < 2; ++dj) {
                for (uint32_t di = 0; di < 2; ++di) {
                    const uint32_t p = grid.point(i + di, j + dj);
                    const Vector2 uv = offsets[q] + Vector2(di, dj);
                    if (q == 0) setPointUv(scene, p, uv.x, uv.y);
                    else if (!(q == 3 && p == grid.point(1, 1))) setPolygonUv(scene, q, p, uv.x, uv.y);
                }
            }
        }
    }
    return scene;
}

TEST(ChartsFromExistingUv, FourIslandsGiveFourChartsAndOneCopyPerUvOfASeamVertex) {
    OpenMesh mesh(fourIslands());
    for (uint32_t p = 0; p < 9; ++p) ASSERT_EQ(mesh.vertex(p), int32_t(p));
    uvcore::PatchList patches;
    uvcore::VertexSubstitutionMap substitution;
    atlas::buildPatchesFromExistingUv(mesh.op, mesh.points, patches, substitution, mesh.polygons);

    ASSERT_EQ(patches.size(), 4u);
    for (uint32_t q = 0; q < 4; ++q) {
        ASSERT_EQ(patches[q].polygons.size(), 1u);
        EXPECT_EQ(patches[q].polygons[0], mesh.polygon(q));
    }
    // Points on two islands get two copies, the middle point (three distinct UVs) three; corner
    // points keep their vertex. Copies go by ascending vertex, then by order of first appearance.
    ASSERT_EQ(mesh.points.size(), 9u + 11u);
    ASSERT_EQ(substitution.size(), 11u);
    const struct {
        uint32_t quad, point;
        int32_t vertex;
    } expected[] = {
        {0, 0, 0},  {0, 1, 9},  {1, 1, 10}, {0, 3, 11}, {2, 3, 12}, {0, 4, 13}, {3, 4, 13}, {1, 4, 14},
        {2, 4, 15}, {1, 5, 16}, {3, 5, 17}, {2, 7, 18}, {3, 7, 19}, {1, 2, 2},  {2, 6, 6},  {3, 8, 8},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(cornerAt(mesh, *mesh.polygon(e.quad), e.point), e.vertex) << "quad " << e.quad << " point " << e.point;
        if (e.vertex >= 9) {
            EXPECT_EQ(substitution.at(e.vertex), int32_t(e.point));
            EXPECT_EQ(mesh.points[size_t(e.vertex)].position, mesh.points[e.point].position);
        }
    }

    // After the driver's substitution, every vertex keeps one run of its copies under its own
    // index; the corners still name the right host points.
    uvcore::applyVertexSubstitution(mesh.polygons, substitution);
    std::map<uint32_t, std::set<int32_t>> indicesAtPoint;
    for (uint32_t q = 0; q < 4; ++q) {
        for (int32_t v : mesh.polygon(q)->corners) {
            uint32_t point = 0;
            ASSERT_TRUE(modeler::handleToIndex(modeler::kPointTag, mesh.points[size_t(v)].hostId, &point));
            indicesAtPoint[point].insert(v);
        }
    }
    const size_t uvCount[9] = {1, 2, 1, 2, 3, 2, 1, 2, 1};
    for (uint32_t p = 0; p < 9; ++p) {
        EXPECT_EQ(indicesAtPoint[p].size(), uvCount[p]) << "point " << p;
        EXPECT_EQ(indicesAtPoint[p].count(int32_t(p)), 1u) << "point " << p;
    }
}

TEST(ChartsFromExistingUv, OneSelectedPolygonBringsItsWholeIsland) {
    // Three quads in a row: q0 and q1 share their UVs (one island), q2 lies apart.
    modeler::Scene scene;
    const Grid grid = addGrid(scene, 3, 1);
    for (uint32_t j = 0; j <= 1; ++j)
        for (uint32_t i = 0; i <= 2; ++i) setPointUv(scene, grid.point(i, j), i, j);
    for (uint32_t j = 0; j <= 1; ++j)
        for (uint32_t i = 2; i <= 3; ++i) setPolygonUv(scene, grid.quad(2, 0), grid.point(i, j), 10 + i, j);
    scene.polygons[0].selected = true;
    OpenMesh mesh(std::move(scene));
    const std::vector<int32_t> q2Before = mesh.polygon(2)->corners;

    uvcore::PatchList patches;
    uvcore::VertexSubstitutionMap substitution;
    atlas::buildPatchesFromExistingUv(mesh.op, mesh.points, patches, substitution, mesh.polygons);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].polygons, (uvcore::PolygonList{mesh.polygon(0), mesh.polygon(1)}));
    EXPECT_EQ(mesh.polygon(2)->corners, q2Before);  // dropped island: corners untouched
}

TEST(ChartsFromExistingUv, IslandsSplitWhereUvsDifferAndPolygonsWithoutUvsStayOut) {
    // Two quads sharing the mesh edge of points 1 and 4, UVs continuous by point values; each case
    // changes what q1 shows.
    struct Case {
        const char* name;
        std::function<void(modeler::Scene&)> change;
        size_t patches;
        size_t copies;
        bool q1InAChart;
    };
    const float justAbove = std::nextafter(1.0f, 2.0f);
    const Case cases[] = {
        {"continuous", [](modeler::Scene&) {}, 1, 0, true},
        {"q1 differs at one end of the shared edge", [](modeler::Scene& s) { setPolygonUv(s, 1, 4, 1.5, 1.0); }, 2, 2, true},
        {"q1 differs in the last bit", [=](modeler::Scene& s) { setPolygonUv(s, 1, 4, justAbove, 1.0); }, 2, 2, true},
        {"q1 has a corner without UV", [](modeler::Scene& s) { s.map(kMapTypeUv, kUvMap, 2).removePointValue(2); }, 1, 0, false},
        {"q1 shows a NaN", [](modeler::Scene& s) { setPolygonUv(s, 1, 2, std::nan(""), 0.0); }, 1, 0, false},
    };
    for (const Case& c : cases) {
        modeler::Scene scene;
        const Grid grid = addGrid(scene, 2, 1);
        for (uint32_t j = 0; j <= 1; ++j)
            for (uint32_t i = 0; i <= 2; ++i) setPointUv(scene, grid.point(i, j), i, j);
        c.change(scene);
        OpenMesh mesh(std::move(scene));
        const std::vector<int32_t> q1Before = mesh.polygon(1)->corners;

        uvcore::PatchList patches;
        uvcore::VertexSubstitutionMap substitution;
        atlas::buildPatchesFromExistingUv(mesh.op, mesh.points, patches, substitution, mesh.polygons);
        EXPECT_EQ(patches.size(), c.patches) << c.name;
        EXPECT_EQ(substitution.size(), c.copies) << c.name;
        bool q1Found = false;
        for (const auto& patch : patches)
            for (const auto* polygon : patch.polygons) q1Found |= polygon == mesh.polygon(1);
        EXPECT_EQ(q1Found, c.q1InAChart) << c.name;
        if (!c.q1InAChart) {
            EXPECT_EQ(mesh.polygon(1)->corners, q1Before) << c.name;
        }
    }
}

}  // namespace
