// OFF reader with line-exact errors: OFF and its variants with colours, normals and texture
// coordinates per point (COFF, NOFF, STOFF, ...).
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/host_api.h"
#include "modeler/scene_io.h"
#include "modeler/text_fields.h"

namespace modeler {

namespace {

// The file's lines with content, split into words; blank lines and '#' comments are skipped.
class LineReader {
 public:
  explicit LineReader(std::FILE* file) : lines_(file) {}
  // Next line as it stands, blank or not; false at the end of the file.
  bool nextLine(TextView* line) {
    ++lineNumber_;   // past the last line at the end: errors there name the line after it
    return lines_.next(line);
  }
  // Next line with content; false at the end of the file.
  bool next(std::vector<TextView>* words) {
    TextView line;
    while (lines_.next(&line)) {
      ++lineNumber_;
      if (splitWords(line, words)) return true;
    }
    ++lineNumber_;   // errors at the end name the line after the last
    return false;
  }
  size_t line() const { return lineNumber_; }
  // Why the lines ended early: empty when the file was read to its end.
  std::string readError() const {
    if (!lines_.failed()) return std::string();
    const int number = lines_.errorNumber();
    return number != 0 ? std::string("cannot read the file: ") + std::strerror(number) : "cannot read the file";
  }

 private:
  BlockLineReader lines_;
  size_t lineNumber_ = 0;
};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A face line of the common form, "n i1 ... in" in plain digits with blanks between and nothing
// after, read without splitting it into words: its corner indices in `corners`. False for any other
// line (a sign, a comment, a face colour, an index out of range, ...), which the general path then
// reads or refuses; what this accepts, the general path reads the same.
bool readPlainFace(const TextView& line, long long pointCount, std::vector<uint32_t>& corners) {
  const char* p = line.text;
  const char* const end = p + line.length;
  // Up to 18 digits, as parseCount reads them without a copy; false unless one digit at least.
  auto number = [&](long long* value) {
    const char* start = p;
    // The 18-digit bound as a pointer, and a digit as one unsigned compare: this loop reads every
    // digit of the face lines, a fifth of the reading's instructions before.
    const char* stop = end - p > 18 ? p + 18 : end;
    long long v = 0;
    unsigned digit;
    while (p < stop && (digit = unsigned(static_cast<unsigned char>(*p)) - '0') <= 9) {
      v = v * 10 + digit;
      ++p;
    }
    *value = v;
    return p != start && (p == end || isBlank(*p));
  };
  auto skipBlanks = [&] {
    while (p < end && isBlank(*p)) ++p;
  };
  skipBlanks();
  long long n = 0;
  if (!number(&n) || n < 1) return false;
  corners.clear();
  for (long long c = 0; c < n; ++c) {
    skipBlanks();
    long long index = 0;
    if (!number(&index) || index >= pointCount) return false;
    corners.push_back(uint32_t(index));
  }
  skipBlanks();
  return p == end;
}

// A point line of a plain OFF file whose first three words are coordinates, read without
// splitting the whole line into words: what follows them is not read, as the general path reads
// neither a plain point's extra numbers nor a comment. No number holds a '#', so a comment inside
// the three words fails a word. False for any other line (fewer words, a number
// parseStoredNumber refuses), which the general path then reads or refuses with its own message;
// what this accepts, it reads the same.
bool readPlainPoint(const TextView& line, double (&xyz)[3], std::string* unused) {
  const char* p = line.text;
  const char* const end = p + line.length;
  for (int k = 0; k < 3; ++k) {
    while (p < end && isBlank(*p)) ++p;
    const char* start = p;
    while (p < end && !isBlank(*p)) ++p;
    if (p == start || !parseStoredNumber(TextView{start, size_t(p - start)}, &xyz[k], unused)) return false;
  }
  return true;
}

bool is(const TextView& word, const char* text) {
  return word.length == std::strlen(text) && std::memcmp(word.text, text, word.length) == 0;
}

// The keyword's variant: "[ST][C][N]OFF" (texture coordinates, colours, normals per point).
struct OffVariant {
  bool uvs = false, colours = false, normals = false;
};

bool parseKeyword(const std::string& keyword, OffVariant* variant, std::string* what) {
  std::string rest = keyword;
  auto take = [&rest](const char* prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    if (rest.compare(0, n, prefix) != 0) return false;
    rest.erase(0, n);
    return true;
  };
  variant->uvs = take("ST");
  variant->colours = take("C");
  variant->normals = take("N");
  if (rest == "OFF") return true;
  if (rest == "4OFF" || rest == "nOFF" || rest == "4nOFF")
    *what = "\"" + keyword + "\" (points of other than three coordinates) is not read";
  else
    *what = "expected \"OFF\" (or COFF, NOFF, STOFF and their combinations), found \"" + keyword + "\"";
  return false;
}

// Colours as read, and what they become: 0..255 numbers when any component is above 1, else 0..1;
// a fourth component (alpha) when any point has one.
struct ColourColumn {
  std::vector<double> values;   // four per point, alpha 1 (or 255) where absent
  std::vector<uint8_t> hasAlpha;
  bool anyAlpha = false;
  bool byteRange = false;
};

void keepColours(const ColourColumn& column, Scene& scene) {
  const int32_t dimension = column.anyAlpha ? 4 : 3;
  VertexMap& map = scene.map(column.anyAlpha ? kMapTypeRgba : kMapTypeRgb, kObjColourMapName, dimension);
  const double scale = column.byteRange ? 1.0 / 255.0 : 1.0;
  float value[4];
  for (size_t p = 0; p < column.hasAlpha.size(); ++p) {
    for (int k = 0; k < 4; ++k) value[k] = float(column.values[4 * p + size_t(k)] * scale);
    if (!column.hasAlpha[p]) value[3] = 1.0f;
    map.setPointValue(uint32_t(p), value);
  }
}

}  // namespace

bool readOff(const std::string& path, Scene* scene, std::string* error) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    *error = path + ": cannot open the file";
    return false;
  }
  return readOffFile(file.get(), path, scene, error);
}

bool readOffFile(std::FILE* file, const std::string& path, Scene* scene, std::string* error) {
  struct stat status;
  const int descriptor = fileno(file);
  const long long fileSize =
      descriptor >= 0 && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) ? (long long)status.st_size : 0;
  LineReader reader(file);
  // A read error ends the lines early: whatever the reader expected next, the error is the reason.
  auto fail = [&](const std::string& what) {
    const std::string readError = reader.readError();
    *error = path + ":" + std::to_string(reader.line()) + ": " + (readError.empty() ? what : readError);
    return false;
  };
  std::vector<TextView> tokens;
  std::string what;
  OffVariant variant;
  if (!reader.next(&tokens)) return fail("empty file, expected \"OFF\"");
  if (!parseKeyword(tokens[0].str(), &variant, &what)) return fail(what);
  tokens.erase(tokens.begin());
  if (tokens.size() == 1 && is(tokens[0], "BINARY")) return fail("binary OFF is not read");
  if (tokens.empty() && !reader.next(&tokens)) return fail("expected the point, face and edge counts");
  long long pointCount = 0, faceCount = 0, edgeCount = 0;
  if (tokens.size() < 2 || tokens.size() > 3 || !parseCount(tokens[0], &pointCount) ||
      !parseCount(tokens[1], &faceCount) || (tokens.size() == 3 && !parseCount(tokens[2], &edgeCount)))
    return fail("expected the point, face and edge counts as non-negative integers");
  if (pointCount > (1LL << 31) - 2 || faceCount > (1LL << 31) - 2) return fail("counts too large");

  Scene loaded;
  loaded.name = fileStem(path);
  // A point line takes at least six bytes ("0 0 0\n") and a face line eight ("3 0 1 2\n", a corner
  // at least two): a header whose counts the file cannot hold must not make us reserve memory for
  // them. Reserved from the counts, the scene does not grow by copies.
  // Room for as much again: a command's result written into a new layer (a decimation, a copy) is
  // then added without moving the mesh to new memory; room never written takes no memory.
  loaded.points.reserve(2 * size_t(std::min(pointCount, fileSize / 6 + 1)));
  loaded.polygons.reserve(2 * size_t(std::min(faceCount, fileSize / 8 + 1)));
  loaded.corners.reserve(2 * size_t(std::min(3 * faceCount, fileSize / 2 + 1)));
  // The header has no corner count: most faces of a mesh file have three corners or more.
  adviseSceneLargePages(loaded, size_t(pointCount), size_t(faceCount), 3 * size_t(faceCount));
  uint32_t surface = UINT32_MAX;   // "Default", made with the first face
  ColourColumn colours;
  std::vector<float> uvs;
  // Each point line: x y z, then normals (3, not kept), colours (3 or 4), texture coordinates (2).
  const size_t fixed = 3 + (variant.normals ? 3 : 0) + (variant.uvs ? 2 : 0);
  const bool plainPoints = fixed == 3 && !variant.colours;
  for (long long i = 0; i < pointCount; ++i) {
    double xyz[3];
    if (plainPoints) {
      // Most point lines of a plain OFF file are three numbers: read without the words.
      TextView line;
      bool plain = false;
      for (;;) {
        if (!reader.nextLine(&line))
          return fail("expected " + std::to_string(pointCount) + " points, found " + std::to_string(i));
        if ((plain = readPlainPoint(line, xyz, &what)) || splitWords(line, &tokens)) break;
      }
      if (plain) {
        loaded.addPoint(xyz[0], xyz[1], xyz[2]);
        continue;
      }
    } else if (!reader.next(&tokens)) {
      return fail("expected " + std::to_string(pointCount) + " points, found " + std::to_string(i));
    }
    if (tokens.size() < 3) return fail("a point needs three coordinates");
    if (tokens.size() < fixed) return fail("a point needs " + std::to_string(fixed) + " numbers here");
    if (variant.colours && tokens.size() != fixed + 3 && tokens.size() != fixed + 4)
      return fail("a point of a COFF file needs 3 or 4 colour components");
    for (int k = 0; k < 3; ++k)
      if (!parseStoredNumber(tokens[size_t(k)], &xyz[k], &what)) return fail(what);
    loaded.addPoint(xyz[0], xyz[1], xyz[2]);
    if (!(variant.colours || variant.uvs)) continue;   // extra numbers of a plain OFF point are not read
    double value;
    size_t next = variant.normals ? 6 : 3;
    if (variant.colours) {
      const size_t components = tokens.size() - fixed;
      colours.values.resize(colours.values.size() + 4, 1.0);
      double* rgba = colours.values.data() + colours.values.size() - 4;
      for (size_t k = 0; k < components; ++k, ++next) {
        if (!parseStoredNumber(tokens[next], &value, &what)) return fail(what);
        rgba[k] = value;
        colours.byteRange = colours.byteRange || value > 1.0;
      }
      colours.hasAlpha.push_back(components == 4);
      colours.anyAlpha = colours.anyAlpha || components == 4;
    }
    if (variant.uvs)
      for (int k = 0; k < 2; ++k, ++next) {
        if (!parseStoredNumber(tokens[next], &value, &what)) return fail(what);
        uvs.push_back(float(value));
      }
  }
  std::vector<uint32_t> corners;
  auto addFace = [&] {
    flipCornerOrder(corners.data(), corners.size());
    if (surface == UINT32_MAX) surface = loaded.surfaceIndex("Default");
    loaded.addPolygon(corners.data(), uint32_t(corners.size()), surface);
  };
  for (long long f = 0; f < faceCount; ++f) {
    // Most face lines are plain indices: read without the words; any other line, the long way.
    TextView line;
    bool plain = false;
    for (;;) {
      if (!reader.nextLine(&line))
        return fail("expected " + std::to_string(faceCount) + " faces, found " + std::to_string(f));
      if ((plain = readPlainFace(line, pointCount, corners)) || splitWords(line, &tokens)) break;
    }
    if (plain) {
      addFace();
      continue;
    }
    long long n = 0;
    if (!parseCount(tokens[0], &n) || n < 1) return fail("a face starts with its corner count (1 or more)");
    if (tokens.size() < size_t(n) + 1)
      return fail("the face lists " + std::to_string(tokens.size() - 1) + " corners, not " + std::to_string(n));
    corners.clear();
    for (long long c = 1; c <= n; ++c) {
      long long index = 0;
      if (!parseCount(tokens[size_t(c)], &index))
        return fail("\"" + tokens[size_t(c)].str() + "\" is not a point index");
      if (index >= pointCount)
        return fail("point index " + std::to_string(index) + " is out of range (" + std::to_string(pointCount) +
                    " points)");
      corners.push_back(uint32_t(index));
    }
    for (size_t extra = size_t(n) + 1; extra < tokens.size(); ++extra) {   // an optional face colour
      double ignored;
      if (!parseNumber(tokens[extra].str(), &ignored))
        return fail("unexpected \"" + tokens[extra].str() + "\" after the face");
    }
    addFace();
  }
  if (reader.next(&tokens)) return fail("unexpected content after the last face");
  if (!reader.readError().empty()) return fail("");   // what followed the faces could not be read
  if (variant.colours) keepColours(colours, loaded);
  if (variant.uvs) {
    VertexMap& map = loaded.map(kMapTypeUv, kObjUvMapName, 2);
    for (size_t p = 0; p < loaded.points.size(); ++p) map.setPointValue(uint32_t(p), &uvs[2 * p]);
    loaded.currentMaps[kMapTypeUv] = kObjUvMapName;
  }
  linkImportedAttributes(loaded);
  *scene = std::move(loaded);
  return true;
}

}  // namespace modeler
