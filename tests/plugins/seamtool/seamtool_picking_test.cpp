// Picking through the tool session: clicks on edge middles and ends of a grid and a sphere, back
// faces, handles in both Select modes, the wire drawing, and meshes that change between builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "seamtool_test_support.h"
#include "tests/seams/seams_test_support.h"

namespace {

using modeler::ToolTarget;
using namespace seamtool_test;

constexpr int kGrid = 6;   // quads per side; point (i, j) at (i / 6, j / 6, 0), fronts facing +z
constexpr double kCell = 1.0 / kGrid;

uint32_t g(int i, int j) { return gridPoint(kGrid, i, j); }

TEST(SeamToolPicking, ClicksPickEdgeMiddlesAndRejectEdgeEnds) {
  // Clicks near the edge from (1, 2) to (2, 2), at `t` along it and `off` above it.
  struct Case {
    const char* name;
    double t, off;
    bool picked;
  };
  const Case cases[] = {
      {"middle", 0.5, 0.002, true},
      {"inside the middle three fifths", 0.25, 0.002, true},
      {"first fifth", 0.15, 0.002, false},
      {"last fifth", 0.85, 0.002, false},
      {"the edge's end", 0.0, 0.002, false},
      {"too far from the edge", 0.5, 0.3 * kCell, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolFixture f(seams_test::makeGrid(kGrid));
    ASSERT_TRUE(f.tool->click(ToolTarget::at((1.0 + c.t) * kCell, 2.0 * kCell + c.off, 0.0), kToolEventAlternate))
        << f.tool->lastError();
    const Pairs expected = c.picked ? Pairs{{g(1, 2), g(2, 2)}} : Pairs{};
    EXPECT_EQ(f.selected(), expected);
  }
}

TEST(SeamToolPicking, ClicksOnASpherePickEdgeMiddlesNotEnds) {
  const int segments = 16;
  auto at = [&](int row, int i) { return uint32_t(1 + row * segments + (i + segments) % segments); };
  struct Case {
    const char* name;
    ToolTarget target;
    Pairs expected;
  };
  const Case cases[] = {
      {"ring edge", ToolTarget::edge(at(5, 2), at(5, 3)), {{at(5, 2), at(5, 3)}}},
      {"meridian edge", ToolTarget::edge(at(4, 7), at(5, 7)), pairs({{at(4, 7), at(5, 7)}})},
      {"edge end", ToolTarget::point(at(5, 2)), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolFixture f(seams_test::makeSphere(segments, 8, 1.0));
    ASSERT_TRUE(f.tool->click(c.target, kToolEventAlternate)) << f.tool->lastError();
    EXPECT_EQ(f.selected(), c.expected);
  }
}

TEST(SeamToolPicking, OfPolygonsAtEqualDepthTheFirstScannedWins) {
  // A second grid of its own points on top of the first, scanned after it.
  modeler::Scene scene = seams_test::makeGrid(kGrid);
  const uint32_t offset = uint32_t(scene.points.size());
  for (uint32_t p = 0; p < offset; ++p) scene.addPoint(scene.points[p].position[0], scene.points[p].position[1], 0.0);
  const uint32_t polygons = uint32_t(scene.polygons.size());
  for (uint32_t q = 0; q < polygons; ++q) {
    std::vector<uint32_t> corners(scene.polygonCorners(q), scene.polygonCorners(q) + scene.polygons[q].cornerCount);
    for (uint32_t& c : corners) c += offset;
    scene.addPolygon(corners);
  }
  ToolFixture f(scene);
  for (int i = 0; i < kGrid; ++i)
    ASSERT_TRUE(f.tool->click(ToolTarget::at((i + 0.5) * kCell, 4.0 * kCell + 0.002, 0.0), kToolEventAlternate));
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 4, 0, kGrid));
}

TEST(SeamToolPicking, BackFacesAreSkippedOnlyWhileIgnoreBackfaceIsOn) {
  for (const bool ignore : {true, false}) {
    SCOPED_TRACE(ignore ? "Ignore Backface on" : "Ignore Backface off");
    // Seen from below, every polygon of the grid faces away.
    ToolFixture f(seams_test::makeGrid(kGrid));
    ASSERT_TRUE(f.tool->set("Ignore Backface", ignore ? "on" : "off"));
    ASSERT_TRUE(f.tool->setView(0, 0, 1));
    ASSERT_TRUE(f.clickEdge(g(3, 3), g(4, 3)));
    const Pairs grid = ignore ? Pairs{} : Pairs{{g(3, 3), g(4, 3)}};
    EXPECT_EQ(f.selected(), grid);

    // A handle on the sphere's far side (looking down, its lower half faces away).
    ToolFixture s(seams_test::makeSphere(16, 8, 1.0));
    ASSERT_TRUE(s.tool->set("Ignore Backface", ignore ? "on" : "off"));
    const uint32_t a = 1 + 1 * 16, b = a + 1;   // a ring edge at 45 degrees below the equator
    const double* pa = s.host.scene().points[a].position;
    const double* pb = s.host.scene().points[b].position;
    const int32_t handle = s.handleAt(0.5 * (pa[0] + pb[0]), 0.5 * (pa[1] + pb[1]), 0.5 * (pa[2] + pb[2]));
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(s.tool->adjustHandle(handle));
    const Pairs sphere = ignore ? Pairs{} : Pairs{{a, b}};
    EXPECT_EQ(s.selected(), sphere);
  }
}

TEST(SeamToolPicking, HandlesToggleEdgesAndPathsInBothSelectModes) {
  ToolFixture f(seams_test::makeGrid(kGrid));
  const int32_t first = f.handleAt(0.5 * kCell, 0.0, 0.0);   // edge (0, 0)-(1, 0)
  const int32_t far = f.handleAt(3.5 * kCell, 0.0, 0.0);     // edge (3, 0)-(4, 0)
  ASSERT_GE(first, 0);
  ASSERT_GE(far, 0);
  ASSERT_TRUE(f.tool->adjustHandle(first));
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 0, 0, 1));
  ASSERT_TRUE(f.tool->adjustHandle(far, kToolEventConstrain));
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 0, 0, 4));
  ASSERT_TRUE(f.tool->adjustHandle(first));   // toggled off
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 0, 1, 4));

  // Select "Point": a handle becomes the current point, a constrained one draws the path to it.
  ASSERT_TRUE(f.tool->set("Select", "Point"));
  EXPECT_EQ(f.tool->handles().size(), size_t((kGrid + 1) * (kGrid + 1)));
  ASSERT_TRUE(f.tool->adjustHandle(f.handleAt(0.0, 3 * kCell, 0.0)));
  ASSERT_TRUE(f.tool->adjustHandle(f.handleAt(0.0, 6 * kCell, 0.0), kToolEventConstrain));
  Pairs expected = rowEdges(kGrid, 0, 1, 4);
  for (int j = 3; j < 6; ++j) expected.emplace_back(g(0, j), g(0, j + 1));
  EXPECT_EQ(f.selected(), pairs(expected));
  // Alternate clicks on points do the same.
  ASSERT_TRUE(f.tool->click(ToolTarget::point(g(2, 6)), kToolEventAlternate | kToolEventConstrain));
  expected.emplace_back(g(0, 6), g(1, 6));
  expected.emplace_back(g(1, 6), g(2, 6));
  EXPECT_EQ(f.selected(), pairs(expected));
  // Moves in Select "Point" change nothing.
  ASSERT_TRUE(f.tool->drag({ToolTarget::point(g(4, 4)), ToolTarget::point(g(5, 5))}, 0));
  EXPECT_EQ(f.selected(), pairs(expected));
  EXPECT_EQ(f.tool->toolFaults(), 0);
}

TEST(SeamToolPicking, TheDrawingShowsHandlesTheCurrentPointAndEverySelectedEdge) {
  ToolFixture f(seams_test::makeGrid(2));
  ASSERT_TRUE(f.clickEdge(gridPoint(2, 0, 0), gridPoint(2, 1, 0)));
  ASSERT_TRUE(f.clickEdge(gridPoint(2, 1, 1), gridPoint(2, 1, 2)));
  auto count = [](const std::vector<modeler::WireStroke>& strokes, modeler::WireStroke::Kind kind) {
    size_t n = 0;
    for (const modeler::WireStroke& s : strokes) n += s.kind == kind ? 1 : 0;
    return n;
  };
  const auto& lines = f.tool->drawings().back();
  EXPECT_EQ(count(lines, modeler::WireStroke::LineTo), 2u);
  EXPECT_EQ(count(lines, modeler::WireStroke::Circle), 0u);   // handles hidden by default

  ASSERT_TRUE(f.tool->set("Hide Handle", "off"));
  const auto& handles = f.tool->drawings().back();
  EXPECT_EQ(count(handles, modeler::WireStroke::Circle), 12u);
  EXPECT_EQ(count(handles, modeler::WireStroke::LineTo), 2u);
  for (const modeler::WireStroke& s : handles) {
    if (s.kind == modeler::WireStroke::Circle) {
      EXPECT_DOUBLE_EQ(s.radius, 0.025 * 0.5);
    }
  }

  ASSERT_TRUE(f.tool->set("Select", "Point"));
  ASSERT_TRUE(f.tool->click(ToolTarget::point(gridPoint(2, 1, 1)), kToolEventAlternate));
  const auto& point = f.tool->drawings().back();
  ASSERT_EQ(count(point, modeler::WireStroke::Circle), 1u);
  EXPECT_EQ(point[0].kind, modeler::WireStroke::MoveTo);
  EXPECT_FLOAT_EQ(point[0].position[0], 0.5f);
  EXPECT_FLOAT_EQ(point[0].position[1], 0.5f);
  EXPECT_DOUBLE_EQ(point[1].radius, 0.25);   // half the distance to the nearest neighbour
  for (const auto& drawing : f.tool->drawings())
    for (const modeler::WireStroke& s : drawing) EXPECT_EQ(s.lineType, 0);
}

// Two grids, the second in layer 2 and 5 to the right; both layers in the foreground.
modeler::Scene twoLayerGrids() {
  modeler::Scene scene = seams_test::makeGrid(kGrid);
  const uint32_t offset = uint32_t(scene.points.size());
  for (uint32_t p = 0; p < offset; ++p) {
    const double* q = scene.points[p].position;
    scene.addPoint(q[0] + 5.0, q[1], q[2], 2);
  }
  const uint32_t polygons = uint32_t(scene.polygons.size());
  for (uint32_t q = 0; q < polygons; ++q) {
    std::vector<uint32_t> corners(scene.polygonCorners(q), scene.polygonCorners(q) + scene.polygons[q].cornerCount);
    for (uint32_t& c : corners) c += offset;
    scene.addPolygon(corners, "Default", 2);
  }
  scene.foregroundLayers = {1, 2};
  return scene;
}

TEST(SeamToolPicking, EditingTheMeshBetweenBuildsNeverPicksAVanishedElement) {
  const uint32_t offset = uint32_t((kGrid + 1) * (kGrid + 1));
  ToolFixture f(twoLayerGrids());
  const int32_t staleHandle = f.handleAt(5.0 + 2.5 * kCell, kCell, 0.0);   // an edge of the second grid
  ASSERT_GE(staleHandle, 0);
  ASSERT_TRUE(f.clickEdge(offset + g(2, 3), offset + g(3, 3)));
  EXPECT_EQ(f.selected(), (Pairs{{offset + g(2, 3), offset + g(3, 3)}}));

  // The second grid leaves the foreground: its handles and polygons are gone for the tool.
  f.host.scene().foregroundLayers = {1};
  ASSERT_TRUE(f.tool->adjustHandle(staleHandle));   // the handle count still shows the old mesh
  ToolEvent event{};
  event.position[0] = 5.0 + 2.5 * kCell;
  event.position[1] = 3.0 * kCell + 0.002;
  event.direction[2] = -1.0;
  event.picked = -1;
  event.flags = kToolEventAlternate;
  ASSERT_TRUE(f.tool->gesture({event}));
  const Pair stale{offset + g(2, 3), offset + g(3, 3)};
  EXPECT_EQ(f.selected(), Pairs{stale});   // nothing new, nothing lost
  // A path from the vanished last edge finds no way: only the clicked edge is added.
  ASSERT_TRUE(f.clickEdge(g(4, 1), g(5, 1), true));
  EXPECT_EQ(f.selected(), pairs({{g(4, 1), g(5, 1)}, stale}));

  // Moved points: the pick data follows the mesh.
  for (uint32_t p = 0; p < offset; ++p) f.host.scene().points[p].position[0] += 10.0;
  ASSERT_TRUE(f.clickEdge(g(1, 5), g(1, 6)));
  EXPECT_EQ(f.selected(), pairs({{g(1, 5), g(1, 6)}, {g(4, 1), g(5, 1)}, stale}));
  // New corners: the quad at (0, 0) becomes a triangle whose diagonal is an edge now.
  f.host.scene().setPolygonCorners(0, {g(0, 0), g(0, 1), g(1, 0)});
  ASSERT_TRUE(f.clickEdge(g(1, 0), g(0, 1)));
  EXPECT_EQ(f.selected(), pairs({{g(1, 0), g(0, 1)}, {g(1, 5), g(1, 6)}, {g(4, 1), g(5, 1)}, stale}));
  EXPECT_EQ(f.tool->toolFaults(), 0);
  EXPECT_TRUE(f.host.hostErrors.empty()) << f.host.hostErrors.front();
}

TEST(SeamToolPicking, ALargeMeshPicksAlikeWhetherItsPickDataIsBuiltOnOneThreadOrMore) {
  // 66 x 66 quads: enough for a helper thread to make the point polygons and the pick tree.
  const int n = 66;
  const double cell = 1.0 / n;
  auto at = [&](int i, int j) { return gridPoint(n, i, j); };
  for (const char* threads : {"1", "2", "8"}) {
    SCOPED_TRACE(threads);
    setenv("MESHTOOLS_THREADS", threads, 1);
    ToolFixture f(seams_test::makeGrid(n));
    ASSERT_TRUE(f.clickEdge(at(40, 20), at(41, 20))) << f.tool->lastError();   // through the pick tree
    EXPECT_EQ(f.selected(), (Pairs{{at(40, 20), at(41, 20)}}));
    // A point handle is shown only where a polygon at its point faces the viewer.
    ASSERT_TRUE(f.tool->set("Select", "Point"));
    EXPECT_EQ(f.tool->handles().size(), size_t((n + 1) * (n + 1)));
    ASSERT_TRUE(f.tool->adjustHandle(f.handleAt(0.0, 3 * cell, 0.0)));
    ASSERT_TRUE(f.tool->adjustHandle(f.handleAt(0.0, 5 * cell, 0.0), kToolEventConstrain));
    EXPECT_EQ(f.selected(), pairs({{at(40, 20), at(41, 20)}, {at(0, 3), at(0, 4)}, {at(0, 4), at(0, 5)}}));
    // Moved points: the rebuilt tree follows them.
    ASSERT_TRUE(f.tool->set("Select", "Edge"));
    for (modeler::ScenePoint& point : f.host.scene().points) point.position[1] += 10.0;
    ASSERT_TRUE(f.clickEdge(at(7, 60), at(7, 61)));
    EXPECT_EQ(f.selected(), pairs({{at(40, 20), at(41, 20)}, {at(0, 3), at(0, 4)}, {at(0, 4), at(0, 5)},
                                   {at(7, 60), at(7, 61)}}));
    EXPECT_EQ(f.tool->toolFaults(), 0);
  }
  unsetenv("MESHTOOLS_THREADS");
}

}  // namespace

namespace {

// Making UVs moves no point: the pick data of the mesh as it stands is kept through Make UV (a
// mark left in it survives), while pick data of a mesh that has moved since is made anew, so that
// the handles drawn after Make UV sit on the points as they are.
TEST(SeamToolPicking, MakeUvKeepsThePickDataOfAnUnchangedMeshAndRenewsAStaleOne) {
  struct Case {
    const char* name;
    bool moved;
    bool pointsInBackground;   // the polygons in layer 2 in front, their points in layer 1 behind
  };
  for (const Case& c : {Case{"mesh unchanged", false, false}, Case{"points moved before Make UV", true, false},
                        Case{"background points moved before Make UV", true, true}}) {
    SCOPED_TRACE(c.name);
    const bool moved = c.moved;
    modeler::Scene scene = seams_test::makeGrid(kGrid);
    if (c.pointsInBackground) {
      // The scan lists no point of these polygons, so the mesh's fingerprint cannot see them move.
      for (modeler::ScenePolygon& polygon : scene.polygons) polygon.layer = 2;
      scene.foregroundLayers = {2};
    }
    ToolFixture f(std::move(scene));
    seamtool::PickData& pick = f.state().pick;
    if (c.pointsInBackground) {
      ASSERT_FALSE(f.tool->handles().empty());   // the pick data is built
    } else {
      ASSERT_TRUE(f.clickEdge(g(1, 2), g(2, 2)));   // the pick data is built
    }
    ASSERT_TRUE(pick.built);
    ASSERT_FALSE(pick.edgeHandles.empty());
    const double mark = 1234.5;
    pick.edgeHandles[0].radius = mark;
    if (moved)
      for (modeler::ScenePoint& point : f.host.scene().points) point.position[1] += 3.0;
    ASSERT_TRUE(f.tool->press("Make UV")) << f.tool->lastError();
    ASSERT_TRUE(pick.built);
    EXPECT_EQ(pick.edgeHandles[0].radius == mark, !moved);
    const std::vector<std::array<double, 3>> handles = f.tool->handles();
    ASSERT_EQ(handles.size(), pick.edgeHandles.size());
    double lowest = 1e9;
    for (const std::array<double, 3>& h : handles) lowest = std::min(lowest, h[1]);
    EXPECT_NEAR(lowest, moved ? 3.0 : 0.0, 1e-6);   // the bottom row's edge middles
    if (!c.pointsInBackground) {
      EXPECT_EQ(f.selected(), (Pairs{{g(1, 2), g(2, 2)}}));
    }
    EXPECT_EQ(f.tool->toolFaults(), 0);
  }
}

}  // namespace

namespace {

// The pick boxes and their tree are made by the first pick, not by every rebuild: activation and
// Make Atlas never pick, and a rebuild drops the boxes of the mesh it replaces, so a click after
// the mesh has moved finds the polygons where they are now.
TEST(SeamToolPicking, PickBoxesAreMadeByTheFirstPickAndDroppedByARebuild) {
  ToolFixture f(seams_test::makeGrid(kGrid));
  seamtool::PickData& pick = f.state().pick;
  ASSERT_FALSE(f.tool->handles().empty());
  ASSERT_TRUE(pick.built);
  EXPECT_EQ(pick.boxes, nullptr) << "activation made the pick boxes";
  ASSERT_TRUE(f.tool->press("Make Atlas")) << f.tool->lastError();
  EXPECT_EQ(pick.boxes, nullptr) << "Make Atlas made the pick boxes";
  Pairs expected = f.selected();   // the proposal's seams, if any

  ASSERT_TRUE(f.clickEdge(g(1, 2), g(2, 2)));
  ASSERT_NE(pick.boxes, nullptr);
  EXPECT_EQ(pick.boxes->items.size(), size_t(kGrid * kGrid));
  // A mark past the last box (picks read only the boxes' own polygons): boxes made again lose it,
  // even where the allocator hands back the same block.
  pick.boxes->itemPolygon.push_back(-7);
  ASSERT_TRUE(f.clickEdge(g(4, 1), g(5, 1)));
  ASSERT_NE(pick.boxes, nullptr);
  EXPECT_EQ(pick.boxes->itemPolygon.back(), -7) << "an unchanged mesh made its boxes again";
  pick.boxes->itemPolygon.pop_back();

  for (modeler::ScenePoint& point : f.host.scene().points) point.position[0] += 10.0;
  ASSERT_TRUE(f.clickEdge(g(1, 5), g(1, 6)));
  for (const Pair& clicked : pairs({{g(1, 2), g(2, 2)}, {g(4, 1), g(5, 1)}, {g(1, 5), g(1, 6)}}))
    expected.push_back(clicked);
  EXPECT_EQ(f.selected(), pairs(expected));
  EXPECT_EQ(f.tool->toolFaults(), 0);
}

}  // namespace
