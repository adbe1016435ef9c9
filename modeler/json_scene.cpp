// The lossless JSON scene file.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "host/host_api.h"
#include "modeler/scene_io.h"

namespace modeler {

using nlohmann::json;

namespace {

// The reader requires this "format" value and the writer writes it.
constexpr const char* kFormat = "meshtools-scene";

// Gives the four-character text of a type code, the form the file uses for every type.
std::string codeText(uint32_t code) {
  char text[5];
  typeCodeText(code, text);
  return text;
}

// A reading failure that names the entry of the file it is about.
struct SceneFileError {
  // The message already starts with the entry path, e.g. "points.layers[2]: 9 is outside 1..4".
  std::string what;
};

// Throwing ends readScene at the first problem; readJsonScene catches it and prefixes the file
// path.
[[noreturn]] void refuse(const std::string& where, const std::string& what) { throw SceneFileError{where + ": " + what}; }

// where names the enclosing entry, so a missing key reads e.g. "scene: missing \"name\"".
const json& member(const json& object, const char* name, const std::string& where) {
  if (!object.is_object()) refuse(where, "expected an object");
  auto found = object.find(name);
  if (found == object.end()) refuse(where, std::string("missing \"") + name + "\"");
  return *found;
}

// Coordinates and map values: finite, and within the float range the host keeps them in.
double number(const json& value, const std::string& where) {
  if (!value.is_number()) refuse(where, "expected a number");
  double result = value.get<double>();
  if (!std::isfinite(result)) refuse(where, "not a finite number");
  // The value must be finite both as a double and as a float: 1e39 is a finite double but becomes
  // infinite as a float, so it is refused.
  if (std::isinf(static_cast<float>(result))) refuse(where, value.dump() + " is beyond the float range");
  return result;
}

int64_t integer(const json& value, const std::string& where, int64_t low, int64_t high) {
  // nlohmann keeps 2.0 as a floating-point number, so it is refused where an integer is required.
  if (!value.is_number_integer()) refuse(where, "expected an integer");
  int64_t result = value.get<int64_t>();
  // Both bounds are inclusive.
  if (result < low || result > high)
    refuse(where, std::to_string(result) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
  return result;
}

std::string text(const json& value, const std::string& where) {
  if (!value.is_string()) refuse(where, "expected a text");
  return value.get<std::string>();
}

uint32_t typeCode(const json& value, const std::string& where) {
  std::string code = text(value, where);
  // The code must be exactly four characters. Unlike SELECTVMAP, no padding is done, so "RGB" is
  // refused and "RGB " is accepted.
  if (code.size() != 4) refuse(where, "\"" + code + "\" is not a four-character code");
  return makeTypeCode(code.c_str());
}

const json& array(const json& value, const std::string& where) {
  if (!value.is_array()) refuse(where, "expected an array");
  return value;
}

void readScene(const json& root, Scene& scene) {
  // The format is checked first, so unrelated JSON gets one clear message instead of a missing-key
  // error.
  if (text(member(root, "format", "scene"), "format") != kFormat) refuse("format", "not a meshtools scene file");
  scene.name = text(member(root, "name", "scene"), "name");
  // The layer count is read before any layer list, because every layer number is checked against
  // it.
  scene.layerCount = int32_t(integer(member(root, "layerCount", "scene"), "layerCount", 1, kMaxLayer));
  // The lists are cleared so the file's lists replace whatever the Scene held.
  scene.foregroundLayers.clear();
  scene.backgroundLayers.clear();
  const json& foreground = array(member(root, "foreground", "scene"), "foreground");
  for (size_t i = 0; i < foreground.size(); ++i)
    scene.foregroundLayers.push_back(
        int32_t(integer(foreground[i], "foreground[" + std::to_string(i) + "]", 1, scene.layerCount)));
  const json& background = array(member(root, "background", "scene"), "background");
  for (size_t i = 0; i < background.size(); ++i)
    scene.backgroundLayers.push_back(
        int32_t(integer(background[i], "background[" + std::to_string(i) + "]", 1, scene.layerCount)));

  // Surfaces are read before polygons, whose surface indices are checked against the surface
  // count.
  const json& surfaces = array(member(root, "surfaces", "scene"), "surfaces");
  for (size_t i = 0; i < surfaces.size(); ++i) {
    std::string where = "surfaces[" + std::to_string(i) + "]";
    Surface surface;
    surface.name = text(member(surfaces[i], "name", where), where + ".name");
    // Both colourMap and textures are optional; when absent, the Surface keeps its defaults.
    if (surfaces[i].contains("colourMap")) surface.colourMap = text(surfaces[i]["colourMap"], where + ".colourMap");
    if (surfaces[i].contains("textures")) {
      const json& textures = surfaces[i]["textures"];
      if (!textures.is_object()) refuse(where + ".textures", "expected an object");
      for (auto channel = textures.begin(); channel != textures.end(); ++channel) {
        std::string at = where + ".textures." + channel.key();
        const json& layers = array(channel.value(), at);
        for (size_t l = 0; l < layers.size(); ++l) {
          std::string layerAt = at + "[" + std::to_string(l) + "]";
          TextureLayer layer;
          // Type and projection are only bounded to -1000..1000 here, not interpreted.
          layer.type = int32_t(integer(member(layers[l], "type", layerAt), layerAt + ".type", -1000, 1000));
          layer.projection =
              int32_t(integer(member(layers[l], "projection", layerAt), layerAt + ".projection", -1000, 1000));
          layer.uvMap = text(member(layers[l], "uvMap", layerAt), layerAt + ".uvMap");
          surface.textures[channel.key()].push_back(layer);
        }
      }
    }
    scene.surfaces.push_back(surface);
  }

  const json& points = member(root, "points", "scene");
  const json& positions = array(member(points, "positions", "points"), "points.positions");
  const json& pointLayers = array(member(points, "layers", "points"), "points.layers");
  // positions and layers are parallel arrays: entry i of each describes point i.
  if (pointLayers.size() != positions.size()) refuse("points.layers", "needs one layer per point");
  for (size_t i = 0; i < positions.size(); ++i) {
    std::string where = "points.positions[" + std::to_string(i) + "]";
    const json& xyz = array(positions[i], where);
    if (xyz.size() != 3) refuse(where, "expected three coordinates");
    scene.addPoint(number(xyz[0], where), number(xyz[1], where), number(xyz[2], where),
                   int32_t(integer(pointLayers[i], "points.layers[" + std::to_string(i) + "]", 1, scene.layerCount)));
  }
  // Selections are read after all points exist, so indices are bounded by the point count. With no
  // points the upper bound is -1 and every index is refused. A repeated index just sets the flag
  // again.
  const json& selectedPoints = array(member(points, "selected", "points"), "points.selected");
  for (size_t i = 0; i < selectedPoints.size(); ++i)
    scene.points[size_t(integer(selectedPoints[i], "points.selected[" + std::to_string(i) + "]", 0,
                                int64_t(scene.points.size()) - 1))]
        .selected = true;

  const json& polygons = member(root, "polygons", "scene");
  const json& corners = array(member(polygons, "corners", "polygons"), "polygons.corners");
  const json& polygonLayers = array(member(polygons, "layers", "polygons"), "polygons.layers");
  const json& polygonSurfaces = array(member(polygons, "surfaces", "polygons"), "polygons.surfaces");
  const json& polygonTypes = array(member(polygons, "types", "polygons"), "polygons.types");
  // corners, layers, surfaces and types are parallel arrays, one entry per polygon.
  if (polygonLayers.size() != corners.size() || polygonSurfaces.size() != corners.size() ||
      polygonTypes.size() != corners.size())
    refuse("polygons", "needs one layer, surface and type per polygon");
  std::vector<uint32_t> ring;
  for (size_t i = 0; i < corners.size(); ++i) {
    std::string where = "polygons.corners[" + std::to_string(i) + "]";
    const json& list = array(corners[i], where);
    // A polygon needs at least one corner.
    if (list.empty()) refuse(where, "a polygon needs at least one corner");
    ring.clear();
    for (size_t c = 0; c < list.size(); ++c)
      ring.push_back(uint32_t(integer(list[c], where, 0, int64_t(scene.points.size()) - 1)));
    ScenePolygon polygon;
    // Corners are flattened into scene.corners, and each polygon keeps its start and count. A
    // 3-corner polygon followed by a 4-corner one gives (0, 3) and (3, 4).
    polygon.firstCorner = uint32_t(scene.corners.size());
    polygon.cornerCount = uint32_t(ring.size());
    polygon.layer = int32_t(integer(polygonLayers[i], "polygons.layers[" + std::to_string(i) + "]", 1, scene.layerCount));
    polygon.surface = uint32_t(integer(polygonSurfaces[i], "polygons.surfaces[" + std::to_string(i) + "]", 0,
                                       int64_t(scene.surfaces.size()) - 1));
    const std::string typeAt = "polygons.types[" + std::to_string(i) + "]";
    const uint32_t type = typeCode(polygonTypes[i], typeAt);
    scene.corners.insert(scene.corners.end(), ring.begin(), ring.end());
    scene.polygons.push_back(polygon);
    // The polygon is appended first because setPolygonType is given its index i. It fails once the
    // file uses more distinct types than kMaxPolygonTypes.
    if (!scene.setPolygonType(uint32_t(i), type))
      refuse(typeAt, "more than " + std::to_string(kMaxPolygonTypes) + " polygon types");
  }
  const json& selectedPolygons = array(member(polygons, "selected", "polygons"), "polygons.selected");
  for (size_t i = 0; i < selectedPolygons.size(); ++i)
    scene.polygons[size_t(integer(selectedPolygons[i], "polygons.selected[" + std::to_string(i) + "]", 0,
                                  int64_t(scene.polygons.size()) - 1))]
        .selected = true;
  // Each tag is [polygon, type, text], e.g. [0, "ABCD", "text"]. Tags are read after polygons so
  // the polygon index can be bounded.
  const json& tags = array(member(polygons, "tags", "polygons"), "polygons.tags");
  for (size_t i = 0; i < tags.size(); ++i) {
    std::string where = "polygons.tags[" + std::to_string(i) + "]";
    const json& tag = array(tags[i], where);
    if (tag.size() != 3) refuse(where, "expected [polygon, type, text]");
    uint32_t polygon = uint32_t(integer(tag[0], where, 0, int64_t(scene.polygons.size()) - 1));
    scene.setPolygonTag(polygon, typeCode(tag[1], where), text(tag[2], where));
  }

  const json& maps = array(member(root, "maps", "scene"), "maps");
  std::vector<float> values;
  for (size_t m = 0; m < maps.size(); ++m) {
    std::string where = "maps[" + std::to_string(m) + "]";
    uint32_t type = typeCode(member(maps[m], "type", where), where + ".type");
    std::string name = text(member(maps[m], "name", where), where + ".name");
    int32_t dimension = int32_t(integer(member(maps[m], "dimension", where), where + ".dimension", 0, 64));
    const int32_t standard = standardMapDimension(type);
    // A negative standard dimension means the type has no fixed size; otherwise the file's
    // dimension must match it.
    if (standard >= 0 && dimension != standard)
      refuse(where + ".dimension", "a \"" + codeText(type) + "\" map has " + std::to_string(standard) + " values, not " +
                                       std::to_string(dimension));
    // A (type, name) pair may appear only once in the file.
    if (scene.findMap(type, name) != nullptr) refuse(where, "the map \"" + name + "\" is listed twice");
    VertexMap& map = scene.map(type, name, dimension);
    const json& pointValues = array(member(maps[m], "pointValues", where), where + ".pointValues");
    for (size_t i = 0; i < pointValues.size(); ++i) {
      std::string at = where + ".pointValues[" + std::to_string(i) + "]";
      const json& entry = array(pointValues[i], at);
      // Each point entry is [point, values]; with dimension 2 it is [point, u, v], three elements.
      if (entry.size() != size_t(dimension) + 1) refuse(at, "expected [point, " + std::to_string(dimension) + " values]");
      uint32_t point = uint32_t(integer(entry[0], at, 0, int64_t(scene.points.size()) - 1));
      // The buffer is reset for each entry, so no values carry over from the previous one.
      values.assign(size_t(dimension), 0.0f);
      for (int32_t k = 0; k < dimension; ++k) values[size_t(k)] = float(number(entry[size_t(k) + 1], at));
      map.setPointValue(point, values.data());
    }
    const json& polygonValues = array(member(maps[m], "polygonValues", where), where + ".polygonValues");
    for (size_t i = 0; i < polygonValues.size(); ++i) {
      std::string at = where + ".polygonValues[" + std::to_string(i) + "]";
      const json& entry = array(polygonValues[i], at);
      // Each polygon entry is [polygon, point, values], so dimension 2 needs four elements.
      if (entry.size() != size_t(dimension) + 2)
        refuse(at, "expected [polygon, point, " + std::to_string(dimension) + " values]");
      uint32_t polygon = uint32_t(integer(entry[0], at, 0, int64_t(scene.polygons.size()) - 1));
      uint32_t point = uint32_t(integer(entry[1], at, 0, int64_t(scene.points.size()) - 1));
      values.assign(size_t(dimension), 0.0f);
      for (int32_t k = 0; k < dimension; ++k) values[size_t(k)] = float(number(entry[size_t(k) + 2], at));
      map.setPolygonValue(polygon, point, values.data());
    }
  }
  // currentMaps maps a four-character type to a map name; the names are not checked against the
  // maps here.
  const json& current = member(root, "currentMaps", "scene");
  if (!current.is_object()) refuse("currentMaps", "expected an object");
  for (auto entry = current.begin(); entry != current.end(); ++entry) {
    if (entry.key().size() != 4) refuse("currentMaps", "\"" + entry.key() + "\" is not a four-character code");
    scene.currentMaps[makeTypeCode(entry.key().c_str())] = text(entry.value(), "currentMaps." + entry.key());
  }
}

// Builds the document as json::parse does, and keeps where parsing stopped: json::parse reports a
// number beyond the double range without its position.
class LocatingParser {
 public:
  // Passing false turns off exceptions in the DOM builder, so syntax errors reach parse_error
  // instead of being thrown.
  explicit LocatingParser(json& root) : dom_(root, false) {}
  // Every callback but parse_error forwards unchanged, so the built tree matches what json::parse
  // would give.
  bool null() { return dom_.null(); }
  bool boolean(bool value) { return dom_.boolean(value); }
  bool number_integer(json::number_integer_t value) { return dom_.number_integer(value); }
  bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
  bool number_float(json::number_float_t value, const std::string& text) { return dom_.number_float(value, text); }
  bool string(json::string_t& value) { return dom_.string(value); }
  bool binary(json::binary_t& value) { return dom_.binary(value); }
  bool start_object(std::size_t size) { return dom_.start_object(size); }
  bool key(json::string_t& value) { return dom_.key(value); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t size) { return dom_.start_array(size); }
  bool end_array() { return dom_.end_array(); }
  // This keeps the byte position and message, and returning false stops parsing.
  bool parse_error(std::size_t position, const std::string& /*last*/, const json::exception& failure) {
    errorByte = position;
    errorText = failure.what();
    return false;
  }
  size_t errorByte = 0;
  std::string errorText;

 private:
  nlohmann::detail::json_sax_dom_parser<json> dom_;
};

size_t lineOfOffset(const std::string& content, size_t offset) {
  offset = std::min(offset, content.size());
  return size_t(std::count(content.begin(), content.begin() + long(offset), '\n')) + 1;
}

}  // namespace

bool readJsonScene(const std::string& path, Scene* scene, std::string* error) {
  // The file is read in binary mode so the bytes are kept as they are and parser offsets index the
  // same bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open the file";
    return false;
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string content = buffer.str();
  json root;
  LocatingParser parser(root);
  // Both a false return and a recorded error count as failure. The line is taken from the byte
  // before the reported position, or from 0.
  if (!json::sax_parse(content, &parser) || !parser.errorText.empty()) {
    *error = path + ":" + std::to_string(lineOfOffset(content, parser.errorByte == 0 ? 0 : parser.errorByte - 1)) +
             ": not valid JSON (" + parser.errorText + ")";
    return false;
  }
  // The file is read into a separate Scene, and *scene is replaced only after every check passes,
  // so a failed read leaves the caller's scene as it was.
  Scene loaded;
  loaded.foregroundLayers.clear();
  try {
    readScene(root, loaded);
  } catch (const SceneFileError& failure) {
    *error = path + ": " + failure.what;
    return false;
  } catch (const json::exception& failure) {
    *error = path + ": " + failure.what();
    return false;
  }
  std::string problem;
  // Scene::validate runs as a final check on the whole loaded scene.
  if (!loaded.validate(&problem)) {
    *error = path + ": " + problem;
    return false;
  }
  *scene = std::move(loaded);
  return true;
}

namespace {

// The first value of the scene the readers would refuse, described; empty when there is none.
std::string firstUnwritableValue(const Scene& scene) {
  // Points are checked first, then maps in order, so the message names the earliest offending
  // value.
  for (size_t i = 0; i < scene.points.size(); ++i)
    for (int k = 0; k < 3; ++k)
      if (!isWritableValue(scene.points[i].position[k]))
        return "point " + std::to_string(i) + ": coordinate " + unwritableValue(scene.points[i].position[k]);
  std::vector<float> value;
  for (const VertexMap& map : scene.maps) {
    // Maps with no values per entry are skipped.
    if (map.dimension <= 0) continue;
    value.resize(size_t(map.dimension));
    const std::string name = "map " + codeText(map.type) + " \"" + map.name + "\", ";
    for (uint32_t p = 0; p < scene.points.size(); ++p)
      if (map.pointValue(p, value.data()))
        for (float v : value)
          if (!std::isfinite(v)) return name + "point " + std::to_string(p) + ": " + unwritableValue(v);
    for (const auto& key : map.polygonValueKeys()) {
      map.polygonValue(key.first, key.second, value.data());
      for (float v : value)
        if (!std::isfinite(v))
          return name + "polygon " + std::to_string(key.first) + " at point " + std::to_string(key.second) + ": " +
                 unwritableValue(v);
    }
  }
  return std::string();
}

}  // namespace

bool jsonSceneText(const Scene& scene, std::string* content, std::string* problem) {
  *problem = firstUnwritableValue(scene);
  if (!problem->empty()) return false;
  json root;
  root["format"] = kFormat;
  root["version"] = 1;
  root["name"] = scene.name;
  root["layerCount"] = scene.layerCount;
  root["foreground"] = scene.foregroundLayers;
  root["background"] = scene.backgroundLayers;

  json surfaces = json::array();
  for (const Surface& surface : scene.surfaces) {
    json entry = {{"name", surface.name}};
    // Optional members are written only when non-empty, matching the reader, which treats absent
    // members as defaults.
    if (!surface.colourMap.empty()) entry["colourMap"] = surface.colourMap;
    if (!surface.textures.empty()) {
      json textures = json::object();
      for (const auto& channel : surface.textures) {
        json layers = json::array();
        for (const TextureLayer& layer : channel.second)
          layers.push_back({{"type", layer.type}, {"projection", layer.projection}, {"uvMap", layer.uvMap}});
        textures[channel.first] = layers;
      }
      entry["textures"] = textures;
    }
    surfaces.push_back(entry);
  }
  root["surfaces"] = surfaces;

  json positions = json::array(), pointLayers = json::array(), selectedPoints = json::array();
  for (size_t i = 0; i < scene.points.size(); ++i) {
    const ScenePoint& point = scene.points[i];
    positions.push_back({point.position[0], point.position[1], point.position[2]});
    pointLayers.push_back(point.layer);
    // The selection is written as a list of indices, the form readScene expects.
    if (point.selected) selectedPoints.push_back(i);
  }
  root["points"] = {{"positions", positions}, {"layers", pointLayers}, {"selected", selectedPoints}};

  json corners = json::array(), polygonLayers = json::array(), polygonSurfaces = json::array(),
       polygonTypes = json::array(), selectedPolygons = json::array(), tags = json::array();
  for (size_t i = 0; i < scene.polygons.size(); ++i) {
    const ScenePolygon& polygon = scene.polygons[i];
    const uint32_t* ring = scene.polygonCorners(uint32_t(i));
    // This copies the polygon's corners, from its first corner through cornerCount entries.
    corners.push_back(std::vector<uint32_t>(ring, ring + polygon.cornerCount));
    polygonLayers.push_back(polygon.layer);
    polygonSurfaces.push_back(polygon.surface);
    polygonTypes.push_back(codeText(scene.polygonType(uint32_t(i))));
    if (polygon.selected) selectedPolygons.push_back(i);
  }
  // Each key holds the polygon index in the high 32 bits and the type code in the low 32 bits.
  // Sorting orders tags by polygon, then type code, so the output does not depend on the
  // container's iteration order.
  std::vector<uint64_t> tagKeys;
  for (const auto& tag : scene.polygonTags) tagKeys.push_back(tag.first);
  std::sort(tagKeys.begin(), tagKeys.end());
  for (uint64_t key : tagKeys)
    tags.push_back({uint32_t(key >> 32), codeText(uint32_t(key & 0xFFFFFFFFu)), scene.polygonTags.at(key)});
  root["polygons"] = {{"corners", corners},   {"layers", polygonLayers},      {"surfaces", polygonSurfaces},
                      {"types", polygonTypes}, {"selected", selectedPolygons}, {"tags", tags}};

  json maps = json::array();
  std::vector<float> value;
  for (const VertexMap& map : scene.maps) {
    value.resize(size_t(map.dimension) + 1);
    json pointValues = json::array(), polygonValues = json::array();
    for (uint32_t p = 0; p < scene.points.size(); ++p) {
      // Only points that carry a value in this map get an entry, as [point, values].
      if (!map.pointValue(p, value.data())) continue;
      json entry = {p};
      for (int32_t k = 0; k < map.dimension; ++k) entry.push_back(value[size_t(k)]);
      pointValues.push_back(entry);
    }
    for (const auto& key : map.polygonValueKeys()) {
      map.polygonValue(key.first, key.second, value.data());
      json entry = {key.first, key.second};
      for (int32_t k = 0; k < map.dimension; ++k) entry.push_back(value[size_t(k)]);
      polygonValues.push_back(entry);
    }
    maps.push_back({{"type", codeText(map.type)},
                    {"name", map.name},
                    {"dimension", map.dimension},
                    {"pointValues", pointValues},
                    {"polygonValues", polygonValues}});
  }
  root["maps"] = maps;
  json current = json::object();
  // Keys are the four-character type texts that readScene checks.
  for (const auto& entry : scene.currentMaps) current[codeText(entry.first)] = entry.second;
  root["currentMaps"] = current;
  *content = root.dump() + "\n";
  return true;
}

}  // namespace modeler
