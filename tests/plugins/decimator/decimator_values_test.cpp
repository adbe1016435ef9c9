// What `decimator` writes as it stands against what it read: map values at the write thresholds,
// absolute morphs away from the origin, meshes far from the origin, values near the float limit,
// goals it cannot reach and log paths it must not open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "decimator_test_support.h"
#include "modeler/scene_io.h"
#include "plugins/decimator/mesh_reader.h"
#include "plugins/decimator/normalisation.h"
#include "plugins/decimator/result_writer.h"

namespace {

using namespace decimator_test;

class DecimatorValues : public ::testing::Test {
 protected:
  void SetUp() override {
    module = loadDecimator();
    ASSERT_NE(module, nullptr);
  }
  std::unique_ptr<modeler::Module> module;
};

std::vector<std::string> messageTexts(const modeler::Host& host) {
  std::vector<std::string> texts;
  for (const modeler::MessageRecord& m : host.messages) texts.push_back(m.text);
  return texts;
}

// The stand-in's attributes sample moved by `offset`, its absolute morphs with it. Only the points
// of the last column have a "Pose" value; every other point's absolute morph is the point itself.
modeler::Scene movedAttributes(double offset) {
  modeler::Scene scene;
  EXPECT_TRUE(modeler::makeSampleScene("attributes", &scene));
  modeler::VertexMap& pose = *scene.findMap(kMapTypeSpot, "Pose");
  for (uint32_t p = 0; p < scene.points.size(); ++p) {
    float value[3];
    const bool has = pose.pointValue(p, value);
    for (int k = 0; k < 3; ++k) scene.points[p].position[k] += offset;
    if (!has) continue;
    for (int k = 0; k < 3; ++k) value[k] = float(double(value[k]) + offset);
    pose.setPointValue(p, value);
  }
  return scene;
}

// An identity run writes an absolute morph only where the input has one, however far the mesh lies
// from the origin: a point's own position read as its morph must not come back as a value.
TEST_F(DecimatorValues, AnIdentityRunAddsNoAbsoluteMorphs) {
  for (const double offset : {0.0, 17.37, 123.456, -4096.3}) {
    SCOPED_TRACE(offset);
    const modeler::Scene input = movedAttributes(offset);
    const modeler::VertexMap& inputPose = *input.findMap(kMapTypeSpot, "Pose");
    ASSERT_EQ(inputPose.pointValueCount(), 4u);
    modeler::Host host(input);
    ASSERT_EQ(host.activate(*module, argumentText("1000")), 0);
    EXPECT_TRUE(host.messages.empty());
    const modeler::Scene& out = host.scene();
    const modeler::VertexMap& pose = *out.findMap(kMapTypeSpot, "Pose");
    const std::vector<uint32_t> written = pointsOfLayer(out, 2);
    ASSERT_EQ(written.size(), input.points.size());
    size_t values = 0;
    for (uint32_t p : written) {
      float now[3];
      if (!pose.pointValue(p, now)) continue;
      ++values;
      // The input point at the same place holds the same value.
      bool found = false;
      for (uint32_t q = 0; q < input.points.size() && !found; ++q) {
        float was[3];
        if (!inputPose.pointValue(q, was)) continue;
        const double* x = out.points[p].position;
        const double* y = input.points[q].position;
        found = std::equal(was, was + 3, now) &&
                std::fabs(x[0] - y[0]) + std::fabs(x[1] - y[1]) + std::fabs(x[2] - y[2]) < 1e-9;
      }
      EXPECT_TRUE(found) << "point " << p;
    }
    EXPECT_EQ(values, 4u);
  }
}

// A weight is written above 1e-6 only, a subpatch weight (and a morph) from 1e-6 on: exactly 1e-6
// as the host holds it, a float, sits on the threshold.
TEST_F(DecimatorValues, WeightsAndSubpatchWeightsAtTheWriteThreshold) {
  struct Case {
    uint32_t type;
    float value;
    bool written;
  };
  const float threshold = 1e-6f;
  const Case cases[] = {
      {kMapTypeWeight, threshold, false},
      {kMapTypeWeight, std::nextafter(threshold, 1.0f), true},
      {kMapTypeWeight, -std::nextafter(threshold, 1.0f), true},
      {kMapTypeSubpatch, threshold, true},
      {kMapTypeSubpatch, -threshold, true},
      {kMapTypeSubpatch, std::nextafter(threshold, 0.0f), false},
      {kMapTypeMorph, threshold, true},
      {kMapTypeMorph, std::nextafter(threshold, 0.0f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.value);
    modeler::Scene scene;
    scene.name = "Threshold";
    for (int i = 0; i < 4; ++i) scene.addPoint(i % 2, i / 2, 0.0);
    scene.addPolygon({0, 2, 3}, "Default");
    scene.addPolygon({0, 3, 1}, "Default");
    const int32_t dimension = c.type == kMapTypeMorph ? 3 : 1;
    modeler::VertexMap& map = scene.map(c.type, "Probe", dimension);
    const float value[3] = {c.value, 0.0f, 0.0f};
    const float one[3] = {0.5f, 0.0f, 0.0f};
    map.setPointValue(0, value);
    map.setPointValue(1, one);   // the map is taken: a point has a real value
    modeler::Host host(scene);
    ASSERT_EQ(host.activate(*module, argumentText("10")), 0);
    const modeler::Scene& out = host.scene();
    const modeler::VertexMap& written = *out.findMap(c.type, "Probe");
    size_t found = 0;
    for (uint32_t p : pointsOfLayer(out, 2)) {
      const double* x = out.points[p].position;
      if (x[0] != 0.0 || x[1] != 0.0) continue;
      ++found;
      float now[3] = {0.0f, 0.0f, 0.0f};
      ASSERT_EQ(written.pointValue(p, now), c.written);
      if (c.written) {
        EXPECT_EQ(now[0], c.value);
      }
    }
    EXPECT_EQ(found, 1u);
  }
}

}  // namespace

namespace {

// A point with several UVs gets as its point value the one that the walk along polygon edges
// reaches first: from a seam point's smallest value, the neighbours are taken largest first. q has
// UVs a (polygons A, B) and a2 (polygon C); A and B meet along q-r, where r has k1 in A and k2 in B.
// The walk from (q, a) reaches (r, k2) before (r, k1): r's point value is k2, A keeps k1 as its own.
TEST_F(DecimatorValues, ASeamPointTakesTheValueTheWalkReachesFirst) {
  modeler::Scene scene;
  scene.name = "Walk";
  scene.addPoint(0, 0, 0);        // q
  scene.addPoint(1, 0, 0);        // r
  scene.addPoint(0.5, 1, 0);
  scene.addPoint(0.5, -1, 0);
  scene.addPoint(-1, 0.5, 0);
  scene.addPoint(-1, -0.5, 0);
  scene.addPolygon({0, 1, 2}, "Default");
  const uint32_t b = scene.addPolygon({0, 3, 1}, "Default");
  const uint32_t c = scene.addPolygon({0, 4, 5}, "Default");
  scene.surfaces[scene.surfaceIndex("Default")].textures["BaseColor"] = {modeler::TextureLayer{0, 5, "UV"}};
  modeler::VertexMap& uv = scene.map(kMapTypeUv, "UV", 2);
  const float q[2] = {0.0f, 0.0f}, q2[2] = {0.7f, 0.7f}, k1[2] = {0.1f, 0.0f}, k2[2] = {0.9f, 0.0f};
  const float p2[2] = {0.05f, 0.1f}, p3[2] = {0.5f, 0.5f}, p4[2] = {0.6f, 0.9f}, p5[2] = {0.8f, 0.9f};
  uv.setPointValue(0, q);
  uv.setPointValue(1, k1);
  uv.setPointValue(2, p2);
  uv.setPointValue(3, p3);
  uv.setPointValue(4, p4);
  uv.setPointValue(5, p5);
  uv.setPolygonValue(b, 1, k2);
  uv.setPolygonValue(c, 0, q2);
  modeler::Host host(scene);
  ASSERT_EQ(host.activate(*module, argumentText("100")), 0);
  const modeler::Scene& out = host.scene();
  const modeler::VertexMap& written = *out.findMap(kMapTypeUv, "UV");
  uint32_t r = 0, above = 0;
  for (uint32_t p : pointsOfLayer(out, 2))
    if (out.points[p].position[0] == 1.0) r = p;
  for (uint32_t polygon : polygonsOfLayer(out, 2)) {
    const uint32_t* corners = out.polygonCorners(polygon);
    double y = 0.0;
    for (int k = 0; k < 3; ++k) y += out.points[corners[k]].position[1];
    if (y == 1.0) above = polygon;   // A: the only polygon above the axis
  }
  ASSERT_NE(r, 0u);
  ASSERT_NE(above, 0u);
  float value[2];
  ASSERT_TRUE(written.pointValue(r, value));
  EXPECT_EQ(std::vector<float>(value, value + 2), std::vector<float>(k2, k2 + 2));
  ASSERT_TRUE(written.polygonValue(above, r, value));
  EXPECT_EQ(std::vector<float>(value, value + 2), std::vector<float>(k1, k1 + 2));
}

}  // namespace

namespace {

// A torus of 60 x 30 cells with a ripple, its points moved by `offset`.
modeler::Scene rippledTorus(double offset) {
  simplify_test::Surface torus = simplify_test::torus(60, 30);
  for (mathlib::Vector3& p : torus.points) {
    p.z += 0.04 * std::sin(9.0 * p.x) * std::cos(7.0 * p.y);
    p += mathlib::Vector3(offset, offset, offset);
  }
  return sceneOf(torus);
}

// The largest distance from the result's points and edge midpoints to the input surface.
double distanceToInput(const modeler::Scene& out, const modeler::Scene& input) {
  simplify_test::Surface surface;
  for (uint32_t p : pointsOfLayer(input, 1)) {
    const double* x = input.points[p].position;
    surface.points.emplace_back(x[0], x[1], x[2]);
  }
  for (uint32_t polygon : polygonsOfLayer(input, 1)) {
    const uint32_t* c = input.polygonCorners(polygon);
    surface.triangles.push_back({int32_t(c[0]), int32_t(c[1]), int32_t(c[2])});
  }
  const simplify_test::NearestTriangle nearest(surface);
  double largest = 0.0;
  for (uint32_t polygon : polygonsOfLayer(out, 2)) {
    const uint32_t* c = out.polygonCorners(polygon);
    for (uint32_t k = 0; k < out.polygons[polygon].cornerCount; ++k) {
      const double* a = out.points[c[k]].position;
      const double* b = out.points[c[(k + 1) % out.polygons[polygon].cornerCount]].position;
      const mathlib::Vector3 pa(a[0], a[1], a[2]), pb(b[0], b[1], b[2]);
      largest = std::max({largest, nearest.distance(pa), nearest.distance((pa + pb) * 0.5)});
    }
  }
  return largest;
}

// A mesh far from the origin simplifies as well as the same mesh at it: the simplification works
// about the mesh's own centre, not the host's origin.
TEST_F(DecimatorValues, AMeshFarFromTheOriginSimplifiesAsWellAsAtIt) {
  double atOrigin = 0.0;
  for (const double offset : {0.0, 1e6}) {
    SCOPED_TRACE(offset);
    const modeler::Scene input = rippledTorus(offset);
    modeler::Host host(input);
    ASSERT_EQ(host.activate(*module, argumentText("0.1")), 0);
    EXPECT_TRUE(host.messages.empty()) << host.messages.front().text;
    EXPECT_LE(polygonsOfLayer(host.scene(), 2).size(), input.polygons.size() / 10);
    const double distance = distanceToInput(host.scene(), input);
    if (offset == 0.0) atOrigin = distance;
    else EXPECT_LE(distance, 1.5 * atOrigin) << "at the origin " << atOrigin;
  }
  EXPECT_GT(atOrigin, 0.0);
}

// The attributes scene as the reader makes it, and its output channels as after an identity run
// (its vertices are copied out as the writer makes their points).
struct ReadScene {
  modeler::Host host{makeAttributesScene()};
  simplify::SimplifyMesh mesh;
  std::vector<simplify::AttributeChannel> channels;
  ReadScene() {
    modeler::Host::Scope scope(host);
    GlobalLookup global = modeler::Host::globalLookup();
    const auto* sceneObjects = static_cast<const SceneObjectsService*>(global(kServiceSceneObjects, 0));
    const auto* surfaces = static_cast<const SurfaceService*>(global(kServiceSurfaces, 0));
    EXPECT_EQ(decimator::readSimplificationMesh(global, host.commandLocal(""), sceneObjects, surfaces, mesh,
                                                host.scene().name, decimator::ReaderOptions()),
              0);
    decimator::makeOutputChannels(channels, mesh, decimator::AttributeWeights());
  }
  // Writes the output copies into a new layer 2; returns the number of values clamped.
  size_t write() {
    modeler::Host::Scope scope(host);
    GlobalLookup global = modeler::Host::globalLookup();
    const auto* surfaces = static_cast<const SurfaceService*>(global(kServiceSurfaces, 0));
    const auto* stateQuery = static_cast<const StateQueryService*>(global(kServiceStateQuery, 0));
    host.scene().foregroundLayers = {2};
    size_t clamped = 0;
    const decimator::OutputVertices vertices(mesh, decimator::NormalisedSpace(), decimator::AttributeWeights());
    EXPECT_EQ(decimator::writeSimplifiedMesh(host.commandLocal(""), surfaces, stateQuery, mesh, vertices, channels,
                                             &clamped),
              0);
    return clamped;
  }
};

// Whatever the simplification computed, the host gets numbers a reader takes: positions and map
// values beyond the float range are clamped to it, a value that is no number becomes 0.
TEST(ResultWriter, NoValueBeyondTheFloatRangeIsWritten) {
  const double huge = 6.5e38, inf = HUGE_VAL, nan = std::nan("");
  ReadScene scene;
  // The working records as a run might leave them; the identity space copies them out unchanged.
  std::vector<simplify::SimplifyVertex>& vertices = scene.mesh.vertices;
  const mathlib::Vector3 untouched = vertices[6].position;
  vertices[0].position = mathlib::Vector3(huge, -inf, 1.0);
  vertices[5].position.z = nan;
  for (double& w : vertices[3].attributes().weights) w = huge;
  for (double& v : vertices[3].attributes().values) v = -inf;
  for (simplify::AttributeChannel& channel : scene.channels)
    for (simplify::AttributeValue& value : channel.values) value.value[0] = -huge;
  EXPECT_GT(scene.write(), 4u);

  const modeler::Scene& out = scene.host.scene();
  const std::vector<uint32_t> points = pointsOfLayer(out, 2);
  ASSERT_EQ(points.size(), 12u);
  auto pointsAt = [&](const mathlib::Vector3& x) {
    return std::count_if(points.begin(), points.end(), [&](uint32_t p) {
      return mathlib::Vector3(out.points[p].position[0], out.points[p].position[1], out.points[p].position[2]) == x;
    });
  };
  for (uint32_t p : points)
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::isfinite(out.points[p].position[k])) << "point " << p;
      EXPECT_LE(std::fabs(out.points[p].position[k]), double(FLT_MAX)) << "point " << p;
    }
  // Clamped to the nearest float, not thrown away; no number becomes 0; the rest as it was.
  EXPECT_EQ(pointsAt(mathlib::Vector3(FLT_MAX, -FLT_MAX, 1.0)), 1);
  EXPECT_EQ(pointsAt(mathlib::Vector3(1.0, 1.0, 0.0)), 1);
  EXPECT_EQ(pointsAt(untouched), 1);
  size_t values = 0, atLimit = 0;
  for (const modeler::VertexMap& map : out.maps) {
    std::vector<float> value(size_t(map.dimension) + 1, 0.0f);
    auto check = [&] {
      ++values;
      for (int k = 0; k < map.dimension; ++k) {
        EXPECT_TRUE(std::isfinite(value[size_t(k)])) << map.name;
        atLimit += std::fabs(value[size_t(k)]) == FLT_MAX ? 1 : 0;
      }
    };
    for (uint32_t p : points)
      if (map.pointValue(p, value.data())) check();
    for (const auto& key : map.polygonValueKeys())
      if (out.polygons[key.first].layer == 2 && map.polygonValue(key.first, key.second, value.data())) check();
  }
  EXPECT_GT(values, 40u);
  EXPECT_GT(atLimit, 12u);   // every UV and colour value, the weights and morphs of point 3
}

TEST(ResultWriter, ValuesWithinTheFloatRangeAreNotCounted) {
  ReadScene scene;
  EXPECT_EQ(scene.write(), 0u);
}

// The normalised space: a box far from the origin is moved by its centre, rounded so that the move
// is exact; a box near the origin is only scaled. Both come back to the host's units.
TEST(Normalisation, MovesAMeshFarFromTheOriginByItsCentre) {
  struct Case {
    const char* name;
    mathlib::Vector3 low, high;
    mathlib::Vector3 centre;   // expected
  };
  const Case cases[] = {
      {"about the origin", {-1, -2, -0.5}, {1, 2, 0.5}, {0, 0, 0}},
      {"near the origin", {-1, 0, 0}, {3, 2, 1}, {0, 0, 0}},
      {"far on one axis", {1e6 - 1, -1, 0}, {1e6 + 2, 1, 1}, {1e6, 0, 0}},
      {"far below", {-5000.25, 7.5, 8}, {-4999.5, 8, 8.5}, {-5000, 8, 8}},   // middles rounded to halves
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decimator::normalisationCentre(c.low, c.high), c.centre);
    simplify::SimplifyMesh mesh;
    mesh.boundsMin = c.low;
    mesh.boundsMax = c.high;
    mesh.vertices.resize(3);
    mesh.inputPositions = {c.low, c.high, (c.low + c.high) * 0.5 + mathlib::Vector3(1e-3, -0.1, 0.0)};
    for (size_t i = 0; i < 3; ++i) mesh.vertices[i].position = mesh.inputPositions[i];
    // An absolute morph at each point moves with it.
    mesh.morphMaps[simplify::VertexMapKey{kMapTypeSpot, "Pose"}] = 0;
    mesh.morphValueCount = mesh.valueCount = 3;
    for (size_t i = 0; i < 3; ++i) {
      mesh.vertices[i].attributes().values = mathlib::VectorN(3);
      for (int k = 0; k < 3; ++k) mesh.vertices[i].attributes().values[k] = mesh.inputPositions[i][k];
    }
    const decimator::NormalisedSpace space = decimator::normaliseMesh(mesh, decimator::AttributeWeights());
    EXPECT_EQ(space.centre, c.centre);
    const mathlib::Vector3 extent = c.high - c.low;
    EXPECT_EQ(space.scale, 1.0 / std::max({extent.x, extent.y, extent.z}));
    for (size_t i = 0; i < 3; ++i) {
      const mathlib::Vector3 expected = (mesh.inputPositions[i] - c.centre) * space.scale;
      EXPECT_EQ(mesh.vertices[i].position, expected) << i;
      EXPECT_LE(std::fabs(mesh.vertices[i].position.x), 1.0);
      for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(mesh.vertices[i].attributes().values[k], expected[k] * 0.1) << i;
    }
    EXPECT_EQ(mesh.boundsMin, (c.low - c.centre) * space.scale);
    // Back in the host's units: where it was (exactly, for a point that did not move).
    const decimator::OutputVertices out(mesh, space, decimator::AttributeWeights());
    decimator::OutputVertex copy;
    for (size_t i = 0; i < 3; ++i) {
      out.copy(i, copy);
      EXPECT_EQ(copy.position, mesh.inputPositions[i]) << i;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(copy.values[k], mesh.inputPositions[i][k], 1e-9) << i;
    }
  }
}

}  // namespace

namespace {

// A goal that the run stops above says how far it came and why; a goal reached says nothing.
TEST_F(DecimatorValues, AGoalStoppedAboveItsCountSaysWhy) {
  // A tetrahedron: every contraction would double its triangles.
  simplify_test::Surface four;
  four.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  four.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  const modeler::Scene tetrahedron = sceneOf(four);
  // A sphere with three polygons selected and kept as they are.
  modeler::Scene sphere = sceneOf(simplify_test::icosphere(3));
  for (uint32_t p : {0u, 400u, 800u}) sphere.polygons[p].selected = true;
  const std::string envelope = "\"0.1\" 5 20 0 0 0 10 5 10 5 10 10 10 0 \"\" 1 0.003 0.003 1 0 \"\" \"\"";

  // A tetrahedron with one point selected.
  modeler::Scene pinned = tetrahedron;
  pinned.points[0].selected = true;

  struct Case {
    const char* name;
    const modeler::Scene* scene;
    std::string arguments;
    const char* why;   // null: reached, no message
    int32_t goal;
  };
  const Case cases[] = {
      {"reached", &sphere, argumentText("0.5", true), nullptr, 0},
      {"refused", &tetrahedron, argumentText("2"), "refused contractions", 2},
      {"preserved polygons", &sphere, argumentText("2", true), "preserved polygons", 2},
      {"preserved points", &pinned, argumentText("3", true), "preserved points and refused contractions", 3},
      {"the smaller of two goals", &tetrahedron, argumentText("10 2"), "refused contractions", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    modeler::Host host(*c.scene);
    ASSERT_EQ(host.activate(*module, c.arguments), 0);
    std::vector<std::string> expected;
    const int32_t layer = modeler::layersInUse(host.scene()).back();
    const size_t left = polygonsOfLayer(host.scene(), layer).size();
    if (c.why != nullptr)
      expected.push_back("Goal " + std::to_string(c.goal) + " not reached: stopped at " + std::to_string(left) +
                         " polygons (" + c.why + ")");
    EXPECT_EQ(messageTexts(host), expected);
    EXPECT_GT(left, 0u);
  }

  // The envelope: a tight one stops a rippled torus far above a tenth.
  modeler::Host host(rippledTorus(0.0));
  ASSERT_EQ(host.activate(*module, envelope), 0);
  const size_t left = polygonsOfLayer(host.scene(), 2).size();
  EXPECT_GT(left, 360u);
  EXPECT_EQ(messageTexts(host),
            std::vector<std::string>{"Goal 360 not reached: stopped at " + std::to_string(left) + " polygons (envelope)"});
}

// Kept polygons are written besides the triangles left: a goal counts both.
TEST_F(DecimatorValues, AGoalCountsThePreservedPolygons) {
  modeler::Scene sphere = sceneOf(simplify_test::icosphere(3));
  for (uint32_t p : {0u, 400u, 800u}) sphere.polygons[p].selected = true;
  for (const int goal : {600, 101}) {
    SCOPED_TRACE(goal);
    modeler::Host host(sphere);
    ASSERT_EQ(host.activate(*module, argumentText(std::to_string(goal), true)), 0);
    EXPECT_TRUE(host.messages.empty());
    const size_t written = polygonsOfLayer(host.scene(), 2).size();
    EXPECT_LE(written, size_t(goal));
    EXPECT_GE(written, size_t(goal - 1));   // a contraction takes two triangles at most
  }
}

}  // namespace

namespace {

// The log is a regular file: a FIFO would block the run until a reader came, and a folder or a
// device is no log. Such a path is refused before anything is written.
TEST_F(DecimatorValues, TheLogRefusesPathsThatAreNoRegularFile) {
  const std::string folder = makeTempFolder();
  const std::string fifo = folder + "/pipe.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, folder, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    const modeler::Scene input = makeAttributesScene();
    modeler::Host host(input);
    ASSERT_EQ(host.activate(*module, argumentText("1000", false, path)), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "Cannot open file");
    EXPECT_EQ(host.messages[0].secondText, path);
    EXPECT_EQ(host.scene().polygons.size(), input.polygons.size());
  }
  struct stat status;
  ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));   // left as it was
}

// A log that cannot be written to the end (the disk or the file size limit is reached) is said so;
// the results are written all the same.
TEST_F(DecimatorValues, ALogThatCannotBeWrittenIsSaidSo) {
  const std::string path = makeTempFolder() + "/short.log";
  const modeler::Scene input = makeAttributesScene();
  modeler::Host host(input);
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const int32_t result = host.activate(*module, argumentText("1000", false, path));
  ::setrlimit(RLIMIT_FSIZE, &before);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Cannot write file");
  EXPECT_EQ(host.messages[0].secondText, path);
  EXPECT_EQ(polygonsOfLayer(host.scene(), 2).size(), 12u);
}

}  // namespace
