// OFF reader with line-exact errors.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "modeler/scene_io.h"
#include "modeler/text_fields.h"

namespace modeler {

namespace {

// Reads the file's lines one by one, skipping blank lines and '#' comments, and splits them.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in) {}
  // Next line with content; false at the end of the file.
  bool next(std::vector<std::string>* tokens) {
    while (std::getline(in_, line_)) {
      ++lineNumber_;
      if (splitWords(line_, tokens)) return true;
    }
    ++lineNumber_;   // errors at the end name the line after the last
    return false;
  }
  size_t line() const { return lineNumber_; }

 private:
  std::istream& in_;
  std::string line_;
  size_t lineNumber_ = 0;
};

bool parseCount(const std::string& text, long long* value) {
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == 0 && *value >= 0;
}

}  // namespace

bool readOff(const std::string& path, Scene* scene, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot open the file";
    return false;
  }
  in.seekg(0, std::ios::end);
  const long long fileSize = std::max<long long>(0, static_cast<long long>(in.tellg()));
  in.seekg(0, std::ios::beg);
  LineReader reader(in);
  auto fail = [&](const std::string& what) {
    *error = path + ":" + std::to_string(reader.line()) + ": " + what;
    return false;
  };
  std::vector<std::string> tokens;
  std::string what;
  if (!reader.next(&tokens)) return fail("empty file, expected \"OFF\"");
  if (tokens[0] != "OFF") return fail("expected \"OFF\", found \"" + tokens[0] + "\"");
  tokens.erase(tokens.begin());
  if (tokens.empty() && !reader.next(&tokens)) return fail("expected the point, face and edge counts");
  long long pointCount = 0, faceCount = 0, edgeCount = 0;
  if (tokens.size() < 2 || tokens.size() > 3 || !parseCount(tokens[0], &pointCount) ||
      !parseCount(tokens[1], &faceCount) || (tokens.size() == 3 && !parseCount(tokens[2], &edgeCount)))
    return fail("expected the point, face and edge counts as non-negative integers");
  if (pointCount > (1LL << 31) - 2 || faceCount > (1LL << 31) - 2) return fail("counts too large");

  Scene loaded;
  loaded.name = fileStem(path);
  // A point line takes at least six bytes ("0 0 0\n"): a header whose counts the file cannot hold
  // must not make us reserve memory for them.
  loaded.points.reserve(size_t(std::min(pointCount, fileSize / 6 + 1)));
  for (long long i = 0; i < pointCount; ++i) {
    if (!reader.next(&tokens))
      return fail("expected " + std::to_string(pointCount) + " points, found " + std::to_string(i));
    double xyz[3];
    if (tokens.size() < 3) return fail("a point needs three coordinates");
    for (int k = 0; k < 3; ++k)
      if (!parseStoredNumber(tokens[size_t(k)], &xyz[k], &what)) return fail(what);
    loaded.addPoint(xyz[0], xyz[1], xyz[2]);
  }
  std::vector<uint32_t> corners;
  for (long long f = 0; f < faceCount; ++f) {
    if (!reader.next(&tokens))
      return fail("expected " + std::to_string(faceCount) + " faces, found " + std::to_string(f));
    long long n = 0;
    if (!parseCount(tokens[0], &n) || n < 1) return fail("a face starts with its corner count (1 or more)");
    if (tokens.size() < size_t(n) + 1)
      return fail("the face lists " + std::to_string(tokens.size() - 1) + " corners, not " + std::to_string(n));
    corners.clear();
    for (long long c = 1; c <= n; ++c) {
      long long index = 0;
      if (!parseCount(tokens[size_t(c)], &index)) return fail("\"" + tokens[size_t(c)] + "\" is not a point index");
      if (index >= pointCount)
        return fail("point index " + std::to_string(index) + " is out of range (" + std::to_string(pointCount) +
                    " points)");
      corners.push_back(uint32_t(index));
    }
    for (size_t extra = size_t(n) + 1; extra < tokens.size(); ++extra) {   // an optional face colour
      double ignored;
      if (!parseNumber(tokens[extra], &ignored)) return fail("unexpected \"" + tokens[extra] + "\" after the face");
    }
    flipCornerOrder(corners.data(), corners.size());
    loaded.addPolygon(corners);
  }
  if (reader.next(&tokens)) return fail("unexpected content after the last face");
  *scene = std::move(loaded);
  return true;
}

}  // namespace modeler
