// Atlas layout and UV write-back through the stand-in host: kept islands, density, packing around
// them, the per-point / per-polygon write rules and the fit to kept UVs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "placement_fixtures.h"
#include "uvcore/atlas/atlas_layout.h"
#include "uvcore/atlas/chart_orient.h"

namespace {

using namespace placement_test;

// What each polygon shows at each of its corners, as raw float bits.
struct SeenValues {
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> bits;
    std::set<std::pair<uint32_t, uint32_t>> missing;
};

SeenValues seenValues(const modeler::Scene& scene, const std::vector<uint32_t>& polygons) {
    SeenValues out;
    for (uint32_t q : polygons) {
        const uint32_t* corners = scene.polygonCorners(q);
        for (uint32_t k = 0; k < scene.polygons[q].cornerCount; ++k) {
            float value[2];
            if (!seenUv(scene, q, corners[k], value)) {
                out.missing.insert({q, corners[k]});
                continue;
            }
            uint32_t a, b;
            std::memcpy(&a, &value[0], 4);
            std::memcpy(&b, &value[1], 4);
            out.bits[{q, corners[k]}] = {a, b};
        }
    }
    return out;
}

// UV box and |area| of polygons as they are seen in the committed scene.
struct SeenLayout {
    UvBox box;
    double uvArea = 0.0;
    double area3d = 0.0;
};

SeenLayout seenLayout(const modeler::Scene& scene, const std::vector<uint32_t>& polygons) {
    SeenLayout out;
    for (uint32_t q : polygons) {
        const uint32_t* corners = scene.polygonCorners(q);
        std::vector<Vector2> uvs;
        for (uint32_t k = 0; k < scene.polygons[q].cornerCount; ++k) {
            float value[2];
            EXPECT_TRUE(seenUv(scene, q, corners[k], value)) << "polygon " << q;
            uvs.emplace_back(value);
            out.box.add(uvs.back());
        }
        out.uvArea += std::fabs(mathlib::polygonArea2D(int(uvs.size()), uvs.data()));
        out.area3d += 1.0;  // unit quads
    }
    return out;
}

Vector2 seen(const modeler::Scene& scene, uint32_t polygon, uint32_t point) {
    float value[2] = {NAN, NAN};
    EXPECT_TRUE(seenUv(scene, polygon, point, value));
    return Vector2(value);
}

bool hasOwn(const modeler::Scene& scene, uint32_t polygon, uint32_t point) {
    return scene.findMap(kMapTypeUv, kUvMap)->hasPolygonValue(polygon, point);
}

Vector2 pointUv(const modeler::Scene& scene, uint32_t point) {
    float value[2] = {NAN, NAN};
    EXPECT_TRUE(scene.findMap(kMapTypeUv, kUvMap)->pointValue(point, value));
    return Vector2(value);
}

void expectSameFloats(const Vector2& got, const Vector2& want, const char* what) {
    EXPECT_FLOAT_EQ(float(got.x), float(want.x)) << what;
    EXPECT_FLOAT_EQ(float(got.y), float(want.y)) << what;
}

TEST(AtlasLayout, IslandsJoinOnlyThroughEdgesWithTheSameVerticesAndUvPoints) {
    // Quads over vertices 0..5 (two squares side by side, sharing edge 1-4); UV points 0..5 alike.
    using C = atlas::UvCorner;
    const std::vector<C> left = {{0, 0}, {1, 1}, {4, 4}, {3, 3}};
    struct Case {
        const char* name;
        std::vector<C> right;
        size_t islands;
    };
    const Case cases[] = {
        {"same vertices and UV points", {{1, 1}, {2, 2}, {5, 5}, {4, 4}}, 1},
        {"a seam copy (vertex 7 for 4) on one side", {{1, 1}, {2, 2}, {5, 5}, {7, 4}}, 2},
        {"an old UV seam (UV point 6 for 4)", {{1, 1}, {2, 2}, {5, 5}, {4, 6}}, 2},
        {"only a corner in common", {{1, 1}, {2, 2}, {5, 5}, {8, 8}}, 2},
    };
    for (const Case& c : cases) {
        const auto islands = atlas::groupUvIslands({left, c.right, left});
        ASSERT_EQ(islands.size(), c.islands) << c.name;
        // The third polygon repeats the first (same corners, the same edges): always its island.
        EXPECT_EQ(islands[0].front(), 0) << c.name;
        EXPECT_NE(std::find(islands[0].begin(), islands[0].end(), 2), islands[0].end()) << c.name;
    }
}

TEST(AtlasLayout, HalfSelectedMeshKeepsItsIslandsAndTheNewChartMatchesTheirDensity) {
    // 4 x 2 quads; the left half is selected. Old UVs at a tenth of the 3D size: point values for
    // all points, and the upper right quads carry their own values, shifted, as a second island.
    modeler::Scene scene;
    const Grid grid = addGrid(scene, 4, 2);
    for (uint32_t j = 0; j <= 2; ++j)
        for (uint32_t i = 0; i <= 4; ++i) setPointUv(scene, grid.point(i, j), 0.1 * i + 0.3, 0.1 * j + 0.2);
    for (uint32_t i = 2; i < 4; ++i)
        for (uint32_t di = 0; di < 2; ++di)
            for (uint32_t dj = 1; dj <= 2; ++dj)
                setPolygonUv(scene, grid.quad(i, 1), grid.point(i + di, dj), 0.1 * (i + di) + 0.8, 0.1 * dj + 0.2);
    const std::vector<uint32_t> chartQuads{grid.quad(0, 0), grid.quad(1, 0), grid.quad(0, 1), grid.quad(1, 1)};
    const std::vector<uint32_t> keptQuads{grid.quad(2, 0), grid.quad(3, 0), grid.quad(2, 1), grid.quad(3, 1)};
    for (uint32_t q : chartQuads) scene.polygons[q].selected = true;
    const SeenValues keptBefore = seenValues(scene, keptQuads);
    const SeenLayout lowerIsland = seenLayout(scene, {grid.quad(2, 0), grid.quad(3, 0)});
    const SeenLayout upperIsland = seenLayout(scene, {grid.quad(2, 1), grid.quad(3, 1)});

    OpenMesh mesh(std::move(scene));
    std::vector<uvcore::PolygonRecord*> chartPolygons;
    for (uint32_t q : chartQuads) chartPolygons.push_back(mesh.polygon(q));
    uvcore::PatchList charts{makePlanarChart(mesh.points, chartPolygons, Vector2(40, 40))};
    atlas::packAndWriteAtlas(mesh.op, charts, mesh.points, mesh.polygons, mesh.wholeMesh, mesh.selected, kUvMap,
                             mesh.importedPointCount, 0.01);
    mesh.commit();
    const modeler::Scene& after = mesh.scene();

    const SeenValues keptAfter = seenValues(after, keptQuads);
    EXPECT_EQ(keptAfter.bits, keptBefore.bits);
    EXPECT_EQ(keptAfter.missing, keptBefore.missing);

    const SeenLayout chart = seenLayout(after, chartQuads);
    EXPECT_FALSE(interiorsOverlap(chart.box, lowerIsland.box));
    EXPECT_FALSE(interiorsOverlap(chart.box, upperIsland.box));
    const double islandDensity = (lowerIsland.uvArea + upperIsland.uvArea) / (lowerIsland.area3d + upperIsland.area3d);
    EXPECT_NEAR(chart.uvArea / chart.area3d / islandDensity, 1.0, 0.01);

    // The border point (2, 1) shows its old point value to the lower kept quad: the chart wrote
    // per polygon there. The top border point is shown by the upper kept quad only through that
    // quad's own value, so the chart owns its point value.
    const uint32_t middle = grid.point(2, 1), top = grid.point(2, 2);
    EXPECT_TRUE(hasOwn(after, grid.quad(1, 0), middle));
    EXPECT_TRUE(hasOwn(after, grid.quad(1, 1), middle));
    expectSameFloats(pointUv(after, top), charts[0].uv.at(mesh.vertex(top)), "top border point value");
    EXPECT_FALSE(hasOwn(after, grid.quad(1, 1), top));
}

TEST(AtlasLayout, SeamCopiesAndSecondChartsWritePerPolygonAndKeptPolygonsKeepTheirValues) {
    // Three quads in a row: charts A (q0) and B (q1), q2 unselected. B's corner at point 2 is a
    // seam copy. q0 carries a stale own value at point 0 that the new point value must replace.
    modeler::Scene scene;
    const Grid grid = addGrid(scene, 3, 1);
    for (uint32_t j = 0; j <= 1; ++j)
        for (uint32_t i = 0; i <= 3; ++i) setPointUv(scene, grid.point(i, j), 0.1 * i, 0.1 * j);
    setPolygonUv(scene, 0, grid.point(0, 0), 0.9, 0.9);
    scene.polygons[0].selected = scene.polygons[1].selected = true;
    const SeenValues keptBefore = seenValues(scene, {2});
    const Vector2 oldAt2 = Vector2(0.2, 0.0), oldAt6 = Vector2(0.2, 0.1);

    OpenMesh mesh(std::move(scene));
    const int32_t copy = int32_t(mesh.points.size());
    mesh.points.push_back(mesh.points[size_t(mesh.vertex(grid.point(2, 0)))]);
    for (int32_t& v : mesh.polygon(1)->corners)
        if (v == mesh.vertex(grid.point(2, 0))) v = copy;
    uvcore::PatchList charts{makePlanarChart(mesh.points, {mesh.polygon(0)}, Vector2(5, 0)),
                             makePlanarChart(mesh.points, {mesh.polygon(1)}, Vector2(9, 3))};
    atlas::packAndWriteAtlas(mesh.op, charts, mesh.points, mesh.polygons, mesh.wholeMesh, mesh.selected, kUvMap,
                             mesh.importedPointCount, 0.01);
    mesh.commit();
    const modeler::Scene& after = mesh.scene();
    const uvcore::VertexUvMap& a = charts[0].uv;
    const uvcore::VertexUvMap& b = charts[1].uv;

    // A alone at points 0 and 4, first at 1 and 5: point values, no own values.
    for (uint32_t p : {grid.point(0, 0), grid.point(0, 1), grid.point(1, 0), grid.point(1, 1)}) {
        expectSameFloats(pointUv(after, p), a.at(mesh.vertex(p)), "chart A point value");
        EXPECT_FALSE(hasOwn(after, 0, p)) << "point " << p;
    }
    // B second at 1 and 5: per polygon, the point values stay A's.
    for (uint32_t p : {grid.point(1, 0), grid.point(1, 1)}) {
        EXPECT_TRUE(hasOwn(after, 1, p));
        expectSameFloats(seen(after, 1, p), b.at(mesh.vertex(p)), "chart B at a shared point");
    }
    // The seam copy: per polygon under the host point it came from; the point value is untouched.
    EXPECT_TRUE(hasOwn(after, 1, grid.point(2, 0)));
    expectSameFloats(seen(after, 1, grid.point(2, 0)), b.at(copy), "seam copy");
    expectSameFloats(pointUv(after, grid.point(2, 0)), oldAt2, "point value under the copy");
    // Point 6 is shown by the kept q2: per polygon for B, the point value stays.
    EXPECT_TRUE(hasOwn(after, 1, grid.point(2, 1)));
    expectSameFloats(pointUv(after, grid.point(2, 1)), oldAt6, "point value shown by q2");

    EXPECT_EQ(seenValues(after, {2}).bits, keptBefore.bits);
}

TEST(AtlasLayout, DroppedChartKeepsTheValuesItShowsAndStandsAsAnObstacle) {
    // Both quads were selected; the driver dropped q1's chart (its flag is cleared, the selected
    // set still holds it). q1 shows point values at the two points it shares with q0's chart.
    modeler::Scene scene;
    const Grid grid = addGrid(scene, 2, 1);
    for (uint32_t j = 0; j <= 1; ++j)
        for (uint32_t i = 0; i <= 2; ++i) setPointUv(scene, grid.point(i, j), 0.3 * i, 0.3 * j);
    scene.polygons[0].selected = scene.polygons[1].selected = true;
    const SeenValues droppedBefore = seenValues(scene, {1});
    const SeenLayout droppedLayout = seenLayout(scene, {1});

    OpenMesh mesh(std::move(scene));
    ASSERT_EQ(mesh.selected.size(), 2u);
    mesh.polygon(1)->selected = 0;
    uvcore::PatchList charts{makePlanarChart(mesh.points, {mesh.polygon(0)})};
    atlas::packAndWriteAtlas(mesh.op, charts, mesh.points, mesh.polygons, mesh.wholeMesh, mesh.selected, kUvMap,
                             mesh.importedPointCount, 0.01);
    mesh.commit();

    EXPECT_EQ(seenValues(mesh.scene(), {1}).bits, droppedBefore.bits);
    for (uint32_t p : {grid.point(1, 0), grid.point(1, 1)}) EXPECT_TRUE(hasOwn(mesh.scene(), 0, p));
    EXPECT_FALSE(interiorsOverlap(seenLayout(mesh.scene(), {0}).box, droppedLayout.box));
}

TEST(AtlasLayout, EverythingSelectedIsWrittenPerPointIntoTheUnitSquare) {
    modeler::Scene scene;
    const Grid grid = addGrid(scene, 2, 2);
    OpenMesh mesh(std::move(scene));
    std::vector<uvcore::PolygonRecord*> all(mesh.polygons.begin(), mesh.polygons.end());
    uvcore::PatchList charts{makePlanarChart(mesh.points, all, Vector2(-7, 3))};
    atlas::packAndWriteAtlas(mesh.op, charts, mesh.points, mesh.polygons, mesh.wholeMesh, mesh.selected, kUvMap,
                             mesh.importedPointCount, 0.01);
    mesh.commit();
    const modeler::VertexMap* map = mesh.scene().findMap(kMapTypeUv, kUvMap);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->pointValueCount(), 9u);
    EXPECT_EQ(map->polygonValueCount(), 0u);
    for (uint32_t p = 0; p < 9; ++p) {
        const Vector2 uv = pointUv(mesh.scene(), p);
        EXPECT_TRUE(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1) << "point " << p;
    }
    EXPECT_NEAR(seenLayout(mesh.scene(), {0, 1, 2, 3}).box.maxU, 1.0, 0.01);
    (void)grid;
}

TEST(AtlasLayout, TheWholeMeshMapIsAskedForOnlyWhereAPointHoldsAnOldValue) {
    // 3 x 2 quads, all in one chart (or the left half): the map of the whole mesh matters only where
    // an old point value might stay in view. Without any, it is never asked for; with some, the
    // values written are those written with the map made beforehand.
    struct Case {
        const char* name;
        std::vector<uint32_t> pointsWithValues;  // by grid index (i + 4 j)
        bool leftHalfOnly;
        bool asked;
    };
    const Case cases[] = {
        {"no old values", {}, false, false},
        {"no old values, half selected", {}, true, false},
        {"one old value inside", {5}, false, true},
        {"old values on the half's border", {1, 2, 5, 6, 9, 10}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What one write leaves: every polygon's view, and how often the map was asked for.
        auto run = [&](bool fromSource, int& asked) {
            modeler::Scene scene;
            const Grid grid = addGrid(scene, 3, 2);
            for (uint32_t p : c.pointsWithValues) setPointUv(scene, p, 0.05 * p, 0.5);
            for (uint32_t i = 0; i < 3; ++i)
                for (uint32_t j = 0; j < 2; ++j) scene.polygons[grid.quad(i, j)].selected = !c.leftHalfOnly || i < 2;
            OpenMesh mesh(std::move(scene));
            std::vector<uvcore::PolygonRecord*> chartPolygons;
            for (uvcore::PolygonRecord* polygon : mesh.polygons)
                if (polygon->selected) chartPolygons.push_back(polygon);
            uvcore::PatchList charts{makePlanarChart(mesh.points, chartPolygons, Vector2(2, -1))};
            asked = 0;
            if (fromSource) {
                const atlas::WholeMeshSource source = [&]() -> const uvcore::VertexPolygonMap& {
                    ++asked;
                    return mesh.wholeMesh;
                };
                atlas::packAndWriteAtlas(mesh.op, charts, mesh.points, mesh.polygons, source, mesh.selected, kUvMap,
                                         mesh.importedPointCount, 0.01);
            } else {
                atlas::packAndWriteAtlas(mesh.op, charts, mesh.points, mesh.polygons, mesh.wholeMesh, mesh.selected,
                                         kUvMap, mesh.importedPointCount, 0.01);
            }
            mesh.commit();
            return seenValues(mesh.scene(), {0, 1, 2, 3, 4, 5});
        };
        int askedWithMap = 0, askedFromSource = 0;
        const SeenValues withMap = run(false, askedWithMap);
        const SeenValues fromSource = run(true, askedFromSource);
        EXPECT_EQ(askedFromSource > 0, c.asked);
        EXPECT_EQ(fromSource.bits, withMap.bits);
        EXPECT_EQ(fromSource.missing, withMap.missing);
    }
}

TEST(AtlasLayout, ChartsFittedToOneOrTwoKeptUvsReadBackTheirKeptUvs) {
    // Three quads in a row with old UVs at a tenth of the 3D size; q2 stays. Chart A (q0) keeps
    // point 0, chart B (q1) keeps points 2 and 6, as the per-chart pipeline leaves them.
    modeler::Scene scene;
    const Grid grid = addGrid(scene, 3, 1);
    auto old = [](uint32_t i, uint32_t j) { return Vector2(0.1 * i + 0.25, 0.1 * j + 0.5); };
    for (uint32_t j = 0; j <= 1; ++j)
        for (uint32_t i = 0; i <= 3; ++i) setPointUv(scene, grid.point(i, j), old(i, j).x, old(i, j).y);
    scene.polygons[0].selected = scene.polygons[1].selected = true;

    OpenMesh mesh(std::move(scene));
    auto keptUv = [&](uint32_t i, uint32_t j) {
        const Vector2 o = old(i, j);
        return atlas::KeptUv{mesh.vertex(grid.point(i, j)), Vector2(double(float(o.x)), double(float(o.y)))};
    };
    uvcore::PatchList charts{makePlanarChart(mesh.points, {mesh.polygon(0)}, Vector2(3, 3)),
                             makePlanarChart(mesh.points, {mesh.polygon(1)}, Vector2(-2, 8))};
    const atlas::KeptUvList keptA{keptUv(0, 0)};
    const atlas::KeptUvList keptB{keptUv(2, 0), keptUv(2, 1)};
    atlas::fitChartToKeptUvs(charts[0].uv, keptA);
    charts[0].fixedCount = 1;
    charts[0].fixedU = keptA[0].second.x;
    charts[0].fixedV = keptA[0].second.y;
    atlas::fitChartToKeptUvs(charts[1].uv, keptB);
    charts[1].fixedCount = 2;
    atlas::packAndWriteAtlas(mesh.op, charts, mesh.points, mesh.polygons, mesh.wholeMesh, mesh.selected, kUvMap,
                             mesh.importedPointCount, 0.01);
    mesh.commit();

    expectSameFloats(seen(mesh.scene(), 0, grid.point(0, 0)), keptA[0].second, "one kept UV");
    expectSameFloats(seen(mesh.scene(), 1, grid.point(2, 0)), keptB[0].second, "first of two kept UVs");
    expectSameFloats(seen(mesh.scene(), 1, grid.point(2, 1)), keptB[1].second, "second of two kept UVs");
    // The one-point chart took the density of its own old UVs: a unit quad of area 0.01.
    EXPECT_NEAR(seenLayout(mesh.scene(), {0}).uvArea, 0.01, 1e-6);
}

TEST(AtlasLayout, OneKeptUvChartWithoutCompleteOldUvsTakesTheGlobalDensity) {
    // Only q1 (kept) has old UVs, at a tenth of the 3D size; q0's chart keeps point 1, but q0 has
    // no value at two of its corners, so it has no old area of its own to match.
    modeler::Scene scene;
    const Grid grid = addGrid(scene, 2, 1);
    for (uint32_t j = 0; j <= 1; ++j)
        for (uint32_t i = 1; i <= 2; ++i) setPointUv(scene, grid.point(i, j), 0.1 * i, 0.1 * j);
    scene.polygons[0].selected = true;

    OpenMesh mesh(std::move(scene));
    const atlas::KeptUv kept{mesh.vertex(grid.point(1, 0)), Vector2(double(0.1f), 0.0)};
    uvcore::PatchList charts{makePlanarChart(mesh.points, {mesh.polygon(0)}, Vector2(4, 4))};
    atlas::fitChartToKeptUvs(charts[0].uv, {kept});
    charts[0].fixedCount = 1;
    charts[0].fixedU = kept.second.x;
    charts[0].fixedV = kept.second.y;
    atlas::packAndWriteAtlas(mesh.op, charts, mesh.points, mesh.polygons, mesh.wholeMesh, mesh.selected, kUvMap,
                             mesh.importedPointCount, 0.01);
    mesh.commit();
    expectSameFloats(seen(mesh.scene(), 0, grid.point(1, 0)), kept.second, "kept UV");
    EXPECT_NEAR(seenLayout(mesh.scene(), {0}).uvArea, 0.01, 1e-6);
}

TEST(AtlasLayout, NonFiniteOldValuesAreNeitherKeptNorPropagated) {
    // q1 stays and shows a NaN at its far corner: it is no kept island, and its good values still
    // count as kept points; the new chart comes out finite and q1's values are untouched.
    modeler::Scene scene;
    const Grid grid = addGrid(scene, 2, 1);
    for (uint32_t j = 0; j <= 1; ++j)
        for (uint32_t i = 0; i <= 2; ++i) setPointUv(scene, grid.point(i, j), 0.1 * i, 0.1 * j);
    setPointUv(scene, grid.point(2, 1), std::nan(""), 0.0);
    scene.polygons[0].selected = true;
    const SeenValues before = seenValues(scene, {1});

    OpenMesh mesh(std::move(scene));
    uvcore::PatchList charts{makePlanarChart(mesh.points, {mesh.polygon(0)})};
    atlas::packAndWriteAtlas(mesh.op, charts, mesh.points, mesh.polygons, mesh.wholeMesh, mesh.selected, kUvMap,
                             mesh.importedPointCount, 0.01);
    mesh.commit();
    for (uint32_t p : {grid.point(0, 0), grid.point(1, 0), grid.point(0, 1), grid.point(1, 1)}) {
        const Vector2 uv = seen(mesh.scene(), 0, p);
        EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y)) << "point " << p;
    }
    EXPECT_EQ(seenValues(mesh.scene(), {1}).bits, before.bits);
}

}  // namespace
