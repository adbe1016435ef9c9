// OBJ reader: one pass over the file that checks every statement, naming the bad line, and keeps
// what the scene needs as it goes.
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/host_api.h"
#include "modeler/scene_io.h"
#include "modeler/text_fields.h"

namespace modeler {

namespace {

// The statements that carry no mesh data here and are skipped.
const std::set<std::string>& ignoredStatements() {
  static const std::set<std::string> names = {
      "o",    "g",     "s",    "mtllib", "usemtl", "vp",  "l",    "p",        "cstype",     "deg",
      "bmat", "step",  "curv", "curv2",  "surf",   "parm", "trim", "hole",     "scrv",       "sp",
      "end",  "con",   "mg",   "lod",    "usemap", "maplib", "shadow_obj", "trace_obj", "ctech", "stech",
      "bevel", "c_interp", "d_interp"};
  return names;
}

// One word of a line, zero-ended in the line's own buffer.
struct Word {
  char* text;
  size_t length;
  bool is(const char* keyword) const { return std::strlen(keyword) == length && std::memcmp(text, keyword, length) == 0; }
  std::string str() const { return std::string(text, length); }
};

// The name after the statement's keyword: the rest of the line without a comment or the blanks
// around it (a name may hold blanks).
std::string nameAfterKeyword(const char* line, size_t length) {
  size_t i = 0;
  while (i < length && isBlank(line[i])) ++i;
  while (i < length && !isBlank(line[i])) ++i;   // the keyword
  while (i < length && isBlank(line[i])) ++i;
  size_t end = length;
  while (end > i && isBlank(line[end - 1])) --end;
  return std::string(line + i, end - i);
}

// Whether the line is a "usemtl", "o" or "g" statement, whose name is the rest of the line.
bool namesSomething(const char* line, size_t length) {
  size_t i = 0;
  while (i < length && isBlank(line[i])) ++i;
  size_t end = i;
  while (end < length && !isBlank(line[end])) ++end;
  const std::string keyword(line + i, end - i);
  return keyword == "usemtl" || keyword == "o" || keyword == "g";
}

// Cuts the line (up to a comment) into words, each zero-ended in place; returns the word count.
size_t splitInPlace(char* line, size_t length, std::vector<Word>* words) {
  words->clear();
  size_t i = 0;
  while (i < length) {
    while (i < length && isBlank(line[i])) ++i;
    if (i == length) break;
    const size_t start = i;
    while (i < length && !isBlank(line[i])) ++i;
    words->push_back({line + start, i - start});
    line[i] = 0;   // the blank after the word, or the line's own end
    if (i < length) ++i;
  }
  return words->size();
}

// A coordinate, UV or colour: the nearest double to the text (as strtod reads it), finite and within
// the float range the host keeps values in. False with *what.
bool storedNumber(const Word& word, double* value, std::string* what) {
  const char* end = word.text + word.length;
  auto parsed = std::from_chars(word.text, end, *value, std::chars_format::general);
  if (parsed.ec != std::errc() || parsed.ptr != end) {   // other forms strtod takes ("+1", hex, overflow)
    char* stop = nullptr;
    *value = std::strtod(word.text, &stop);
    if (word.length == 0 || stop != end) {
      *what = "\"" + word.str() + "\" is not a number";
      return false;
    }
  }
  if (!std::isfinite(*value)) *what = "\"" + word.str() + "\" is not a finite number";
  else if (std::isinf(static_cast<float>(*value))) *what = "\"" + word.str() + "\" is beyond the float range";
  else return true;
  return false;
}

// A face corner "v", "v/vt", "v//vn" or "v/vt/vn", each index 1-based or negative (counted back from
// the last one read). Resolves the point and texture coordinate (-1: none) against the counts so far;
// false with *what.
bool readCorner(const Word& corner, const long counts[3], long* point, long* uv, std::string* what) {
  static const char* const names[3] = {"point", "texture coordinate", "normal"};
  long resolved[3] = {0, -1, -1};
  const char* field = corner.text;
  const char* const end = corner.text + corner.length;
  auto notCorner = [&]() {
    *what = "\"" + corner.str() + "\" is not a face corner";
    return false;
  };
  for (int part = 0; part < 3; ++part) {
    const char* slash = static_cast<const char*>(std::memchr(field, '/', size_t(end - field)));
    const char* stop = slash != nullptr ? slash : end;
    // Only the texture coordinate may be left out, and only between two slashes ("v//vn").
    const bool skipped = field == stop && part == 1 && slash != nullptr;
    if (!skipped) {
      const char* digit = field;
      const bool negative = digit < stop && *digit == '-';
      if (digit < stop && (*digit == '-' || *digit == '+')) ++digit;
      if (digit == stop) return notCorner();
      long long index = 0;
      for (; digit < stop; ++digit) {
        if (*digit < '0' || *digit > '9') return notCorner();
        if (index < (1LL << 40)) index = index * 10 + (*digit - '0');   // beyond any count: out of range
      }
      if (negative) index = -index;
      if (index == 0) return notCorner();
      const long long at = index < 0 ? counts[part] + index + 1 : index;
      if (at < 1 || at > counts[part]) {
        *what = std::string(names[part]) + " index " + std::string(field, stop) + " is out of range (" +
                std::to_string(counts[part]) + " so far)";
        return false;
      }
      resolved[part] = long(at - 1);
    }
    if (slash == nullptr) break;
    if (part == 2) return notCorner();
    field = slash + 1;
  }
  *point = resolved[0];
  *uv = resolved[1];
  return true;
}

// The layer an "o Layer N" statement starts; 0 for any other object name.
int32_t layerMarker(const std::vector<Word>& words) {
  if (words.size() != 3 || !words[1].is(kObjLayerMarker)) return 0;
  char* end = nullptr;
  const long layer = std::strtol(words[2].text, &end, 10);
  return std::isdigit(static_cast<unsigned char>(words[2].text[0])) && *end == 0 && layer >= 1 && layer <= kMaxLayer
             ? int32_t(layer)
             : 0;
}

// Names in order of first use, with their index (files that switch among thousands of materials
// or groups look each one up in constant time).
struct NameTable {
  std::vector<std::string> names;
  std::unordered_map<std::string, uint32_t> index;
  explicit NameTable(const std::string& first) { indexOf(first); }
  // Index of `name`, appended when new.
  uint32_t indexOf(const std::string& name) {
    const auto found = index.emplace(name, uint32_t(names.size()));
    if (found.second) names.push_back(name);
    return found.first->second;
  }
  const std::string& operator[](uint32_t i) const { return names[i]; }
  size_t size() const { return names.size(); }
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
struct LineBuffer {
  char* data = nullptr;
  size_t capacity = 0;
  ~LineBuffer() { std::free(data); }
};

uint64_t uvKey(const float* uv) {
  uint32_t bits[2];
  std::memcpy(bits, uv, sizeof bits);
  return (uint64_t(bits[0]) << 32) | bits[1];
}

// Texture coordinates of the faces' corners (by corner slot; -1: none) become point values where a
// point has one UV, and per-polygon values where it has several.
void keepTextureCoordinates(const std::vector<float>& texcoords, const std::vector<int32_t>& uvOfCorner, Scene& scene) {
  VertexMap& uvs = scene.map(kMapTypeUv, kObjUvMapName, 2);
  scene.currentMaps[kMapTypeUv] = kObjUvMapName;
  if (uvOfCorner.empty()) return;
  std::vector<uint64_t> firstUv(scene.points.size(), 0);
  std::vector<uint8_t> state(scene.points.size(), 0);   // 0 none, 1 one UV, 2 several
  for (size_t slot = 0; slot < scene.corners.size(); ++slot) {
    const int32_t uv = uvOfCorner[slot];
    if (uv < 0) continue;
    const uint32_t point = scene.corners[slot];
    const uint64_t key = uvKey(&texcoords[2 * size_t(uv)]);
    if (state[point] == 0) {
      state[point] = 1;
      firstUv[point] = key;
    } else if (firstUv[point] != key) {
      state[point] = 2;
    }
  }
  for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
    const ScenePolygon& polygon = scene.polygons[p];
    for (uint32_t c = 0; c < polygon.cornerCount; ++c) {
      const int32_t uv = uvOfCorner[polygon.firstCorner + c];
      if (uv < 0) continue;
      const uint32_t point = scene.corners[polygon.firstCorner + c];
      if (state[point] == 1) uvs.setPointValue(point, &texcoords[2 * size_t(uv)]);
      else uvs.setPolygonValue(p, point, &texcoords[2 * size_t(uv)]);
    }
  }
}

// The "v" and "f" statements of the file and the corners of the faces, counted in a quick pass over
// its bytes before it is read, so that the scene's arrays are sized once instead of growing by
// copies (each copy also touches fresh memory). Over-counts (a "v" inside a comment) only reserve
// a little more; the file is left at its start.
struct StatementCounts {
  size_t points = 0, faces = 0, corners = 0;
};

StatementCounts countStatements(std::FILE* file) {
  StatementCounts counts;
  // Left unset: only the pages a read fills are touched, not the whole mapped block (a small file
  // touched a megabyte zeroing it). The block is still mapped and given back whole, which lets
  // the heap keep blocks of up to its size in its own reused pages from then on.
  constexpr size_t kBlockSize = size_t(1) << 20;
  const std::unique_ptr<char[]> block(new char[kBlockSize]);
  bool lineStart = true;   // at the first non-blank of a line
  int state = 0;           // 0 elsewhere, 1 after a line's 'v', 2 after its 'f', 3 in a face's words
  bool inWord = false;
  for (size_t got; (got = std::fread(block.get(), 1, kBlockSize, file)) > 0;) {
    for (size_t i = 0; i < got; ++i) {
      const char c = block[i];
      if (c == '\n') {
        lineStart = true, state = 0, inWord = false;
        continue;
      }
      const bool blank = isBlank(c);
      if (state == 1) {
        if (blank) ++counts.points;
        state = 0;
      } else if (state == 2) {
        if (blank) ++counts.faces, state = 3;
        else state = 0;
      } else if (state == 3) {
        if (c == '#') state = 0;
        else if (!blank && !inWord) ++counts.corners;
        inWord = !blank;
      } else if (lineStart && !blank) {
        state = c == 'v' ? 1 : c == 'f' ? 2 : 0;
      }
      if (!blank) lineStart = false;
    }
  }
  std::clearerr(file);
  std::rewind(file);
  return counts;
}

}  // namespace

// A face's surface is the material named by "usemtl" ("Default" before any), since a material missing
// from the material library still names it (the library is never opened: it could name anything, a
// device or a pipe included); its part is the last "g" or "o" name; "o Layer N" starts layer N for the
// points and faces that follow. Positions are the nearest double to the text, as the OFF reader reads
// them, so a seam saved by position matches the same mesh read from either file.
bool readObj(const std::string& path, Scene* scene, std::string* error) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = path + ": cannot open the file";
    return false;
  }
  Scene loaded;
  loaded.name = fileStem(path);
  const StatementCounts counts = countStatements(file.get());
  // Room for as much again, as the OFF reader keeps.
  loaded.points.reserve(2 * counts.points);
  loaded.polygons.reserve(2 * counts.faces);
  loaded.corners.reserve(2 * counts.corners);
  adviseSceneLargePages(loaded, counts.points, counts.faces, counts.corners);
  std::vector<float> colours;        // r g b per point while every point has one
  bool everyPointColoured = true;
  std::vector<float> texcoords;      // u v per "vt"
  std::vector<int32_t> uvOfCorner;   // by corner slot, once a corner names one
  long normals = 0;
  NameTable materials("Default"), parts("");
  std::vector<int64_t> surfaceOfMaterial{-1};   // created at the material's first face
  uint32_t material = 0, part = 0;
  int32_t layer = 1, lowestLayer = 0;
  std::vector<uint32_t> corners;
  std::vector<int32_t> cornerUvs;
  std::vector<Word> words;
  std::string what;
  LineBuffer line;
  size_t lineNumber = 0;
  auto fail = [&](const std::string& message) {
    *error = path + ":" + std::to_string(lineNumber) + ": " + message;
    return false;
  };
  auto useLayer = [&](int32_t used) { lowestLayer = lowestLayer == 0 ? used : std::min(lowestLayer, used); };

  for (ssize_t read; (read = ::getline(&line.data, &line.capacity, file.get())) >= 0;) {
    ++lineNumber;
    char* text = line.data;
    size_t length = size_t(read);
    if (lineNumber == 1 && length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {   // a UTF-8 byte-order mark
      text += 3;
      length -= 3;
    }
    if (const void* comment = std::memchr(text, '#', length)) length = size_t(static_cast<const char*>(comment) - text);
    // Names may hold blanks: taken before the words are cut out.
    const std::string name = namesSomething(text, length) ? nameAfterKeyword(text, length) : std::string();
    if (splitInPlace(text, length, &words) == 0) continue;
    const Word& keyword = words[0];
    if (keyword.is("v") || keyword.is("vt") || keyword.is("vn")) {
      const bool isPoint = keyword.is("v"), isUv = keyword.is("vt");
      const size_t needed = isUv ? 2 : 3;
      if (words.size() < needed + 1)
        return fail("\"" + keyword.str() + "\" needs " + std::to_string(needed) + " numbers");
      double values[8];
      for (size_t i = 1; i < words.size(); ++i) {
        double value;
        if (!storedNumber(words[i], &value, &what)) return fail(what);
        if (i < 8) values[i] = value;
      }
      if (isPoint) {
        const size_t count = words.size() - 1;   // x y z, then w, or r g b, or r g b and one more (ignored)
        if (count != 3 && count != 4 && count != 6 && count != 7)
          return fail("\"v\" takes 3 coordinates (and optionally w or an r g b colour)");
        if (loaded.points.size() >= size_t(std::numeric_limits<int32_t>::max())) return fail("too many points");
        loaded.addPoint(values[1], values[2], values[3], layer);
        useLayer(layer);
        if (everyPointColoured && count >= 6) {
          for (size_t k = 4; k <= 6; ++k) colours.push_back(float(values[k]));
        } else if (everyPointColoured) {
          everyPointColoured = false;
          std::vector<float>().swap(colours);
        }
      } else if (isUv) {
        if (texcoords.size() / 2 >= size_t(std::numeric_limits<int32_t>::max())) return fail("too many texture coordinates");
        texcoords.push_back(float(values[1]));
        texcoords.push_back(float(values[2]));
      } else {
        ++normals;
      }
    } else if (keyword.is("f")) {
      if (words.size() < 2) return fail("\"f\" needs at least one corner");
      const long counts[3] = {long(loaded.points.size()), long(texcoords.size() / 2), normals};
      corners.clear();
      cornerUvs.clear();
      bool anyUv = false;
      for (size_t i = 1; i < words.size(); ++i) {
        long point = 0, uv = -1;
        if (!readCorner(words[i], counts, &point, &uv, &what)) return fail(what);
        corners.push_back(uint32_t(point));
        cornerUvs.push_back(int32_t(uv));
        anyUv = anyUv || uv >= 0;
      }
      if (corners.size() < 3) continue;   // lines and points are not read
      if (loaded.corners.size() + corners.size() > size_t(std::numeric_limits<uint32_t>::max()))
        return fail("too many face corners");
      flipCornerOrder(corners.data(), corners.size());
      flipCornerOrder(cornerUvs.data(), cornerUvs.size());
      if (surfaceOfMaterial[material] < 0) surfaceOfMaterial[material] = loaded.surfaceIndex(materials[material]);
      ScenePolygon polygon;
      polygon.firstCorner = uint32_t(loaded.corners.size());
      polygon.cornerCount = uint32_t(corners.size());
      polygon.layer = layer;
      polygon.surface = uint32_t(surfaceOfMaterial[material]);
      if (anyUv && uvOfCorner.size() < loaded.corners.size()) uvOfCorner.resize(loaded.corners.size(), -1);
      if (anyUv || !uvOfCorner.empty()) uvOfCorner.insert(uvOfCorner.end(), cornerUvs.begin(), cornerUvs.end());
      loaded.corners.insert(loaded.corners.end(), corners.begin(), corners.end());
      loaded.polygons.push_back(polygon);
      if (layer > loaded.layerCount) loaded.layerCount = layer;
      if (part != 0) loaded.setPolygonTag(uint32_t(loaded.polygons.size() - 1), kTagPart, parts[part]);
      useLayer(layer);
    } else if (keyword.is("usemtl")) {
      material = materials.indexOf(words.size() > 1 ? name : "Default");
      surfaceOfMaterial.resize(materials.size(), -1);
    } else if (keyword.is("o") && layerMarker(words) > 0) {
      layer = layerMarker(words);
      part = 0;
    } else if (keyword.is("o") || keyword.is("g")) {
      part = parts.indexOf(name);
    } else if (!ignoredStatements().count(keyword.str())) {
      return fail("unknown statement \"" + keyword.str() + "\"");
    }
  }
  if (std::ferror(file.get())) {
    *error = path + ": cannot read the file";
    return false;
  }

  if (everyPointColoured && !loaded.points.empty()) {
    VertexMap& map = loaded.map(kMapTypeRgb, kObjColourMapName, 3);
    for (uint32_t p = 0; p < loaded.points.size(); ++p) map.setPointValue(p, &colours[3 * size_t(p)]);
  }
  if (!texcoords.empty()) {
    if (!uvOfCorner.empty()) uvOfCorner.resize(loaded.corners.size(), -1);
    keepTextureCoordinates(texcoords, uvOfCorner, loaded);
  }
  linkImportedAttributes(loaded);
  if (loaded.layerIsEmpty(1) && lowestLayer > 0) loaded.foregroundLayers = {lowestLayer};   // the first layer in use
  *scene = std::move(loaded);
  return true;
}

}  // namespace modeler
