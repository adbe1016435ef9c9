// OBJ writer: layers as objects, points with their colours, faces by surface and part, and texture
// coordinates per corner.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "host/host_api.h"
#include "modeler/scene_io.h"

namespace modeler {

namespace {

// The host corner written k-th: files list corners counter-clockwise, so the first corner, then the
// others in reverse (the inverse of flipCornerOrder).
uint32_t fileCorner(uint32_t k, uint32_t count) { return k == 0 || count < 3 ? k : count - k; }

// The named "TXUV" map, else the current one, else the first; only a map of two floats can be
// written as "vt".
const VertexMap* uvMapToWrite(const Scene& scene, const std::string& named) {
  if (!named.empty()) {
    const VertexMap* map = scene.findMap(kMapTypeUv, named);
    return map != nullptr && map->dimension == 2 ? map : nullptr;
  }
  auto current = scene.currentMaps.find(kMapTypeUv);
  if (current != scene.currentMaps.end())
    if (const VertexMap* map = scene.findMap(kMapTypeUv, current->second))
      if (map->dimension == 2) return map;
  for (const VertexMap& map : scene.maps)
    if (map.type == kMapTypeUv && map.dimension == 2) return &map;
  return nullptr;
}

// The colour map whose colours the points carry: the first a surface names, else the first "RGB " or
// "RGBA" map; null when there is none.
const VertexMap* colourMapToWrite(const Scene& scene) {
  for (const Surface& surface : scene.surfaces) {
    if (surface.colourMap.empty()) continue;
    if (const VertexMap* map = scene.findMap(kMapTypeRgb, surface.colourMap)) return map;
    if (const VertexMap* map = scene.findMap(kMapTypeRgba, surface.colourMap)) return map;
  }
  for (const VertexMap& map : scene.maps)
    if ((map.type == kMapTypeRgb && map.dimension == 3) || (map.type == kMapTypeRgba && map.dimension == 4))
      return &map;
  return nullptr;
}

// Every point's colour (three floats): its point value, else the first own value a polygon gives it
// at that point, else white.
std::vector<float> pointColours(const Scene& scene, const VertexMap& map) {
  std::vector<float> colours(scene.points.size() * 3, 1.0f);
  std::vector<uint8_t> known(scene.points.size(), 0);
  float value[4];
  for (uint32_t p = 0; p < scene.points.size(); ++p)
    if (map.pointValue(p, value)) {
      std::copy(value, value + 3, &colours[3 * size_t(p)]);
      known[p] = 1;
    }
  if (map.polygonValueCount() > 0)
    for (const auto& key : map.polygonValueKeys())
      if (key.second < known.size() && !known[key.second] && map.polygonValue(key.first, key.second, value)) {
        std::copy(value, value + 3, &colours[3 * size_t(key.second)]);
        known[key.second] = 1;
      }
  return colours;
}

// `value` as printf's "%.<precision>g" writes it (to_chars with a precision is defined so), without
// the format parsing and the buffer of a printf call per number.
void appendNumber(std::string& out, double value, int precision) {
  char text[40];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::general, precision);
  out.append(text, written.ptr);
}

void appendInteger(std::string& out, int64_t value) {
  char text[24];
  const auto written = std::to_chars(text, text + sizeof text, value);
  out.append(text, written.ptr);
}

}  // namespace

bool objText(const Scene& scene, const std::string& uvMap, std::string* content, std::string* problem) {
  std::string out;
  out.reserve(scene.points.size() * 48 + scene.polygons.size() * 40);
  out += "# " + scene.name + "\n";

  // Texture coordinates: one "vt" per distinct value, each face corner pointing at its own.
  const VertexMap* uvs = uvMapToWrite(scene, uvMap);
  std::vector<int64_t> cornerUv(scene.corners.size(), -1);   // by corner slot: vt number (1-based)
  if (uvs != nullptr) {
    std::unordered_map<uint64_t, int64_t> numbers;
    int64_t next = 1;
    float value[2];
    for (size_t p = 0; p < scene.polygons.size(); ++p) {
      const ScenePolygon& polygon = scene.polygons[p];
      const uint32_t* corners = scene.polygonCorners(uint32_t(p));
      for (uint32_t k = 0; k < polygon.cornerCount; ++k) {
        const uint32_t c = fileCorner(k, polygon.cornerCount);
        if (!uvs->polygonValue(uint32_t(p), corners[c], value) && !uvs->pointValue(corners[c], value)) continue;
        for (const float component : value)
          if (!std::isfinite(component)) {
            *problem = "UV map \"" + uvs->name + "\", polygon " + std::to_string(p) + " at point " +
                       std::to_string(corners[c]) + ": " + unwritableValue(component);
            return false;
          }
        uint32_t bits[2];
        std::memcpy(bits, value, sizeof bits);
        auto inserted = numbers.emplace((uint64_t(bits[0]) << 32) | bits[1], next);
        if (inserted.second) {
          ++next;
          out += "vt ";
          appendNumber(out, double(value[0]), 9);
          out += ' ';
          appendNumber(out, double(value[1]), 9);
          out += '\n';
        }
        cornerUv[polygon.firstCorner + c] = inserted.first->second;
      }
    }
  }

  // Layers in ascending order; each is an object "Layer N" unless layer 1 is the only one.
  const std::vector<int32_t> layers = layersInUse(scene);
  const bool markLayers = !(layers.empty() || (layers.size() == 1 && layers[0] == 1));
  auto marker = [&](int32_t layer) {
    if (markLayers) out += "o " + std::string(kObjLayerMarker) + " " + std::to_string(layer) + "\n";
  };
  auto rank = [&](int32_t layer) { return std::lower_bound(layers.begin(), layers.end(), layer) - layers.begin(); };
  // A face must follow its points: if one names a point of a later layer, all points come first.
  bool pointsFirst = false;
  for (size_t p = 0; p < scene.polygons.size() && !pointsFirst; ++p) {
    const uint32_t* corners = scene.polygonCorners(uint32_t(p));
    for (uint32_t c = 0; c < scene.polygons[p].cornerCount; ++c)
      pointsFirst = pointsFirst || rank(scene.points[corners[c]].layer) > rank(scene.polygons[p].layer);
  }

  const VertexMap* colourMap = colourMapToWrite(scene);
  const std::vector<float> colours = colourMap != nullptr ? pointColours(scene, *colourMap) : std::vector<float>();
  for (size_t i = 0; i < colours.size(); ++i)
    if (!std::isfinite(colours[i])) {
      *problem = "colour map \"" + colourMap->name + "\", point " + std::to_string(i / 3) + ": " +
                 unwritableValue(colours[i]);
      return false;
    }
  for (size_t i = 0; i < scene.points.size(); ++i)
    for (int k = 0; k < 3; ++k)
      if (!isWritableValue(scene.points[i].position[k])) {
        *problem = "point " + std::to_string(i) + ": coordinate " + unwritableValue(scene.points[i].position[k]);
        return false;
      }
  std::vector<int64_t> number(scene.points.size(), 0);   // 1-based OBJ number of each point
  int64_t written = 0;
  auto writePoints = [&](int32_t layer) {
    for (size_t i = 0; i < scene.points.size(); ++i) {
      const ScenePoint& point = scene.points[i];
      if (point.layer != layer) continue;
      number[i] = ++written;
      out += 'v';
      for (int k = 0; k < 3; ++k) {
        out += ' ';
        appendNumber(out, point.position[k], 17);
      }
      if (!colours.empty())
        for (size_t k = 0; k < 3; ++k) {
          out += ' ';
          appendNumber(out, double(colours[3 * i + k]), 9);
        }
      out += '\n';
    }
  };
  auto writeFaces = [&](int32_t layer) {
    uint32_t surface = uint32_t(-1);
    const std::string* part = nullptr;
    for (size_t p = 0; p < scene.polygons.size(); ++p) {
      const ScenePolygon& polygon = scene.polygons[p];
      if (polygon.layer != layer) continue;
      const std::string* tag = scene.polygonTag(uint32_t(p), kTagPart);
      if ((tag == nullptr) != (part == nullptr) || (tag != nullptr && *tag != *part)) {
        out += tag != nullptr ? "g " + *tag + "\n" : "g\n";
        part = tag;
      }
      if (polygon.surface != surface) {
        surface = polygon.surface;
        out += "usemtl " + scene.surfaces[surface].name + "\n";
      }
      bool withUv = polygon.cornerCount > 0;
      for (uint32_t c = 0; c < polygon.cornerCount; ++c) withUv = withUv && cornerUv[polygon.firstCorner + c] > 0;
      out += polygon.cornerCount >= 3 ? "f" : polygon.cornerCount == 2 ? "l" : "p";
      const uint32_t* corners = scene.polygonCorners(uint32_t(p));
      for (uint32_t k = 0; k < polygon.cornerCount; ++k) {
        const uint32_t c = fileCorner(k, polygon.cornerCount);
        out += ' ';
        appendInteger(out, number[corners[c]]);
        if (withUv && polygon.cornerCount >= 2) {
          out += '/';
          appendInteger(out, cornerUv[polygon.firstCorner + c]);
        }
      }
      out += "\n";
    }
  };
  if (pointsFirst) {
    for (int32_t layer : layers) marker(layer), writePoints(layer);
    for (int32_t layer : layers) marker(layer), writeFaces(layer);
  } else {
    for (int32_t layer : layers) marker(layer), writePoints(layer), writeFaces(layer);
  }
  *content = std::move(out);
  return true;
}

}  // namespace modeler
