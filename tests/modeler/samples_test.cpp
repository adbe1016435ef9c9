// The sample scenes: closed where they say so, facing outwards, and the attributes scene carrying
// every attribute a command reads, reachable through the surface and texture services.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "host/host_api.h"
#include "host/scan_callbacks.h"
#include "modeler/host.h"
#include "modeler/scene_io.h"

namespace {

using modeler::Host;
using modeler::Scene;

// EXPECT rather than ASSERT is used here, so a missing sample still returns an empty scene. The
// later checks then fail under the sample's name.
Scene sample(const std::string& name) {
  Scene scene;
  EXPECT_TRUE(modeler::makeSampleScene(name, &scene)) << name;
  return scene;
}

// Edges used by one polygon only.
size_t boundaryEdges(const Scene& scene) {
  // Each edge is keyed by its sorted end points, so both directions of a shared edge count as one.
  // The last corner wraps to the first. Example: a single triangle has 3 edges, each used once,
  // which gives 3.
  std::map<std::pair<uint32_t, uint32_t>, int> uses;
  for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
    const uint32_t n = scene.polygons[p].cornerCount, *c = scene.polygonCorners(p);
    for (uint32_t k = 0; k < n; ++k) ++uses[std::minmax(c[k], c[(k + 1) % n])];
  }
  size_t open = 0;
  for (const auto& edge : uses) open += edge.second == 1 ? 1 : 0;
  return open;
}

// Signed area of the polygon's UVs in file corner order (counter-clockwise from the front).
double uvArea(const Scene& scene, const modeler::VertexMap& map, uint32_t polygon) {
  const uint32_t n = scene.polygons[polygon].cornerCount;
  double area = 0;
  for (uint32_t k = 0; k < n; ++k) {
    // The corners are visited as 0, n-1, n-2, ..., 1. This undoes the host order, which keeps the
    // first corner and reverses the rest, and gives the file order.
    const uint32_t a = scene.polygonCorners(polygon)[k == 0 ? 0 : n - k];
    const uint32_t next = k + 1 == n ? 0 : k + 1;
    const uint32_t b = scene.polygonCorners(polygon)[next == 0 ? 0 : n - next];
    float ua[2], ub[2];
    EXPECT_TRUE(map.polygonValue(polygon, a, ua) || map.pointValue(a, ua));
    EXPECT_TRUE(map.polygonValue(polygon, b, ub) || map.pointValue(b, ub));
    // Shoelace sum, with a polygon value taking precedence over the point value. Example: UVs
    // (0,0), (1,0), (1,1), (0,1) give terms 0, 1, 1, 0 and an area of 1.
    area += 0.5 * (double(ua[0]) * ub[1] - double(ub[0]) * ua[1]);
  }
  return area;
}

TEST(Samples, ClosedSamplesFaceOutwardsAndUvsAreUnflipped) {
  struct Case {
    const char* name;
    size_t polygons;
    size_t openEdges;
  };
  // Polygon counts and edges used by only one polygon. Samples with open edges skip the normal
  // check.
  const Case cases[] = {{"cube", 6, 0}, {"cube-uv", 6, 0}, {"torus", 288, 0}, {"two-rims", 256, 64},
                        {"attributes", 23, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene = sample(c.name);
    std::string problem;
    EXPECT_TRUE(scene.validate(&problem)) << problem;
    EXPECT_EQ(scene.polygons.size(), c.polygons);
    EXPECT_EQ(boundaryEdges(scene), c.openEdges);
    if (c.openEdges > 0) continue;
    // Closed samples around the origin's axis: every normal points away from the shape's inside.
    Host host(scene);
    Host::Scope scope(host);
    EditOperation* edit = host.beginEdit(kEditScopeAll);
    std::vector<PolygonId> polygons;
    edit->scanPolygons(edit->state, host::collectPolygonId, &polygons, kScanPrimaryLayer);
    // The scan's p-th polygon is paired with the scene's polygon p, so this relies on the scan
    // returning polygons in scene order.
    for (uint32_t p = 0; p < polygons.size(); ++p) {
      double normal[3], centre[3] = {0, 0, 0};
      ASSERT_EQ(edit->polygonNormal(edit->state, polygons[p], normal), 1);
      const uint32_t n = scene.polygons[p].cornerCount;
      for (uint32_t k = 0; k < n; ++k)
        for (int a = 0; a < 3; ++a) centre[a] += scene.points[scene.polygonCorners(p)[k]].position[a] / n;
      double inside[3] = {0.5, 0.5, 0.5};   // the cube's middle; for the torus the nearest ring point
      if (std::string(c.name) == "torus") {
        const double r = std::hypot(centre[0], centre[2]);
        // The reference point is the point of unit radius in the xz plane in the direction of the
        // face centre.
        inside[0] = centre[0] / r, inside[1] = 0, inside[2] = centre[2] / r;
      }
      double outward = 0;
      // The dot product of the normal with (centre - inside) must be positive for the normal to
      // point away from the inside.
      for (int a = 0; a < 3; ++a) outward += normal[a] * (centre[a] - inside[a]);
      EXPECT_GT(outward, 0.0) << "polygon " << p;
    }
    edit->end(edit->state, 0, 0);
  }
  Scene cube = sample("cube-uv");
  const modeler::VertexMap* uvs = cube.findMap(kMapTypeUv, modeler::kObjUvMapName);
  ASSERT_NE(uvs, nullptr);
  // A positive area above 0.05 means each face's UVs run counter-clockwise in file order and are
  // not degenerate.
  for (uint32_t p = 0; p < 6; ++p) EXPECT_GT(uvArea(cube, *uvs, p), 0.05) << p;
}

// What a reader of surfaces and attributes (the decimator's) finds in the attributes scene.
TEST(Samples, AttributesSceneCarriesEveryAttributeThroughItsSurfaces) {
  Scene scene = sample("attributes");
  Host host(scene);
  Host::Scope scope(host);
  // The services are looked up while the Scope is active.
  auto* surfaces = static_cast<SurfaceService*>(Host::globalLookup()(kServiceSurfaces, 0));
  auto* textures = static_cast<TextureService*>(Host::globalLookup()(kServiceTextures, 0));
  auto* objects = static_cast<SceneObjectsService*>(Host::globalLookup()(kServiceSceneObjects, 0));

  // The UV maps' names under the handles that selecting them for reading gives.
  std::map<VertexMapId, std::string> uvNames;
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  for (int32_t i = 0; i < objects->mapCount(kMapTypeUv); ++i) {
    const char* name = objects->mapName(kMapTypeUv, i);
    // The handle that selectMap returns is the key later compared with a texture layer's
    // kTextureVertexMap value. An unknown handle is recorded as "?".
    uvNames[edit->selectMap(edit->state, nullptr, kMapTypeUv, name)] = name;
  }
  edit->end(edit->state, 0, 0);
  // Counted texture layers (image, projected through a UV map, with a map) per surface and channel.
  std::map<std::string, std::map<std::string, std::vector<std::string>>> counted;
  std::map<std::string, std::string> colourMaps;
  const char* channels[] = {"BaseColor", "Luminosity", "Diffuse", "Specularity", "Glossiness",
                            "Reflectivity", "Transparency", "IOR", "Translucency", "Bump"};
  for (SurfaceId surface = surfaces->first(); surface != nullptr; surface = surfaces->next(surface)) {
    const std::string name = surfaces->name(surface);
    if (const char* colour = surfaces->colourMap(surface)) colourMaps[name] = colour;
    for (const char* channel : channels) {
      TextureId texture = surfaces->texture(surface, channel);
      if (texture == nullptr) continue;
      for (TextureLayerId layer = textures->firstLayer(texture); layer != nullptr;
           layer = textures->nextLayer(texture, layer)) {
        int32_t projection = -1;
        VertexMapId map = nullptr;
        textures->parameter(layer, kTextureProjection, &projection);
        textures->parameter(layer, kTextureVertexMap, &map);
        // Only image layers with UV projection and a non-null map are counted. Other layers are
        // passed over.
        if (textures->layerType(layer) != kTextureLayerImage || projection != kProjectionUv || map == nullptr) continue;
        counted[name][channel].push_back(uvNames.count(map) ? uvNames[map] : "?");
      }
    }
  }
  EXPECT_EQ(colourMaps, (std::map<std::string, std::string>{{"Skin", "Paint"}, {"Cloth", "Tint"}}));
  EXPECT_EQ(counted["Skin"], (std::map<std::string, std::vector<std::string>>{{"BaseColor", {"Atlas"}}}));
  EXPECT_EQ(counted["Cloth"], (std::map<std::string, std::vector<std::string>>{{"BaseColor", {"Detail", "Atlas"}}}));

  // Maps of every type, each with values.
  std::set<std::string> types;
  // The type code of every index up to mapCount(0) is collected. The set must equal the eight
  // codes below, no more and no fewer.
  for (int32_t i = 0; i < objects->mapCount(0); ++i) {
    char code[5];
    // Four code characters plus the terminator.
    typeCodeText(objects->mapType(i), code);
    types.insert(code);
  }
  EXPECT_EQ(types, (std::set<std::string>{"TXUV", "RGB ", "RGBA", "WGHT", "MORF", "SPOT", "MNVW", "PICK"}));
  for (const modeler::VertexMap& map : scene.maps) EXPECT_GT(map.pointValueCount(), 0u) << map.name;
  // Seams: both UV maps and the "RGB " map hold polygon values.
  for (const char* name : {"Atlas", "Detail"}) EXPECT_GT(scene.findMap(kMapTypeUv, name)->polygonValueCount(), 0u) << name;
  // Four polygon values in "Paint".
  EXPECT_EQ(scene.findMap(kMapTypeRgb, "Paint")->polygonValueCount(), 4u);

  size_t quads = 0, parts = 0, colours = 0;
  for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
    quads += scene.polygons[p].cornerCount == 4 ? 1 : 0;
    parts += scene.polygonTag(p, kTagPart) != nullptr ? 1 : 0;
    colours += scene.polygonTag(p, kTagColour) != nullptr ? 1 : 0;
  }
  // Exactly one quad. Part tags appear on some polygons but not on all of them.
  EXPECT_EQ(quads, 1u);
  EXPECT_GT(parts, 0u);
  EXPECT_LT(parts, scene.polygons.size());
  EXPECT_GT(colours, 0u);
}

}  // namespace
