// The stand-in host's scene: numbered layers, points, polygons, surfaces and vertex maps.
//
// Points and polygons are addressed by index (their position in the scene, which is also the scan
// order); the host identifiers handed to modules are made from these indices (modeler/ids.h).
// Nothing is ever deleted, so indices stay valid for the scene's life.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host_api.h"

namespace modeler {

struct ScenePoint {
  double position[3] = {0, 0, 0};
  int32_t layer = 1;
  bool selected = false;
};

// 16 bytes: a million-polygon scene holds one per polygon. The layer, the type and the selection
// share one word; the type code itself is in the scene's table (Scene::polygonType).
struct ScenePolygon {
  uint32_t firstCorner = 0;   // into Scene::corners
  uint32_t cornerCount = 0;
  uint32_t surface = 0;       // index into Scene::surfaces
  int32_t layer : 22;         // 1..kMaxLayer (2^20)
  uint32_t typeIndex : 9;     // into Scene::polygonTypes; 0 is "FACE"
  uint32_t selected : 1;

  ScenePolygon() : layer(1), typeIndex(0), selected(0) {}
};
static_assert(sizeof(ScenePolygon) == 16, "a scene polygon takes 16 bytes");

// How many polygon type codes one scene may hold; the first is always kPolygonTypeFace.
constexpr size_t kMaxPolygonTypes = 512;

// One layer of a surface texture channel.
struct TextureLayer {
  int32_t type = 0;         // 0: image layer
  int32_t projection = 5;   // 5: through a UV map
  std::string uvMap;        // name of its "TXUV" map
};

struct Surface {
  std::string name;
  std::string colourMap;   // name of its colour vertex map; empty for none
  std::map<std::string, std::vector<TextureLayer>> textures;   // channel name ("Diffuse", ...) -> layers
};

// The number of floats a value of a vertex map type has ("TXUV" 2, "RGB " 3, "PICK" 0, ...); -1 for a
// type the host does not know, whose maps may have any dimension.
int32_t standardMapDimension(uint32_t type);

// A vertex map: per-point values and per-(polygon, point) values, `dimension` floats each.
// Dimension 0 (a "PICK" set) holds presence only.
class VertexMap {
 public:
  uint32_t type = 0;
  std::string name;
  int32_t dimension = 0;

  // The point's value into out (dimension floats); false when it has none.
  bool pointValue(uint32_t point, float* out) const;
  bool hasPointValue(uint32_t point) const { return point < present.size() && present[point] != 0; }
  void setPointValue(uint32_t point, const float* values);   // values may be null for dimension 0
  void removePointValue(uint32_t point);

  // The polygon's own value at the point; false when it has none.
  bool polygonValue(uint32_t polygon, uint32_t point, float* out) const;
  bool hasPolygonValue(uint32_t polygon, uint32_t point) const;
  void setPolygonValue(uint32_t polygon, uint32_t point, const float* values);
  void removePolygonValue(uint32_t polygon, uint32_t point);

  // Takes out the values of every point from `firstPoint` on and the own values of every polygon
  // from `firstPolygon` on.
  void dropValuesFrom(uint32_t firstPoint, uint32_t firstPolygon);

  size_t pointValueCount() const { return pointCount; }
  size_t polygonValueCount() const { return polygonSlots.size(); }
  // Every (polygon, point) that holds an own value, ordered by polygon then point.
  std::vector<std::pair<uint32_t, uint32_t>> polygonValueKeys() const;

 private:
  static uint64_t key(uint32_t polygon, uint32_t point) { return (uint64_t(polygon) << 32) | point; }
  std::vector<float> pointValues;   // point * dimension
  std::vector<uint8_t> present;     // per point
  size_t pointCount = 0;
  std::unordered_map<uint64_t, uint32_t> polygonSlots;   // (polygon, point) -> offset in polygonPool
  std::vector<float> polygonPool;
};

// The whole scene of one object.
class Scene {
 public:
  std::string name = "Unnamed";            // empty: the object has no name (as one never saved)
  int32_t layerCount = 10;                  // layers are numbered 1..layerCount
  std::vector<int32_t> foregroundLayers{1}; // the first is the primary layer
  std::vector<int32_t> backgroundLayers;
  std::vector<ScenePoint> points;
  std::vector<ScenePolygon> polygons;
  std::vector<uint32_t> corners;            // corner point indices of all polygons
  std::vector<Surface> surfaces;
  std::vector<VertexMap> maps;              // in the host's order (creation order)
  std::unordered_map<uint64_t, std::string> polygonTags;   // (polygon, tag type) -> text, not "SURF"
  std::map<uint32_t, std::string> currentMaps;              // map type -> name of the current map
  std::vector<uint32_t> polygonTypes{kPolygonTypeFace};     // the type codes polygons name by typeIndex

  // ---- Building (tests, file readers)
  // Adds a point; returns its index.
  uint32_t addPoint(double x, double y, double z, int32_t layer = 1, bool selected = false);
  // Adds a polygon with the corner point indices (host corner order) and surface name; returns its index.
  uint32_t addPolygon(const std::vector<uint32_t>& cornerPoints, const std::string& surface = "Default",
                      int32_t layer = 1, bool selected = false);
  // The same with the corners as an array and the surface by index (< surfaces.size()).
  uint32_t addPolygon(const uint32_t* cornerPoints, uint32_t count, uint32_t surface, int32_t layer = 1,
                      bool selected = false);
  // Index of the surface with the name, created when missing.
  uint32_t surfaceIndex(const std::string& surfaceName);
  // The map (type, name), created with the dimension when missing.
  VertexMap& map(uint32_t type, const std::string& mapName, int32_t dimension);
  // The map (type, name) or null; its index through mapIndex.
  const VertexMap* findMap(uint32_t type, const std::string& mapName) const;
  VertexMap* findMap(uint32_t type, const std::string& mapName);
  int32_t mapIndex(uint32_t type, const std::string& mapName) const;   // -1 when missing
  // Replaces the polygon's corners; the polygon's own values at corners it loses are dropped.
  void setPolygonCorners(uint32_t polygon, const std::vector<uint32_t>& cornerPoints);
  void setPolygonTag(uint32_t polygon, uint32_t tagType, const std::string& text);
  // Gives the polygon the type code; false (the polygon unchanged) when the scene already holds
  // kMaxPolygonTypes other codes.
  bool setPolygonType(uint32_t polygon, uint32_t code);
  const std::string* polygonTag(uint32_t polygon, uint32_t tagType) const;

  // ---- Reading
  const uint32_t* polygonCorners(uint32_t polygon) const { return corners.data() + polygons[polygon].firstCorner; }
  uint32_t polygonType(uint32_t polygon) const { return polygonTypes[polygons[polygon].typeIndex]; }
  int32_t primaryLayer() const { return foregroundLayers.empty() ? 1 : foregroundLayers.front(); }
  bool isForeground(int32_t layer) const;
  bool layerIsEmpty(int32_t layer) const;
  size_t selectedPointCount() const;
  size_t selectedPolygonCount() const;
  // Unit normal of the polygon by Newell's method, facing the side from which its corners run
  // clockwise (the host's front); false with a zero normal when the polygon is degenerate.
  bool polygonNormal(uint32_t polygon, double out[3]) const;

  // Checks the scene's own consistency (corner indices, surfaces, layers in range, no layer both in
  // the foreground and the background); false with a message.
  bool validate(std::string* message) const;
};

// The layers that hold a point or a polygon, ascending.
std::vector<int32_t> layersInUse(const Scene& scene);

// The part of the scene on the given layers: their points, their polygons (and any point of another
// layer that one of these polygons names), with their values in every map, their tags and selection.
// Surfaces, maps, current maps and the layer count are kept whole; foreground and background keep
// the given layers only (the first given layer is foreground when none is left).
Scene extractLayers(const Scene& scene, const std::vector<int32_t>& layers);

}  // namespace modeler
