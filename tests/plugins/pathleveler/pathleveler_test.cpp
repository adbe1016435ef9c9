// pathleveler through the loaded module: spacing along u, v and between the end points, bridged
// paths, the boundary-only graph, the cases that change nothing, and a run on a real mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene.h"
#include "modeler/scene_io.h"
#include "tests/modeler/modeler_cli.h"

namespace {

using modeler::Host;
using modeler::Scene;

constexpr const char* kUv = "UV Texture";
constexpr int kColumns = 6, kRows = 3;   // grid points per row and rows

struct Uv {
  double u, v;
};

// A grid of kColumns x kRows points (point y * kColumns + x at (x, y, z(x))) and its quads, with
// point UVs (x / 10, y / 10). z bends the grid so that 3D distances differ from UV distances.
Scene gridScene(double bend = 0.0) {
  Scene scene;
  scene.map(kMapTypeUv, kUv, 2);
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kColumns; ++x) {
      const uint32_t p = scene.addPoint(x, y, bend * x * x);
      const float value[2] = {float(x) / 10, float(y) / 10};
      scene.findMap(kMapTypeUv, kUv)->setPointValue(p, value);
    }
  for (uint32_t y = 0; y + 1 < kRows; ++y)
    for (uint32_t x = 0; x + 1 < kColumns; ++x) {
      const uint32_t a = y * kColumns + x;
      scene.addPolygon({a, a + kColumns, a + kColumns + 1, a + 1});
    }
  return scene;
}

uint32_t at(int x, int y) { return uint32_t(y * kColumns + x); }

Uv pointUv(const Scene& scene, uint32_t point) {
  float value[2] = {0, 0};
  scene.findMap(kMapTypeUv, kUv)->pointValue(point, value);
  return {value[0], value[1]};
}

std::set<uint32_t> selectedPoints(const Scene& scene) {
  std::set<uint32_t> points;
  for (uint32_t p = 0; p < scene.points.size(); ++p)
    if (scene.points[p].selected) points.insert(p);
  return points;
}

class PathLeveler : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = modeler::Module::load(modeler::modulePath("pathleveler"), &error);
    ASSERT_NE(module, nullptr) << error;
  }
  // Runs with the panel answered; expects each edit ended once.
  int32_t run(Host& host, const std::string& direction, const std::string& shortest, const std::string& interval) {
    host.panelScript = {};
    host.panelScript.answers = {{"Direction", direction}, {"Use The Shortest Path", shortest}, {"Interval", interval}};
    const int32_t result = host.activate(*module);
    for (const modeler::EditRecord& edit : host.edits) EXPECT_EQ(edit.endCount, 1);
    EXPECT_TRUE(host.hostErrors.empty()) << (host.hostErrors.empty() ? "" : host.hostErrors.front());
    EXPECT_TRUE(host.scriptErrors.empty()) << (host.scriptErrors.empty() ? "" : host.scriptErrors.front());
    return result;
  }
  std::unique_ptr<modeler::Module> module;
};

TEST_F(PathLeveler, SpacingAlongULineVLineAndBetweenTheEnds) {
  // Points (0,1), (2,1) and (5,1) selected: not neighbours.
  struct Expected {
    uint32_t point;
    double u, v;
  };
  struct Case {
    const char *direction, *shortest, *interval;
    double bend;
    std::vector<Expected> expected;
    std::set<uint32_t> moved;   // the selection afterwards
  } cases[] = {
      // Along u over one unit at the first point's v, by UV distance (0.2 then 0.3 of 0.5).
      {"U", "No", "UV Distance", 0.0, {{at(0, 1), 0, 0.1}, {at(2, 1), 0.4, 0.1}, {at(5, 1), 1, 0.1}},
       {at(0, 1), at(2, 1), at(5, 1)}},
      {"V", "No", "UV Distance", 0.0, {{at(0, 1), 0, 0}, {at(2, 1), 0, 0.4}, {at(5, 1), 0, 1}},
       {at(0, 1), at(2, 1), at(5, 1)}},
      // Bridged by the shortest path along the row: every row point moves and becomes selected.
      {"U", "Yes", "UV Distance", 0.0, {{at(1, 1), 0.2, 0.1}, {at(3, 1), 0.6, 0.1}, {at(4, 1), 0.8, 0.1}},
       {at(0, 1), at(1, 1), at(2, 1), at(3, 1), at(4, 1), at(5, 1)}},
      // By 3D distance on a bent grid: lengths sqrt(1 + (z1 - z0)^2) with z = x^2 / 10.
      {"U", "No", "3D Distance", 0.1, {{at(2, 1), std::hypot(2.0, 0.4) / (std::hypot(2.0, 0.4) + std::hypot(3.0, 2.1)), 0.1}},
       {at(0, 1), at(2, 1), at(5, 1)}},
      // Between the ends: the ends stay.
      {"End Points", "No", "UV Distance", 0.0, {{at(0, 1), 0, 0.1}, {at(2, 1), 0.2, 0.1}, {at(5, 1), 0.5, 0.1}},
       {at(0, 1), at(2, 1), at(5, 1)}},
  };
  for (const Case& c : cases) {
    Scene scene = gridScene(c.bend);
    for (int x : {0, 2, 5}) scene.points[at(x, 1)].selected = true;
    Host host(scene);
    ASSERT_EQ(run(host, c.direction, c.shortest, c.interval), 0) << c.direction << " " << c.shortest << " " << c.interval;
    const std::string name = std::string(c.direction) + " " + c.shortest + " " + c.interval;
    for (const Expected& e : c.expected) {
      EXPECT_NEAR(pointUv(host.scene(), e.point).u, e.u, 1e-6) << name << " point " << e.point;
      EXPECT_NEAR(pointUv(host.scene(), e.point).v, e.v, 1e-6) << name << " point " << e.point;
    }
    EXPECT_EQ(selectedPoints(host.scene()), c.moved) << name;
    // Points off the path keep their values.
    EXPECT_EQ(pointUv(host.scene(), at(3, 2)).u, pointUv(scene, at(3, 2)).u) << name;
    ASSERT_EQ(host.edits.size(), 2u) << name;
    EXPECT_EQ(host.edits[0].scope, kEditScopeAll);
    EXPECT_EQ(host.edits[1].scope, kEditScopeAll | kEditScopeSelectionOnly);
  }
}

TEST_F(PathLeveler, EndPointsBetweenCurvedEnds) {
  // (0,0), (2,1), (5,2) in point order: the middle point goes onto the line from the first to the
  // last, at its share of the UV length.
  Scene scene = gridScene();
  for (uint32_t point : {at(0, 0), at(2, 1), at(5, 2)}) scene.points[point].selected = true;
  Host host(scene);
  ASSERT_EQ(run(host, "End Points", "No", "UV Distance"), 0);
  const Uv first = pointUv(host.scene(), at(0, 0)), middle = pointUv(host.scene(), at(2, 1)), last = pointUv(host.scene(), at(5, 2));
  EXPECT_NEAR(first.u, 0.0, 1e-7);
  EXPECT_NEAR(last.u, 0.5, 1e-7);
  EXPECT_NEAR(last.v, 0.2, 1e-7);
  EXPECT_NEAR((middle.u - first.u) * (last.v - first.v) - (middle.v - first.v) * (last.u - first.u), 0.0, 1e-7);
  const double a = std::hypot(0.2, 0.1), b = std::hypot(0.3, 0.1);
  EXPECT_NEAR(std::hypot(middle.u - first.u, middle.v - first.v), std::hypot(0.5, 0.2) * a / (a + b), 1e-6);
}

TEST_F(PathLeveler, PathsThatCannotBeLaidOut) {
  {   // Only Boundary: an interior point cannot be reached; a second island is still handled.
    Scene scene = gridScene();
    const uint32_t base = uint32_t(scene.points.size());
    for (int i = 0; i < 4; ++i) {
      const uint32_t p = scene.addPoint(20 + i, i % 2, 0);
      const float value[2] = {float(i), float(i % 2)};
      scene.findMap(kMapTypeUv, kUv)->setPointValue(p, value);
    }
    scene.addPolygon({base, base + 1, base + 2, base + 3});
    scene.points[at(2, 1)].selected = true;   // interior
    scene.points[at(0, 0)].selected = true;
    scene.points[base].selected = true;
    scene.points[base + 2].selected = true;
    Host host(scene);
    ASSERT_EQ(run(host, "U", "Only Boundary", "UV Distance"), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, modeler::MessageRecord::Info);
    EXPECT_EQ(host.messages[0].text, "Selected points are not connected");
    EXPECT_FALSE(host.messages[0].hasSecondText);
    EXPECT_EQ(pointUv(host.scene(), at(2, 1)).u, pointUv(scene, at(2, 1)).u);   // the grid is unchanged
    EXPECT_EQ(pointUv(host.scene(), at(0, 0)).v, pointUv(scene, at(0, 0)).v);
    EXPECT_NEAR(pointUv(host.scene(), base + 2).u, 1.0, 1e-7);   // the other island was laid out
  }
  struct Case {
    const char* name;
    const char* direction;
    const char* interval;
  } cases[] = {{"ends on one UV", "End Points", "UV Distance"}, {"all on one UV", "U", "UV Distance"},
               {"no projected length", "U", "UV Projection"}};
  for (const Case& c : cases) {
    // Points (0,1) and (5,1) share one UV (the second moved onto the first); with "all on one UV"
    // so does (2,1). No spacing exists: nothing moves, and nothing is selected but what was.
    Scene scene = gridScene();
    const float same[2] = {0.0f, 0.1f};
    scene.findMap(kMapTypeUv, kUv)->setPointValue(at(5, 1), same);
    if (std::string(c.name) == "all on one UV") scene.findMap(kMapTypeUv, kUv)->setPointValue(at(2, 1), same);
    for (int x : {0, 2, 5}) scene.points[at(x, 1)].selected = true;
    Host host(scene);
    ASSERT_EQ(run(host, c.direction, "No", c.interval), 0) << c.name;
    for (uint32_t p = 0; p < scene.points.size(); ++p) {
      EXPECT_EQ(pointUv(host.scene(), p).u, pointUv(scene, p).u) << c.name << " point " << p;
      EXPECT_EQ(pointUv(host.scene(), p).v, pointUv(scene, p).v) << c.name << " point " << p;
    }
    EXPECT_EQ(selectedPoints(host.scene()), selectedPoints(scene)) << c.name;
  }
}

TEST_F(PathLeveler, ABridgeGoesAroundAPointWithoutAPosition) {
  // (1,1) between the selected (0,1) and (2,1) lies at no position: no edge to it has a length, so
  // the bridge takes the way round through row 0 or row 2 and (1,1) keeps its value.
  Scene scene = gridScene();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  scene.points[at(1, 1)].position[0] = nan;
  for (int x : {0, 2}) scene.points[at(x, 1)].selected = true;
  Host host(scene);
  ASSERT_EQ(run(host, "U", "Yes", "UV Distance"), 0);
  const std::set<uint32_t> moved = selectedPoints(host.scene());
  EXPECT_EQ(moved.count(at(1, 1)), 0u);
  EXPECT_EQ(moved.size(), 5u);   // the two ends and the three points round (1,1)
  EXPECT_EQ(pointUv(host.scene(), at(1, 1)).u, pointUv(scene, at(1, 1)).u);
  EXPECT_NEAR(pointUv(host.scene(), at(2, 1)).u, 1.0, 1e-7);
}

TEST_F(PathLeveler, APointOnASeamMovesOnlyWhereItsOwnValueIsSeen) {
  // The quad at (2..3, 0..1) sees its own values at its points: another island at point (2,1).
  Scene scene = gridScene();
  const uint32_t quad = 2;
  for (uint32_t c = 0; c < 4; ++c) {
    const uint32_t point = scene.polygonCorners(quad)[c];
    const float value[2] = {7.0f + float(c), 7.0f};
    scene.findMap(kMapTypeUv, kUv)->setPolygonValue(quad, point, value);
  }
  for (int x : {0, 2}) scene.points[at(x, 1)].selected = true;
  Host host(scene);
  ASSERT_EQ(run(host, "U", "Yes", "UV Distance"), 0);
  const modeler::VertexMap& uv = *host.scene().findMap(kMapTypeUv, kUv);
  float own[2];
  ASSERT_TRUE(uv.polygonValue(quad, at(2, 1), own));
  EXPECT_EQ(own[0], 7.0f + 1.0f);   // the seamed quad keeps its value at (2,1)
  EXPECT_NEAR(pointUv(host.scene(), at(2, 1)).u, 1.0, 1e-7);
}

TEST_F(PathLeveler, PanelOptionsAndBadInput) {
  Scene scene = gridScene();
  for (int x : {0, 5}) scene.points[at(x, 1)].selected = true;
  {   // The panel: three choices; cancel changes nothing; the choices stay for the next run.
    Host host(scene);
    host.panelScript.cancel = true;
    EXPECT_EQ(host.activate(*module), 0);
    EXPECT_TRUE(host.edits.empty());
    ASSERT_EQ(host.panels.size(), 1u);
    EXPECT_EQ(host.panels[0].title, "pathleveler");
    ASSERT_EQ(host.panels[0].controls.size(), 3u);
    EXPECT_EQ(host.panels[0].controls[0].label, "Direction");
    EXPECT_EQ(host.panels[0].controls[0].kind, "ChoiceControl");
    EXPECT_EQ(host.panels[0].controls[0].items, (std::vector<std::string>{"U", "V", "End Points"}));
    EXPECT_EQ(host.panels[0].controls[1].items, (std::vector<std::string>{"No", "Yes", "Only Boundary"}));
    EXPECT_EQ(host.panels[0].controls[2].items, (std::vector<std::string>{"UV Distance", "3D Distance", "UV Projection"}));
    ASSERT_EQ(run(host, "V", "No", "3D Distance"), 0);
    host.panelScript = {};
    host.panelScript.cancel = true;
    host.activate(*module);
    EXPECT_EQ(host.panels.back().controls[0].initialValue, "V");
    EXPECT_EQ(host.panels.back().controls[1].initialValue, "No");
    EXPECT_EQ(host.panels.back().controls[2].initialValue, "3D Distance");
  }
  {   // No UV map: the message, result 0, no panel.
    Scene noMap;
    for (int i = 0; i < 3; ++i) noMap.addPoint(i, i % 2, 0, 1, true);
    noMap.addPolygon({0, 1, 2});
    Host host(noMap);
    EXPECT_EQ(host.activate(*module), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "No UV map selected");
    EXPECT_TRUE(host.panels.empty() && host.edits.empty());
  }
  {   // Nothing selected, or the selected points' polygons have a NaN UV: nothing changes.
    Scene none = gridScene();
    Scene notANumber = scene;
    const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    for (uint32_t polygon = 0; polygon < notANumber.polygons.size(); ++polygon)
      notANumber.findMap(kMapTypeUv, kUv)->setPolygonValue(polygon, notANumber.polygonCorners(polygon)[0], nan);
    for (const Scene* input : {&none, &notANumber}) {
      Host host(*input);
      ASSERT_EQ(run(host, "U", "Yes", "UV Distance"), 0);
      EXPECT_TRUE(host.edits[0].mapsWritten.empty());
      EXPECT_EQ(host.edits[1].pointsSelected, 0u);
    }
  }
  {   // A scan error is handed to the end of the first edit and returned; no selection edit.
    Host host(scene);
    host.failPointScan = 5;
    EXPECT_EQ(run(host, "U", "Yes", "UV Distance"), 5);
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].error, 5);
  }
}

TEST(PathLevelerCommandLine, LaysAPathOfARealUvMapAlongV) {
  const std::string mesh = std::string(MESHTOOLS_SHARED_MESHES) + "/nefertiti.off";
  if (!std::ifstream(mesh)) GTEST_SKIP() << "no shared mesh " << mesh;
  const std::string folder = testing::TempDir(), unfolded = folder + "leveler_uv.json",
                    leveled = folder + "leveler_path.json", log = folder + "leveler_run.txt";
  const std::string modeler = MODELER_BINARY;
  ASSERT_EQ(std::system((modeler + " run unfolder " + mesh + " --seed 1 -o " + unfolded + " > " + log + " 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((modeler + " run pathleveler " + unfolded +
                         " --select points:10,150,290 --set Direction=V --set 'Use The Shortest Path=Yes' -o " + leveled +
                         " > " + log + " 2>&1").c_str()),
            0);
  std::string error;
  Scene after;
  ASSERT_TRUE(modeler::readSceneFile(leveled, &after, &error)) << error;
  // Every moved point is selected, and all lie on one line of u from v = 0 to v = 1.
  const std::set<uint32_t> moved = selectedPoints(after);
  EXPECT_GE(moved.size(), 3u);
  double low = 1e9, high = -1e9;
  for (uint32_t p : moved) {
    EXPECT_NEAR(pointUv(after, p).u, pointUv(after, 10).u, 1e-6) << p;
    low = std::min(low, pointUv(after, p).v), high = std::max(high, pointUv(after, p).v);
  }
  EXPECT_NEAR(low, 0.0, 1e-6);
  EXPECT_NEAR(high, 1.0, 1e-6);
  std::remove(unfolded.c_str());
  std::remove(leveled.c_str());
}

// "End Points" with both ends on one UV value has no line to lay the path on: the island keeps its
// UVs, and the zero direction's developer line ("abs = 0") stays hidden unless --verbose.
TEST(PathLevelerCommandLine, CoincidentEndPointsChangeNothingAndStayQuiet) {
  const std::string input = modeler_test::ownFile("ends.obj"), output = modeler_test::ownFile("out.obj");
  std::ofstream(input) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0.5 0.5\nvt 0.1 0.1\n"
                          "f 1/1 2/2 3/1\nf 2/2 4/1 3/1\n";
  const std::string arguments = "run pathleveler " + input + " --select points:0,1,2 --set 'Direction=End Points' -o " + output;
  const auto quiet = modeler_test::modeler(arguments);
  EXPECT_EQ(quiet.status, 3) << quiet.err;   // ran, changed nothing
  EXPECT_EQ(quiet.err.find("abs = 0"), std::string::npos) << quiet.err;
  const auto verbose = modeler_test::modeler(arguments + " --verbose");
  EXPECT_NE((verbose.out + verbose.err).find("abs = 0"), std::string::npos);
}

}  // namespace
