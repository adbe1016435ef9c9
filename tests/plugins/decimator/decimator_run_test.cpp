// `decimator` end to end through the stand-in host: the identity round trip of every attribute,
// result layers, the log and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "decimator_test_support.h"

namespace {

using namespace decimator_test;

class DecimatorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    module = loadDecimator();
    ASSERT_NE(module, nullptr);
  }

  static size_t countMessages(const modeler::Host& host, const std::string& text) {
    return size_t(std::count_if(host.messages.begin(), host.messages.end(),
                                [&](const modeler::MessageRecord& m) { return m.text == text; }));
  }

  std::unique_ptr<modeler::Module> module;
};

// The input point at the output point's position.
uint32_t sourcePoint(const modeler::Scene& scene, uint32_t point, int32_t sourceLayer) {
  const double* x = scene.points[point].position;
  for (uint32_t p : pointsOfLayer(scene, sourceLayer)) {
    const double* y = scene.points[p].position;
    if (std::fabs(x[0] - y[0]) + std::fabs(x[1] - y[1]) + std::fabs(x[2] - y[2]) < 1e-12) return p;
  }
  ADD_FAILURE() << "no source point at the position of point " << point;
  return 0;
}

// The input polygon of the output polygon: same surface, every corner among its corners.
uint32_t sourcePolygon(const modeler::Scene& scene, uint32_t polygon, const std::vector<uint32_t>& corners,
                       int32_t sourceLayer) {
  for (uint32_t q : polygonsOfLayer(scene, sourceLayer)) {
    if (scene.polygons[q].surface != scene.polygons[polygon].surface) continue;
    const uint32_t* c = scene.polygonCorners(q);
    const uint32_t n = scene.polygons[q].cornerCount;
    bool all = true;
    for (uint32_t p : corners) all = all && std::find(c, c + n, p) != c + n;
    if (all) return q;
  }
  ADD_FAILURE() << "no source polygon for polygon " << polygon;
  return 0;
}

TEST_F(DecimatorRun, IdentityRoundTripKeepsEveryAttributeInANewLayer) {
  const modeler::Scene input = makeAttributesScene();
  modeler::Host host(input);
  ASSERT_EQ(host.activate(*module, argumentText("1000", true)), 0);
  EXPECT_TRUE(host.hostErrors.empty()) << host.hostErrors.front();
  const modeler::Scene& out = host.scene();
  expectSourceUnchanged(input, out);
  EXPECT_EQ(out.foregroundLayers, std::vector<int32_t>{2});

  const std::vector<uint32_t> points = pointsOfLayer(out, 2);
  const std::vector<uint32_t> polygons = polygonsOfLayer(out, 2);
  ASSERT_EQ(points.size(), 12u);
  ASSERT_EQ(polygons.size(), 11u);   // five quads and two triangles as triangles, the selected quad kept

  struct MapName {
    uint32_t type;
    const char* name;
  };
  const MapName cornerMaps[] = {{kMapTypeUv, "UV A"}, {kMapTypeUv, "UV B"}, {kMapTypeRgb, "Paint"},
                                {kMapTypeRgba, "Tint"}};
  const MapName pointMaps[] = {{kMapTypeWeight, "Bone"}, {kMapTypeMorph, "Smile"},   {kMapTypeSpot, "Pose"},
                               {kMapTypeSubpatch, "Crease"}, {kMapTypePick, "Rim"}, {kMapTypePick, "Top"},
                               {kMapTypeWeight, "Empty"}};
  size_t quads = 0;
  for (uint32_t polygon : polygons) {
    const modeler::ScenePolygon& shape = out.polygons[polygon];
    std::vector<uint32_t> sources;
    for (uint32_t c = 0; c < shape.cornerCount; ++c)
      sources.push_back(sourcePoint(out, out.polygonCorners(polygon)[c], 1));
    const uint32_t source = sourcePolygon(out, polygon, sources, 1);
    if (shape.cornerCount == 4) {
      ++quads;
      EXPECT_EQ(source, kPreservedCell);
      for (uint32_t c = 0; c < 4; ++c) {   // kept as it stands: corner order and exact positions
        EXPECT_EQ(sources[c], out.polygonCorners(source)[c]);
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(out.points[out.polygonCorners(polygon)[c]].position[k], out.points[sources[c]].position[k]);
      }
    }
    for (uint32_t tag : {kTagPart, kTagColour}) {
      const std::string* a = out.polygonTag(source, tag);
      const std::string* b = out.polygonTag(polygon, tag);
      ASSERT_EQ(a == nullptr, b == nullptr);
      if (a != nullptr) {
        EXPECT_EQ(*a, *b);
      }
    }
    for (const MapName& map : cornerMaps)
      for (uint32_t c = 0; c < shape.cornerCount; ++c) {
        std::vector<float> was, now;
        const bool had = valueSeen(out, map.type, map.name, source, sources[c], was);
        const bool has = valueSeen(out, map.type, map.name, polygon, out.polygonCorners(polygon)[c], now);
        // A map that the polygon's surface does not use is not written for it.
        const bool used = std::string(map.name) == "UV A" ||
                          (std::string(map.name) == "Tint") == (out.surfaces[shape.surface].name == "Metal") ||
                          (std::string(map.name) == "UV B" && out.surfaces[shape.surface].name == "Skin");
        if (!used) continue;
        ASSERT_TRUE(had && has) << map.name << " polygon " << polygon << " corner " << c;
        EXPECT_EQ(was, now) << map.name << " polygon " << polygon << " corner " << c;
      }
  }
  EXPECT_EQ(quads, 1u);

  for (uint32_t point : points) {
    const uint32_t source = sourcePoint(out, point, 1);
    for (const MapName& map : pointMaps) {
      const modeler::VertexMap* m = out.findMap(map.type, map.name);
      ASSERT_NE(m, nullptr);
      std::vector<float> was(size_t(m->dimension) + 1, 0.0f), now(size_t(m->dimension) + 1, 0.0f);
      bool had = m->pointValue(source, was.data());
      if (std::string(map.name) == "Empty") had = false;   // zero everywhere: not carried
      ASSERT_EQ(m->pointValue(point, now.data()), had) << map.name << " point " << point;
      if (had) {
        EXPECT_EQ(was, now) << map.name << " point " << point;
      }
    }
  }

  // The seam points keep per-polygon values; points with one value in a map get none.
  const modeler::VertexMap* uvA = out.findMap(kMapTypeUv, "UV A");
  std::map<uint32_t, size_t> ownValues;
  for (const auto& key : uvA->polygonValueKeys())
    if (out.polygons[key.first].layer == 2) ++ownValues[sourcePoint(out, key.second, 1)];
  EXPECT_GT(ownValues[2], 0u);
  EXPECT_GT(ownValues[6], 0u);
  EXPECT_EQ(ownValues.size(), 2u);
}

}  // namespace
