// `decimator` end to end through the stand-in host: the identity round trip of every attribute,
// result layers, the log and bad input.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "decimator_test_support.h"
#include "modeler/scene_io.h"
#include "tests/simplify/envelope_fixtures.h"

namespace {

using namespace decimator_test;

// The module is loaded anew for each test. The helpers below match output to input by position and
// shape.
class DecimatorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    module = loadDecimator();
    ASSERT_NE(module, nullptr);
  }

  // Counts exact text matches, so a message that only starts with `text` is not counted.
  static size_t countMessages(const modeler::Host& host, const std::string& text) {
    return size_t(std::count_if(host.messages.begin(), host.messages.end(),
                                [&](const modeler::MessageRecord& m) { return m.text == text; }));
  }

  std::unique_ptr<modeler::Module> module;
};

// The input point at the output point's position.
uint32_t sourcePoint(const modeler::Scene& scene, uint32_t point, int32_t sourceLayer) {
  // Linear scan of the layer's points for an L1 distance below 1e-12, in effect an exact match;
  // with duplicate positions the first point wins. On no match it records a non-fatal failure and
  // returns 0, so the caller's loop goes on.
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
  // Takes the first source polygon on the same surface that holds every given corner. A triangle
  // cut from a quad shares three of its corners, so it maps back to that quad.
  for (uint32_t q : polygonsOfLayer(scene, sourceLayer)) {
    if (scene.polygons[q].surface != scene.polygons[polygon].surface) continue;
    const uint32_t* c = scene.polygonCorners(q);
    const uint32_t n = scene.polygons[q].cornerCount;
    bool all = true;
    // The && skips the search once one corner is missing.
    for (uint32_t p : corners) all = all && std::find(c, c + n, p) != c + n;
    if (all) return q;
  }
  ADD_FAILURE() << "no source polygon for polygon " << polygon;
  return 0;
}

// Runs the module on the attributes scene with `arguments` (a goal above the polygon count) and
// checks that the new layer 2 holds the input exactly.
void expectIdentityRoundTrip(const modeler::Module& module, const std::string& arguments) {
  SCOPED_TRACE(arguments);
  const modeler::Scene input = makeAttributesScene();
  modeler::Host host(input);
  ASSERT_EQ(host.activate(module, arguments), 0);
  // The streamed front() is evaluated only when the assertion fails, that is, when hostErrors is
  // not empty.
  ASSERT_TRUE(host.hostErrors.empty()) << host.hostErrors.front();
  const modeler::Scene& out = host.scene();
  expectSourceUnchanged(input, out);
  // Only the new layer is left in the foreground.
  EXPECT_EQ(out.foregroundLayers, std::vector<int32_t>{2});

  const std::vector<uint32_t> points = pointsOfLayer(out, 2);
  const std::vector<uint32_t> polygons = polygonsOfLayer(out, 2);
  // The 12 output points match the input's points one to one, so every corner lookup below finds a
  // source.
  ASSERT_EQ(points.size(), 12u);
  ASSERT_EQ(polygons.size(), 11u);   // five quads and two triangles as triangles, the selected quad kept

  // Names a vertex map by its type and name.
  struct MapName {
    uint32_t type;
    const char* name;
  };
  // Maps read per corner; the point maps below are compared point by point.
  const MapName cornerMaps[] = {{kMapTypeUv, "UV A"}, {kMapTypeUv, "UV B"}, {kMapTypeRgb, "Paint"},
                                {kMapTypeRgba, "Tint"}};
  const MapName pointMaps[] = {{kMapTypeWeight, "Bone"}, {kMapTypeMorph, "Smile"},   {kMapTypeSpot, "Pose"},
                               {kMapTypeSubpatch, "Crease"}, {kMapTypePick, "Rim"}, {kMapTypePick, "Top"},
                               {kMapTypeWeight, "Empty"}};
  size_t quads = 0;
  for (uint32_t polygon : polygons) {
    const modeler::ScenePolygon& shape = out.polygons[polygon];
    std::vector<uint32_t> sources;
    // Each output corner mapped back by position to its input point in layer 1.
    for (uint32_t c = 0; c < shape.cornerCount; ++c)
      sources.push_back(sourcePoint(out, out.polygonCorners(polygon)[c], 1));
    const uint32_t source = sourcePolygon(out, polygon, sources, 1);
    // The only four-corner polygon must be the preserved cell, with its corners in the same order
    // and at bit-identical positions.
    if (shape.cornerCount == 4) {
      ++quads;
      EXPECT_EQ(source, kPreservedCell);
      for (uint32_t c = 0; c < 4; ++c) {   // kept as it stands: corner order and exact positions
        EXPECT_EQ(sources[c], out.polygonCorners(source)[c]);
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(out.points[out.polygonCorners(polygon)[c]].position[k], out.points[sources[c]].position[k]);
      }
    }
    // Part and colour tags: present on both or neither, and equal when present.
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

  // Every listed point map must exist in the output, and a new point has a value exactly when its
  // source point had one.
  for (uint32_t point : points) {
    const uint32_t source = sourcePoint(out, point, 1);
    for (const MapName& map : pointMaps) {
      const modeler::VertexMap* m = out.findMap(map.type, map.name);
      ASSERT_NE(m, nullptr);
      std::vector<float> was(size_t(m->dimension) + 1, 0.0f), now(size_t(m->dimension) + 1, 0.0f);
      bool had = m->pointValue(source, was.data());
      // Overrides `had` so that "Empty" is expected to have no value at any new point.
      if (std::string(map.name) == "Empty") had = false;   // zero everywhere: not carried
      ASSERT_EQ(m->pointValue(point, now.data()), had) << map.name << " point " << point;
      if (had) {
        EXPECT_EQ(was, now) << map.name << " point " << point;
      }
    }
  }

  // The seam points keep per-polygon values; points with one value in a map get none.
  const modeler::VertexMap* uvA = out.findMap(kMapTypeUv, "UV A");
  // Counts the per-polygon UV A entries of layer-2 polygons by source point. Only input points 2
  // and 6 may carry them.
  std::map<uint32_t, size_t> ownValues;
  for (const auto& key : uvA->polygonValueKeys())
    if (out.polygons[key.first].layer == 2) ++ownValues[sourcePoint(out, key.second, 1)];
  EXPECT_GT(ownValues[2], 0u);
  EXPECT_GT(ownValues[6], 0u);
  EXPECT_EQ(ownValues.size(), 2u);
}

// The goal of 1000 is above the polygon count, so no attribute weight may change the output. Each
// weight value runs the whole round trip.
TEST_F(DecimatorRun, IdentityRoundTripKeepsEveryAttributeInANewLayer) {
  // Attribute weights of 0 (values must still come back), negative and absurd weights, defaults.
  for (const char* weight : {"10", "0", "-25", "1e30"})
    expectIdentityRoundTrip(*module, argumentTextWithWeights("1000", weight, true));
}

// The stand-in's own "attributes" sample, whatever maps it carries: with its quad selected and a
// goal above the triangle count, every corner of the new layer shows the input's value in every map
// its surface uses and none in the others, every point keeps its point-map values, a point has
// per-polygon values exactly where its polygons see more than one value, and the quad is kept.
TEST_F(DecimatorRun, TheStandInsAttributesSampleComesBackInANewLayer) {
  modeler::Scene input;
  ASSERT_TRUE(modeler::makeSampleScene("attributes", &input));
  // The first four-corner polygon of the sample is selected, so the run keeps it as it stands.
  uint32_t quad = 0;
  while (quad < input.polygons.size() && input.polygons[quad].cornerCount != 4) ++quad;
  ASSERT_LT(quad, input.polygons.size());
  input.polygons[quad].selected = true;
  modeler::Host host(input);
  ASSERT_EQ(host.activate(*module, argumentText("1000", true)), 0);
  ASSERT_TRUE(host.hostErrors.empty()) << host.hostErrors.front();
  const modeler::Scene& out = host.scene();
  expectSourceUnchanged(input, out);
  ASSERT_EQ(pointsOfLayer(out, 2).size(), pointsOfLayer(input, 1).size());
  ASSERT_EQ(polygonsOfLayer(out, 2).size(), polygonsOfLayer(input, 1).size());

  // The corner maps a surface uses: its colour map and the UV maps of its image layers.
  auto uses = [&](uint32_t surface, const modeler::VertexMap& map) {
    const modeler::Surface& s = input.surfaces[surface];
    if (map.type != kMapTypeUv) return map.name == s.colourMap;
    for (const auto& channel : s.textures)
      for (const modeler::TextureLayer& layer : channel.second)
        if (layer.type == 0 && layer.projection == 5 && layer.uvMap == map.name) return true;
    return false;
  };
  // Key (map name, output point) to the distinct values seen at that point across the layer's
  // polygons.
  std::map<std::pair<std::string, uint32_t>, std::vector<std::vector<float>>> seenAtPoint;
  for (uint32_t polygon : polygonsOfLayer(out, 2)) {
    const uint32_t n = out.polygons[polygon].cornerCount;
    const uint32_t* corners = out.polygonCorners(polygon);
    std::vector<uint32_t> sources;
    for (uint32_t c = 0; c < n; ++c) sources.push_back(sourcePoint(out, corners[c], 1));
    const uint32_t source = sourcePolygon(out, polygon, sources, 1);
    if (n == 4) {
      EXPECT_EQ(source, quad);
      for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(sources[c], input.polygonCorners(quad)[c]);
    }
    for (uint32_t tag : {kTagPart, kTagColour}) {
      const std::string* a = out.polygonTag(source, tag);
      const std::string* b = out.polygonTag(polygon, tag);
      ASSERT_EQ(a == nullptr, b == nullptr) << "polygon " << polygon;
      if (a != nullptr) {
        EXPECT_EQ(*a, *b);
      }
    }
    // Only UV, RGB and RGBA maps are compared per corner; point maps are checked in the loop
    // further down.
    for (const modeler::VertexMap& map : input.maps) {
      if (map.type != kMapTypeUv && map.type != kMapTypeRgb && map.type != kMapTypeRgba) continue;
      const bool used = uses(out.polygons[polygon].surface, map);
      for (uint32_t c = 0; c < n; ++c) {
        std::vector<float> was, now;
        const bool has = valueSeen(out, map.type, map.name, polygon, corners[c], now);
        // polygonValue reads only the per-polygon entry. A map the surface does not use must have
        // none for this polygon.
        const bool polygonOwn = out.findMap(map.type, map.name)->polygonValue(polygon, corners[c], now.data());
        if (!used) {
          EXPECT_FALSE(polygonOwn) << map.name << " polygon " << polygon;
          continue;
        }
        ASSERT_TRUE(valueSeen(input, map.type, map.name, source, sources[c], was) && has)
            << map.name << " polygon " << polygon << " corner " << c;
        EXPECT_EQ(was, now) << map.name << " polygon " << polygon << " corner " << c;
        // Records each distinct value once, so several entries mean the point sits on a seam in
        // this map.
        auto& values = seenAtPoint[{map.name, corners[c]}];
        if (std::find(values.begin(), values.end(), now) == values.end()) values.push_back(now);
      }
    }
  }
  // Counts points where some map shows more than one distinct value; at least 10 are expected.
  size_t seamPoints = 0;   // the two UV seams and the quad's colour
  for (const auto& seen : seenAtPoint) seamPoints += seen.second.size() > 1 ? 1 : 0;
  EXPECT_GE(seamPoints, 10u);
  // In every input map, a layer-2 point has per-polygon entries exactly when its polygons saw
  // several values. Point values of non-corner maps must match the source point's values.
  for (const modeler::VertexMap& map : input.maps) {
    const modeler::VertexMap& written = *out.findMap(map.type, map.name);
    std::map<uint32_t, size_t> ownValues;
    for (const auto& key : written.polygonValueKeys())
      if (out.polygons[key.first].layer == 2) ++ownValues[key.second];
    for (uint32_t point : pointsOfLayer(out, 2)) {
      const auto seen = seenAtPoint.find({map.name, point});
      const bool several = seen != seenAtPoint.end() && seen->second.size() > 1;
      EXPECT_EQ(ownValues.count(point) != 0, several) << map.name << " point " << point;
      if (map.type == kMapTypeUv || map.type == kMapTypeRgb || map.type == kMapTypeRgba) continue;
      std::vector<float> was(size_t(map.dimension) + 1, 0.0f), now(size_t(map.dimension) + 1, 0.0f);
      const uint32_t source = sourcePoint(out, point, 1);
      bool had = map.pointValue(source, was.data());
      // A value that changes nothing (a weight or offset of 0, an absolute morph at the point) is
      // not written.
      const double* x = out.points[source].position;
      // For a spot map, a value equal to the point's float-rounded position is treated as changing
      // nothing. For other maps, all-zero values are. Pick maps are expected even when they change
      // nothing.
      const bool noEffect = map.type == kMapTypeSpot
                                ? was[0] == float(x[0]) && was[1] == float(x[1]) && was[2] == float(x[2])
                                : std::all_of(was.begin(), was.end(), [](float v) { return v == 0.0f; });
      if (map.type != kMapTypePick && noEffect) had = false;
      ASSERT_EQ(written.pointValue(point, now.data()), had) << map.name << " point " << point;
      if (had) {
        EXPECT_EQ(was, now) << map.name << " point " << point;
      }
    }
  }
}

}  // namespace

namespace {

// Goal 2 equals the two triangles, so no contraction runs and the log holds only the mesh dump.
TEST_F(DecimatorRun, LogShowsTheMeshAsTheSimplificationReadsIt) {
  const std::string folder = makeTempFolder();
  const std::string path = folder + "/pair.log";
  modeler::Host host(makeTwoTriangleScene());
  ASSERT_EQ(host.activate(*module, argumentText("2", false, path)), 0);
  // Worked check: triangle 1's colours 0 3 4 give point 2 a second colour entry (0 0 1 beside 1 1
  // 1), hence five colours for four vertices, while the UVs need only four.
  const char* expected =
      "Pair\n\n"
      "vertex num[ 4 ]\n"
      "vertex 0 {\n position: 0 0 0\n bone_weight: \"Arm\" 0\n"
      " EndoMorph_relative: \"Lift\" 0 0 0\n EndoMorph_absolute: \"Place\" 0 0 0\n}\n"
      "vertex 1 {\n position: 2 0 0\n bone_weight: \"Arm\" 0.5\n"
      " EndoMorph_relative: \"Lift\" 0 0 0.125\n EndoMorph_absolute: \"Place\" 2 0 0\n}\n"
      "vertex 2 {\n position: 2 1 0\n bone_weight: \"Arm\" 1\n"
      " EndoMorph_relative: \"Lift\" 0 0 0\n EndoMorph_absolute: \"Place\" 3 4 5\n}\n"
      "vertex 3 {\n position: 0 1 0.5\n bone_weight: \"Arm\" 1.5\n"
      " EndoMorph_relative: \"Lift\" 0 0 0\n EndoMorph_absolute: \"Place\" 0 1 0.5\n}\n"
      "\nvertex_color num[ 5 ]\n0: 0.5 0.5 0.5\n1: 1 1 1\n2: 1 1 1\n3: 0 0 1\n4: 1 1 1\n"
      "\nvertex_uv channel: Diffuse layer: 0 num[ 4 ]\n0: 0 0.5\n1: 0.25 0.5\n2: 0.5 0.5\n3: 0.75 0.5\n"
      "\ntriangle num[ 2 ]\n"
      "triangle 0 (original polygon number 0) {\n vertex:  0 1 2\n surface Cloth\n polyset Sleeve\n"
      " color: 0 1 2\n uv channel: Diffuse layer: 0  0 1 2\n}\n"
      "triangle 1 (original polygon number 1) {\n vertex:  0 2 3\n surface Cloth\n sketch color 12\n"
      " color: 0 3 4\n uv channel: Diffuse layer: 0  0 2 3\n}\n"
      "\npreserved polygon num[ 0 ]\n"
      "\n";
  EXPECT_EQ(readFile(path), expected);
  // The goal of 2 matches the polygon count, so both input triangles reach layer 2.
  EXPECT_EQ(polygonsOfLayer(host.scene(), 2).size(), 2u);
}

// With the ends of the shared edge selected, the one contraction of goal 1 goes along the cheaper
// boundary edge into a preserved vertex, which keeps its place and values, and the other triangle
// stays: the record is known exactly.
TEST_F(DecimatorRun, LogRecordsEachContractionAfterTheMesh) {
  const std::string path = makeTempFolder() + "/contraction.log";
  modeler::Scene scene = makeTwoTriangleScene();
  // Points 0 and 2 are the ends of the edge shared by triangles 0 1 2 and 0 2 3.
  for (uint32_t p : {0u, 2u}) scene.points[p].selected = true;
  modeler::Host host(scene);
  ASSERT_EQ(host.activate(*module, argumentText("1", true, path)), 0);
  const std::string log = readFile(path);
  // The mesh dump ends with zero preserved polygons and a blank line; the contraction records
  // follow it.
  const std::string dumpEnd = "\npreserved polygon num[ 0 ]\n\n";
  const size_t records = log.find(dumpEnd);
  ASSERT_NE(records, std::string::npos) << log;
  // Morph values stay in the normalised mesh's scale (here 0.5): the absolute morph (3, 4, 5) shows
  // as 1.5 2 2.5.
  EXPECT_EQ(log.substr(records + dumpEnd.size()),
            "contract 1 => 2 {\n"
            " position: 2 1 0\n"
            " bone_weight: \"Arm\" 1\n"
            " EndoMorph_relative: \"Lift\" 0 0 0\n"
            " EndoMorph_absolute: \"Place\" 1.5 2 2.5\n"
            " color:\n"
            "  attribute: 1 => 2  value: 1 1 1\n"
            "  attribute: 3  value: 0 0 1\n"
            " uv channel: Diffuse layer: 0\n"
            "  attribute: 1 => 2  value: 0.5 0.5\n"
            "}\n");
  // The contraction leaves one triangle in layer 2.
  EXPECT_EQ(polygonsOfLayer(host.scene(), 2).size(), 1u);
}

TEST_F(DecimatorRun, LogOfAPreservedPolygonListsAllItsCorners) {
  const std::string path = makeTempFolder() + "/quad.log";
  modeler::Scene scene;
  scene.name = "";
  // Worked positions from (i % 3, i / 2): 0 to (0,0), 1 to (1,0), 2 to (2,1), 3 to (0,1), matching
  // the expected log.
  for (int i = 0; i < 4; ++i) scene.addPoint(i % 3, i / 2, 0);
  // The selected quad has corners 0 1 3 2. With a goal of 5 above the polygon count, the log shows
  // it as a preserved polygon with its corners in that order.
  scene.addPolygon({0, 1, 3, 2}, "Default", 1, true);
  modeler::Host host(scene);
  ASSERT_EQ(host.activate(*module, argumentText("5", true, path)), 0);
  // The empty scene name gives the two blank lines that open the log.
  EXPECT_EQ(readFile(path),
            "\n\nvertex num[ 4 ]\n"
            "vertex 0 {\n position: 0 0 0\n}\nvertex 1 {\n position: 1 0 0\n}\n"
            "vertex 2 {\n position: 2 1 0\n}\nvertex 3 {\n position: 0 1 0\n}\n"
            "\ntriangle num[ 0 ]\n"
            "\npreserved polygon num[ 1 ]\n"
            "polygon 0 (original polygon number 0) {\n vertex:  0 1 3 2\n surface Default\n}\n"
            "\n");
}

// Fills the listed layers of the attributes scene with a point each.
modeler::Scene withUsedLayers(std::initializer_list<int32_t> layers) {
  // A single point at (9, 9, 9) in each listed layer is enough to mark that layer as in use.
  modeler::Scene scene = makeAttributesScene();
  for (int32_t layer : layers) scene.addPoint(9, 9, 9, layer);
  return scene;
}

// Layers 2 and 3 are taken, so goal 2000 goes to layer 4 and goal 1000 to layer 5. Both goals
// exceed the count, so each layer gets 12 polygons.
TEST_F(DecimatorRun, EachGoalGoesIntoTheFirstEmptyLayer) {
  const modeler::Scene input = withUsedLayers({2, 3, 7, 8, 9, 10});
  modeler::Host host(input);
  ASSERT_EQ(host.activate(*module, argumentText("2000 1000")), 0);
  expectSourceUnchanged(input, host.scene());
  EXPECT_EQ(polygonsOfLayer(host.scene(), 4).size(), 12u);   // the larger goal first
  EXPECT_EQ(polygonsOfLayer(host.scene(), 5).size(), 12u);
  // The last layer written ends up alone in the foreground.
  EXPECT_EQ(host.scene().foregroundLayers, std::vector<int32_t>{5});
  ASSERT_GE(host.commands.size(), 2u);
  EXPECT_EQ(host.commands[0].name, "SETLAYER");
  EXPECT_EQ(host.commands[0].arguments, std::vector<std::string>{"4"});
}

// With layers 2 to 10 all taken, the run writes no point or polygon and leaves layer 1 in the
// foreground.
TEST_F(DecimatorRun, NoEmptyLayerLeftWritesNothingAndSaysSo) {
  const modeler::Scene input = withUsedLayers({2, 3, 4, 5, 6, 7, 8, 9, 10});
  modeler::Host host(input);
  ASSERT_EQ(host.activate(*module, argumentText("1000")), 0);
  EXPECT_EQ(countMessages(host, "No empty layer is left for the result"), 1u);
  EXPECT_EQ(host.scene().points.size(), input.points.size());
  EXPECT_EQ(host.scene().polygons.size(), input.polygons.size());
  EXPECT_EQ(host.scene().foregroundLayers, std::vector<int32_t>{1});
  expectSourceUnchanged(input, host.scene());
}

// Each case gives either the single expected message or none at all. `newPolygons` caps the
// polygons added, and 0 also forbids new points.
TEST_F(DecimatorRun, BadInputGetsAMessageOrASoundResultAndLeavesTheSourceAlone) {
  struct Case {
    const char* name;
    std::string arguments;
    bool nanPoint;
    const char* message;     // expected information, or null
    const char* second;      // its second line
    size_t newPolygons;      // at most this many polygons in new layers
    bool messageIsPrefix = false;   // the message starts so (it goes on with a count)
    const char* reason = nullptr;   // and ends so
  };
  // A path in a folder that does not exist, so the log file cannot be opened.
  const std::string missing = "/nonexistent-folder/decimator.log";
  const Case cases[] = {
      {"NaN position", argumentText("1000"), true, "Cannot simplify: some points of the layer have no finite position",
       nullptr, 0},
      {"unwritable log", argumentText("1000", false, missing), false, "Cannot open file", missing.c_str(), 0},
      {"log on a device", argumentText("1000", false, "/dev/full"), false, "Cannot open file", "/dev/full", 0},
      // No mesh goes down to nothing: the run says where it stopped.
      {"goal of 0", argumentText("0"), false, "Goal 0 not reached: stopped at ", nullptr, 12, true,
       " polygons (refused contractions)"},
      {"negative goal", argumentText("-40"), false, "Goal 0 not reached: stopped at ", nullptr, 12, true,
       " polygons (refused contractions)"},
      {"absurd goal", argumentText("1e300"), false, nullptr, nullptr, 12},
      {"no goal", argumentText("none"), false, "Goal holds no number", "none", 0},
      {"absurd weights", argumentTextWithWeights("0.5", "3e38", false), false, nullptr, nullptr, 12},
      {"negative weights", argumentTextWithWeights("0.5", "-1", false), false, nullptr, nullptr, 12},
      {"envelope of 0", "\".5\" 5 20 0 0 0 10 5 10 5 10 10 10 0 \"\" 1 0 0 3 0 \"\" \"\"", false,
       "Envelope is too small", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modeler::Scene input = makeAttributesScene();
    // Point 3's y becomes NaN, which triggers the finite-position message.
    if (c.nanPoint) input.points[3].position[1] = std::nan("");
    modeler::Host host(input);
    EXPECT_EQ(host.activate(*module, c.arguments), 0);
    EXPECT_TRUE(host.hostErrors.empty());
    if (c.message != nullptr) {
      ASSERT_EQ(host.messages.size(), 1u);
      if (c.messageIsPrefix) {
        // rfind with position 0 matches only at the start, so this checks a prefix.
        EXPECT_EQ(host.messages[0].text.rfind(c.message, 0), 0u) << host.messages[0].text;
        if (c.reason != nullptr) {
          const std::string& text = host.messages[0].text;
          const std::string reason = c.reason;
          // The size check comes first so the start of the compared tail cannot wrap below zero.
          EXPECT_TRUE(text.size() >= reason.size() && text.compare(text.size() - reason.size(), reason.size(), reason) == 0)
              << text;
        }
      } else {
        EXPECT_EQ(host.messages[0].text, c.message);
      }
      EXPECT_EQ(host.messages[0].hasSecondText, c.second != nullptr);
      if (c.second != nullptr) {
        EXPECT_EQ(host.messages[0].secondText, c.second);
      }
    } else {
      EXPECT_TRUE(host.messages.empty());
    }
    // Unsigned difference; it assumes the run never removes polygons from the scene.
    const size_t added = host.scene().polygons.size() - input.polygons.size();
    EXPECT_LE(added, c.newPolygons);
    if (c.newPolygons == 0) {
      EXPECT_EQ(host.scene().points.size(), input.points.size());
    }
    // A NaN position never equals itself, so comparing the source for that case would always fail.
    if (!c.nanPoint) expectSourceUnchanged(input, host.scene());
  }
}

// A lookup that serves the active host's services but a monitor service that runs out of memory.
ProgressMonitor* exhaustedMonitor(const char*, const char*) { throw std::bad_alloc(); }
// Nothing was created, so there is nothing to free.
void noDestroy(ProgressMonitor*) {}
MonitorService exhaustedMonitorService = {exhaustedMonitor, noDestroy};
// Answers the monitor service itself and passes every other name to the host's lookup.
void* exhaustedLookup(const char* name, int32_t mode) {
  if (std::string(name) == kServiceMonitor) return &exhaustedMonitorService;
  return modeler::Host::globalLookup()(name, mode);
}

TEST_F(DecimatorRun, RunningOutOfMemoryIsReportedAndEndsEverythingOpen) {
  const std::string path = makeTempFolder() + "/memory.log";
  const modeler::Scene input = makeAttributesScene();
  modeler::Host host(input);
  // Makes `host` the active host for the direct server call below, so the forwarded lookups reach
  // its services.
  modeler::Host::Scope scope(host);
  const ServerEntry* server = module->findServer(kClassCommandSequence);
  ASSERT_NE(server, nullptr);
  CommandLocal* local = host.commandLocal(argumentText("1000", false, path));
  // The server is activated directly with the custom lookup. It still returns 0 after reporting
  // the memory failure.
  EXPECT_EQ(server->activate(kCommandInterfaceVersion, &exhaustedLookup, local, nullptr), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Memory exhausted");
  EXPECT_FALSE(host.editOpen());
  // Every edit the run opened was ended exactly once.
  for (const modeler::EditRecord& edit : host.edits) EXPECT_EQ(edit.endCount, 1);
  EXPECT_EQ(host.scene().polygons.size(), input.polygons.size());
  // The log holds what was written before the failure.
  EXPECT_FALSE(readFile(path).empty());   // the log was written up to there and closed
}

// Runs the server straight through the host to see its result code. A wrong version gives 1, each
// withheld service 2, too few or blank arguments and a failing scan 3, and the remaining cases 0.
TEST_F(DecimatorRun, EarlyEndsAndTheirResults) {
  struct Case {
    const char* name;
    int32_t version;
    const char* withheld;
    std::string arguments;
    bool emptyLayer;
    int32_t failPolygonScan;
    int32_t result;
    const char* message;
  };
  const Case cases[] = {
      {"wrong version", 4, nullptr, argumentText("1000"), false, 0, 1, nullptr},
      {"no messages", 3, "Info Messages 2", argumentText("1000"), false, 0, 2, nullptr},
      {"no state query", 3, "LWM: State Query 3", argumentText("1000"), false, 0, 2, nullptr},
      {"no scene objects", 3, "Scene Objects 4", argumentText("1000"), false, 0, 2, nullptr},
      {"no surfaces", 3, "Surface Functions 2", argumentText("1000"), false, 0, 2, nullptr},
      {"no monitor", 3, "LWM: Dynamic Monitor", argumentText("1000"), false, 0, 2, nullptr},
      {"no panels", 3, "LWPanelServices", argumentText("1000"), false, 0, 2, nullptr},
      {"no textures", 3, "Texture Functions 3", argumentText("1000"), false, 0, 2, nullptr},
      {"wrapper globals missing", 3, "File Request", argumentText("1000"), false, 0, 2, nullptr},
      {"too few arguments", 3, nullptr, "0.5 5 20 0 0 0 10", false, 0, 3, nullptr},
      {"blank arguments", 3, nullptr, "   ", false, 0, 3, nullptr},
      {"empty primary layer", 3, nullptr, argumentText("1000"), true, 0, 0, nullptr},
      {"scan fails", 3, nullptr, argumentText("1000"), false, 9, 3, nullptr},
      {"importance without map", 3, nullptr,
       "\".5\" 5 20 0 0 0 10 5 10 5 10 10 10 1 \"\" 0 1 1 3 0 \"\" \"\"", false, 0, 0,
       "Please select importance map when use importance"},
      {"envelope map without map", 3, nullptr,
       "\".5\" 5 20 0 0 0 10 5 10 5 10 10 10 0 \"\" 0 1 1 3 1 \"\" \"\"", false, 0, 0,
       "Please select weight map when use envelope map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty scene leaves the primary layer empty.
    const modeler::Scene input = c.emptyLayer ? modeler::Scene() : makeAttributesScene();
    modeler::Host host(input);
    if (c.withheld != nullptr) host.withholdService(c.withheld);
    host.failPolygonScan = c.failPolygonScan;
    const ServerEntry* server = module->findServer(kClassCommandSequence);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(host.activateServer(*server, c.version, host.commandLocal(c.arguments)), c.result);
    EXPECT_EQ(host.scene().polygons.size(), input.polygons.size());
    EXPECT_EQ(host.messages.size(), c.message != nullptr ? 1u : 0u);
    if (c.message != nullptr && !host.messages.empty()) {
      EXPECT_EQ(host.messages[0].text, c.message);
    }
    // Every edit is ended once, even on an early end.
    for (const modeler::EditRecord& edit : host.edits) EXPECT_EQ(edit.endCount, 1);
    if (c.emptyLayer) {
      // On an empty layer the run opens exactly one edit and writes nothing.
      EXPECT_EQ(host.edits.size(), 1u);   // counted, nothing read
    }
  }
}

}  // namespace

namespace {

// Goal 1000 with Use Envelope on, the same value for outer and inner, the given precision, and no
// envelope map or log.
std::string envelopeArguments(const std::string& outer, const std::string& precision) {
  return "\"1000\" 5 20 0 0 0 10 5 10 5 10 10 10 0 \"\" 1 " + outer + " " + outer + " " + precision +
         " 0 \"\" \"\"";
}

// A precision of 1e30 runs out of memory while building the envelope. A stop at the monitor's
// first step stops the build. Neither writes any goal, and every monitor created is destroyed.
TEST_F(DecimatorRun, TheEnvelopeIsBuiltBeforeAnyGoal) {
  struct Case {
    const char* name;
    std::string arguments;
    uint32_t stopAtStep;
    const char* message;
    size_t newPolygons;
  };
  const Case cases[] = {
      {"built", envelopeArguments("0.1", "3"), 0, nullptr, 12},
      {"too precise", envelopeArguments("0.1", "1e30"), 0, "Memory exhausted. Error bound checking is too precise", 0},
      {"stopped while building", envelopeArguments("0.1", "3"), 1, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const modeler::Scene input = makeAttributesScene();
    modeler::Host host(input);
    host.monitorStopAtStep = c.stopAtStep;
    EXPECT_EQ(host.activate(*module, c.arguments), 0);
    EXPECT_TRUE(host.hostErrors.empty());
    EXPECT_EQ(host.messages.size(), c.message != nullptr ? 1u : 0u);
    if (c.message != nullptr && !host.messages.empty()) {
      EXPECT_EQ(host.messages[0].text, c.message);
    }
    EXPECT_EQ(host.scene().polygons.size() - input.polygons.size(), c.newPolygons);
    expectSourceUnchanged(input, host.scene());
    size_t created = 0, destroyed = 0;
    for (const modeler::MonitorEvent& e : host.monitorEvents) {
      created += e.kind == modeler::MonitorEvent::Create ? 1 : 0;
      destroyed += e.kind == modeler::MonitorEvent::Destroy ? 1 : 0;
    }
    EXPECT_EQ(created, destroyed);
  }
}

}  // namespace

namespace {

// Goals run largest first on one state, each into its own new layer; a stop during a goal still
// writes that goal as far as it came and runs no later goal. The monitor counts the triangles
// removed against the polygon count less the smallest goal.
TEST_F(DecimatorRun, GoalsRunLargestFirstAndAStopKeepsTheGoalsSoFar) {
  struct Case {
    const char* name;
    uint32_t stopAtStep;
    std::vector<size_t> layerPolygons;   // layers 2, 3, 4
  };
  // 1280 steps of two triangles reach the first goal; the stop comes 100 steps into the second.
  const Case cases[] = {
      {"all goals", 0, {2560, 1280, 512}},
      {"stopped in the second goal", 1380, {2560, 2360, 0}},
  };
  // The icosphere has 5120 triangles, so goals 0.25, 0.1 and 0.5 mean 1280, 512 and 2560
  // triangles, run largest first.
  const modeler::Scene input = sceneOf(simplify_test::icosphere(4));
  ASSERT_EQ(input.polygons.size(), 5120u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modeler::Host host(input);
    // Worked stop: 1280 steps of two triangles reach 2560. Step 1380 is 100 steps, or 200
    // triangles, into the second goal, so layer 3 holds 2360 and layer 4 nothing.
    host.monitorStopAtStep = c.stopAtStep;
    ASSERT_EQ(host.activate(*module, argumentText("0.25 0.1 0.5")), 0);
    EXPECT_TRUE(host.messages.empty());
    expectSourceUnchanged(input, host.scene());
    for (int32_t layer = 2; layer <= 4; ++layer)
      EXPECT_EQ(polygonsOfLayer(host.scene(), layer).size(), c.layerPolygons[size_t(layer - 2)]) << "layer " << layer;
    // The foreground is the last layer written: 3 after the stop, 4 otherwise.
    const int32_t last = c.layerPolygons.back() == 0 ? 3 : 4;
    EXPECT_EQ(host.scene().foregroundLayers, std::vector<int32_t>{last});

    uint64_t total = 0, removed = 0;
    size_t created = 0, destroyed = 0;
    for (const modeler::MonitorEvent& e : host.monitorEvents) {
      if (e.kind == modeler::MonitorEvent::Create) ++created;
      if (e.kind == modeler::MonitorEvent::Destroy) ++destroyed;
      if (e.kind == modeler::MonitorEvent::Init) total = e.count;
      if (e.kind == modeler::MonitorEvent::Step) removed += e.count;
    }
    EXPECT_EQ(created, 1u);
    EXPECT_EQ(destroyed, 1u);
    // Total is 5120 - 512 = 4608. Removed is 4608 after all goals, or 5120 - 2360 = 2760 after the
    // stop.
    EXPECT_EQ(total, 5120u - 512u);
    EXPECT_EQ(removed, 5120u - (c.layerPolygons.back() == 0 ? c.layerPolygons[1] : 512u));
  }
}

}  // namespace

namespace {

// Fields linear in the position over a plane; the simplification must give every output corner
// the field's value at its new position.
std::vector<float> colourAt(const double* x) {
  // Each field is linear in x and y, so the expected value at any output position can be
  // recomputed.
  return {float(0.2 + 0.5 * x[0]), float(0.3 + 0.4 * x[1]), float(0.6 - 0.3 * x[0] + 0.2 * x[1])};
}
std::vector<float> uvAt(const double* x) { return {float(0.1 + 0.8 * x[0]), float(0.9 - 0.7 * x[1])}; }
std::vector<float> weightAt(const double* x) { return {float(0.25 + 0.5 * x[0] + 0.25 * x[1])}; }
std::vector<float> morphAt(const double* x) { return {0.0f, float(0.05 * x[0]), float(0.1 * x[1])}; }

TEST_F(DecimatorRun, LinearFieldsOnAPlaneAreReproducedAtEveryOutputCorner) {
  modeler::Scene input = sceneOf(simplify_test::gridPlane(16));
  modeler::Surface& surface = input.surfaces[input.surfaceIndex("Default")];
  surface.colourMap = "Paint";
  // Texture layer type 0, projection 5 on "UV", the same rule the attributes check uses to count a
  // UV map as used.
  surface.textures["BaseColor"] = {modeler::TextureLayer{0, 5, "UV"}};
  struct Field {
    uint32_t type;
    const char* name;
    int32_t dimension;
    std::vector<float> (*at)(const double*);
  };
  const Field fields[] = {{kMapTypeRgb, "Paint", 3, colourAt},
                          {kMapTypeUv, "UV", 2, uvAt},
                          {kMapTypeWeight, "Bone", 1, weightAt},
                          {kMapTypeMorph, "Smile", 3, morphAt}};
  // Every map is created before any is filled, and each point gets its value from its own
  // position.
  for (const Field& f : fields) input.map(f.type, f.name, f.dimension);
  for (const Field& f : fields)
    for (uint32_t p = 0; p < input.points.size(); ++p)
      input.findMap(f.type, f.name)->setPointValue(p, f.at(input.points[p].position).data());

  modeler::Host host(input);
  ASSERT_EQ(host.activate(*module, argumentText("0.1")), 0);
  const modeler::Scene& out = host.scene();
  const std::vector<uint32_t> polygons = polygonsOfLayer(out, 2);
  // A contraction removes two triangles, so the goal can be passed by one.
  EXPECT_TRUE(polygons.size() == 51u || polygons.size() == 50u) << polygons.size();   // a contraction removes two
  for (const Field& f : fields)
    for (uint32_t polygon : polygons)
      for (uint32_t c = 0; c < out.polygons[polygon].cornerCount; ++c) {
        const uint32_t point = out.polygonCorners(polygon)[c];
        // Every output point stays in the plane z = 0.
        EXPECT_NEAR(out.points[point].position[2], 0.0, 1e-12);
        std::vector<float> value;
        // Morph offsets and weights next to 0 are not written: no value means 0.
        if (!valueSeen(out, f.type, f.name, polygon, point, value)) {
          ASSERT_TRUE(f.type == kMapTypeMorph || f.type == kMapTypeWeight) << f.name;
          value.assign(size_t(f.dimension), 0.0f);
        }
        const std::vector<float> expected = f.at(out.points[point].position);
        // The 2e-6 tolerance allows for float rounding of the values.
        for (size_t k = 0; k < expected.size(); ++k)
          EXPECT_NEAR(value[k], expected[k], 2e-6) << f.name << " polygon " << polygon << " corner " << c;
      }
}

}  // namespace

namespace {

// A wavy field whose "UV" map has a seam down the middle column: the left half maps to u in
// [0, 0.2], the right half to u in [0.5, 0.7].
constexpr int kField = 25;
// Points are laid out row by row with kField per row, so p % kField is the column. Columns above
// kField / 2 = 12 get u offset by 0.5.
modeler::Scene seamedField(const simplify_test::Surface& field) {
  modeler::Scene scene = sceneOf(field);
  scene.surfaces[scene.surfaceIndex("Default")].textures["BaseColor"] = {modeler::TextureLayer{0, 5, "UV"}};
  modeler::VertexMap& uv = scene.map(kMapTypeUv, "UV", 2);
  auto uvOf = [&](uint32_t p, bool right) {
    const double* x = scene.points[p].position;
    return std::vector<float>{float((right ? 0.5 : 0.0) + 0.4 * x[0]), float(x[1])};
  };
  for (uint32_t p = 0; p < scene.points.size(); ++p) uv.setPointValue(p, uvOf(p, p % kField > kField / 2).data());
  for (uint32_t polygon = 0; polygon < scene.polygons.size(); ++polygon) {
    const uint32_t* corners = scene.polygonCorners(polygon);
    // A triangle is on the right when its corner columns sum above 36, e.g. columns 12, 13, 13 sum
    // to 38. Its middle-column corners then get a per-polygon right-side value, so column 12
    // carries two UVs.
    const bool right = (corners[0] % kField) + (corners[1] % kField) + (corners[2] % kField) > 3 * (kField / 2);
    for (uint32_t k = 0; k < 3; ++k)
      if (right && corners[k] % kField == kField / 2) uv.setPolygonValue(polygon, corners[k], uvOf(corners[k], true).data());
  }
  return scene;
}

// With "Use Envelope" at outer = inner = e every point of the result lies within e of the input and
// every point of the seam within e of the input's seam, though UV weight and UV border weight are 0
// (nothing but the border envelope holds the seam); without it the same goal goes further.
TEST_F(DecimatorRun, TheEnvelopeHoldsTheResultAndItsSeamsNearTheInput) {
  const simplify_test::Surface field = simplify_test::wavyField(kField);
  const simplify_test::NearestTriangle nearest(field);
  std::vector<std::pair<mathlib::Vector3, mathlib::Vector3>> inputSeam;
  // The input seam is the middle column, as segments between consecutive rows.
  for (int j = 0; j + 1 < kField; ++j)
    inputSeam.push_back({field.points[size_t(j * kField + kField / 2)], field.points[size_t((j + 1) * kField + kField / 2)]});
  const double e = 0.004;
  auto arguments = [&](bool envelope) {
    // Goal 60, UV weight and UV border weight 0, outer and inner 0.004, precision 2.
    return std::string("\"60\" 5 20 0 0 0 10 5 0 0 10 10 10 0 \"\" ") + (envelope ? "1" : "0") + " 0.004 0.004 2 0 \"\" \"\"";
  };

  for (bool envelope : {true, false}) {
    SCOPED_TRACE(envelope ? "envelope" : "no envelope");
    const modeler::Scene input = seamedField(field);
    modeler::Host host(input);
    ASSERT_EQ(host.activate(*module, arguments(envelope)), 0);
    const modeler::Scene& out = host.scene();
    const std::vector<uint32_t> polygons = polygonsOfLayer(out, 2);
    auto at = [&](uint32_t point) {
      const double* x = out.points[point].position;
      return mathlib::Vector3(x[0], x[1], x[2]);
    };
    double surface = 0.0, seam = 0.0;
    // Keyed by sorted point pair, so both polygons on an edge add to the same entry.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<bool>> sides;   // edge -> the sides of its polygons
    for (uint32_t polygon : polygons) {
      const uint32_t* c = out.polygonCorners(polygon);
      const mathlib::Vector3 a = at(c[0]), b = at(c[1]), d = at(c[2]);
      // Samples each triangle on a 6-step lattice over its two edges (28 points) and keeps the
      // largest distance to the input surface.
      const int n = 6;
      for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j)
          surface = std::max(surface, nearest.distance(a + (b - a) * (double(i) / n) + (d - a) * (double(j) / n)));
      std::vector<float> uv;
      ASSERT_TRUE(valueSeen(out, kMapTypeUv, "UV", polygon, c[0], uv));
      for (uint32_t k = 0; k < 3; ++k)
        sides[{std::min(c[k], c[(k + 1) % 3]), std::max(c[k], c[(k + 1) % 3])}].push_back(uv[0] >= 0.45f);
    }
    size_t seamEdges = 0;
    for (const auto& [edge, side] : sides) {
      // Only an edge between two polygons on different sides counts as a seam edge.
      if (side.size() != 2 || side[0] == side[1]) continue;
      ++seamEdges;
      // Eleven samples along each seam edge, each measured to the nearest input seam segment.
      for (int s = 0; s <= 10; ++s) {
        const mathlib::Vector3 p = at(edge.first) + (at(edge.second) - at(edge.first)) * (s / 10.0);
        double closest = 1e300;
        for (const auto& r : inputSeam) closest = std::min(closest, envelope_test::distanceToSegment(p, r.first, r.second));
        seam = std::max(seam, closest);
      }
    }
    EXPECT_GT(seamEdges, 0u);
    if (envelope) {
      EXPECT_LE(surface, e);
      EXPECT_LE(seam, e);
      // With the envelope the run must still go below a quarter of the input triangles.
      EXPECT_LT(polygons.size(), field.triangles.size() / 4);   // it does simplify
    } else {
      // Without the envelope the same goal strays beyond e and reaches 60 or fewer polygons.
      EXPECT_GT(surface, e);
      EXPECT_LE(polygons.size(), 60u);
    }
  }
}

// A host may unload a module between commands: nothing a run leaves behind (a thread-local buffer
// with a destructor, for one) may pin it in memory, or its option values would outlive it.
TEST(DecimatorModule, UnloadsAfterARunWithTheEnvelope) {
  const std::string path = modeler::modulePath("decimator");
  {
    std::unique_ptr<modeler::Module> module = loadDecimator();
    ASSERT_NE(module, nullptr);
    modeler::Host host(makeAttributesScene());
    EXPECT_EQ(host.activate(*module, envelopeArguments("0.1", "3")), 0);
    // More than one layer is in use, so the envelope was built and a goal written before the
    // module was released.
    EXPECT_GT(modeler::layersInUse(host.scene()).size(), 1u);   // the envelope was built and a goal written
  }
  // RTLD_NOLOAD returns a handle only when the library is still loaded, and never loads it.
  void* stillLoaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(stillLoaded, nullptr);
  // The check took its own reference, so dlclose releases it.
  if (stillLoaded != nullptr) dlclose(stillLoaded);
}

}  // namespace
