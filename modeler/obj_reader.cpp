// OBJ reader: a line check that names the bad line, then tinyobjloader for the content.
#include <tiny_obj_loader.h>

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

// Checks every line of the file; false with "<file>:<line>: <what>" at the first bad one. Gives the
// material named by "usemtl" for every face in file order ("Default" before any), since a material
// missing from the material library still names the face's surface.
bool checkObjLines(const std::string& path, std::vector<std::string>* faceMaterials, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open the file";
    return false;
  }
  long points = 0, uvs = 0, normals = 0, faces = 0;
  size_t lineNumber = 0;
  std::string line, what, material = "Default";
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
      }
      if (keyword == "v" && tokens.size() != 4 && tokens.size() != 5 && tokens.size() != 7 && tokens.size() != 8)
        return fail("\"v\" takes 3 coordinates (and optionally w or an r g b colour)");
      (keyword == "v" ? points : keyword == "vt" ? uvs : normals) += 1;
    } else if (keyword == "f") {
      if (tokens.size() < 2) return fail("\"f\" needs at least one corner");
      for (size_t i = 1; i < tokens.size(); ++i)
        if (!checkCorner(tokens[i], points, uvs, normals, &what)) return fail(what);
      ++faces;
      if (tokens.size() >= 4) faceMaterials->push_back(material);   // tinyobjloader skips smaller faces
    } else if (keyword == "usemtl") {
      // The rest of the line after the keyword, without a comment: a name may hold blanks.
      const size_t name = tokens.size() > 1 ? line.find(tokens[1], line.find(keyword) + keyword.size()) : 0;
      material = tokens.size() > 1 ? line.substr(name, line.find('#') - name) : "Default";
      while (!material.empty() && std::isspace(static_cast<unsigned char>(material.back()))) material.pop_back();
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
  std::vector<std::string> faceMaterials;
  if (!checkObjLines(path, &faceMaterials, error)) return false;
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
  for (size_t i = 0; i < pointCount; ++i)
    loaded.addPoint(attrib.vertices[3 * i], attrib.vertices[3 * i + 1], attrib.vertices[3 * i + 2]);
  if (!attrib.colors.empty() && attrib.colors.size() == attrib.vertices.size()) {
    VertexMap& colours = loaded.map(kMapTypeRgb, kObjColourMapName, 3);
    for (size_t i = 0; i < pointCount; ++i) colours.setPointValue(uint32_t(i), &attrib.colors[3 * i]);
  }

  // Polygons, and per corner its texture coordinate (-1: none).
  std::vector<int> uvOfCorner;
  std::vector<uint32_t> corners;
  size_t faceNumber = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    size_t offset = 0;
    for (size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f) {
      size_t n = shape.mesh.num_face_vertices[f];
      corners.clear();
      for (size_t c = 0; c < n; ++c) {
        const tinyobj::index_t& index = shape.mesh.indices[offset + c];
        corners.push_back(uint32_t(index.vertex_index));
        uvOfCorner.push_back(index.texcoord_index);
      }
      flipCornerOrder(corners.data(), corners.size());
      flipCornerOrder(uvOfCorner.data() + (uvOfCorner.size() - n), n);
      const std::string& surface = faceNumber < faceMaterials.size() ? faceMaterials[faceNumber] : "Default";
      ++faceNumber;
      uint32_t polygon = loaded.addPolygon(corners, surface);
      if (!shape.name.empty()) loaded.setPolygonTag(polygon, kTagPart, shape.name);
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
        const float* value = &attrib.texcoords[2 * size_t(uv)];
        if (state[point] == 1) uvs.setPointValue(point, value);
        else uvs.setPolygonValue(uint32_t(p), point, value);
      }
    loaded.currentMaps[kMapTypeUv] = kObjUvMapName;
  }
  linkImportedAttributes(loaded);
  *scene = std::move(loaded);
  return true;
}

}  // namespace modeler
