// seamsplitter through the loaded module: cubes of six UV islands on two layers, the maps that
// follow the polygons, the layer commands, and the cases that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene.h"
#include "modeler/scene_io.h"

namespace {

using modeler::Host;
using modeler::Scene;

constexpr const char* kUv = "UV Texture";

// A corner's value in a map as its polygon sees it (own value, else the point's); empty when none.
std::vector<float> seenValue(const Scene& scene, uint32_t type, const char* name, uint32_t polygon, uint32_t corner) {
  const modeler::VertexMap* map = scene.findMap(type, name);
  if (map == nullptr) return {};
  std::vector<float> value(size_t(std::max(map->dimension, 1)));
  const uint32_t point = scene.polygonCorners(polygon)[corner];
  if (map->polygonValue(polygon, point, value.data()) || map->pointValue(point, value.data())) return value;
  return {};
}

// A cube in `layer` whose six faces are six UV islands (per-polygon UVs at every corner, no point
// UVs), with a weight map of point values and a per-polygon weight on face 0, and a second UV map
// of per-polygon values. Returns the index of its first polygon.
uint32_t addCube(Scene& scene, int32_t layer, double offset) {
  const uint32_t base = uint32_t(scene.points.size());
  for (int i = 0; i < 8; ++i) scene.addPoint(offset + (i & 1), (i >> 1) & 1, (i >> 2) & 1, layer);
  const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  scene.map(kMapTypeUv, kUv, 2);   // made first: references to maps last until the next map is made
  scene.map(kMapTypeUv, "Other", 2);
  scene.map(kMapTypeWeight, "Weight", 1);
  scene.currentMaps[kMapTypeUv] = kUv;   // of the two UV maps, the one to split
  modeler::VertexMap& uv = *scene.findMap(kMapTypeUv, kUv);
  modeler::VertexMap& other = *scene.findMap(kMapTypeUv, "Other");
  modeler::VertexMap& weight = *scene.findMap(kMapTypeWeight, "Weight");
  const uint32_t first = uint32_t(scene.polygons.size());
  for (int f = 0; f < 6; ++f) {
    const uint32_t polygon = scene.addPolygon({base + faces[f][0], base + faces[f][1], base + faces[f][2], base + faces[f][3]},
                                              "Default", layer, true);
    for (int c = 0; c < 4; ++c) {
      const float value[2] = {float(f % 3) + 0.1f + 0.8f * float(c == 1 || c == 2), float(f / 3) + 0.1f + 0.8f * float(c >= 2)};
      uv.setPolygonValue(polygon, base + faces[f][c], value);
      const float mirrored[2] = {-value[0], value[1] + 10.0f};
      other.setPolygonValue(polygon, base + faces[f][c], mirrored);
    }
  }
  for (uint32_t p = 0; p < 8; ++p) {
    const float w = float(p) / 10.0f;
    weight.setPointValue(base + p, &w);
  }
  const float heavy = 0.75f;
  weight.setPolygonValue(first, base + faces[0][0], &heavy);
  return first;
}

Scene twoLayerCubes() {
  Scene scene;
  addCube(scene, 1, 0.0);
  addCube(scene, 2, 5.0);
  scene.foregroundLayers = {1, 2};
  scene.backgroundLayers = {3};
  return scene;
}

class SeamSplitter : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = modeler::Module::load(modeler::modulePath("seamsplitter"), &error);
    ASSERT_NE(module, nullptr) << error;
  }
  int32_t run(Host& host, bool quiet = true) {
    const int32_t result = host.activate(*module);
    if (quiet) {
      EXPECT_TRUE(host.messages.empty()) << host.messages.front().text;
    }
    for (const modeler::EditRecord& edit : host.edits) EXPECT_EQ(edit.endCount, 1);
    EXPECT_TRUE(host.hostErrors.empty()) << (host.hostErrors.empty() ? "" : host.hostErrors.front());
    return result;
  }
  std::unique_ptr<modeler::Module> module;
};

// Every corner shows the same values in every map as before.
void expectCornersKeepTheirValues(const Scene& before, const Scene& after) {
  const std::pair<uint32_t, const char*> maps[] = {{kMapTypeUv, kUv}, {kMapTypeUv, "Other"}, {kMapTypeWeight, "Weight"}};
  ASSERT_EQ(after.polygons.size(), before.polygons.size());
  for (uint32_t p = 0; p < before.polygons.size(); ++p)
    for (uint32_t c = 0; c < before.polygons[p].cornerCount; ++c)
      for (const auto& map : maps)
        EXPECT_EQ(seenValue(after, map.first, map.second, p, c), seenValue(before, map.first, map.second, p, c))
            << map.second << " polygon " << p << " corner " << c;
}

std::set<uint32_t> unusedPoints(const Scene& scene) {
  std::set<uint32_t> unused;
  for (uint32_t i = 0; i < scene.points.size(); ++i) unused.insert(i);
  for (uint32_t p = 0; p < scene.polygons.size(); ++p)
    for (uint32_t c = 0; c < scene.polygons[p].cornerCount; ++c) unused.erase(scene.polygonCorners(p)[c]);
  return unused;
}

TEST_F(SeamSplitter, SixIslandsOnTwoLayersGetPointsOfTheirOwn) {
  const Scene before = twoLayerCubes();
  Host host(before);
  ASSERT_EQ(run(host), 0);
  const Scene& after = host.scene();
  expectCornersKeepTheirValues(before, after);
  EXPECT_TRUE(unusedPoints(after).empty()) << "orphan points";
  // Each face has four points of its own: 24 per cube, in its own layer.
  EXPECT_EQ(after.points.size(), 48u);
  std::map<uint32_t, std::set<uint32_t>> facesOfPoint;
  for (uint32_t p = 0; p < after.polygons.size(); ++p)
    for (uint32_t c = 0; c < 4; ++c) {
      const uint32_t point = after.polygonCorners(p)[c];
      facesOfPoint[point].insert(p);
      EXPECT_EQ(after.points[point].layer, after.polygons[p].layer);
    }
  for (const auto& entry : facesOfPoint) EXPECT_EQ(entry.second.size(), 1u) << "point " << entry.first;
  // Each layer was split on its own, and the layers came back as they were.
  std::vector<std::string> commands;
  for (const modeler::CommandRecord& command : host.commands)
    commands.push_back(command.name + " " + (command.arguments.empty() ? "" : command.arguments[0]));
  EXPECT_EQ(commands, (std::vector<std::string>{"SETLAYER 1", "SETLAYER 2", "SETLAYER 1 2", "SETBLAYER 3"}));
  EXPECT_EQ(after.foregroundLayers, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(after.backgroundLayers, (std::vector<int32_t>{3}));
}

TEST_F(SeamSplitter, AnIslandWhoseUvIsThePointsOwnValueKeepsThePoint) {
  Scene scene;
  addCube(scene, 1, 0.0);
  modeler::VertexMap& uv = scene.map(kMapTypeUv, kUv, 2);
  float value[2];
  for (uint32_t c = 0; c < 4; ++c) {   // face 0's values become its points' own values
    const uint32_t point = scene.polygonCorners(0)[c];
    uv.polygonValue(0, point, value);
    uv.setPointValue(point, value);
  }
  Host host(scene);
  ASSERT_EQ(run(host), 0);
  const Scene& after = host.scene();
  expectCornersKeepTheirValues(scene, after);
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(after.polygonCorners(0)[c], scene.polygonCorners(0)[c]);
  EXPECT_TRUE(unusedPoints(after).empty());
  EXPECT_EQ(after.points.size(), 24u);
}

TEST_F(SeamSplitter, IslandsTouchingAtOnePointWithOneValueShareOneCopy) {
  // Two triangles touch at point 0 with the same UV (one UV corner, two islands); a third triangle
  // sees another UV there.
  Scene scene;
  for (int i = 0; i < 7; ++i) scene.addPoint(std::cos(i), std::sin(i), 0);
  scene.addPolygon({0, 1, 2}, "Default", 1, true);
  scene.addPolygon({0, 3, 4}, "Default", 1, true);
  scene.addPolygon({0, 5, 6}, "Default", 1, true);
  modeler::VertexMap& uv = scene.map(kMapTypeUv, kUv, 2);
  for (uint32_t p = 1; p < 7; ++p) {
    const float value[2] = {float(p), 0.0f};
    uv.setPointValue(p, value);
  }
  const float shared[2] = {0.5f, 0.5f}, apart[2] = {9.0f, 9.0f};
  uv.setPolygonValue(0, 0, shared);
  uv.setPolygonValue(1, 0, shared);
  uv.setPolygonValue(2, 0, apart);
  Host host(scene);
  ASSERT_EQ(run(host), 0);
  const Scene& after = host.scene();
  expectCornersKeepTheirValues(scene, after);
  EXPECT_TRUE(unusedPoints(after).empty());
  EXPECT_EQ(after.points.size(), 8u);   // one copy for the shared corner; the third keeps point 0
  EXPECT_EQ(after.polygonCorners(0)[0], after.polygonCorners(1)[0]);
  EXPECT_NE(after.polygonCorners(0)[0], after.polygonCorners(2)[0]);
}

TEST_F(SeamSplitter, CasesThatChangeNothing) {
  struct Case {
    const char* name;
    Scene scene;
    bool message;   // "No UV map selected"
  };
  std::vector<Case> cases;
  {
    Scene none = twoLayerCubes();
    for (modeler::ScenePolygon& polygon : none.polygons) polygon.selected = false;
    cases.push_back({"nothing selected", none, false});
  }
  {
    Scene noMap;
    for (int i = 0; i < 3; ++i) noMap.addPoint(i, i % 2, 0);
    noMap.addPolygon({0, 1, 2}, "Default", 1, true);
    cases.push_back({"no UV map", noMap, true});
  }
  {
    Scene notANumber;
    addCube(notANumber, 1, 0.0);
    const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    modeler::VertexMap& uv = notANumber.map(kMapTypeUv, kUv, 2);
    for (uint32_t p = 0; p < 6; ++p) uv.setPolygonValue(p, notANumber.polygonCorners(p)[0], nan);
    cases.push_back({"NaN UVs on every face", notANumber, false});
  }
  for (const Case& c : cases) {
    Host host(c.scene);
    EXPECT_EQ(run(host, false), 0) << c.name;
    EXPECT_EQ(host.scene().points.size(), c.scene.points.size()) << c.name;
    for (uint32_t p = 0; p < c.scene.polygons.size(); ++p)
      for (uint32_t k = 0; k < c.scene.polygons[p].cornerCount; ++k)
        EXPECT_EQ(host.scene().polygonCorners(p)[k], c.scene.polygonCorners(p)[k]) << c.name;
    EXPECT_EQ(!host.messages.empty() && host.messages[0].text == "No UV map selected", c.message) << c.name;
    EXPECT_EQ(host.scene().foregroundLayers, c.scene.foregroundLayers) << c.name;
  }
}

TEST_F(SeamSplitter, FailuresRestoreTheLayers) {
  Host host(twoLayerCubes());
  host.failPointScan = 4;
  EXPECT_EQ(run(host), 4);
  EXPECT_EQ(host.scene().points.size(), 16u);
  EXPECT_EQ(host.scene().foregroundLayers, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(host.scene().backgroundLayers, (std::vector<int32_t>{3}));
  ASSERT_FALSE(host.edits.empty());
  EXPECT_EQ(host.edits.back().error, 4);
  // Early ends: a wrong version, a missing service (the panel service is required).
  const ServerEntry* server = module->findServer(kClassCommandSequence, "seamsplitter");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(host.activateServer(*server, 4, host.commandLocal("")), kActivateBadVersion);
  for (const char* service : {kServicePanels, kServiceFontList}) {
    Host missing(twoLayerCubes());
    missing.withholdService(service);
    EXPECT_EQ(missing.activate(*module), kActivateMissingService) << service;
    EXPECT_EQ(missing.scene().points.size(), 16u) << service;
    for (const modeler::CommandRecord& command : missing.commands) EXPECT_NE(command.name, "SETLAYER") << service;
  }
}

// An edge data file (int32 count, then per edge an int32 layer and two float64 xyz) that cuts the
// fan around the mesh's most connected point out of the rest: a seam loop.
void writeSeamLoop(const Scene& mesh, const std::string& path) {
  std::map<uint32_t, std::vector<uint32_t>> fans;
  for (uint32_t p = 0; p < mesh.polygons.size(); ++p)
    for (uint32_t c = 0; c < mesh.polygons[p].cornerCount; ++c) fans[mesh.polygonCorners(p)[c]].push_back(p);
  uint32_t centre = 0;
  for (const auto& fan : fans)
    if (fan.second.size() > fans[centre].size()) centre = fan.first;
  std::ofstream out(path, std::ios::binary);
  const int32_t count = int32_t(fans[centre].size());
  out.write(reinterpret_cast<const char*>(&count), 4);
  for (uint32_t p : fans[centre]) {
    const uint32_t n = mesh.polygons[p].cornerCount, *c = mesh.polygonCorners(p);
    for (uint32_t i = 0; i < n; ++i) {
      if (c[i] == centre || c[(i + 1) % n] == centre) continue;
      const int32_t layer = 1;
      out.write(reinterpret_cast<const char*>(&layer), 4);
      out.write(reinterpret_cast<const char*>(mesh.points[c[i]].position), 24);
      out.write(reinterpret_cast<const char*>(mesh.points[c[(i + 1) % n]].position), 24);
    }
  }
}

TEST(SeamSplitterCommandLine, SplitsTheSeamsOfARealUvMap) {
  const std::string mesh = std::string(MESHTOOLS_SHARED_MESHES) + "/nefertiti.off";
  if (!std::ifstream(mesh)) GTEST_SKIP() << "no shared mesh " << mesh;
  const std::string folder = testing::TempDir(), seams = folder + "splitter_seams.bin",
                    unfolded = folder + "splitter_uv.json", split = folder + "splitter_split.json",
                    log = folder + "splitter_run.txt";
  std::string error;
  Scene original, before, after;
  ASSERT_TRUE(modeler::readSceneFile(mesh, &original, &error)) << error;
  writeSeamLoop(original, seams);
  const std::string modeler = MODELER_BINARY;
  ASSERT_EQ(std::system((modeler + " run unfolder " + mesh + " --seed 1 --set 'Separate Edge=on' --set 'Edge Data=" + seams + "' -o " + unfolded +
                         " > " + log + " 2>&1").c_str()),
            0);
  ASSERT_EQ(std::system((modeler + " run seamsplitter " + unfolded + " --select polygons:0-561 -o " + split + " > " + log +
                         " 2>&1").c_str()),
            0);
  ASSERT_TRUE(modeler::readSceneFile(unfolded, &before, &error)) << error;
  ASSERT_TRUE(modeler::readSceneFile(split, &after, &error)) << error;
  ASSERT_EQ(after.polygons.size(), before.polygons.size());
  EXPECT_GT(after.points.size(), before.points.size());   // the seam loop's points were split
  for (uint32_t p = 0; p < before.polygons.size(); ++p)
    for (uint32_t c = 0; c < before.polygons[p].cornerCount; ++c)
      ASSERT_EQ(seenValue(after, kMapTypeUv, kUv, p, c), seenValue(before, kMapTypeUv, kUv, p, c)) << p;
  EXPECT_TRUE(unusedPoints(after).empty());
  // No point shows two UVs any more.
  std::map<uint32_t, std::vector<float>> uvOfPoint;
  for (uint32_t p = 0; p < after.polygons.size(); ++p)
    for (uint32_t c = 0; c < after.polygons[p].cornerCount; ++c) {
      const uint32_t point = after.polygonCorners(p)[c];
      const std::vector<float> value = seenValue(after, kMapTypeUv, kUv, p, c);
      auto found = uvOfPoint.emplace(point, value);
      EXPECT_EQ(found.first->second, value) << "point " << point;
    }
  for (const std::string& file : {seams, unfolded, split}) std::remove(file.c_str());
}

}  // namespace
