// islandtiler as the host runs it: loaded into the stand-in host, with its argument string and
// panel, on scenes of UV islands; and from the command line on a real mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene.h"
#include "modeler/scene_io.h"
#include "packing_checks.h"

namespace {

using islandtiler::TileChart;
using mathlib::Vector2;
using modeler::Host;
using modeler::Scene;

constexpr const char* kMap = "UV Texture";
constexpr int kQuadsPerIsland = 4;

// `islands` islands of 2 x 2 quads with points of their own, laid side by side in 3D; each island's
// UVs are a turned, scaled grid at a random place (islands overlap in UV). Island i holds polygons
// [4 i, 4 i + 4) and points [9 i, 9 i + 9).
Scene islandScene(int islands, unsigned seed, double size3d = 1.0, double uvSize = 1.0) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Scene scene;
  modeler::VertexMap& uv = scene.map(kMapTypeUv, kMap, 2);
  for (int i = 0; i < islands; ++i) {
    const uint32_t base = uint32_t(scene.points.size());
    const double angle = unit(random) * 6.28, side = (0.1 + 0.3 * unit(random)) * uvSize;
    const Vector2 origin(unit(random), unit(random));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        const uint32_t p = scene.addPoint(3.0 * i + x * 0.5 * size3d, y * 0.5 * size3d, 0);
        const double u = x * side / 2, v = y * side / 2;
        const float value[2] = {float(origin.x + u * std::cos(angle) - v * std::sin(angle)),
                                float(origin.y + u * std::sin(angle) + v * std::cos(angle))};
        uv.setPointValue(p, value);
      }
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 2; ++x) {
        const uint32_t a = base + y * 3 + x;
        scene.addPolygon({a, a + 3, a + 4, a + 1});   // clockwise seen from +z, as the host keeps them
      }
  }
  return scene;
}

// The UV a polygon sees at its k-th corner.
Vector2 cornerUv(const Scene& scene, uint32_t polygon, uint32_t corner) {
  const modeler::VertexMap& uv = *scene.findMap(kMapTypeUv, kMap);
  const uint32_t point = scene.polygonCorners(polygon)[corner];
  float value[2] = {0, 0};
  if (!uv.polygonValue(polygon, point, value)) uv.pointValue(point, value);
  return Vector2(value[0], value[1]);
}

// Each island as a chart of its quads' triangles (fixed when none of its polygons is selected).
std::vector<TileChart> chartsOf(const Scene& scene, int islands) {
  std::vector<TileChart> charts(static_cast<size_t>(islands));
  for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
    TileChart& chart = charts[p / kQuadsPerIsland];
    if (!scene.polygons[p].selected && chart.uv.empty()) chart.fixed = 3;
    if (scene.polygons[p].selected) chart.fixed = 0;
    const int32_t first = int32_t(chart.uv.size());
    for (uint32_t c = 0; c < 4; ++c) chart.uv.push_back(cornerUv(scene, p, c));
    chart.triangles.push_back({first, first + 1, first + 2});
    chart.triangles.push_back({first, first + 2, first + 3});
  }
  return charts;
}

class IslandTiler : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = modeler::Module::load(modeler::modulePath("islandtiler"), &error);
    ASSERT_NE(module, nullptr) << error;
  }
  // Runs with the argument text; expects one edit ended once.
  int32_t run(Host& host, const std::string& arguments) {
    const int32_t result = host.activate(*module, arguments);
    for (const modeler::EditRecord& edit : host.edits) EXPECT_EQ(edit.endCount, 1);
    EXPECT_TRUE(host.hostErrors.empty()) << (host.hostErrors.empty() ? "" : host.hostErrors.front());
    return result;
  }
  std::unique_ptr<modeler::Module> module;
};

TEST_F(IslandTiler, PacksTheSelectedIslandsAndKeepsTheOthers) {
  const int islands = 9;
  Scene scene = islandScene(islands, 3);
  for (int island : {0, 2, 3, 5, 8})
    for (int q = 0; q < kQuadsPerIsland; ++q) scene.polygons[size_t(island * kQuadsPerIsland + q)].selected = true;
  // Gap given as 1/g (g >= 1), four turns, scale searched.
  struct Case {
    std::string arguments;
    double gap;
  } cases[] = {{"\"UV Texture\" 0 128 1 1", 1.0 / 128}, {"\"UV Texture\" 0 0.03 0 1", 0.03}};
  for (const Case& c : cases) {
    Host host(scene);
    ASSERT_EQ(run(host, c.arguments), 0) << c.arguments;
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_TRUE(host.edits[0].committed);
    const islandtiler_test::LayoutCheck check =
        islandtiler_test::checkLayout(chartsOf(scene, islands), chartsOf(host.scene(), islands), c.gap, true, 1e-5);
    EXPECT_TRUE(check.faults.empty()) << c.arguments << ": " << (check.faults.empty() ? "" : check.faults.front());
    EXPECT_EQ(check.moved, 5) << c.arguments;
  }
}

TEST_F(IslandTiler, ArgumentStringsAndTheGapClamp) {
  // The options as the next panel offers them: adjust, gap, rotate, optimize.
  auto offered = [&](Host& host) {
    host.panelScript.cancel = true;
    host.activate(*module);
    std::vector<std::string> values;
    for (const modeler::ControlRecord& control : host.panels.back().controls) values.push_back(control.initialValue);
    return values;
  };
  struct Case {
    const char* arguments;
    int32_t result;
    std::vector<std::string> options;   // as offered afterwards
  } cases[] = {
      {"\"UV Texture\" 0 128 1 1", 0, {"off", "128", "on", "on"}},          // the defaults, whatever ran before
      {"\"UV Texture\"", 3, {"off", "128", "on", "on"}},                    // the map name alone: nothing read
      {"\"UV Texture\" 1 0.25", 3, {"on", "0.25", "on", "on"}},           // two values stay, still 3
      {"\"UV Texture\" 0 0 0 0", 0, {"off", "0.0001220703125", "off", "off"}},   // 0 becomes 1/8192
      {"\"UV Texture\" 0 100000 1 1", 0, {"off", "8192", "on", "on"}},
      {"\"UV Texture\" 0 nan 1 1", 0, {"off", "8192", "on", "on"}},        // not a number: the gap stays
      {"\"UV Texture\" 0 64 1 1 extra", 0, {"off", "64", "on", "on"}},     // extra tokens are ignored
  };
  Scene scene = islandScene(3, 4, 1.0, 0.05);   // small islands: the smallest gap stays quick
  scene.polygons[0].selected = true;
  Host host(scene);
  for (const Case& c : cases) {
    const Scene before = host.scene();
    host.edits.clear();
    EXPECT_EQ(run(host, c.arguments), c.result) << c.arguments;
    if (c.result != 0) {
      EXPECT_TRUE(host.edits.empty()) << c.arguments;   // no edit: no UV changed
      EXPECT_TRUE(host.messages.empty()) << c.arguments;
    }
    EXPECT_EQ(offered(host), c.options) << c.arguments;
  }
}

TEST_F(IslandTiler, MessagesAndEarlyEnds) {
  Scene scene = islandScene(2, 5);
  scene.polygons[0].selected = true;
  {   // A map that does not exist: the message with its name, the edit ended with 0 and no change.
    Host host(scene);
    EXPECT_EQ(run(host, "\"Other Map\" 0 128 1 1"), 3);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, modeler::MessageRecord::Error);
    EXPECT_EQ(host.messages[0].text, "Cannot find UV map");
    EXPECT_EQ(host.messages[0].secondText, "Other Map");
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].error, 0);
    EXPECT_TRUE(host.edits[0].mapsWritten.empty());
  }
  {   // Two UV maps and no current one: "No UV map selected", 0, no edit.
    Scene twoMaps = scene;
    twoMaps.map(kMapTypeUv, "Second", 2);
    Host host(twoMaps);
    EXPECT_EQ(run(host, ""), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "No UV map selected");
    EXPECT_TRUE(host.edits.empty());
    EXPECT_TRUE(host.panels.empty());
  }
  {   // The panel cancelled: 0, no edit. Confirmed: its values are used (a gap of 0.05).
    Host host(scene);
    host.panelScript.cancel = true;
    EXPECT_EQ(run(host, ""), 0);
    EXPECT_TRUE(host.edits.empty());
    ASSERT_EQ(host.panels.size(), 1u);
    EXPECT_EQ(host.panels[0].title, "islandtiler");
    const std::vector<std::string> labels = {"Adjust Scaling to 3D Mesh", "Gap Size", "Rotate Chart", "Optimize Scaling"};
    ASSERT_EQ(host.panels[0].controls.size(), labels.size());
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(host.panels[0].controls[i].label, labels[i]);
    EXPECT_EQ(host.panels[0].controls[1].kind, "FloatControl");
    host.panelScript.cancel = false;
    host.panelScript.answers = {{"Gap Size", "0.05"}};
    EXPECT_EQ(run(host, ""), 0);
    EXPECT_TRUE(host.edits.back().committed);
    const islandtiler_test::LayoutCheck check =
        islandtiler_test::checkLayout(chartsOf(scene, 2), chartsOf(host.scene(), 2), 0.05, true, 1e-5);
    EXPECT_TRUE(check.faults.empty()) << (check.faults.empty() ? "" : check.faults.front());
    EXPECT_EQ(check.moved, 1);
  }
  {   // A scan error ends the edit with it and is returned.
    Host host(scene);
    host.failPolygonScan = 7;
    EXPECT_EQ(run(host, "\"UV Texture\" 0 128 1 1"), 7);
    EXPECT_EQ(host.edits[0].error, 7);
  }
  {   // Wrong version, a missing service.
    Host host(scene);
    const ServerEntry* server = module->findServer(kClassCommandSequence, "islandtiler");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(host.activateServer(*server, 2, host.commandLocal("")), kActivateBadVersion);
    host.withholdService(kServicePanels);
    EXPECT_EQ(host.activate(*module, "\"UV Texture\" 0 128 1 1"), kActivateMissingService);
    EXPECT_TRUE(host.edits.empty());
  }
}

TEST_F(IslandTiler, PerPolygonValuesMoveOnlyWithTheirChart) {
  // Two islands share point 4 of the first through per-polygon values: the second island's quad
  // sees its own value there. Only the first island is selected.
  Scene scene = islandScene(2, 6);
  const uint32_t shared = 4, secondQuad = 4;
  std::vector<uint32_t> corners(scene.polygonCorners(secondQuad), scene.polygonCorners(secondQuad) + 4);
  const float own[2] = {0.91f, 0.92f};
  corners[0] = shared;
  scene.setPolygonCorners(secondQuad, corners);
  scene.map(kMapTypeUv, kMap, 2).setPolygonValue(secondQuad, shared, own);
  for (int q = 0; q < kQuadsPerIsland; ++q) scene.polygons[size_t(q)].selected = true;
  Host host(scene);
  ASSERT_EQ(run(host, "\"UV Texture\" 0 128 1 1"), 0);
  const Scene& after = host.scene();
  EXPECT_EQ(cornerUv(after, secondQuad, 0).x, double(own[0]));   // the fixed island still sees its own value
  EXPECT_EQ(cornerUv(after, secondQuad, 0).y, double(own[1]));
  EXPECT_NE(cornerUv(after, 0, 2).x, cornerUv(scene, 0, 2).x);   // point 4 moved in the first island
}

TEST_F(IslandTiler, AdjustScalingScalesOnlyMovedCharts) {
  // Island 1 is twice as large in 3D as island 0; both have the same UV size after the 3D scaling.
  Scene scene = islandScene(3, 7);
  for (uint32_t p = 9; p < 18; ++p)
    for (double& x : scene.points[p].position) x *= 2.0;
  for (int island : {0, 1})
    for (int q = 0; q < kQuadsPerIsland; ++q) scene.polygons[size_t(island * kQuadsPerIsland + q)].selected = true;
  Host host(scene);
  ASSERT_EQ(run(host, "\"UV Texture\" 1 128 1 1"), 0);
  const std::vector<TileChart> before = chartsOf(scene, 3), after = chartsOf(host.scene(), 3);
  auto area = [](const TileChart& chart) {
    double sum = 0;
    for (const auto& t : chart.triangles)
      sum += std::fabs(mathlib::cross(chart.uv[size_t(t[1])] - chart.uv[size_t(t[0])], chart.uv[size_t(t[2])] - chart.uv[size_t(t[0])])) / 2;
    return sum;
  };
  // The UV areas of the moved islands keep the ratio of their 3D areas (1 : 4).
  EXPECT_NEAR(area(after[1]) / area(after[0]), 4.0, 1e-3);
  // The unselected island is untouched bit for bit.
  for (size_t i = 0; i < before[2].uv.size(); ++i) {
    EXPECT_EQ(after[2].uv[i].x, before[2].uv[i].x);
    EXPECT_EQ(after[2].uv[i].y, before[2].uv[i].y);
  }
  // Nothing changes at all, even with the 3D scaling on, with nothing selected, and when the
  // selected islands cannot be packed (a gap of 1/2 leaves a grid of 4 x 4 cells, too few for two
  // islands of at least 3 x 3): charts the packer places nowhere keep their values, not their 3D size.
  Scene none = scene;
  for (modeler::ScenePolygon& polygon : none.polygons) polygon.selected = false;
  struct Case {
    const Scene* scene;
    const char* arguments;
  } cases[] = {{&none, "\"UV Texture\" 1 128 1 1"}, {&scene, "\"UV Texture\" 1 2 1 1"},
               {&scene, "\"UV Texture\" 1 2 1 0"}};
  for (const Case& c : cases) {
    Host idle(*c.scene);
    ASSERT_EQ(run(idle, c.arguments), 0) << c.arguments;
    ASSERT_EQ(idle.edits.size(), 1u);
    EXPECT_TRUE(idle.edits[0].mapsWritten.empty()) << c.arguments;   // unmoved charts are not rewritten
    const std::vector<TileChart> kept = chartsOf(idle.scene(), 3), original = chartsOf(*c.scene, 3);
    for (size_t chart = 0; chart < kept.size(); ++chart)
      for (size_t i = 0; i < kept[chart].uv.size(); ++i) {
        EXPECT_EQ(kept[chart].uv[i].x, original[chart].uv[i].x) << c.arguments;
        EXPECT_EQ(kept[chart].uv[i].y, original[chart].uv[i].y) << c.arguments;
      }
  }
}

TEST_F(IslandTiler, NonFiniteAndFarOffValuesAreSafe) {
  // Island 0 has a NaN value (it counts as no value: its polygon is left alone), island 1 lies a
  // million units away, island 2 is flat (all values on a line).
  Scene scene = islandScene(4, 8);
  modeler::VertexMap& uv = scene.map(kMapTypeUv, kMap, 2);
  const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.5f};
  uv.setPointValue(0, nan);
  for (uint32_t p = 9; p < 18; ++p) {
    float value[2];
    uv.pointValue(p, value);
    const float far[2] = {value[0] * 1e6f - 1e6f, value[1] * 1e6f + 1e6f};
    uv.setPointValue(p, far);
  }
  for (uint32_t p = 18; p < 27; ++p) {
    const float line[2] = {float(p) * 0.01f, 0.3f};
    uv.setPointValue(p, line);
  }
  for (modeler::ScenePolygon& polygon : scene.polygons) polygon.selected = true;
  Host host(scene);
  ASSERT_EQ(run(host, "\"UV Texture\" 0 128 1 1"), 0);
  const Scene& after = host.scene();
  float value[2];
  ASSERT_TRUE(after.findMap(kMapTypeUv, kMap)->pointValue(0, value));
  EXPECT_TRUE(std::isnan(value[0]));   // the NaN point is not written
  for (uint32_t p = 1; p < after.polygons.size(); ++p)
    for (uint32_t c = 0; c < 4; ++c) {
      const Vector2 v = cornerUv(after, p, c);
      if (p == 0 || (p < 4 && scene.polygonCorners(p)[c] == 0)) continue;
      EXPECT_TRUE(v.x >= 0 && v.x <= 1 && v.y >= 0 && v.y <= 1) << "polygon " << p << " corner " << c << ": " << v;
    }
}

TEST(IslandTilerCommandLine, PacksTheIslandsOfARealUvMap) {
  const std::string mesh = std::string(MESHTOOLS_SHARED_MESHES) + "/nefertiti.off";
  if (!std::ifstream(mesh)) GTEST_SKIP() << "no shared mesh " << mesh;
  const std::string folder = testing::TempDir(), unfolded = folder + "tiler_nefertiti_uv.obj",
                    packed = folder + "tiler_nefertiti_packed.obj", log = folder + "tiler_run.txt";
  const std::string modeler = MODELER_BINARY;
  ASSERT_EQ(std::system((modeler + " run unfolder " + mesh + " --seed 1 -o " + unfolded + " > " + log + " 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((modeler + " run islandtiler " + unfolded + " --select polygons:0-561 --args '\"UV Texture\" 0 128 1 1' -o " +
                         packed + " > " + log + " 2>&1").c_str()),
            0);
  std::string error;
  Scene before, after;
  ASSERT_TRUE(modeler::readSceneFile(unfolded, &before, &error)) << error;
  ASSERT_TRUE(modeler::readSceneFile(packed, &after, &error)) << error;
  ASSERT_EQ(after.polygons.size(), before.polygons.size());
  // Every polygon's UVs moved into the unit square, each chart as one rigid piece: the same shape
  // up to a turn and one common scale (checked on the whole map as one chart per polygon).
  std::vector<TileChart> oldCharts, newCharts;
  for (uint32_t p = 0; p < after.polygons.size(); ++p) {
    TileChart a, b;
    for (uint32_t c = 0; c < after.polygons[p].cornerCount; ++c) {
      a.uv.push_back(cornerUv(before, p, c));
      b.uv.push_back(cornerUv(after, p, c));
    }
    a.triangles = b.triangles = {{0, 1, 2}};
    oldCharts.push_back(a);
    newCharts.push_back(b);
  }
  const islandtiler_test::LayoutCheck check = islandtiler_test::checkLayout(oldCharts, newCharts, 0.0, true, 1e-4);
  EXPECT_TRUE(check.faults.empty()) << (check.faults.empty() ? "" : check.faults.front());
  EXPECT_GT(check.moved, 500);
  std::remove(unfolded.c_str());
  std::remove(packed.c_str());
}

}  // namespace
