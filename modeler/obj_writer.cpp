// OBJ writer: points, faces by surface, and texture coordinates per corner.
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

// The current "TXUV" map, else the first; only a map of two floats can be written as "vt".
const VertexMap* uvMapToWrite(const Scene& scene) {
  auto current = scene.currentMaps.find(kMapTypeUv);
  if (current != scene.currentMaps.end())
    if (const VertexMap* map = scene.findMap(kMapTypeUv, current->second))
      if (map->dimension == 2) return map;
  for (const VertexMap& map : scene.maps)
    if (map.type == kMapTypeUv && map.dimension == 2) return &map;
  return nullptr;
}

void append(std::string& out, const char* format, double a, double b, double c) {
  char line[128];
  std::snprintf(line, sizeof line, format, a, b, c);
  out += line;
}

}  // namespace

bool writeObj(const std::string& path, const Scene& scene, std::string* error) {
  std::string out;
  out.reserve(scene.points.size() * 48 + scene.polygons.size() * 40);
  out += "# " + scene.name + "\n";
  for (const ScenePoint& point : scene.points)
    append(out, "v %.17g %.17g %.17g\n", point.position[0], point.position[1], point.position[2]);

  // Texture coordinates: one "vt" per distinct value, each face corner pointing at its own.
  const VertexMap* uvs = uvMapToWrite(scene);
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
        uint32_t bits[2];
        std::memcpy(bits, value, sizeof bits);
        auto inserted = numbers.emplace((uint64_t(bits[0]) << 32) | bits[1], next);
        if (inserted.second) {
          ++next;
          append(out, "vt %.9g %.9g\n", double(value[0]), double(value[1]), 0.0);
        }
        cornerUv[polygon.firstCorner + c] = inserted.first->second;
      }
    }
  }

  bool severalLayers = false;
  for (const ScenePolygon& polygon : scene.polygons) severalLayers = severalLayers || polygon.layer != scene.polygons[0].layer;
  uint32_t surface = uint32_t(-1);
  int32_t layer = -1;
  for (size_t p = 0; p < scene.polygons.size(); ++p) {
    const ScenePolygon& polygon = scene.polygons[p];
    if (severalLayers && polygon.layer != layer) {
      layer = polygon.layer;
      out += "g layer" + std::to_string(layer) + "\n";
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
      out += " " + std::to_string(corners[c] + 1);
      if (withUv && polygon.cornerCount >= 2) out += "/" + std::to_string(cornerUv[polygon.firstCorner + c]);
    }
    out += "\n";
  }
  return writeFileAtomically(path, out, error);
}

}  // namespace modeler
