// Sample scenes the project makes itself, for the command line and the tests.
#include <algorithm>
#include <cmath>
#include <utility>

#include "host/host_api.h"
#include "modeler/scene_io.h"

namespace modeler {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Samples are written down as mesh files list faces (counter-clockwise from the front) and stored in
// the host's clockwise order.
uint32_t addFace(Scene& scene, std::vector<uint32_t> corners, const std::string& surface = "Default") {
  flipCornerOrder(corners.data(), corners.size());
  return scene.addPolygon(corners, surface);
}

// Gives the polygon's corners, listed in file order, their values in the map as a host keeps them: a
// point's first value is its point value, and a polygon that sees another value holds its own.
void setCornerValues(Scene& scene, VertexMap& map, uint32_t polygon, const std::vector<std::vector<float>>& values) {
  const ScenePolygon& target = scene.polygons[polygon];
  std::vector<float> seen(size_t(map.dimension));
  for (uint32_t k = 0; k < target.cornerCount; ++k) {
    const uint32_t c = k == 0 ? 0 : target.cornerCount - k;   // file order -> host order
    const uint32_t point = scene.polygonCorners(polygon)[c];
    const float* value = values[k].data();
    if (!map.pointValue(point, seen.data())) map.setPointValue(point, value);
    else if (!std::equal(seen.begin(), seen.end(), value)) map.setPolygonValue(polygon, point, value);
  }
}

// A grid of n x n quads over [0, 1]^2 in the xz plane, without the quads of two square holes.
void makePlaneWithHoles(Scene& scene, int n) {
  scene.name = "plane-with-holes";
  auto inHole = [n](int i, int j) {
    bool first = i >= n / 5 && i < 2 * n / 5 && j >= n / 5 && j < 2 * n / 5;
    bool second = i >= 3 * n / 5 && i < 4 * n / 5 && j >= 2 * n / 5 && j < 3 * n / 5;
    return first || second;
  };
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) scene.addPoint(double(i) / n, 0.05 * std::sin(3.0 * i / n + 2.0 * j / n), double(j) / n);
  auto point = [n](int i, int j) { return uint32_t(j * (n + 1) + i); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (!inHole(i, j)) addFace(scene, {point(i, j), point(i, j + 1), point(i + 1, j + 1), point(i + 1, j)});
}

void makeCube(Scene& scene) {
  scene.name = "cube";
  for (int k = 0; k < 8; ++k) scene.addPoint(k & 1, (k >> 1) & 1, (k >> 2) & 1);
  addFace(scene, {0, 2, 3, 1});
  addFace(scene, {4, 5, 7, 6});
  addFace(scene, {0, 1, 5, 4});
  addFace(scene, {2, 6, 7, 3});
  addFace(scene, {0, 4, 6, 2});
  addFace(scene, {1, 3, 7, 5});
}

// The cube with a "UV Texture" map: each face its own square island in a 3 x 2 grid, so every edge
// is a seam.
void makeCubeWithUvs(Scene& scene) {
  makeCube(scene);
  scene.name = "cube-uv";
  VertexMap& uvs = scene.map(kMapTypeUv, kObjUvMapName, 2);
  for (uint32_t face = 0; face < 6; ++face) {
    const float u = float(face % 3) / 3.0f + 0.02f, v = float(face / 3) / 2.0f + 0.02f;
    const float w = 1.0f / 3.0f - 0.04f, h = 0.5f - 0.04f;
    setCornerValues(scene, uvs, face, {{u, v}, {u + w, v}, {u + w, v + h}, {u, v + h}});
  }
  scene.currentMaps[kMapTypeUv] = kObjUvMapName;
  scene.surfaces[0].textures[kImportedTextureChannel] = {TextureLayer{kTextureLayerImage, kProjectionUv, kObjUvMapName}};
}

// An open tube: two rims.
void makeTube(Scene& scene, int around, int along) {
  scene.name = "two-rims";
  for (int j = 0; j <= along; ++j)
    for (int i = 0; i < around; ++i)
      scene.addPoint(std::cos(2 * kPi * i / around), double(j) / along * 2.0, std::sin(2 * kPi * i / around));
  for (int j = 0; j < along; ++j)
    for (int i = 0; i < around; ++i) {
      uint32_t a = uint32_t(j * around + i), b = uint32_t(j * around + (i + 1) % around);
      addFace(scene, {a, a + uint32_t(around), b + uint32_t(around), b});   // facing outwards
    }
}

// A closed torus of quads around the y axis: no boundary, genus one.
void makeTorus(Scene& scene, int around, int tube) {
  scene.name = "torus";
  const double major = 1.0, minor = 0.35;
  for (int i = 0; i < around; ++i)
    for (int j = 0; j < tube; ++j) {
      const double theta = 2 * kPi * i / around, phi = 2 * kPi * j / tube;
      const double ring = major + minor * std::cos(phi);
      scene.addPoint(ring * std::cos(theta), minor * std::sin(phi), ring * std::sin(theta));
    }
  auto point = [&](int i, int j) { return uint32_t((i % around) * tube + j % tube); };
  for (int i = 0; i < around; ++i)
    for (int j = 0; j < tube; ++j)
      addFace(scene, {point(i, j), point(i, j + 1), point(i + 1, j + 1), point(i + 1, j)});   // facing outwards
}

// Every attribute a command may carry: two surfaces with an "RGB " and an "RGBA" colour map, two UV
// maps with a seam each, reached through the surfaces' texture layers (with layers that do not count:
// a procedural one, a planar one), weight, morph, absolute morph, subpatch-weight and selection-set
// maps, "PART" and "COLR" tags, and one quad among triangles. A 4 x 3 grid of cells, the left half
// on "Skin", the right half on "Cloth".
void makeAttributes(Scene& scene) {
  scene.name = "attributes";
  const int columns = 4, rows = 3;
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i) scene.addPoint(i, j, 0.1 * std::sin(double(i)) * std::cos(double(j)));
  auto point = [&](int i, int j) { return uint32_t(j * (columns + 1) + i); };
  // Every map first: references into the map list stay valid once it stops growing.
  const std::pair<uint32_t, const char*> maps[] = {
      {kMapTypeUv, "Atlas"},        {kMapTypeUv, "Detail"},     {kMapTypeRgb, "Paint"},  {kMapTypeRgba, "Tint"},
      {kMapTypeWeight, "Stiffness"}, {kMapTypeWeight, "Importance"}, {kMapTypeMorph, "Smile"}, {kMapTypeSpot, "Pose"},
      {kMapTypeSubpatch, "Subpatch"}, {kMapTypePick, "Rim"}};
  for (const auto& map : maps) scene.map(map.first, map.second, standardMapDimension(map.first));
  VertexMap& atlas = *scene.findMap(kMapTypeUv, "Atlas");
  VertexMap& detail = *scene.findMap(kMapTypeUv, "Detail");
  VertexMap& paint = *scene.findMap(kMapTypeRgb, "Paint");
  VertexMap& tint = *scene.findMap(kMapTypeRgba, "Tint");
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i) {
      const float colour[3] = {float(i) / columns, float(j) / rows, 0.5f};
      paint.setPointValue(point(i, j), colour);
      if (i >= columns / 2) {
        const float rgba[4] = {0.2f, 0.4f, 0.6f, float(j) / rows};
        tint.setPointValue(point(i, j), rgba);
      }
    }
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) {
      const bool skin = i < columns / 2;
      std::vector<std::vector<int>> faces;   // (i, j) corners, counter-clockwise from +z
      if (i == 1 && j == 1) faces = {{i, j, i + 1, j, i + 1, j + 1, i, j + 1}};
      else faces = {{i, j, i + 1, j, i + 1, j + 1}, {i, j, i + 1, j + 1, i, j + 1}};
      for (const std::vector<int>& face : faces) {
        std::vector<uint32_t> corners;
        std::vector<std::vector<float>> atlasUv, detailUv;
        for (size_t k = 0; k < face.size(); k += 2) {
          const int a = face[k], b = face[k + 1];
          corners.push_back(point(a, b));
          // "Atlas" covers everything, the right half shifted: a seam down the middle column.
          atlasUv.push_back({0.9f * float(a) / columns + (skin ? 0.0f : 0.05f), 0.9f * float(b) / rows});
          // "Detail" covers the right half, the rows above the first shifted: a seam along row 1.
          detailUv.push_back({float(a - columns / 2) / 2.0f * 0.8f, float(b) / rows * 0.8f + (j >= 1 ? 0.1f : 0.0f)});
        }
        const uint32_t polygon = addFace(scene, corners, skin ? "Skin" : "Cloth");
        setCornerValues(scene, atlas, polygon, atlasUv);
        if (!skin) setCornerValues(scene, detail, polygon, detailUv);
        if (skin) scene.setPolygonTag(polygon, kTagPart, "sleeve");
        if (!skin && j == 2) scene.setPolygonTag(polygon, kTagPart, "collar");
        if (!skin) scene.setPolygonTag(polygon, kTagColour, "0.8 0.2 0.2");
        if (corners.size() == 4)   // the quad's own colour: a colour seam around it
          setCornerValues(scene, paint, polygon, std::vector<std::vector<float>>(4, {1.0f, 0.0f, 0.0f}));
      }
    }
  VertexMap& stiffness = *scene.findMap(kMapTypeWeight, "Stiffness");
  VertexMap& importance = *scene.findMap(kMapTypeWeight, "Importance");
  VertexMap& smile = *scene.findMap(kMapTypeMorph, "Smile");
  VertexMap& pose = *scene.findMap(kMapTypeSpot, "Pose");
  VertexMap& subpatch = *scene.findMap(kMapTypeSubpatch, "Subpatch");
  VertexMap& rim = *scene.findMap(kMapTypePick, "Rim");
  for (int j = 0; j <= rows; ++j)
    for (int i = 0; i <= columns; ++i) {
      const uint32_t p = point(i, j);
      const float weight = float(i) / columns, level = float(j) / rows;
      stiffness.setPointValue(p, &weight);   // 0 down the first column
      importance.setPointValue(p, &level);
      if (j == rows) {
        const float offset[3] = {0.0f, 0.1f, 0.0f};
        smile.setPointValue(p, offset);
      }
      if (i == columns) {
        const double* at = scene.points[p].position;
        const float moved[3] = {float(at[0]), float(at[1]), float(at[2] + 0.2)};
        pose.setPointValue(p, moved);
      }
      if (j == 0) {
        const float half = 0.5f;
        subpatch.setPointValue(p, &half);
      }
      if (i == 0 || i == columns || j == 0 || j == rows) rim.setPointValue(p, nullptr);
    }
  Surface& skin = scene.surfaces[scene.surfaceIndex("Skin")];
  skin.colourMap = "Paint";
  skin.textures["BaseColor"] = {TextureLayer{kTextureLayerImage, kProjectionUv, "Atlas"}};
  skin.textures["Bump"] = {TextureLayer{kTextureLayerImage, 0, ""}};   // planar: no UV channel
  Surface& cloth = scene.surfaces[scene.surfaceIndex("Cloth")];
  cloth.colourMap = "Tint";
  cloth.textures["BaseColor"] = {TextureLayer{kTextureLayerImage, kProjectionUv, "Detail"},
                                 TextureLayer{1, kProjectionUv, "Atlas"},   // procedural: does not count
                                 TextureLayer{kTextureLayerImage, kProjectionUv, "Atlas"}};
  scene.currentMaps[kMapTypeUv] = "Atlas";
}

}  // namespace

bool makeSampleScene(const std::string& name, Scene* scene) {
  Scene made;
  if (name == "plane-with-holes") makePlaneWithHoles(made, 100);
  else if (name == "cube") makeCube(made);
  else if (name == "cube-uv") makeCubeWithUvs(made);
  else if (name == "two-rims") makeTube(made, 32, 8);
  else if (name == "torus") makeTorus(made, 24, 12);
  else if (name == "attributes") makeAttributes(made);
  else return false;
  *scene = std::move(made);
  return true;
}

const char* sampleSceneNames() { return "plane-with-holes cube cube-uv two-rims torus attributes"; }

}  // namespace modeler
