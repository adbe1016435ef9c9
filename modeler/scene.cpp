/*
 * Holds the in-memory scene and its vertex maps. Polygons are ranges into one shared corner list,
 * and surfaces and maps are found by name and created on first use. A VertexMap keeps per-point
 * values in a flat array indexed by point, with a presence byte per point. Per-corner polygon
 * overrides live in a pool of floats that only grows, and each is reached through a slot keyed by
 * polygon in the high 32 bits and point in the low 32. validate checks the index invariants the
 * rest relies on, and layersInUse and extractLayers copy chosen layers into a new, renumbered
 * scene.
 */
#include "modeler/scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "host/host_api.h"
#include "modeler/scene_io.h"

namespace modeler {

// Floats per value for each standard map type; unknown types give -1. A pick map carries no
// floats, only presence.
int32_t standardMapDimension(uint32_t type) {
  switch (type) {
    case kMapTypePick: return 0;
    case kMapTypeWeight:
    case kMapTypeSubpatch: return 1;
    case kMapTypeUv: return 2;
    case kMapTypeRgb:
    case kMapTypeMorph:
    case kMapTypeSpot: return 3;
    case kMapTypeRgba: return 4;
    default: return -1;
  }
}

// ---------------------------------------------------------------- VertexMap

bool VertexMap::pointValue(uint32_t point, float* out) const {
  if (!hasPointValue(point)) return false;
  // A null out only tests presence; a dimension-0 map has nothing to copy.
  if (dimension > 0 && out != nullptr)
    std::memcpy(out, pointValues.data() + size_t(point) * dimension, sizeof(float) * dimension);
  return true;
}

void VertexMap::setPointValue(uint32_t point, const float* values) {
  if (point >= present.size()) {
    // The size at least doubles so that growing point by point stays cheap. With 4 slots, setting
    // point 5 grows to max(6, 8) = 8 slots, and new values are zero.
    size_t grown = std::max<size_t>(size_t(point) + 1, present.size() * 2);
    present.resize(grown, 0);
    pointValues.resize(grown * size_t(dimension), 0.0f);
  }
  // Counted only when the point was absent, so setting a value twice does not count it twice.
  if (!present[point]) ++pointCount;
  present[point] = 1;
  if (dimension > 0) {
    float* slot = pointValues.data() + size_t(point) * dimension;
    // Null values store zeros; for a dimension-0 map only the presence byte matters.
    if (values != nullptr) std::memcpy(slot, values, sizeof(float) * dimension);
    else std::fill(slot, slot + dimension, 0.0f);
  }
}

void VertexMap::removePointValue(uint32_t point) {
  // Only presence is cleared; the floats stay in place and the arrays do not shrink.
  if (!hasPointValue(point)) return;
  present[point] = 0;
  --pointCount;
}

void VertexMap::dropValuesFrom(uint32_t firstPoint, uint32_t firstPolygon) {
  if (present.size() > firstPoint) {
    // Presence bytes are 0 or 1, so subtracting them before truncation keeps pointCount equal to
    // the present points that remain.
    for (size_t p = firstPoint; p < present.size(); ++p) pointCount -= present[p];
    present.resize(firstPoint);
    pointValues.resize(size_t(firstPoint) * size_t(dimension));
  }
  for (auto slot = polygonSlots.begin(); slot != polygonSlots.end();)   // their pooled floats stay unused
    slot = slot->first >> 32 >= firstPolygon ? polygonSlots.erase(slot) : std::next(slot);
}

bool VertexMap::polygonValue(uint32_t polygon, uint32_t point, float* out) const {
  auto found = polygonSlots.find(key(polygon, point));
  if (found == polygonSlots.end()) return false;
  if (dimension > 0 && out != nullptr)
    std::memcpy(out, polygonPool.data() + found->second, sizeof(float) * dimension);
  return true;
}

bool VertexMap::hasPolygonValue(uint32_t polygon, uint32_t point) const {
  return polygonSlots.count(key(polygon, point)) != 0;
}

void VertexMap::setPolygonValue(uint32_t polygon, uint32_t point, const float* values) {
  // emplace keeps the existing offset when the corner already has a value, so overwriting reuses
  // its floats. A new corner gets dimension floats at the end of the pool; with dimension 2 and a
  // pool of 6 it gets offset 6 and the pool grows to 8.
  auto inserted = polygonSlots.emplace(key(polygon, point), uint32_t(polygonPool.size()));
  if (inserted.second) polygonPool.resize(polygonPool.size() + size_t(dimension), 0.0f);
  if (dimension > 0 && values != nullptr)
    std::memcpy(polygonPool.data() + inserted.first->second, values, sizeof(float) * dimension);
}

void VertexMap::removePolygonValue(uint32_t polygon, uint32_t point) {
  // The pool is not compacted, so the offsets held by other slots stay valid.
  polygonSlots.erase(key(polygon, point));   // the pooled floats stay unused
}

std::vector<std::pair<uint32_t, uint32_t>> VertexMap::polygonValueKeys() const {
  std::vector<uint64_t> keys;
  keys.reserve(polygonSlots.size());
  for (const auto& entry : polygonSlots) keys.push_back(entry.first);
  // Sorting the packed keys orders the result by polygon, then point, whatever order the slots are
  // stored in.
  std::sort(keys.begin(), keys.end());
  std::vector<std::pair<uint32_t, uint32_t>> result;
  result.reserve(keys.size());
  for (uint64_t k : keys) result.emplace_back(uint32_t(k >> 32), uint32_t(k & 0xFFFFFFFFu));
  return result;
}

// ---------------------------------------------------------------- Scene

uint32_t Scene::addPoint(double x, double y, double z, int32_t layer, bool selected) {
  ScenePoint point;
  point.position[0] = x;
  point.position[1] = y;
  point.position[2] = z;
  point.layer = layer;
  point.selected = selected;
  points.push_back(point);
  // layerCount is the highest layer any point or polygon has used; it is never lowered here.
  if (layer > layerCount) layerCount = layer;
  return uint32_t(points.size() - 1);
}

uint32_t Scene::addPolygon(const std::vector<uint32_t>& cornerPoints, const std::string& surface,
                           int32_t layer, bool selected) {
  // Readers add long runs of polygons of one surface: try the previous polygon's first.
  const bool sameSurface = !polygons.empty() && surfaces[polygons.back().surface].name == surface;
  // surfaceIndex appends a new surface when the name is unknown.
  return addPolygon(cornerPoints.data(), uint32_t(cornerPoints.size()),
                    sameSurface ? polygons.back().surface : surfaceIndex(surface), layer, selected);
}

uint32_t Scene::addPolygon(const uint32_t* cornerPoints, uint32_t count, uint32_t surface, int32_t layer,
                           bool selected) {
  // The layer field holds 22 bits: a layer beyond them would wrap into another one.
  if (layer < 1 || layer > kMaxLayer)
    throw std::out_of_range("Scene::addPolygon: layer " + std::to_string(layer) + " is outside 1.." +
                            std::to_string(kMaxLayer));
  ScenePolygon polygon;
  // The new polygon's range starts where the corner list ends now, before its corners are
  // appended.
  polygon.firstCorner = uint32_t(corners.size());
  polygon.cornerCount = count;
  polygon.layer = layer;
  polygon.surface = surface;
  polygon.selected = selected;
  corners.insert(corners.end(), cornerPoints, cornerPoints + count);
  polygons.push_back(polygon);
  if (layer > layerCount) layerCount = layer;
  return uint32_t(polygons.size() - 1);
}

// A linear search; a missing name appends a surface with default fields, so the result is always a
// valid index.
uint32_t Scene::surfaceIndex(const std::string& surfaceName) {
  for (size_t i = 0; i < surfaces.size(); ++i)
    if (surfaces[i].name == surfaceName) return uint32_t(i);
  Surface surface;
  surface.name = surfaceName;
  surfaces.push_back(surface);
  return uint32_t(surfaces.size() - 1);
}

VertexMap& Scene::map(uint32_t type, const std::string& mapName, int32_t dimension) {
  // An existing map is returned whatever dimension is asked for; the dimension applies only on
  // creation. Creating a map can move those already made, so a reference held from an earlier call
  // may be lost.
  if (VertexMap* existing = findMap(type, mapName)) return *existing;
  VertexMap created;
  created.type = type;
  created.name = mapName;
  created.dimension = dimension;
  maps.push_back(std::move(created));
  return maps.back();
}

int32_t Scene::mapIndex(uint32_t type, const std::string& mapName) const {
  for (size_t i = 0; i < maps.size(); ++i)
    if (maps[i].type == type && maps[i].name == mapName) return int32_t(i);
  return -1;
}

const VertexMap* Scene::findMap(uint32_t type, const std::string& mapName) const {
  int32_t index = mapIndex(type, mapName);
  return index < 0 ? nullptr : &maps[size_t(index)];
}

VertexMap* Scene::findMap(uint32_t type, const std::string& mapName) {
  int32_t index = mapIndex(type, mapName);
  return index < 0 ? nullptr : &maps[size_t(index)];
}

bool Scene::setPolygonType(uint32_t polygon, uint32_t code) {
  const auto known = std::find(polygonTypes.begin(), polygonTypes.end(), code);
  // An unknown code with the table full fails and leaves the polygon untouched.
  if (known == polygonTypes.end() && polygonTypes.size() >= kMaxPolygonTypes) return false;
  // For a new code the index is the table size before the push, which is where the code lands.
  // With types [A, B], setting C gives index 2.
  polygons[polygon].typeIndex = uint32_t(known - polygonTypes.begin()) & 0x1FFu;
  if (known == polygonTypes.end()) polygonTypes.push_back(code);
  return true;
}

void Scene::setPolygonCorners(uint32_t polygon, const std::vector<uint32_t>& cornerPoints) {
  ScenePolygon& target = polygons[polygon];
  // A polygon's own values belong to its corners: those of corners it loses go with them.
  bool anyOwnValues = false;
  // The corner scan is skipped entirely when no map holds any polygon override.
  for (const VertexMap& map : maps) anyOwnValues = anyOwnValues || map.polygonValueCount() > 0;
  if (anyOwnValues) {
    std::vector<uint32_t> kept(cornerPoints);
    std::sort(kept.begin(), kept.end());
    for (uint32_t c = 0; c < target.cornerCount; ++c) {
      const uint32_t point = corners[target.firstCorner + c];
      // The sorted copy lets each old corner be looked up by binary search.
      if (std::binary_search(kept.begin(), kept.end(), point)) continue;
      for (VertexMap& map : maps)
        if (map.polygonValueCount() > 0) map.removePolygonValue(polygon, point);
    }
  }
  // A polygon that shrinks or keeps its size overwrites its own range; one that grows gets a new
  // range at the end, and its old corners stay in the list unused. A quad turned triangle leaves
  // its fourth slot idle.
  if (cornerPoints.size() <= target.cornerCount) {   // reuse the old range
    std::copy(cornerPoints.begin(), cornerPoints.end(), corners.begin() + target.firstCorner);
  } else {
    target.firstCorner = uint32_t(corners.size());
    corners.insert(corners.end(), cornerPoints.begin(), cornerPoints.end());
  }
  target.cornerCount = uint32_t(cornerPoints.size());
}

void Scene::setPolygonTag(uint32_t polygon, uint32_t tagType, const std::string& text) {
  // A surface is stored as an index on the polygon, not among the tags, and naming an unknown
  // surface creates it.
  if (tagType == 0x53555246u) {   // "SURF" is the polygon's surface
    polygons[polygon].surface = surfaceIndex(text);
    return;
  }
  // Other tags are keyed by polygon in the high 32 bits and tag type in the low 32, so setting one
  // again replaces its text.
  polygonTags[(uint64_t(polygon) << 32) | tagType] = text;
}

const std::string* Scene::polygonTag(uint32_t polygon, uint32_t tagType) const {
  // The pointer is to the surface's own name.
  if (tagType == 0x53555246u) return &surfaces[polygons[polygon].surface].name;
  auto found = polygonTags.find((uint64_t(polygon) << 32) | tagType);
  return found == polygonTags.end() ? nullptr : &found->second;
}

bool Scene::isForeground(int32_t layer) const {
  return std::find(foregroundLayers.begin(), foregroundLayers.end(), layer) != foregroundLayers.end();
}

// A linear scan over all points and polygons.
bool Scene::layerIsEmpty(int32_t layer) const {
  for (const ScenePoint& point : points)
    if (point.layer == layer) return false;
  for (const ScenePolygon& polygon : polygons)
    if (polygon.layer == layer) return false;
  return true;
}

size_t Scene::selectedPointCount() const {
  return size_t(std::count_if(points.begin(), points.end(), [](const ScenePoint& p) { return p.selected; }));
}

size_t Scene::selectedPolygonCount() const {
  return size_t(std::count_if(polygons.begin(), polygons.end(), [](const ScenePolygon& p) { return p.selected; }));
}

bool Scene::polygonNormal(uint32_t polygon, double out[3]) const {
  out[0] = out[1] = out[2] = 0.0;
  const ScenePolygon& face = polygons[polygon];
  const uint32_t* corner = polygonCorners(polygon);
  // Newell's method is robust for non-planar and concave polygons; its sum faces the side from
  // which the corners run counter-clockwise, so it is turned round.
  double n[3] = {0, 0, 0};
  for (uint32_t c = 0; c < face.cornerCount; ++c) {
    const double* a = points[corner[c]].position;
    const double* b = points[corner[(c + 1) % face.cornerCount]].position;
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // A degenerate polygon, such as collinear corners, gives a zero sum; it returns false and leaves
  // out as zeros.
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  // The square (0,0,0), (1,0,0), (1,1,0), (0,1,0), counter-clockwise from +z, sums to (0, 0, 2),
  // so the result is (0, 0, -1).
  for (int k = 0; k < 3; ++k) out[k] = -n[k] / length;
  return true;
}

bool Scene::validate(std::string* message) const {
  for (size_t i = 0; i < polygons.size(); ++i) {
    const ScenePolygon& polygon = polygons[i];
    // Added in size_t so a large firstCorner cannot wrap past the check. The first failed check
    // writes *message and ends the call.
    if (size_t(polygon.firstCorner) + polygon.cornerCount > corners.size()) {
      *message = "polygon " + std::to_string(i) + " has corners outside the corner list";
      return false;
    }
    for (uint32_t c = 0; c < polygon.cornerCount; ++c)
      if (corners[polygon.firstCorner + c] >= points.size()) {
        *message = "polygon " + std::to_string(i) + " names point " +
                   std::to_string(corners[polygon.firstCorner + c]) + ", which does not exist";
        return false;
      }
    if (polygon.surface >= surfaces.size()) {
      *message = "polygon " + std::to_string(i) + " names a surface that does not exist";
      return false;
    }
    if (polygon.typeIndex >= polygonTypes.size()) {
      *message = "polygon " + std::to_string(i) + " names a polygon type that does not exist";
      return false;
    }
  }
  // Foreground and background layers must lie in 1..layerCount.
  for (int32_t layer : foregroundLayers)
    if (layer < 1 || layer > layerCount) {
      *message = "foreground layer " + std::to_string(layer) + " is outside 1.." + std::to_string(layerCount);
      return false;
    }
  for (int32_t layer : backgroundLayers) {
    if (layer < 1 || layer > layerCount) {
      *message = "background layer " + std::to_string(layer) + " is outside 1.." + std::to_string(layerCount);
      return false;
    }
    // The host keeps them apart (SETLAYER takes a new foreground layer out of the background).
    if (isForeground(layer)) {
      *message = "layer " + std::to_string(layer) + " cannot be both a foreground and a background layer";
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- layers

std::vector<int32_t> layersInUse(const Scene& scene) {
  // Points and polygons come in long runs of one layer: each run adds its layer once.
  std::vector<int32_t> layers;
  for (const ScenePoint& point : scene.points)
    if (layers.empty() || layers.back() != point.layer) layers.push_back(point.layer);
  for (const ScenePolygon& polygon : scene.polygons)
    if (layers.empty() || layers.back() != polygon.layer) layers.push_back(polygon.layer);
  // Sort and unique leave each layer once, ascending. Points in layers 1, 1, 2 and polygons in 2,
  // 1 collect [1, 2, 2, 1], giving [1, 2].
  std::sort(layers.begin(), layers.end());
  layers.erase(std::unique(layers.begin(), layers.end()), layers.end());
  return layers;
}

Scene extractLayers(const Scene& scene, const std::vector<int32_t>& layers) {
  auto wanted = [&layers](int32_t layer) { return std::find(layers.begin(), layers.end(), layer) != layers.end(); };
  constexpr uint32_t kNone = uint32_t(-1);
  std::vector<uint32_t> pointIndex(scene.points.size(), kNone), polygonIndex(scene.polygons.size(), kNone);
  std::vector<uint8_t> keepPoint(scene.points.size(), 0);
  // A point is kept when its layer is wanted or when a kept polygon uses it, so every kept corner
  // can be renumbered.
  for (size_t p = 0; p < scene.points.size(); ++p) keepPoint[p] = wanted(scene.points[p].layer);
  for (size_t p = 0; p < scene.polygons.size(); ++p)
    if (wanted(scene.polygons[p].layer))
      for (uint32_t c = 0; c < scene.polygons[p].cornerCount; ++c) keepPoint[scene.polygonCorners(uint32_t(p))[c]] = 1;

  Scene part;
  part.name = scene.name;
  // Layer numbers are copied as they are, not renumbered.
  part.layerCount = scene.layerCount;
  part.surfaces = scene.surfaces;
  part.currentMaps = scene.currentMaps;
  part.polygonTypes = scene.polygonTypes;
  part.foregroundLayers.clear();
  for (int32_t layer : scene.foregroundLayers)
    if (wanted(layer)) part.foregroundLayers.push_back(layer);
  // When no foreground layer survives, the first requested layer becomes foreground.
  if (part.foregroundLayers.empty() && !layers.empty()) part.foregroundLayers.push_back(layers.front());
  for (int32_t layer : scene.backgroundLayers)
    if (wanted(layer) && !part.isForeground(layer)) part.backgroundLayers.push_back(layer);
  for (size_t p = 0; p < scene.points.size(); ++p)
    if (keepPoint[p]) {
      // Kept points keep their relative order; pointIndex maps old indices to new ones.
      pointIndex[p] = uint32_t(part.points.size());
      part.points.push_back(scene.points[p]);
    }
  for (size_t p = 0; p < scene.polygons.size(); ++p) {
    const ScenePolygon& polygon = scene.polygons[p];
    if (!wanted(polygon.layer)) continue;
    polygonIndex[p] = uint32_t(part.polygons.size());
    ScenePolygon copy = polygon;
    copy.firstCorner = uint32_t(part.corners.size());
    for (uint32_t c = 0; c < polygon.cornerCount; ++c)
      part.corners.push_back(pointIndex[scene.polygonCorners(uint32_t(p))[c]]);
    part.polygons.push_back(copy);
  }
  for (const auto& tag : scene.polygonTags) {
    // Tags of dropped polygons are skipped; the tag type in the low 32 bits is kept.
    const uint32_t polygon = polygonIndex[tag.first >> 32];
    if (polygon != kNone) part.polygonTags[(uint64_t(polygon) << 32) | (tag.first & 0xFFFFFFFFu)] = tag.second;
  }
  std::vector<float> value;
  for (const VertexMap& map : scene.maps) {
    // Every map is recreated, even one that ends up with no values in the part.
    VertexMap& copy = part.map(map.type, map.name, map.dimension);
    // One spare float keeps the buffer non-empty even for a dimension-0 map.
    value.resize(size_t(map.dimension) + 1);
    for (size_t p = 0; p < scene.points.size(); ++p)
      if (pointIndex[p] != kNone && map.pointValue(uint32_t(p), value.data()))
        copy.setPointValue(pointIndex[p], value.data());
    if (map.polygonValueCount() == 0) continue;
    // An override is copied only when both its polygon and its point survive.
    for (const auto& key : map.polygonValueKeys())
      if (polygonIndex[key.first] != kNone && pointIndex[key.second] != kNone &&
          map.polygonValue(key.first, key.second, value.data()))
        copy.setPolygonValue(polygonIndex[key.first], pointIndex[key.second], value.data());
  }
  return part;
}

}  // namespace modeler
