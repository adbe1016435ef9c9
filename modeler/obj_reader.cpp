// OBJ reader: a line check that names the bad line, then tinyobjloader for the content.
#include <tiny_obj_loader.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "host/host_api.h"
#include "modeler/scene_io.h"
#include "modeler/text_fields.h"

namespace modeler {

namespace {

// Checks one face corner "v", "v/vt", "v//vn" or "v/vt/vn" against the counts seen so far.
bool checkCorner(const std::string& corner, long points, long uvs, long normals, std::string* what) {
  long counts[3] = {points, uvs, normals};
  const char* names[3] = {"point", "texture coordinate", "normal"};
  size_t start = 0;
  for (int part = 0; part < 3 && start <= corner.size(); ++part) {
    size_t slash = corner.find('/', start);
    std::string field = corner.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!field.empty() || part == 0) {
      char* end = nullptr;
      long index = std::strtol(field.c_str(), &end, 10);
      if (field.empty() || *end != 0 || index == 0) {
        *what = "\"" + corner + "\" is not a face corner";
        return false;
      }
      long resolved = index < 0 ? counts[part] + index + 1 : index;
      if (resolved < 1 || resolved > counts[part]) {
        *what = std::string(names[part]) + " index " + field + " is out of range (" + std::to_string(counts[part]) +
                " so far)";
        return false;
      }
    }
    if (slash == std::string::npos) break;
    if (part == 2) {
      *what = "\"" + corner + "\" is not a face corner";
      return false;
    }
    start = slash + 1;
  }
  return true;
}

// The statements that carry no mesh data here and are skipped.
const std::set<std::string>& ignoredStatements() {
  static const std::set<std::string> names = {
      "o",    "g",     "s",    "mtllib", "usemtl", "vp",  "l",    "p",        "cstype",     "deg",
      "bmat", "step",  "curv", "curv2",  "surf",   "parm", "trim", "hole",     "scrv",       "sp",
      "end",  "con",   "mg",   "lod",    "usemap", "maplib", "shadow_obj", "trace_obj", "ctech", "stech",
      "bevel", "c_interp", "d_interp"};
  return names;
}

// What the line check gathers beside tinyobjloader's content: the position and layer of every point,
// and the surface, part and layer of every face it reads (three corners or more), in file order.
// Positions are taken from the check's own reading, which gives the nearest double as the OFF reader
// does; tinyobjloader's may be an ulp off, so a seam saved by position would miss the same mesh read
// from another file, and each OBJ round trip could move the points.
struct ObjLayout {
  struct Face {
    uint32_t material;   // index into materials
    uint32_t part;       // index into parts; 0 is no part
    int32_t layer;
    uint32_t corners;    // tinyobjloader counts a face's corners in a byte, so the count is ours
  };
  std::vector<double> pointPositions;   // x, y, z per point
  std::vector<int32_t> pointLayers;
  std::vector<Face> faces;
  std::vector<std::string> materials{"Default"};
  std::vector<std::string> parts{""};
};

// The rest of the line after the statement's keyword, without a comment or trailing blanks: a name
// may hold blanks.
std::string nameAfterKeyword(const std::string& line, const std::vector<std::string>& tokens) {
  if (tokens.size() < 2) return std::string();
  const size_t start = line.find(tokens[1], line.find(tokens[0]) + tokens[0].size());
  std::string name = line.substr(start, line.find('#') - start);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  return name;
}

// The layer an "o Layer N" statement starts; 0 for any other object name.
int32_t layerMarker(const std::vector<std::string>& tokens) {
  if (tokens.size() != 3 || tokens[1] != kObjLayerMarker) return 0;
  char* end = nullptr;
  const long layer = std::strtol(tokens[2].c_str(), &end, 10);
  return std::isdigit(static_cast<unsigned char>(tokens[2][0])) && *end == 0 && layer >= 1 && layer <= kMaxLayer
             ? int32_t(layer)
             : 0;
}

// Index of `name` in `names`, appended when new; the last one is tried first (files keep a name for
// long runs).
uint32_t nameIndex(std::vector<std::string>& names, const std::string& name) {
  if (names.back() == name) return uint32_t(names.size() - 1);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return uint32_t(i);
  names.push_back(name);
  return uint32_t(names.size() - 1);
}

// Checks every line of the file; false with "<file>:<line>: <what>" at the first bad one. A face's
// surface is the material named by "usemtl" ("Default" before any), since a material missing from
// the material library still names it; its part is the last "g" or "o" name; "o Layer N" starts
// layer N for the points and faces that follow.
bool checkObjLines(const std::string& path, ObjLayout* layout, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open the file";
    return false;
  }
  long points = 0, uvs = 0, normals = 0;
  size_t lineNumber = 0;
  std::string line, what;
  uint32_t material = 0, part = 0;
  int32_t layer = 1;
  std::vector<std::string> tokens;
  auto fail = [&](const std::string& message) {
    *error = path + ":" + std::to_string(lineNumber) + ": " + message;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!splitWords(line, &tokens)) continue;
    const std::string& keyword = tokens[0];
    if (keyword == "v" || keyword == "vt" || keyword == "vn") {
      size_t needed = keyword == "vt" ? 2 : 3;
      if (tokens.size() < needed + 1) return fail("\"" + keyword + "\" needs " + std::to_string(needed) + " numbers");
      for (size_t i = 1; i < tokens.size(); ++i) {
        double value;
        if (!parseStoredNumber(tokens[i], &value, &what)) return fail(what);
        if (keyword == "v" && i <= 3) layout->pointPositions.push_back(value);
      }
      if (keyword == "v" && tokens.size() != 4 && tokens.size() != 5 && tokens.size() != 7 && tokens.size() != 8)
        return fail("\"v\" takes 3 coordinates (and optionally w or an r g b colour)");
      (keyword == "v" ? points : keyword == "vt" ? uvs : normals) += 1;
      if (keyword == "v") layout->pointLayers.push_back(layer);
    } else if (keyword == "f") {
      if (tokens.size() < 2) return fail("\"f\" needs at least one corner");
      for (size_t i = 1; i < tokens.size(); ++i)
        if (!checkCorner(tokens[i], points, uvs, normals, &what)) return fail(what);
      if (tokens.size() >= 4)   // tinyobjloader skips smaller faces
        layout->faces.push_back({material, part, layer, uint32_t(tokens.size() - 1)});
    } else if (keyword == "usemtl") {
      material = nameIndex(layout->materials, tokens.size() > 1 ? nameAfterKeyword(line, tokens) : "Default");
    } else if (keyword == "o" && layerMarker(tokens) > 0) {
      layer = layerMarker(tokens);
      part = 0;
    } else if (keyword == "o" || keyword == "g") {
      part = nameIndex(layout->parts, nameAfterKeyword(line, tokens));
    } else if (!ignoredStatements().count(keyword)) {
      return fail("unknown statement \"" + keyword + "\"");
    }
  }
  return true;
}

uint64_t uvKey(float u, float v) {
  uint32_t a, b;
  std::memcpy(&a, &u, 4);
  std::memcpy(&b, &v, 4);
  return (uint64_t(a) << 32) | b;
}

}  // namespace

bool readObj(const std::string& path, Scene* scene, std::string* error) {
  ObjLayout layout;
  if (!checkObjLines(path, &layout, error)) return false;
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  // No material reader: surfaces come from the "usemtl" names alone, and a material library is never
  // opened (it could name anything, a device or a pipe included).
  std::ifstream in(path);
  if (!in || !tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, false, false)) {
    *error = path + ": " + (err.empty() ? "cannot read the file" : err);
    return false;
  }

  Scene loaded;
  loaded.name = fileStem(path);
  const size_t pointCount = attrib.vertices.size() / 3;
  if (layout.pointLayers.size() != pointCount) {   // both read the same lines: a mismatch is our fault
    *error = path + ": the file's points could not be read";
    return false;
  }
  loaded.points.reserve(pointCount);
  for (size_t i = 0; i < pointCount; ++i)
    loaded.addPoint(layout.pointPositions[3 * i], layout.pointPositions[3 * i + 1], layout.pointPositions[3 * i + 2],
                    layout.pointLayers[i]);
  if (!attrib.colors.empty() && attrib.colors.size() == attrib.vertices.size()) {
    VertexMap& colours = loaded.map(kMapTypeRgb, kObjColourMapName, 3);
    for (size_t i = 0; i < pointCount; ++i) {
      const float rgb[3] = {float(attrib.colors[3 * i]), float(attrib.colors[3 * i + 1]), float(attrib.colors[3 * i + 2])};
      colours.setPointValue(uint32_t(i), rgb);
    }
  }

  // Polygons, and per corner its texture coordinate (-1: none).
  std::vector<int> uvOfCorner;
  std::vector<uint32_t> corners;
  size_t faceNumber = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    size_t offset = 0;
    for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
      if (faceNumber >= layout.faces.size() || offset + layout.faces[faceNumber].corners > shape.mesh.indices.size()) {
        *error = path + ": the file's faces could not be read";   // both read the same lines: our fault
        return false;
      }
      const ObjLayout::Face face = layout.faces[faceNumber++];
      const size_t n = face.corners;
      corners.clear();
      for (size_t c = 0; c < n; ++c) {
        const tinyobj::index_t& index = shape.mesh.indices[offset + c];
        corners.push_back(uint32_t(index.vertex_index));
        uvOfCorner.push_back(index.texcoord_index);
      }
      flipCornerOrder(corners.data(), corners.size());
      flipCornerOrder(uvOfCorner.data() + (uvOfCorner.size() - n), n);
      uint32_t polygon = loaded.addPolygon(corners, layout.materials[face.material], face.layer);
      if (face.part != 0) loaded.setPolygonTag(polygon, kTagPart, layout.parts[face.part]);
      offset += n;
    }
  }

  // Texture coordinates: a point value where the point has one UV, per-polygon values where several.
  if (!attrib.texcoords.empty()) {
    std::vector<uint64_t> firstUv(pointCount, 0);
    std::vector<uint8_t> state(pointCount, 0);   // 0 none, 1 one UV, 2 several
    for (size_t p = 0, slot = 0; p < loaded.polygons.size(); ++p)
      for (uint32_t c = 0; c < loaded.polygons[p].cornerCount; ++c, ++slot) {
        int uv = uvOfCorner[slot];
        if (uv < 0) continue;
        uint32_t point = loaded.polygonCorners(uint32_t(p))[c];
        uint64_t key = uvKey(attrib.texcoords[2 * size_t(uv)], attrib.texcoords[2 * size_t(uv) + 1]);
        if (state[point] == 0) {
          state[point] = 1;
          firstUv[point] = key;
        } else if (firstUv[point] != key) {
          state[point] = 2;
        }
      }
    VertexMap& uvs = loaded.map(kMapTypeUv, kObjUvMapName, 2);
    for (size_t p = 0, slot = 0; p < loaded.polygons.size(); ++p)
      for (uint32_t c = 0; c < loaded.polygons[p].cornerCount; ++c, ++slot) {
        int uv = uvOfCorner[slot];
        if (uv < 0) continue;
        uint32_t point = loaded.polygonCorners(uint32_t(p))[c];
        const float value[2] = {float(attrib.texcoords[2 * size_t(uv)]), float(attrib.texcoords[2 * size_t(uv) + 1])};
        if (state[point] == 1) uvs.setPointValue(point, value);
        else uvs.setPolygonValue(uint32_t(p), point, value);
      }
    loaded.currentMaps[kMapTypeUv] = kObjUvMapName;
  }
  linkImportedAttributes(loaded);
  if (loaded.layerIsEmpty(1)) {   // the file's first layer is the one worked on
    int32_t lowest = 0;
    for (int32_t layer : layout.pointLayers) lowest = lowest == 0 ? layer : std::min(lowest, layer);
    for (const ObjLayout::Face& face : layout.faces) lowest = lowest == 0 ? face.layer : std::min(lowest, face.layer);
    if (lowest > 0) loaded.foregroundLayers = {lowest};
  }
  *scene = std::move(loaded);
  return true;
}

}  // namespace modeler
