// The UV corner mesh, its charts, the UV map choice and the corner write-back, read through the
// stand-in host's mesh edit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "host/scan_callbacks.h"
#include "modeler/host.h"
#include "modeler/scene.h"
#include "uvcharts/uv_corner_mesh.h"
#include "uvcharts/uv_map_access.h"

namespace {

using modeler::Host;
using modeler::Scene;
using uvcharts::ChartJoin;
using uvcharts::FloodOrder;

constexpr const char* kMap = "UV Texture";

void setPointUv(Scene& scene, uint32_t point, float u, float v) {
  const float value[2] = {u, v};
  scene.map(kMapTypeUv, kMap, 2).setPointValue(point, value);
}

void setPolygonUv(Scene& scene, uint32_t polygon, uint32_t point, float u, float v) {
  const float value[2] = {u, v};
  scene.map(kMapTypeUv, kMap, 2).setPolygonValue(polygon, point, value);
}

// Reads the map of the scene's foreground layers and returns the mesh; the edit stays open.
struct OpenRead {
  explicit OpenRead(Host& host, const char* mapName = kMap, int32_t minimumCorners = 0) : scope(host) {
    edit = host.beginEdit(kEditScopeUser);
    edit->scanPolygons(edit->state, host::collectPolygonId, &polygons, kScanForegroundLayers);
    edit->selectMap(edit->state, nullptr, kMapTypeUv, mapName);
    mesh = uvcharts::buildUvCornerMesh(edit, polygons, minimumCorners);
  }
  ~OpenRead() { edit->end(edit->state, 0, 0); }
  std::vector<std::vector<int32_t>> charts(ChartJoin join, FloodOrder order) const {
    std::vector<std::vector<int32_t>> result;
    for (const uvcharts::UvChart& chart : uvcharts::findUvCharts(mesh, join, order)) result.push_back(chart.polygons);
    return result;
  }
  Host::Scope scope;
  EditOperation* edit = nullptr;
  std::vector<PolygonId> polygons;
  uvcharts::UvCornerMesh mesh;
};

// Two quads sharing the edge 1-4; the second sees its own values at 1 and 4 (a UV seam). A third
// quad lacks a value at its last corner.
Scene seamedQuads() {
  Scene scene;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) scene.addPoint(x, y, 0);
  scene.addPolygon({0, 1, 4, 3});
  scene.addPolygon({1, 2, 5, 4});
  uint32_t a = scene.addPoint(5, 0, 0), b = scene.addPoint(6, 0, 0), c = scene.addPoint(6, 1, 0),
           d = scene.addPoint(5, 1, 0);
  scene.addPolygon({a, b, c, d});
  for (uint32_t p = 0; p < 6; ++p) setPointUv(scene, p, float(p % 3) * 0.25f, float(p / 3) * 0.25f);
  setPolygonUv(scene, 1, 1, 0.75f, 0.0f);
  setPolygonUv(scene, 1, 4, 0.75f, 0.25f);
  setPointUv(scene, a, 0.5f, 0.5f);
  setPointUv(scene, b, 0.6f, 0.5f);
  setPointUv(scene, c, 0.6f, 0.6f);
  return scene;
}

TEST(UvCornerMesh, ReadsTheValuesEachPolygonSees) {
  Host host(seamedQuads());
  OpenRead read(host);
  const uvcharts::UvCornerMesh& mesh = read.mesh;
  ASSERT_EQ(mesh.polygons.size(), 2u);   // the third quad lacks a value and is left out
  EXPECT_EQ(mesh.polygons[1].id, read.polygons[1]);
  EXPECT_EQ(mesh.values.size(), 8u);    // six point values, two seen only from the second quad
  EXPECT_EQ(mesh.corners.size(), 8u);
  // Point 1 is two UV corners: (1, its point value) in the first quad, (1, its own value) in the second.
  const int32_t* first = mesh.cornersOf(0);
  const int32_t* second = mesh.cornersOf(1);
  EXPECT_EQ(mesh.corners[size_t(first[1])].point, mesh.corners[size_t(second[0])].point);
  EXPECT_NE(first[1], second[0]);
  EXPECT_EQ(mesh.valueOfCorner(second[0]).u, 0.75);
  EXPECT_EQ(mesh.polygonCountOfCorner(first[1]), 1);
  // Corner 2 of the second quad (point 5) is not shared; the corner map and edge map list polygons.
  EXPECT_EQ(mesh.polygonCountOfCorner(second[2]), 1);
  EXPECT_EQ(mesh.edges.size(), 8u);   // no UV edge is shared
  EXPECT_EQ(read.charts(ChartJoin::SharedEdge, FloodOrder::LastInFirstOut).size(), 2u);
  EXPECT_EQ(read.charts(ChartJoin::SharedCorner, FloodOrder::FirstInFirstOut).size(), 2u);
}

TEST(UvCornerMesh, PolygonsBelowTheMinimumCornerCountDoNotCount) {
  Scene scene;
  for (int i = 0; i < 4; ++i) scene.addPoint(i, i % 2, 0);
  scene.addPolygon({0, 1});
  scene.addPolygon({1, 2, 3});
  for (uint32_t p = 0; p < 4; ++p) setPointUv(scene, p, float(p), 0.0f);
  Host host(scene);
  EXPECT_EQ(OpenRead(host, kMap, 0).mesh.polygons.size(), 2u);
  EXPECT_EQ(OpenRead(host, kMap, 3).mesh.polygons.size(), 1u);
}

TEST(UvCornerMesh, ValuesThatAreNotFiniteLeaveTheirPolygonOut) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf}) {
    Scene scene;
    for (int i = 0; i < 4; ++i) scene.addPoint(i % 2, i / 2, 0);
    scene.addPolygon({0, 1, 3});
    scene.addPolygon({0, 3, 2});
    for (uint32_t p = 0; p < 4; ++p) setPointUv(scene, p, float(p % 2), float(p / 2));
    setPolygonUv(scene, 1, 2, bad, 0.5f);
    Host host(scene);
    OpenRead read(host);
    ASSERT_EQ(read.mesh.polygons.size(), 1u) << bad;
    EXPECT_EQ(read.mesh.polygons[0].id, read.polygons[0]);
    for (const uvcharts::UvValue& value : read.mesh.values) EXPECT_TRUE(std::isfinite(value.u) && std::isfinite(value.v));
  }
}

// Two triangles meeting only at point 2; the second sees `touch` there.
Scene bowTie(float touchU) {
  Scene scene;
  for (int i = 0; i < 5; ++i) scene.addPoint(i, i % 2, 0);
  scene.addPolygon({0, 1, 2});
  scene.addPolygon({2, 3, 4});
  for (uint32_t p = 0; p < 5; ++p) setPointUv(scene, p, float(p) * 0.1f, float(p % 2) * 0.1f);
  setPolygonUv(scene, 1, 2, touchU, 0.0f);
  return scene;
}

TEST(UvCharts, JoinAcrossCornersOrEdges) {
  const float same = 0.2f, nextFloat = std::nextafter(same, 1.0f);
  struct Case {
    float touch;
    ChartJoin join;
    size_t charts;
  } cases[] = {
      {same, ChartJoin::SharedCorner, 1},       // one point with equal UVs joins for corner joins
      {same, ChartJoin::SharedEdge, 2},         // but not for edge joins
      {nextFloat, ChartJoin::SharedCorner, 2},  // one bit apart: two UV corners
  };
  for (const Case& c : cases) {
    Host host(bowTie(c.touch));
    OpenRead read(host);
    EXPECT_EQ(read.charts(c.join, FloodOrder::FirstInFirstOut).size(), c.charts) << c.touch;
  }
}

TEST(UvCharts, ChartsComeInScanOrderAndPolygonsInFloodOrder) {
  // T0 = (0 1 2); T1 shares its edge 0-1, T2 its edge 1-2; T3 shares T1's edge 0-3. A loose
  // triangle T4 comes between them in the scan.
  Scene scene;
  const double xy[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, -1}, {-1, 1}, {5, 5}, {6, 5}, {5, 6}, {-1, -1}};
  for (const auto& p : xy) scene.addPoint(p[0], p[1], 0);
  scene.addPolygon({0, 1, 2});
  scene.addPolygon({5, 6, 7});
  scene.addPolygon({1, 0, 3});
  scene.addPolygon({2, 1, 4});
  scene.addPolygon({3, 0, 8});
  for (uint32_t p = 0; p < 9; ++p) setPointUv(scene, p, float(xy[p][0]), float(xy[p][1]));
  Host host(scene);
  OpenRead read(host);
  using Charts = std::vector<std::vector<int32_t>>;
  EXPECT_EQ(read.charts(ChartJoin::SharedEdge, FloodOrder::FirstInFirstOut), (Charts{{0, 2, 3, 4}, {1}}));
  EXPECT_EQ(read.charts(ChartJoin::SharedEdge, FloodOrder::LastInFirstOut), (Charts{{0, 3, 2, 4}, {1}}));
  // Across corners T4 also touches T0 at point 0.
  EXPECT_EQ(read.charts(ChartJoin::SharedCorner, FloodOrder::FirstInFirstOut), (Charts{{0, 2, 4, 3}, {1}}));
}

TEST(UvCharts, SelectedPolygonMarksItsChart) {
  Scene scene = bowTie(0.9f);
  scene.polygons[1].selected = true;
  Host host(scene);
  OpenRead read(host);
  const std::vector<uvcharts::UvChart> charts =
      uvcharts::findUvCharts(read.mesh, ChartJoin::SharedEdge, FloodOrder::LastInFirstOut);
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_FALSE(uvcharts::chartHasSelectedPolygon(read.edit, read.mesh, charts[0]));
  EXPECT_TRUE(uvcharts::chartHasSelectedPolygon(read.edit, read.mesh, charts[1]));
}

// The map chosen by a scene's current maps and its "TXUV" maps, with the message shown.
struct Choice {
  bool chosen = false;
  std::string name;
  std::vector<modeler::MessageRecord> messages;
};

Choice choose(const Scene& scene) {
  Host host(scene);
  Host::Scope scope(host);
  GlobalLookup lookup = Host::globalLookup();
  Choice choice;
  choice.chosen = uvcharts::chooseUvMapName(static_cast<const StateQueryService*>(lookup(kServiceStateQuery, 0)),
                                            static_cast<const SceneObjectsService*>(lookup(kServiceSceneObjects, 0)),
                                            static_cast<const MessageService*>(lookup(kServiceMessages, 0)), choice.name);
  choice.messages = host.messages;
  return choice;
}

TEST(UvMapChoice, CurrentMapElseTheOnlyMapElseAMessage) {
  Scene none;
  none.map(kMapTypeWeight, "Weight", 1);
  Scene one = none;
  one.map(kMapTypeUv, "Only", 2);
  Scene two = one;
  two.map(kMapTypeUv, "Second", 2);
  Scene current = two;
  current.currentMaps[kMapTypeUv] = "Second";
  struct Case {
    const Scene* scene;
    const char* expected;   // null: no map, a message
  } cases[] = {{&current, "Second"}, {&one, "Only"}, {&none, nullptr}, {&two, nullptr}};
  for (const Case& c : cases) {
    Choice choice = choose(*c.scene);
    EXPECT_EQ(choice.chosen, c.expected != nullptr);
    if (c.expected != nullptr) {
      EXPECT_EQ(choice.name, c.expected);
      EXPECT_TRUE(choice.messages.empty());
    } else {
      ASSERT_EQ(choice.messages.size(), 1u);
      EXPECT_EQ(choice.messages[0].kind, modeler::MessageRecord::Error);
      EXPECT_EQ(choice.messages[0].text, "No UV map selected");
      EXPECT_FALSE(choice.messages[0].hasSecondText);
    }
  }
}

TEST(CornerUvWrite, PolygonValueElsePointValueElseNothing) {
  // Point 1 has its own value in polygon 1; point 3 has no value at all.
  Scene scene;
  for (int i = 0; i < 4; ++i) scene.addPoint(i, i % 2, 0);
  scene.addPolygon({0, 1, 2});
  scene.addPolygon({1, 3, 2});
  setPointUv(scene, 0, 0, 0);
  setPointUv(scene, 1, 0.5f, 0);
  setPointUv(scene, 2, 0, 0.5f);
  setPolygonUv(scene, 1, 1, 0.9f, 0.9f);
  Host host(scene);
  {
    Host::Scope scope(host);
    EditOperation* edit = host.beginEdit(kEditScopeUser);
    std::vector<PointId> points;
    std::vector<PolygonId> polygons;
    edit->scanPoints(edit->state, host::collectPointId, &points, kScanPrimaryLayer);
    edit->scanPolygons(edit->state, host::collectPolygonId, &polygons, kScanPrimaryLayer);
    edit->selectMap(edit->state, nullptr, kMapTypeUv, kMap);
    EXPECT_TRUE(uvcharts::writeCornerUv(edit, points[1], polygons[1], kMap, 0.25, 0.75));   // own value
    EXPECT_TRUE(uvcharts::writeCornerUv(edit, points[2], polygons[1], kMap, 0.125, 0.5));   // point value
    EXPECT_FALSE(uvcharts::writeCornerUv(edit, points[3], polygons[1], kMap, 0.5, 0.5));    // none
    EXPECT_FALSE(uvcharts::writeCornerUv(edit, points[0], polygons[0], kMap, std::nan(""), 0.5));
    edit->end(edit->state, 0, 0);
  }
  const modeler::VertexMap& uv = *host.scene().findMap(kMapTypeUv, kMap);
  float value[2];
  ASSERT_TRUE(uv.polygonValue(1, 1, value));
  EXPECT_EQ(value[0], 0.25f);
  EXPECT_EQ(value[1], 0.75f);
  ASSERT_TRUE(uv.pointValue(1, value));   // polygon 0 still sees the point's own value
  EXPECT_EQ(value[0], 0.5f);
  ASSERT_TRUE(uv.pointValue(2, value));
  EXPECT_EQ(value[0], 0.125f);
  EXPECT_FALSE(uv.hasPointValue(3));
  ASSERT_TRUE(uv.pointValue(0, value));
  EXPECT_EQ(value[0], 0.0f);
  EXPECT_TRUE(host.hostErrors.empty());
}

}  // namespace
