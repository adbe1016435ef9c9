// islandturner through the loaded module: tilted rectangles and squares end axis-aligned with their
// shape kept, unselected islands stay, flat and one-value charts are safe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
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
constexpr double kPi = 3.14159265358979323846;

struct Uv {
  double u, v;
};

Uv seenUv(const Scene& scene, uint32_t polygon, uint32_t corner) {
  const modeler::VertexMap& map = *scene.findMap(kMapTypeUv, kUv);
  const uint32_t point = scene.polygonCorners(polygon)[corner];
  float value[2] = {0, 0};
  if (!map.polygonValue(polygon, point, value)) map.pointValue(point, value);
  return {value[0], value[1]};
}

// Adds a quad island (points of its own) whose UVs are a w x h rectangle turned by `degrees`
// about (cu, cv); returns its polygon.
uint32_t addRectangle(Scene& scene, double w, double h, double degrees, double cu, double cv, bool selected) {
  const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
  const double corners[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
  std::vector<uint32_t> points;
  scene.map(kMapTypeUv, kUv, 2);
  for (const auto& corner : corners) {
    points.push_back(scene.addPoint(corner[0] + 10 * scene.polygons.size(), corner[1], 0));
    const float value[2] = {float(cu + corner[0] * c - corner[1] * s), float(cv + corner[0] * s + corner[1] * c)};
    scene.findMap(kMapTypeUv, kUv)->setPointValue(points.back(), value);
  }
  return scene.addPolygon(points, "Default", 1, selected);
}

double edgeLength(const Uv& a, const Uv& b) { return std::hypot(b.u - a.u, b.v - a.v); }

class IslandTurner : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = modeler::Module::load(modeler::modulePath("islandturner"), &error);
    ASSERT_NE(module, nullptr) << error;
  }
  int32_t run(Host& host) {
    const int32_t result = host.activate(*module);
    for (const modeler::EditRecord& edit : host.edits) EXPECT_EQ(edit.endCount, 1);
    EXPECT_TRUE(host.hostErrors.empty()) << (host.hostErrors.empty() ? "" : host.hostErrors.front());
    return result;
  }
  std::unique_ptr<modeler::Module> module;
};

TEST_F(IslandTurner, TiltedIslandsEndAxisAlignedWithTheirShapeKept) {
  struct Case {
    double w, h, degrees;
    bool longAlongU;   // where the longer side ends
  } cases[] = {{2, 1, 10, true}, {2, 1, 80, false}, {1, 1, 30, true}, {1, 1, 45, true}, {2, 1, -35, true}, {1, 3, 0, false}};
  Scene scene;
  for (size_t i = 0; i < std::size(cases); ++i) addRectangle(scene, cases[i].w, cases[i].h, cases[i].degrees, 3.0 * i, 1.0, true);
  const uint32_t still = addRectangle(scene, 2, 1, 25, 40, 1, false);   // not selected: stays
  Host host(scene);
  ASSERT_EQ(run(host), 0);
  const Scene& after = host.scene();
  for (uint32_t p = 0; p < std::size(cases); ++p) {
    Uv corner[4];
    for (uint32_t c = 0; c < 4; ++c) corner[c] = seenUv(after, p, c);
    // Every side lies along u or v, the sides keep their lengths, the centre stays.
    for (uint32_t c = 0; c < 4; ++c) {
      const Uv &a = corner[c], &b = corner[(c + 1) % 4];
      EXPECT_LT(std::min(std::fabs(b.u - a.u), std::fabs(b.v - a.v)), 1e-5) << "island " << p << " side " << c;
      EXPECT_NEAR(edgeLength(a, b), c % 2 == 0 ? cases[p].w : cases[p].h, 1e-5) << "island " << p;
    }
    EXPECT_NEAR((corner[0].u + corner[2].u) / 2, 3.0 * p, 1e-5);
    EXPECT_NEAR((corner[0].v + corner[2].v) / 2, 1.0, 1e-5);
    const double spanU = std::fabs(corner[2].u - corner[0].u), spanV = std::fabs(corner[2].v - corner[0].v);
    if (cases[p].w != cases[p].h) {
      EXPECT_EQ(spanU > spanV, cases[p].longAlongU) << "island " << p;
    }
    // Turned by the smallest angle: the first side moves by at most 45 degrees.
    const Uv before0 = seenUv(scene, p, 0), before1 = seenUv(scene, p, 1);
    const double turn = std::atan2(corner[1].v - corner[0].v, corner[1].u - corner[0].u) -
                        std::atan2(before1.v - before0.v, before1.u - before0.u);
    EXPECT_LE(std::fabs(std::remainder(turn, 2 * kPi)), kPi / 4 + 1e-6) << "island " << p;
  }
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(seenUv(after, still, c).u, seenUv(scene, still, c).u);
    EXPECT_EQ(seenUv(after, still, c).v, seenUv(scene, still, c).v);
  }
}

TEST_F(IslandTurner, PerPolygonValuesAreTurnedInTheirPolygonOnly) {
  // Two triangles share point 1; the second sees its own value there (a seam), so they are two
  // islands; only the first is selected. The first's corner at point 1 is written as the point's
  // value, the second keeps its own value.
  Scene scene;
  for (int i = 0; i < 4; ++i) scene.addPoint(i, i % 2, 0);
  scene.addPolygon({0, 1, 2}, "Default", 1, true);
  scene.addPolygon({1, 3, 2}, "Default", 1, false);
  modeler::VertexMap& uv = scene.map(kMapTypeUv, kUv, 2);
  const float values[4][2] = {{0, 0}, {0.8f, 0.6f}, {-0.6f, 0.8f}, {5, 5}};
  for (uint32_t p = 0; p < 4; ++p) uv.setPointValue(p, values[p]);
  const float own[2] = {4, 4}, ownTwo[2] = {4.5f, 5.5f};
  uv.setPolygonValue(1, 1, own);
  uv.setPolygonValue(1, 2, ownTwo);
  Host host(scene);
  ASSERT_EQ(run(host), 0);
  const Scene& after = host.scene();
  EXPECT_NE(seenUv(after, 0, 1).u, 0.8f);   // turned
  EXPECT_EQ(seenUv(after, 1, 0).u, 4.0f);   // the other island keeps its own values
  EXPECT_EQ(seenUv(after, 1, 2).u, 4.5f);
  EXPECT_EQ(after.findMap(kMapTypeUv, kUv)->polygonValueCount(), 2u);
}

TEST_F(IslandTurner, DegenerateAndBadInput) {
  Scene scene;
  for (int i = 0; i < 9; ++i) scene.addPoint(i, i % 3, 0);
  scene.addPolygon({0, 1, 2}, "Default", 1, true);   // all three values on a line at 30 degrees
  scene.addPolygon({3, 4, 5}, "Default", 1, true);   // all three values equal
  scene.addPolygon({6, 7, 8}, "Default", 1, true);   // a NaN value: no chart
  modeler::VertexMap& uv = scene.map(kMapTypeUv, kUv, 2);
  for (uint32_t p = 0; p < 3; ++p) {
    const float value[2] = {float(p * std::cos(kPi / 6)), float(p * std::sin(kPi / 6))};
    uv.setPointValue(p, value);
    const float same[2] = {0.25f, 0.5f};
    uv.setPointValue(3 + p, same);
    const float bad[2] = {p == 1 ? std::numeric_limits<float>::quiet_NaN() : 1.0f, 2.0f};
    uv.setPointValue(6 + p, bad);
  }
  Host host(scene);
  ASSERT_EQ(run(host), 0);
  const Scene& after = host.scene();
  EXPECT_NEAR(seenUv(after, 0, 0).v, seenUv(after, 0, 2).v, 1e-6);   // the line now lies along u
  EXPECT_NEAR(edgeLength(seenUv(after, 0, 0), seenUv(after, 0, 2)), 2.0, 1e-5);
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(seenUv(after, 1, c).u, 0.25f);   // one value: its own centre
    EXPECT_EQ(seenUv(after, 1, c).v, 0.5f);
  }
  float value[2];
  ASSERT_TRUE(after.findMap(kMapTypeUv, kUv)->pointValue(6, value));
  EXPECT_EQ(value[0], 1.0f);   // the NaN polygon is not written
  EXPECT_EQ(host.edits.size(), 1u);

  // No UV map: the message, result 0, no edit. Nothing selected: the edit opens and writes nothing.
  Scene noMap;
  for (int i = 0; i < 3; ++i) noMap.addPoint(i, i % 2, 0);
  noMap.addPolygon({0, 1, 2}, "Default", 1, true);
  Host none(noMap);
  EXPECT_EQ(run(none), 0);
  ASSERT_EQ(none.messages.size(), 1u);
  EXPECT_EQ(none.messages[0].text, "No UV map selected");
  EXPECT_TRUE(none.edits.empty());
  Scene unselected = scene;
  for (modeler::ScenePolygon& polygon : unselected.polygons) polygon.selected = false;
  Host idle(unselected);
  EXPECT_EQ(run(idle), 0);
  ASSERT_EQ(idle.edits.size(), 1u);
  EXPECT_TRUE(idle.edits[0].mapsWritten.empty());
  // A scan error is handed to the end of the edit and returned.
  Host failing(scene);
  failing.failPolygonScan = 6;
  EXPECT_EQ(run(failing), 6);
  EXPECT_EQ(failing.edits[0].error, 6);
}

TEST_F(IslandTurner, AChartWhoseTurnedValuesDoNotFitIsLeftWhole) {
  // A thin right triangle tilted by 40 degrees turns onto u with its far corner beyond its old box:
  // scaled to 2.1e38 its values fit in float32 (the largest u is 3.2e38), but turned that corner
  // would go to 3.66e38, beyond the largest float. The other two corners would fit; none is written.
  Scene scene;
  modeler::VertexMap& uv = scene.map(kMapTypeUv, kUv, 2);
  const double a = 40 * kPi / 180, scale = 2.1e38;
  const double corners[3][2] = {{0, 0}, {2, 0}, {0, 0.3}};
  std::vector<uint32_t> points;
  for (const auto& corner : corners) {
    points.push_back(scene.addPoint(corner[0], corner[1], 0));
    const float value[2] = {float(scale * (corner[0] * std::cos(a) - corner[1] * std::sin(a))),
                            float(scale * (corner[0] * std::sin(a) + corner[1] * std::cos(a)))};
    ASSERT_TRUE(std::isfinite(value[0]) && std::isfinite(value[1]));
    uv.setPointValue(points.back(), value);
  }
  const uint32_t huge = scene.addPolygon(points, "Default", 1, true);
  const uint32_t normal = addRectangle(scene, 2, 1, 30, 5, 5, true);   // turned as usual in the same run
  Host host(scene);
  ASSERT_EQ(run(host), 0);
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(seenUv(host.scene(), huge, c).u, seenUv(scene, huge, c).u) << "corner " << c;
    EXPECT_EQ(seenUv(host.scene(), huge, c).v, seenUv(scene, huge, c).v) << "corner " << c;
  }
  EXPECT_NEAR(seenUv(host.scene(), normal, 0).v, seenUv(host.scene(), normal, 1).v, 1e-5);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].kind, modeler::MessageRecord::Error);
  EXPECT_EQ(host.messages[0].text, "Some charts were not turned");
}

TEST(IslandTurnerCommandLine, TurnsTheChartOfARealUvMap) {
  const std::string mesh = std::string(MESHTOOLS_SHARED_MESHES) + "/nefertiti.off";
  if (!std::ifstream(mesh)) GTEST_SKIP() << "no shared mesh " << mesh;
  const std::string folder = testing::TempDir(), unfolded = folder + "turner_uv.json",
                    turned = folder + "turner_turned.json", log = folder + "turner_run.txt";
  const std::string modeler = MODELER_BINARY;
  ASSERT_EQ(std::system((modeler + " run unfolder " + mesh + " --seed 1 -o " + unfolded + " > " + log + " 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((modeler + " run islandturner " + unfolded + " --select polygons:0 -o " + turned + " > " + log +
                         " 2>&1").c_str()),
            0);
  std::string error;
  Scene before, after;
  ASSERT_TRUE(modeler::readSceneFile(unfolded, &before, &error)) << error;
  ASSERT_TRUE(modeler::readSceneFile(turned, &after, &error)) << error;
  // A rotation: every UV edge keeps its length.
  for (uint32_t p = 0; p < before.polygons.size(); ++p)
    for (uint32_t c = 0; c < 3; ++c)
      EXPECT_NEAR(edgeLength(seenUv(after, p, c), seenUv(after, p, (c + 1) % 3)),
                  edgeLength(seenUv(before, p, c), seenUv(before, p, (c + 1) % 3)), 1e-5);
  std::remove(unfolded.c_str());
  std::remove(turned.c_str());
}

// A chart whose UVs are all one value has a zero hull edge, which makes the math library write its
// developer line "abs = 0"; a desktop host hides such lines, and so does the stand-in unless --verbose.
TEST(IslandTurnerCommandLine, DeveloperLinesStayHiddenUnlessVerbose) {
  const std::string input = modeler_test::ownFile("one-value.obj"), output = modeler_test::ownFile("out.obj");
  std::ofstream(input) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nf 1/1 2/1 3/1\n";
  const auto quiet = modeler_test::modeler("run islandturner " + input + " --select polygons:0 -o " + output);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("abs = 0"), std::string::npos) << quiet.err;
  const auto verbose = modeler_test::modeler("run islandturner " + input + " --select polygons:0 -o " + output + " --verbose");
  EXPECT_NE((verbose.out + verbose.err).find("abs = 0"), std::string::npos);
}

}  // namespace
