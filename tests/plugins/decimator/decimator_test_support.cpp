/*
 * Builds the scenes, plugin argument strings and comparisons that the decimator tests share.
 * makeAttributesScene and makeTwoTriangleScene build small scenes by hand, with surfaces, vertex
 * maps that hold point and per-polygon values, and polygon tags. sceneOf turns a simplify_test
 * surface into a scene. After a run, expectSourceUnchanged checks that the original points,
 * polygons, tags and map values survive, while the output may add new points and polygons after
 * them. valueSeen reads the value a polygon corner shows, and the layer helpers list indices by
 * layer.
 */
#include "decimator_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <stdexcept>

#include <stdlib.h>

#include "modeler/scene_io.h"
#include "tests/temp_folder.h"

namespace decimator_test {

namespace {

// Gives the index of point (i, j) in a grid four points wide, in the order the loops in
// makeAttributesScene add them; for example (2, 1) gives 6, one of the seam points.
uint32_t gridPoint(int i, int j) { return uint32_t(j * 4 + i); }

// Returns the number of floats per value for a map type. Pick maps store no values (0), and every
// unlisted type, such as RGB, morph or spot, falls through to 3.
int32_t dimensionOf(uint32_t type) {
  if (type == kMapTypeUv) return 2;
  if (type == kMapTypeRgba) return 4;
  if (type == kMapTypeWeight || type == kMapTypeSubpatch) return 1;
  if (type == kMapTypePick) return 0;
  return 3;
}

}  // namespace

// The grid has 4 by 3 points with z = 0.1·i·j, so the surface is not flat. It covers 3 by 2 cells,
// and cell (1, 0) is split into two triangles, which gives seven polygons.
modeler::Scene makeAttributesScene() {
  modeler::Scene scene;
  scene.name = "Attributes";
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) scene.addPoint(i, j, 0.1 * i * j);
  // Lists the corners of cell (i, j) in a loop: (i, j), (i+1, j), (i+1, j+1), (i, j+1).
  auto cell = [](int i, int j) {
    return std::vector<uint32_t>{gridPoint(i, j), gridPoint(i + 1, j), gridPoint(i + 1, j + 1), gridPoint(i, j + 1)};
  };
  const uint32_t q0 = scene.addPolygon(cell(0, 0), "Skin");
  // Cell (1, 0) is split along the diagonal from point 1 to point 6, so the scene mixes triangles
  // and quads.
  const uint32_t t1 = scene.addPolygon({gridPoint(1, 0), gridPoint(2, 0), gridPoint(2, 1)}, "Skin");
  const uint32_t t2 = scene.addPolygon({gridPoint(1, 0), gridPoint(2, 1), gridPoint(1, 1)}, "Skin");
  const uint32_t q2 = scene.addPolygon(cell(2, 0), "Metal");
  const uint32_t q3 = scene.addPolygon(cell(0, 1), "Skin");
  const uint32_t q4 = scene.addPolygon(cell(1, 1), "Metal", 1, true);
  const uint32_t q5 = scene.addPolygon(cell(2, 1), "Metal");
  (void)t1;
  (void)t2;
  (void)q5;

  modeler::Surface& skin = scene.surfaces[scene.surfaceIndex("Skin")];
  skin.colourMap = "Paint";
  // Skin's Diffuse channel refers to both UV maps and Metal's only to "UV A". The colourMap names
  // refer to the RGB and RGBA maps made below.
  skin.textures["Diffuse"] = {modeler::TextureLayer{0, 5, "UV A"}, modeler::TextureLayer{0, 5, "UV B"}};
  modeler::Surface& metal = scene.surfaces[scene.surfaceIndex("Metal")];
  metal.colourMap = "Tint";
  metal.textures["Diffuse"] = {modeler::TextureLayer{0, 5, "UV A"}};

  // Every map is made first: references into the map list stay valid only while it does not grow.
  const std::pair<uint32_t, const char*> made[] = {
      {kMapTypeUv, "UV A"},       {kMapTypeUv, "UV B"},    {kMapTypeRgb, "Paint"},     {kMapTypeRgba, "Tint"},
      {kMapTypeWeight, "Bone"},   {kMapTypeWeight, "Empty"}, {kMapTypeMorph, "Smile"}, {kMapTypeSpot, "Pose"},
      {kMapTypeSubpatch, "Crease"}, {kMapTypePick, "Rim"}, {kMapTypePick, "Top"}};
  for (const auto& map : made) scene.map(map.first, map.second, dimensionOf(map.first));
  // These lookups are not checked for null; they rely on the loop above having made every map.
  modeler::VertexMap& uvA = *scene.findMap(kMapTypeUv, "UV A");
  modeler::VertexMap& uvB = *scene.findMap(kMapTypeUv, "UV B");
  modeler::VertexMap& paint = *scene.findMap(kMapTypeRgb, "Paint");
  modeler::VertexMap& tint = *scene.findMap(kMapTypeRgba, "Tint");
  modeler::VertexMap& bone = *scene.findMap(kMapTypeWeight, "Bone");
  modeler::VertexMap& empty = *scene.findMap(kMapTypeWeight, "Empty");
  modeler::VertexMap& smile = *scene.findMap(kMapTypeMorph, "Smile");
  modeler::VertexMap& pose = *scene.findMap(kMapTypeSpot, "Pose");
  modeler::VertexMap& crease = *scene.findMap(kMapTypeSubpatch, "Crease");
  modeler::VertexMap& rim = *scene.findMap(kMapTypePick, "Rim");
  modeler::VertexMap& top = *scene.findMap(kMapTypePick, "Top");
  // Each map gets a different pattern. Point 11 = (3, 2) gets UV A (1, 1) and UV B (1.4, 0.9).
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) {
      const uint32_t p = gridPoint(i, j);
      const float a[2] = {float(i) / 3.0f, float(j) / 2.0f};
      uvA.setPointValue(p, a);
      const float b[2] = {float(j) * 0.7f, float(i) * 0.3f};
      uvB.setPointValue(p, b);
      const float rgb[3] = {float(i) / 3.0f, float(j) / 2.0f, 0.25f};
      paint.setPointValue(p, rgb);
      const float rgba[4] = {0.5f, float(i) / 3.0f, float(j) / 2.0f, 0.75f};
      tint.setPointValue(p, rgba);
      const float zero = 0.0f;
      // "Empty" stores an explicit zero at every point, while "Bone" below has no value in column
      // 0, so tests can tell a stored zero from a missing value.
      empty.setPointValue(p, &zero);
      if (i > 0) {
        const float w = float(i) / 3.0f;
        bone.setPointValue(p, &w);
      }
      // Only the top row moves in "Smile", by a y offset from 0.1 at i = 0 up to 0.4 at i = 3.
      if (j == 2) {
        const float offset[3] = {0.0f, 0.1f * float(i + 1), 0.0f};
        smile.setPointValue(p, offset);
      }
      // Column 0 has z = 0, so each "Pose" value is (0, j, 1).
      if (i == 0) {
        const double* x = scene.points[p].position;
        const float moved[3] = {float(x[0]), float(x[1]), float(x[2] + 1.0)};
        pose.setPointValue(p, moved);
      }
      if (i == 1) {
        const float c = 0.5f;
        crease.setPointValue(p, &c);
      }
      // Pick maps have dimension 0, so they take nullptr and only record membership: the bottom
      // row in "Rim" and the top row in "Top".
      if (j == 0) rim.setPointValue(p, nullptr);
      if (j == 2) top.setPointValue(p, nullptr);
    }
  // The UV seam: the Metal side of points 2 and 6 lies elsewhere in "UV A".
  for (uint32_t polygon : {q2, q4})
    for (uint32_t p : {gridPoint(2, 0), gridPoint(2, 1)}) {
      // Only polygons that use p get a per-polygon value. q2 (points 2, 3, 7, 6) uses both points,
      // and q4 (points 5, 6, 10, 9) uses only 6, so three values are set.
      const uint32_t* corners = scene.polygonCorners(polygon);
      bool corner = false;
      for (uint32_t c = 0; c < scene.polygons[polygon].cornerCount; ++c) corner = corner || corners[c] == p;
      if (!corner) continue;
      // Shifts u by 0.5 from the point value. Point 2 sits at x = 2, so its point value is u ≈
      // 0.667 and its value on q2 is u ≈ 1.167, with v = 0.
      const float moved[2] = {0.5f + float(scene.points[p].position[0]) / 3.0f, float(scene.points[p].position[1]) / 2.0f};
      uvA.setPolygonValue(polygon, p, moved);
    }
  const float red[3] = {1.0f, 0.0f, 0.0f};
  // q3 uses points 4, 5, 9 and 8, so point 5 shows red only on q3 and keeps its shared "Paint"
  // value elsewhere.
  paint.setPolygonValue(q3, gridPoint(1, 1), red);

  // Every polygon gets a part tag, Body for Skin and Plate for Metal. Only q2 gets a colour tag.
  for (uint32_t polygon = 0; polygon < scene.polygons.size(); ++polygon)
    scene.setPolygonTag(polygon, kTagPart, scene.polygons[polygon].surface == scene.surfaceIndex("Skin") ? "Body" : "Plate");
  scene.setPolygonTag(q2, kTagColour, "7");
  (void)q0;
  return scene;
}

// A 2 by 1 rectangle split along the diagonal from point 0 to point 2, with point 3 raised to z =
// 0.5, so the two triangles share that edge.
modeler::Scene makeTwoTriangleScene() {
  modeler::Scene scene;
  scene.name = "Pair";
  scene.addPoint(0, 0, 0);
  scene.addPoint(2, 0, 0);
  scene.addPoint(2, 1, 0);
  scene.addPoint(0, 1, 0.5);
  const uint32_t a = scene.addPolygon({0, 1, 2}, "Cloth");
  const uint32_t b = scene.addPolygon({0, 2, 3}, "Cloth");
  modeler::Surface& cloth = scene.surfaces[scene.surfaceIndex("Cloth")];
  cloth.colourMap = "Dye";
  cloth.textures["Diffuse"] = {modeler::TextureLayer{0, 5, "UV"}};
  const std::pair<uint32_t, const char*> made[] = {{kMapTypeUv, "UV"},       {kMapTypeRgb, "Dye"},
                                                   {kMapTypeWeight, "Arm"},  {kMapTypeMorph, "Lift"},
                                                   {kMapTypeSpot, "Place"}, {kMapTypeSubpatch, "Edge"}};
  for (const auto& map : made) scene.map(map.first, map.second, dimensionOf(map.first));
  modeler::VertexMap& uv = *scene.findMap(kMapTypeUv, "UV");
  modeler::VertexMap& dye = *scene.findMap(kMapTypeRgb, "Dye");
  modeler::VertexMap& weight = *scene.findMap(kMapTypeWeight, "Arm");
  modeler::VertexMap& morph = *scene.findMap(kMapTypeMorph, "Lift");
  modeler::VertexMap& spot = *scene.findMap(kMapTypeSpot, "Place");
  modeler::VertexMap& crease = *scene.findMap(kMapTypeSubpatch, "Edge");
  // The weight is 0.5·p, so point 0 stores an explicit zero. UV u steps 0, 0.25, 0.5, 0.75 and v
  // stays 0.5.
  for (uint32_t p = 0; p < 4; ++p) {
    const float t[2] = {0.25f * float(p), 0.5f};
    uv.setPointValue(p, t);
    const float w = 0.5f * float(p);
    weight.setPointValue(p, &w);
    const float c = 0.75f;
    crease.setPointValue(p, &c);
  }
  // Only point 0 has a "Dye" point value. Point 2 shows blue only on triangle b, as a per-polygon
  // value. "Lift" moves only point 1 and "Place" holds a value only for point 2.
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  dye.setPointValue(0, grey);
  const float blue[3] = {0.0f, 0.0f, 1.0f};
  dye.setPolygonValue(b, 2, blue);
  const float up[3] = {0.0f, 0.0f, 0.125f};
  morph.setPointValue(1, up);
  const float there[3] = {3.0f, 4.0f, 5.0f};
  spot.setPointValue(2, there);
  // Each triangle carries one tag kind: a has only a part tag and b only a colour tag.
  scene.setPolygonTag(a, kTagPart, "Sleeve");
  scene.setPolygonTag(b, kTagColour, "12");
  return scene;
}

// Points are copied in order, so triangle indices carry over unchanged. Each triangle's corners go
// through flipCornerOrder before the polygon is added, all on the "Default" surface.
modeler::Scene sceneOf(const simplify_test::Surface& surface) {
  modeler::Scene scene;
  scene.name = "Surface";
  for (const mathlib::Vector3& p : surface.points) scene.addPoint(p.x, p.y, p.z);
  for (const simplify_test::Triangle& t : surface.triangles) {
    std::vector<uint32_t> corners{uint32_t(t[0]), uint32_t(t[1]), uint32_t(t[2])};
    modeler::flipCornerOrder(corners.data(), corners.size());
    scene.addPolygon(corners, "Default");
  }
  return scene;
}

// EXPECT_NE does not stop the test, so on failure this prints the load error and still returns the
// null module; callers must check it.
std::unique_ptr<modeler::Module> loadDecimator() {
  std::string error;
  auto module = modeler::Module::load(modeler::modulePath("decimator"), &error);
  EXPECT_NE(module, nullptr) << error;
  return module;
}

// Fills the goal, the 1/0 flag and the log path into a fixed layout of 22 tokens, with the strings
// in double quotes. For example, goal "50" with the flag off starts "\"50\" 5 20 0 0 0 10 …".
std::string argumentText(const std::string& goal, bool preserveSelected, const std::string& logPath) {
  return "\"" + goal + "\" 5 20 " + (preserveSelected ? "1" : "0") +
         " 0 0 10 5 10 5 10 10 10 0 \"\" 0 1 1 3 0 \"\" \"" + logPath + "\"";
}

// Uses the same token layout as argumentText, but w replaces the nine numbers fixed there at 5,
// 20, 10, 5, 10, 5, 10, 10, 10, and the log path is empty. w goes in unquoted, so it must be a
// single token.
std::string argumentTextWithWeights(const std::string& goal, const std::string& w, bool preserveSelected) {
  return "\"" + goal + "\" " + w + " " + w + " " + (preserveSelected ? "1" : "0") + " 0 0 " + w + " " + w + " " + w +
         " " + w + " " + w + " " + w + " " + w + " 0 \"\" 0 1 1 3 0 \"\" \"\"";
}

// Prefers the corner's per-polygon value and falls back to the point value. Returns false if the
// map is absent or neither value exists. out gets one float per dimension, so for a pick map only
// the result matters.
bool valueSeen(const modeler::Scene& scene, uint32_t type, const std::string& mapName, uint32_t polygon,
               uint32_t point, std::vector<float>& out) {
  const modeler::VertexMap* map = scene.findMap(type, mapName);
  if (map == nullptr) return false;
  out.assign(size_t(map->dimension), 0.0f);
  return map->polygonValue(polygon, point, out.data()) || map->pointValue(point, out.data());
}

// Returns indices in ascending order.
std::vector<uint32_t> pointsOfLayer(const modeler::Scene& scene, int32_t layer) {
  std::vector<uint32_t> points;
  for (uint32_t p = 0; p < scene.points.size(); ++p)
    if (scene.points[p].layer == layer) points.push_back(p);
  return points;
}

std::vector<uint32_t> polygonsOfLayer(const modeler::Scene& scene, int32_t layer) {
  std::vector<uint32_t> polygons;
  for (uint32_t p = 0; p < scene.polygons.size(); ++p)
    if (scene.polygons[p].layer == layer) polygons.push_back(p);
  return polygons;
}

// The ASSERT macros leave only this helper on failure. Only the first before.size() points and
// polygons are compared, since the output may append more. Surfaces are matched by name because
// their indices may differ.
void expectSourceUnchanged(const modeler::Scene& before, const modeler::Scene& after) {
  ASSERT_GE(after.points.size(), before.points.size());
  ASSERT_GE(after.polygons.size(), before.polygons.size());
  for (uint32_t p = 0; p < before.points.size(); ++p) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(after.points[p].position[k], before.points[p].position[k]) << "point " << p;
    EXPECT_EQ(after.points[p].layer, before.points[p].layer);
    EXPECT_EQ(after.points[p].selected, before.points[p].selected);
  }
  for (uint32_t q = 0; q < before.polygons.size(); ++q) {
    const modeler::ScenePolygon& a = before.polygons[q];
    const modeler::ScenePolygon& b = after.polygons[q];
    ASSERT_EQ(b.cornerCount, a.cornerCount);
    EXPECT_EQ(b.layer, a.layer);
    EXPECT_EQ(after.surfaces[b.surface].name, before.surfaces[a.surface].name);
    for (uint32_t c = 0; c < a.cornerCount; ++c) EXPECT_EQ(after.polygonCorners(q)[c], before.polygonCorners(q)[c]);
    for (uint32_t tag : {kTagPart, kTagColour}) {
      const std::string* x = before.polygonTag(q, tag);
      const std::string* y = after.polygonTag(q, tag);
      // A tag must exist on both sides or on neither before its text is compared.
      EXPECT_EQ(x == nullptr, y == nullptr);
      if (x != nullptr && y != nullptr) {
      EXPECT_EQ(*x, *y);
    }
    }
  }
  for (const modeler::VertexMap& map : before.maps) {
    const modeler::VertexMap* now = after.findMap(map.type, map.name);
    ASSERT_NE(now, nullptr) << map.name;
    // Sized dimension + 1 so a pick map's buffers are not empty. The extra slot starts at zero in
    // both.
    std::vector<float> x(size_t(map.dimension) + 1), y(size_t(map.dimension) + 1);
    for (uint32_t p = 0; p < before.points.size(); ++p) {
      const bool had = map.pointValue(p, x.data());
      ASSERT_EQ(now->pointValue(p, y.data()), had) << map.name << " point " << p;
      if (had) {
        EXPECT_EQ(x, y) << map.name << " point " << p;
      }
    }
    // Every per-polygon value of the original must still exist with equal floats. Values the
    // output adds are not checked.
    for (const auto& key : map.polygonValueKeys()) {
      map.polygonValue(key.first, key.second, x.data());
      ASSERT_TRUE(now->polygonValue(key.first, key.second, y.data()));
      EXPECT_EQ(x, y);
    }
  }
}

// Each call gets its own folder whose name starts with "decimator-test-".
std::string makeTempFolder() { return testsupport::makeTempFolder("decimator-test-"); }

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace decimator_test
