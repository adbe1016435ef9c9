// The mesh reader's records, read directly through the stand-in host: channels, the maps that
// travel with the points, weights for importance and envelope, preservation and polygon numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "decimator_test_support.h"
#include "plugins/decimator/mesh_reader.h"

namespace {

using decimator::ReaderOptions;
using namespace decimator_test;

int32_t read(modeler::Host& host, simplify::SimplifyMesh& mesh, const ReaderOptions& options) {
  modeler::Host::Scope scope(host);
  GlobalLookup global = modeler::Host::globalLookup();
  const auto* sceneObjects = static_cast<const SceneObjectsService*>(global(kServiceSceneObjects, 0));
  const auto* surfaces = static_cast<const SurfaceService*>(global(kServiceSurfaces, 0));
  return decimator::readSimplificationMesh(global, host.commandLocal(""), sceneObjects, surfaces, mesh,
                                           host.scene().name, options);
}

TEST(MeshReader, ChannelsFollowTheSurfacesTextureLayers) {
  modeler::Scene scene = makeAttributesScene();
  // A second texture channel on Metal only: its name sorts before "Diffuse".
  scene.surfaces[scene.surfaceIndex("Metal")].textures["Bump"] = {modeler::TextureLayer{0, 5, "UV B"},
                                                                   modeler::TextureLayer{1, 5, "UV B"},    // not an image
                                                                   modeler::TextureLayer{0, 2, "UV B"}};   // not UV-projected
  modeler::Host host(scene);
  simplify::SimplifyMesh mesh;
  ASSERT_EQ(read(host, mesh, ReaderOptions()), 0);
  ASSERT_EQ(mesh.channels.size(), 4u);
  EXPECT_EQ(mesh.firstUvChannel, 1);
  EXPECT_EQ(mesh.uvChannelCount, 3);
  EXPECT_EQ(mesh.channels[0].kind, simplify::kColourChannel);
  const std::pair<const char*, int32_t> uv[] = {{"Bump", 0}, {"Diffuse", 0}, {"Diffuse", 1}};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(mesh.channels[size_t(c + 1)].kind, simplify::kUvChannel);
    EXPECT_EQ(mesh.channels[size_t(c + 1)].name, uv[c].first);
    EXPECT_EQ(mesh.channels[size_t(c + 1)].layer, uv[c].second);
  }
  // RGBA on one surface makes every colour value four components long.
  for (const simplify::AttributeValue& value : mesh.channels[0].values) EXPECT_EQ(value.value.size(), 4);
  // Values are interned per vertex: never more values than corners, every index in range.
  for (const simplify::SimplifyTriangle& t : mesh.triangles)
    for (size_t c = 0; c < mesh.channels.size(); ++c)
      for (int j = 0; j < 3; ++j) EXPECT_LT(t.cornerValue(int(c), j), int32_t(mesh.channels[c].values.size()));
  // Five quads and two triangles.
  EXPECT_EQ(mesh.triangles.size(), 12u);
  EXPECT_TRUE(mesh.preservedPolygons.empty());
  // Nothing can be preserved: no copy of the input positions is kept.
  EXPECT_TRUE(mesh.inputPositions.empty());
}

// The vertex records are written as the point scan hands the points over, with room reserved from
// the polygon count: layers with many more points than polygons, or points listed out of their
// polygons' order, read every point once, in scan order, at its place.
TEST(MeshReader, EveryPointIsReadOnceInScanOrderWhateverThePolygonCount) {
  struct Case {
    const char* name;
    uint32_t loosePoints;   // points of no polygon, before the triangle's
  };
  for (const Case& c : {Case{"triangle only", 0}, Case{"a few loose points", 3}, Case{"many loose points", 700}}) {
    SCOPED_TRACE(c.name);
    modeler::Scene scene;
    for (uint32_t i = 0; i < c.loosePoints; ++i) scene.addPoint(double(i % 7) - 3.0, double(i) * 0.5, -double(i % 5));
    const uint32_t first = uint32_t(scene.points.size());
    scene.addPoint(10.0, -20.0, 0.25);
    scene.addPoint(11.0, -19.0, 0.25);
    scene.addPoint(10.0, -19.0, 40.0);
    scene.addPolygon({first + 2, first + 1, first});
    modeler::Host host(scene);
    simplify::SimplifyMesh mesh;
    ASSERT_EQ(read(host, mesh, ReaderOptions()), 0);
    ASSERT_EQ(mesh.vertices.size(), scene.points.size());
    mathlib::Vector3 low(1e300, 1e300, 1e300), high(-1e300, -1e300, -1e300);
    for (size_t i = 0; i < scene.points.size(); ++i) {
      const double* p = scene.points[i].position;
      EXPECT_EQ(mesh.vertices[i].position, mathlib::Vector3(p[0], p[1], p[2])) << i;
      for (int k = 0; k < 3; ++k) {
        low[k] = std::min(low[k], p[k]);
        high[k] = std::max(high[k], p[k]);
      }
    }
    EXPECT_EQ(mesh.boundsMin, low);
    EXPECT_EQ(mesh.boundsMax, high);
    ASSERT_EQ(mesh.triangles.size(), 1u);
    std::vector<int32_t> corners(mesh.triangles[0].corners, mesh.triangles[0].corners + 3);
    std::sort(corners.begin(), corners.end());
    EXPECT_EQ(corners, (std::vector<int32_t>{int32_t(first), int32_t(first + 1), int32_t(first + 2)}));
  }
}

TEST(MeshReader, MapsThatTravelWithThePoints) {
  modeler::Scene scene = makeAttributesScene();
  scene.map(kMapTypeWeight, "Importance", 1);
  scene.map(kMapTypeWeight, "Envelope", 1);
  const float high = 0.75f, negative = -2.0f;
  scene.findMap(kMapTypeWeight, "Importance")->setPointValue(3, &high);
  scene.findMap(kMapTypeWeight, "Envelope")->setPointValue(3, &high);
  scene.findMap(kMapTypeWeight, "Envelope")->setPointValue(4, &negative);
  modeler::Host host(scene);
  simplify::SimplifyMesh mesh;
  ReaderOptions options;
  options.useImportanceMap = true;
  options.importanceMap = "Importance";
  options.useEnvelopeMap = true;
  options.envelopeMap = "Envelope";
  ASSERT_EQ(read(host, mesh, options), 0);

  // "Empty" is 0 everywhere and the importance and envelope maps are never attributes.
  ASSERT_EQ(mesh.weightMaps.size(), 1u);
  EXPECT_EQ(mesh.weightMaps.at("Bone"), 0);
  // Morph components first (MORF, then SPOT), the subpatch weight last.
  EXPECT_EQ(mesh.morphMaps.at({kMapTypeMorph, "Smile"}), 0);
  EXPECT_EQ(mesh.morphMaps.at({kMapTypeSpot, "Pose"}), 3);
  EXPECT_EQ(mesh.morphMaps.at({kMapTypeSubpatch, "Crease"}), 6);
  EXPECT_EQ(mesh.morphValueCount, 6);
  EXPECT_EQ(mesh.valueCount, 7);
  const simplify::VertexAttributes& v = mesh.vertices[5].attributes();   // grid (1, 1): no morph, no absolute morph
  EXPECT_EQ(v.values[0], 0.0);
  EXPECT_EQ(v.values[3], 1.0);   // its own position stands in for the absolute morph
  EXPECT_EQ(v.values[4], 1.0);
  EXPECT_EQ(v.values[5], double(0.1f));   // values cross the host boundary as float32
  EXPECT_EQ(v.values[6], 0.5);
  EXPECT_EQ(mesh.selectionSetNames, (std::vector<std::string>{"Rim", "Top"}));
  EXPECT_EQ(mesh.vertices[1].attributes().selectionSets, std::vector<int32_t>{0});
  EXPECT_EQ(mesh.vertices[9].attributes().selectionSets, std::vector<int32_t>{1});
  EXPECT_TRUE(mesh.vertices[5].attributes().selectionSets.empty());

  EXPECT_EQ(mesh.vertices[3].importance, 0.75f);
  EXPECT_EQ(mesh.vertices[2].importance, 0.0f);
  ASSERT_EQ(mesh.envelopeWeights.size(), 12u);
  EXPECT_EQ(mesh.envelopeWeights[3], 0.75f);
  EXPECT_EQ(mesh.envelopeWeights[4], 0.0f);   // below 0
  EXPECT_EQ(mesh.envelopeWeights[0], 1.0f);   // no value
}

TEST(MeshReader, PreservationAndPolygonNumbers) {
  modeler::Scene scene = makeAttributesScene();
  // Three selected corners of cell 3 (points 4, 5, 9; cell 3 is not selected): triangulated, and
  // its selected points are preserved vertices; the selected cell 4 is kept whole.
  for (uint32_t p : {4u, 5u, 9u}) scene.points[p].selected = true;
  modeler::Host host(scene);
  simplify::SimplifyMesh mesh;
  ReaderOptions options;
  options.preserveSelected = true;
  options.outputLogFile = true;
  ASSERT_EQ(read(host, mesh, options), 0);
  ASSERT_EQ(mesh.preservedPolygons.size(), 1u);
  EXPECT_EQ(mesh.preservedPolygons[0].polygonNumber, int32_t(kPreservedCell));
  EXPECT_EQ(mesh.preservedPolygons[0].corners, (std::vector<int32_t>{5, 6, 10, 9}));
  EXPECT_EQ(mesh.preservedPolygons[0].cornerValues.size(), mesh.channels.size());
  for (uint32_t p = 0; p < 12; ++p) {
    const bool expected = p == 4 || p == 5 || p == 6 || p == 9 || p == 10;
    EXPECT_EQ(mesh.vertices[p].preserved, expected ? 1 : 0) << p;
  }
  // Preserved vertices are written back where they were read: every input position is kept.
  ASSERT_EQ(mesh.inputPositions.size(), 12u);
  for (uint32_t p = 0; p < 12; ++p) {
    const double* position = scene.points[p].position;
    EXPECT_EQ(mesh.inputPositions[p], mathlib::Vector3(position[0], position[1], position[2])) << p;
  }
  EXPECT_EQ(mesh.triangles.size(), 10u);
  const std::vector<int32_t>& numbers = mesh.polygonNumbers;
  // Polygon by polygon: quads give two triangles; cell 4 (polygon 5) is kept whole.
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 0, 1, 2, 3, 3, 4, 4, 6, 6}));
  // Two edits, never overlapping: the numbering scan and the reading.
  ASSERT_EQ(host.edits.size(), 2u);
  EXPECT_EQ(host.edits[0].scope, 0);
  EXPECT_EQ(host.edits[1].scope, 2);
  // Without the log the same triangles are read and no number is kept for them.
  modeler::Host unloggedHost(scene);
  simplify::SimplifyMesh unlogged;
  options.outputLogFile = false;
  ASSERT_EQ(read(unloggedHost, unlogged, options), 0);
  EXPECT_EQ(unlogged.triangles.size(), 10u);
  EXPECT_TRUE(unlogged.polygonNumbers.empty());
}

TEST(MeshReader, MorphsCarryTheirOwnComponentCountWhateverTheHostReports) {
  modeler::Scene scene = makeTwoTriangleScene();
  scene.map(kMapTypeMorph, "Wide", 6);        // more dimensions than a morph has
  scene.map(kMapTypeSubpatch, "Thick", 3);
  const float wide[6] = {1, 2, 3, 4, 5, 6}, thick[3] = {0.5f, 7, 7};
  scene.findMap(kMapTypeMorph, "Wide")->setPointValue(0, wide);
  scene.findMap(kMapTypeSubpatch, "Thick")->setPointValue(0, thick);
  modeler::Host host(scene);
  simplify::SimplifyMesh mesh;
  ASSERT_EQ(read(host, mesh, ReaderOptions()), 0);
  EXPECT_EQ(mesh.morphValueCount, 9);   // Lift, Wide, Place
  EXPECT_EQ(mesh.valueCount, 11);       // and Edge, Thick
  const int32_t w = mesh.morphMaps.at({kMapTypeMorph, "Wide"});
  const int32_t t = mesh.morphMaps.at({kMapTypeSubpatch, "Thick"});
  EXPECT_EQ(mesh.vertices[0].attributes().values[w + 2], 3.0);
  EXPECT_EQ(mesh.vertices[0].attributes().values[t], 0.5);
  for (const simplify::SimplifyVertex& v : mesh.vertices) EXPECT_EQ(v.attributes().values.size(), 11);
}

TEST(MeshReader, FailuresLeaveNothingOpen) {
  modeler::Host host(makeAttributesScene());
  host.withholdService("Texture Functions 3");
  simplify::SimplifyMesh mesh;
  EXPECT_EQ(read(host, mesh, ReaderOptions()), 2);
  EXPECT_TRUE(host.edits.empty());
  host.provideService("Texture Functions 3");
  host.failPointScan = 7;
  EXPECT_EQ(read(host, mesh, ReaderOptions()), 3);
  ASSERT_EQ(host.edits.size(), 1u);
  EXPECT_EQ(host.edits[0].error, 7);
  EXPECT_EQ(host.edits[0].endCount, 1);
}

TEST(MeshReader, InterningComparesAsFloat32PerVertex) {
  std::vector<simplify::AttributeValue> values;
  decimator::AttributeLookup lookup;
  const double a[2] = {0.1, 0.2};
  const double nearA[2] = {0.1 + 1e-12, 0.2};   // the same float32 values
  const double nan[2] = {std::nan(""), 0.0};
  EXPECT_EQ(decimator::internAttributeValue(values, lookup, 0, mathlib::VectorN(2, a)), 0);
  EXPECT_EQ(decimator::internAttributeValue(values, lookup, 0, mathlib::VectorN(2, nearA)), 0);
  EXPECT_EQ(decimator::internAttributeValue(values, lookup, 1, mathlib::VectorN(2, a)), 1);   // another vertex
  EXPECT_EQ(decimator::internAttributeValue(values, lookup, 0, mathlib::VectorN(2, nan)), 2);
  EXPECT_EQ(decimator::internAttributeValue(values, lookup, 0, mathlib::VectorN(2, nan)), 3);   // NaN is never equal
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].value[0], 0.1);   // the first value, in double precision
}

}  // namespace
