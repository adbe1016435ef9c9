// Scene files: bad OBJ and OFF input is refused with file and line; OBJ UVs in and out; JSON round trip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/runner.h"
#include "modeler/scene_io.h"

namespace {

using modeler::Scene;

class SceneFiles : public testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    // The test's own name in the path: the suite's tests run at once and reuse file names.
    std::string path = testing::TempDir() + "modeler_" +
                       testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
    std::ofstream(path) << content;
    written.push_back(path);
    return path;
  }
  // Reads `text` as bad.off, which must be refused with "bad.off:<line>: <what>" in the message;
  // returns the scene it was read into, for the caller to check that nothing was kept.
  Scene readRefused(const std::string& text, int line, const std::string& what) {
    Scene kept;
    std::string error;
    EXPECT_FALSE(modeler::readSceneFile(write("bad.off", text), &kept, &error));
    EXPECT_NE(error.find("bad.off:" + std::to_string(line) + ": " + what), std::string::npos) << error;
    return kept;
  }
  void TearDown() override {
    for (const std::string& path : written) std::remove(path.c_str());
  }
  std::vector<std::string> written;
};

TEST_F(SceneFiles, BadFilesAreRefusedWithFileAndLine) {
  struct Case {
    const char* name;
    const char* content;
    int line;
    const char* what;
  };
  const Case cases[] = {
      {"header.off", "OF\n3 1 0\n", 1, "expected \"OFF\""},
      {"counts.off", "OFF\n3 x 0\n", 2, "counts"},
      {"coordinate.off", "OFF\n3 1 0\n0 0 0\n1 zero 0\n0 1 0\n3 0 1 2\n", 4, "not a number"},
      {"nan.off", "OFF\n3 1 0\n0 0 0\n1 nan 0\n0 1 0\n3 0 1 2\n", 4, "not a finite number"},
      {"index.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n", 6, "out of range"},
      {"short.off", "OFF\n3 2 0\n# comment\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 8, "expected 2 faces"},
      {"corners.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n", 6, "lists 3 corners"},
      {"trailing.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\nextra\n", 7, "after the last face"},
      {"empty.off", "", 1, "empty file"},
      {"negative.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n", 6, "\"-1\" is not a point index"},
      {"negcount.off", "OFF\n-3 1 0\n", 2, "counts"},
      {"huge.off", "OFF\n99999999999 1 0\n", 2, "too large"},
      {"truncated.off", "OFF\n2000000000 1 0\n0 0 0\n1 0", 4, "a point needs three coordinates"},
      {"cut.off", "OFF\n2000000000 1 0\n0 0 0\n", 4, "expected 2000000000 points, found 1"},
      {"nocorners.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n0\n", 6, "corner count"},
      {"index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", 4, "out of range"},
      {"number.obj", "v 0 0 0\nv 1 0 zero\n", 2, "not a number"},
      {"inf.obj", "v 0 0 0\nv 1 0 inf\n", 2, "not a finite number"},
      {"uv.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/2 3/1\n", 5, "texture coordinate index 2"},
      {"keyword.obj", "v 0 0 0\nvx 1 2 3\n", 2, "unknown statement"},
      {"corner.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3/x\n", 4, "not a face corner"},
      {"nan.obj", "v 0 0 0\nv nan 0 0\n", 2, "not a finite number"},
      {"relative.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -4\n", 4, "point index -4 is out of range"},
      {"ahead.obj", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\n", 3, "point index 3 is out of range"},
      {"short.obj", "v 0 0\n", 1, "needs 3 numbers"},
      // A corner whose slash is followed by nothing.
      {"slashes.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1// 2// 3//\n", 4, "\"1//\" is not a face corner"},
      {"slash.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2/ 3\n", 4, "\"2/\" is not a face corner"},
      {"uvslash.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1/ 2/1 3/1\n", 5, "\"1/1/\" is not a face corner"},
      // A byte-order mark is skipped at the start of the file only.
      {"midmark.obj", "v 0 0 0\n\xEF\xBB\xBFv 1 0 0\n", 2, "unknown statement"},
      {"four.off", "4OFF\n1 0 0\n0 0 0 0\n", 1, "points of other than three coordinates"},
      {"binary.off", "OFF BINARY\n", 1, "binary OFF is not read"},
      {"other.off", "COF\n", 1, "found \"COF\""},
      {"colour.off", "COFF\n3 1 0\n0 0 0 1 0\n1 0 0 1 0 0\n0 1 0 1 0 0\n3 0 1 2\n", 3, "3 or 4 colour components"},
      {"colournan.off", "COFF\n3 1 0\n0 0 0 1 0 0\n1 0 0 1 nan 0\n0 1 0 1 0 0\n3 0 1 2\n", 4, "not a finite number"},
      {"normal.off", "NOFF\n3 1 0\n0 0 0 0 0\n", 3, "needs 6 numbers"},
      // Finite as a double, infinite as the host's float.
      {"far.obj", "v 0 0 0\nv 1e39 0 0\n", 2, "\"1e39\" is beyond the float range"},
      {"faruv.obj", "v 0 0 0\nvt 0 -4e38\n", 2, "\"-4e38\" is beyond the float range"},
      {"far.off", "OFF\n3 1 0\n0 0 0\n1 0 1e39\n0 1 0\n3 0 1 2\n", 4, "\"1e39\" is beyond the float range"},
  };
  for (const Case& c : cases) {
    std::string path = write(c.name, c.content);
    Scene scene;
    scene.addPoint(7, 7, 7);   // a failed read leaves the scene as it was
    std::string error;
    EXPECT_FALSE(modeler::readSceneFile(path, &scene, &error)) << c.name;
    EXPECT_EQ(error.rfind(path + ":" + std::to_string(c.line) + ": ", 0), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find(c.what), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(scene.points.size(), 1u) << c.name;
  }
}

// What an OBJ's statements become, statement by statement: colours only when every point has one, a
// fourth number is w, normals and lines are passed over, negative indices count back, a byte-order
// mark and CR-LF line ends are read through, names keep their inner blanks.
TEST_F(SceneFiles, ObjStatementsReadIntoTheScene) {
  struct Case {
    const char* name;
    const char* content;
    size_t points, polygons;
    bool colours, uvs;
    std::vector<uint32_t> corners;   // of the first polygon, host order
    const char* surface;
    const char* part;
  };
  const Case cases[] = {
      {"w.obj", "v 0 0 0 1\nv 1 0 0 1\nv 0 1 0 1\nf 1 2 3\n", 3, 1, false, false, {0, 2, 1}, "Default", ""},
      {"some.obj", "v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0 0 0 1\nf 1 2 3\n", 3, 1, false, false, {0, 2, 1}, "Default", ""},
      {"all.obj", "v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 1 2 3\n", 3, 1, true, false, {0, 2, 1}, "Default", ""},
      {"normals.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//1 3//-1\nl 1 2\n", 3, 1, false, false,
       {0, 2, 1}, "Default", ""},
      {"relative.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf -3 -1 -2\nf 1 2\n", 4, 1, false, false, {1, 2, 3},
       "Default", ""},
      {"mark.obj", "\xEF\xBB\xBF# made by hand\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvt 0 0\r\n"
                   "usemtl  Skin Tone \r\ng\tleft arm  # comment\r\nf 1/1 2/1 3/1\r\n",
       3, 1, false, true, {0, 2, 1}, "Skin Tone", "left arm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    std::string error;
    ASSERT_TRUE(modeler::readSceneFile(write(c.name, c.content), &scene, &error)) << error;
    EXPECT_EQ(scene.points.size(), c.points);
    ASSERT_EQ(scene.polygons.size(), c.polygons);
    EXPECT_EQ(scene.findMap(kMapTypeRgb, modeler::kObjColourMapName) != nullptr, c.colours);
    EXPECT_EQ(scene.findMap(kMapTypeUv, modeler::kObjUvMapName) != nullptr, c.uvs);
    const uint32_t* corners = scene.polygonCorners(0);
    EXPECT_EQ(std::vector<uint32_t>(corners, corners + scene.polygons[0].cornerCount), c.corners);
    EXPECT_EQ(scene.surfaces[scene.polygons[0].surface].name, c.surface);
    const std::string* part = scene.polygonTag(0, kTagPart);
    EXPECT_EQ(part != nullptr ? *part : std::string(), c.part);
  }
}

// Only regular files are read: a device or a pipe, as the input or as an OBJ's material library,
// would be read without end or block the reader.
TEST_F(SceneFiles, OnlyRegularFilesAreRead) {
  const std::string fifo = testing::TempDir() + "modeler_pipe.obj", zero = testing::TempDir() + "modeler_zero.off";
  const std::string folder = testing::TempDir() + "modeler_folder.json";
  std::remove(fifo.c_str());
  std::remove(zero.c_str());
  ::rmdir(folder.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  written.push_back(fifo);
  written.push_back(zero);
  for (const std::string& path : {fifo, zero, folder}) {
    Scene scene;
    std::string error;
    EXPECT_FALSE(modeler::readSceneFile(path, &scene, &error)) << path;
    EXPECT_EQ(error, path + ": not a regular file");
  }
  ::rmdir(folder.c_str());

  // The material library is a pipe: never opened, the surfaces come from "usemtl" alone.
  const std::string library = testing::TempDir() + "modeler_pipe.mtl";
  std::remove(library.c_str());
  ASSERT_EQ(::mkfifo(library.c_str(), 0600), 0);
  written.push_back(library);
  const std::string obj = write("withlibrary.obj", "mtllib modeler_pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                                                   "usemtl Skin\nf 1 2 3\n");
  Scene scene;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(obj, &scene, &error)) << error;
  EXPECT_EQ(scene.surfaces[scene.polygons[0].surface].name, "Skin");
}

// The OFF variants in wide use: colours per point (0..255 or 0..1, with or without alpha) become the
// colour map, normals are passed over, texture coordinates become the UV map; counts may share the
// keyword's line and comments may follow anything.
TEST_F(SceneFiles, OffVariantsKeepColoursAndTextureCoordinates) {
  struct Case {
    const char* name;
    const char* content;
    uint32_t colourType;   // 0: no colour map
    float second[4];       // point 1's colour
    bool uvs;
  };
  const Case cases[] = {
      {"bytes.off", "COFF\n3 1 0\n0 0 0 255 0 0\n1 0 0 0 51 0 102 # alpha\n0 1 0 0 0 255\n3 0 1 2\n", kMapTypeRgba,
       {0, 0.2f, 0, 0.4f}, false},
      {"floats.off", "COFF 3 1 0\n0 0 0 1 0 0\n1 0 0 0 0.5 0.25\n0 1 0 0 0 1\n3 0 1 2\n", kMapTypeRgb,
       {0, 0.5f, 0.25f, 0}, false},
      {"normals.off", "# made by hand\nNOFF\n3 1 0 # counts\n\n0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n", 0, {}, false},
      {"all.off", "STCNOFF\n3 1 0\n0 0 0 0 0 1 1 0 0 0 0\n1 0 0 0 0 1 0 1 0 1 0\n0 1 0 0 0 1 0 0 1 0 1\n3 0 1 2\n",
       kMapTypeRgb, {0, 1, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    std::string error;
    ASSERT_TRUE(modeler::readSceneFile(write(c.name, c.content), &scene, &error)) << error;
    ASSERT_EQ(scene.points.size(), 3u);
    ASSERT_EQ(scene.polygons.size(), 1u);
    EXPECT_EQ(scene.points[1].position[0], 1.0);
    const modeler::Surface& surface = scene.surfaces[0];
    if (c.colourType != 0) {
      const modeler::VertexMap* colours = scene.findMap(c.colourType, modeler::kObjColourMapName);
      ASSERT_NE(colours, nullptr);
      float value[4];
      ASSERT_TRUE(colours->pointValue(1, value));
      for (int k = 0; k < colours->dimension; ++k) EXPECT_EQ(value[k], c.second[k]) << k;
      EXPECT_EQ(surface.colourMap, modeler::kObjColourMapName);
    } else {
      EXPECT_TRUE(surface.colourMap.empty());
    }
    const modeler::VertexMap* uvs = scene.findMap(kMapTypeUv, modeler::kObjUvMapName);
    EXPECT_EQ(uvs != nullptr, c.uvs);
    EXPECT_EQ(surface.textures.count(modeler::kImportedTextureChannel), c.uvs ? 1u : 0u);
    if (uvs != nullptr) {
      float uv[2];
      ASSERT_TRUE(uvs->pointValue(2, uv));
      EXPECT_EQ(uv[1], 1.0f);
    }
  }
}

TEST_F(SceneFiles, OffReadsPolygonsAndIgnoresFaceColours) {
  std::string path = write("quad.off", "OFF 4 1 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3 0.5 0.5 0.5\n");
  Scene scene;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(path, &scene, &error)) << error;
  ASSERT_EQ(scene.polygons.size(), 1u);
  EXPECT_EQ(scene.polygons[0].cornerCount, 4u);
  // Counter-clockwise in the file, clockwise in the host, first corner kept.
  const uint32_t* corners = scene.polygonCorners(0);
  EXPECT_EQ(std::vector<uint32_t>(corners, corners + 4), (std::vector<uint32_t>{0, 3, 2, 1}));
}

// Face lines of every form, and the faces each gives: plain indices, blanks of every kind, a
// comment, a face colour, signs, leading zeros, an index of more than 18 digits, blank and comment
// lines between faces. Then face lines that must be refused: at the range's end, junk after the
// face, a count of 0, a corner short.
TEST_F(SceneFiles, OffFaceLinesOfEveryFormGiveTheirCorners) {
  const std::string points = "OFF\n4 12 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n";
  const std::string faces =
      "3 0 1 2\n"
      "\t 3\t0  1 3 \r\n"
      "\n"
      "# a comment line between faces\n"
      "3 1 2 3 # after a comment\n"
      "3 0 2 3#glued comment\n"
      "4 0 1 2 3 0.5 0.25 1\n"
      "3 +0 1 2\n"
      "3 000 01 0000000000000000003\n"
      "3 3 2 1\v\f\n"
      "   \t\n"
      "4 3 2 1 0\n"
      "3 2 3 0\n"
      "5 0 1 2 3 1 7.5\n"
      "3 1 3 0";   // the last line without an end
  const std::vector<std::vector<uint32_t>> expected = {
      {0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}, {0, 1, 2, 3}, {0, 1, 2}, {0, 1, 3}, {3, 2, 1}, {3, 2, 1, 0},
      {2, 3, 0}, {0, 1, 2, 3, 1}, {1, 3, 0}};
  Scene scene;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(write("forms.off", points + faces), &scene, &error)) << error;
  ASSERT_EQ(scene.polygons.size(), expected.size());
  for (size_t f = 0; f < expected.size(); ++f) {
    std::vector<uint32_t> corners(expected[f]);
    // The host's order: the first corner kept, the rest reversed.
    std::reverse(corners.begin() + 1, corners.end());
    const uint32_t* read = scene.polygonCorners(uint32_t(f));
    EXPECT_EQ(std::vector<uint32_t>(read, read + scene.polygons[f].cornerCount), corners) << "face " << f;
  }

  struct Bad {
    const char* face;
    const char* what;
  };
  const Bad bad[] = {
      {"3 0 1 4", "point index 4 is out of range (4 points)"},
      {"3 0 1 2 junk", "unexpected \"junk\" after the face"},
      {"0", "a face starts with its corner count"},
      {"00 1 2 3", "a face starts with its corner count"},
      {"4 0 1 2", "the face lists 3 corners, not 4"},
      {"3 0 1 2x", "\"2x\" is not a point index"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.face);
    // After a good face, a blank line and a comment line: the error names the bad face's own line.
    const std::string text = "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n\n# c\n" + std::string(b.face) + "\n";
    EXPECT_TRUE(readRefused(text, 10, b.what).polygons.empty());
  }
}

// Point lines of every form, and the coordinates each gives (as strtod reads them): plain, blanks
// of every kind, extra numbers, a comment after or glued to the third word, signs, exponents, hex
// and "inf"-like words strtod alone takes, blank and comment lines between points, in plain OFF and
// in NOFF. Then point lines that must be refused, with the message of their own line: a comment or
// a line end inside the three coordinates, a word that is no number, a number beyond the float range.
TEST_F(SceneFiles, OffPointLinesOfEveryFormGiveTheirCoordinates) {
  const char* lines[] = {
      "1 2 3",
      "\t -0.5\v+2.25\f 1e-3 \r",
      "4 5 6 7 8 9",
      "0.1 0.2 0.3 # a comment",
      "1 1 1#glued",
      "0x1p-2 .5 -7.",
      "000.125 1E2 -0",
      "3.4028234e38 -1e-320 2",
  };
  const size_t count = sizeof lines / sizeof lines[0];
  for (const char* keyword : {"OFF", "NOFF"}) {
    SCOPED_TRACE(keyword);
    const bool normals = std::string(keyword) == "NOFF";
    std::string text = std::string(keyword) + "\n" + std::to_string(count) + " 1 0\n";
    for (size_t i = 0; i < count; ++i) {
      text += i % 3 == 1 ? "\n  \t\n# between points\n" : "";
      // NOFF: the normal follows the point (extra words of a plain OFF point are not read either).
      std::string line = lines[i];
      const size_t comment = line.find('#');
      if (normals) line.insert(comment == std::string::npos ? line.size() : comment, " 0 0 1 ");
      text += line + "\n";
    }
    text += "3 0 1 2\n";
    Scene scene;
    std::string error;
    ASSERT_TRUE(modeler::readSceneFile(write("points.off", text), &scene, &error)) << error;
    ASSERT_EQ(scene.points.size(), count);
    for (size_t i = 0; i < count; ++i) {
      std::istringstream words(lines[i]);
      for (int k = 0; k < 3; ++k) {
        std::string word;
        words >> word;
        EXPECT_EQ(scene.points[i].position[k], std::strtod(word.c_str(), nullptr)) << lines[i] << ", " << k;
      }
    }
  }

  struct Bad {
    const char* point;
    const char* what;
  };
  const Bad bad[] = {
      {"1 0 # 0", "a point needs three coordinates"},
      {"1 0#0", "a point needs three coordinates"},
      {"1 0", "a point needs three coordinates"},
      {"1 zero 0", "\"zero\" is not a number"},
      {"1 0 0x", "\"0x\" is not a number"},
      {"1 2 4e38 4", "\"4e38\" is beyond the float range"},
      {"1 2 inf", "\"inf\" is not a finite number"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.point);
    // After a good point, a blank line and a comment line: the error names the bad point's own line.
    const std::string text = "OFF\n3 1 0\n0 0 0\n\n# c\n" + std::string(b.point) + "\n0 1 0\n3 0 1 2\n";
    EXPECT_TRUE(readRefused(text, 6, b.what).points.empty());
  }
}

// An OBJ whose statements are counted in blocks: for every power of two from 4 KiB to 1 MiB, a point
// line's "v" or a face line's first corner ends at that offset, so a count that loses its place at
// a block's end, whatever the block's size, loses a point or a face's corners.
std::string objAcrossBlockEnds() {
  std::string text = "v 0 0 0\nv 1 0 0\n";
  for (int k = 12; k <= 20; ++k) {
    const size_t end = size_t(1) << k;
    const std::string line = k % 2 == 0 ? "v 0 1 0\n" : "f -1 -2 -3\n";
    const size_t start = end - (k % 2 == 0 ? 1 : 3);   // "v" | " 0 1 0", or "f -" | "1 -2 -3"
    text += "#" + std::string(start - text.size() - 2, 'x') + "\n";
    text += line;
  }
  return text;
}

// The readers size the scene's arrays once, from the OFF header or a count of the OBJ's statements,
// with room for as much again (a result written into a new layer): the capacity is twice the size,
// whatever comments, blanks, texture coordinates or normals surround the statements.
TEST_F(SceneFiles, MeshFilesAreReadIntoArraysSizedOnce) {
  struct Case {
    const char* name;
    std::string content;
    size_t points, polygons, corners;
  };
  const Case cases[] = {
      {"sized.obj",
       "# v 9 9 9\nv 0 0 0\n  v 1 0 0 # v 2 2 2\nv\t1 1 0\nvt 0 0\nvn 0 0 1\nv 0 1 0\nv 0 0 1\n"
       "f 1/1 2/1 3/1 4/1 # f 1 2 3\n\tf 1//1 3//1 5//1\nvp 1\nusemtl x\nf 2 3 5\n",
       5, 3, 10},
      // The OFF header counts faces, not corners: the corners are reserved for triangles.
      {"sized.off", "OFF\n# 9 points\n5 2 0\n0 0 0\n1 0 0\n\n1 1 0\n0 1 0\n0 0 1\n3 0 1 2\n3 0 2 4 # 4 0 1 2 3\n", 5, 2,
       6},
      {"blocks.obj", objAcrossBlockEnds(), 2 + 5, 4, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    std::string error;
    ASSERT_TRUE(modeler::readSceneFile(write(c.name, c.content), &scene, &error)) << error;
    const size_t sizes[3][2] = {{scene.points.size(), scene.points.capacity()},
                                {scene.polygons.size(), scene.polygons.capacity()},
                                {scene.corners.size(), scene.corners.capacity()}};
    const size_t expected[3] = {c.points, c.polygons, c.corners};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(sizes[k][0], expected[k]) << "points, polygons, corners: " << k;
      EXPECT_EQ(sizes[k][1], 2 * expected[k]) << "capacity of points, polygons, corners: " << k;
    }
  }
}

// The OFF reader reads in blocks: lines that straddle two blocks, a line longer than a block, CR LF
// ends and a last line without an end are read as whole lines, and errors still name their line.
TEST_F(SceneFiles, OffLinesAcrossBlocksAreReadWhole) {
  const int n = 60000;   // about 1.3 MB of points: lines cross the first block's end
  std::string text = "OFF\r\n" + std::to_string(n) + " 1 0\r\n";
  for (int i = 0; i < n; ++i) text += std::to_string(i) + ".25 " + std::to_string(-i) + " 0.5\r\n";
  text += std::string(1500000, ' ') + "3 0 1 " + std::to_string(n - 1);   // longer than a block, no end
  Scene scene;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(write("blocks.off", text), &scene, &error)) << error;
  ASSERT_EQ(scene.points.size(), size_t(n));
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(scene.points[size_t(i)].position[0], i + 0.25) << i;
    ASSERT_EQ(scene.points[size_t(i)].position[1], -i) << i;
  }
  ASSERT_EQ(scene.polygons.size(), 1u);
  EXPECT_EQ(scene.polygonCorners(0)[1], uint32_t(n - 1));
  // The same file with a bad last point names its line.
  const std::string bad = text.substr(0, text.rfind(std::to_string(n - 1) + ".25")) + "1 x 0\r\n";
  EXPECT_FALSE(modeler::readSceneFile(write("blocks-bad.off", bad), &scene, &error));
  EXPECT_NE(error.find("blocks-bad.off:" + std::to_string(n + 2) + ": \"x\" is not a number"), std::string::npos) << error;
}

// A stream that hands out `text` up to `failAt` bytes and then fails as a disk would.
struct FailingStream {
  std::string text;
  size_t failAt = 0;   // beyond the text's size: no error, the stream ends
  size_t served = 0;
  static ssize_t read(void* cookie, char* buffer, size_t size) {
    auto* stream = static_cast<FailingStream*>(cookie);
    const size_t end = std::min(stream->failAt, stream->text.size());
    if (stream->served == end && stream->failAt <= stream->text.size()) {
      errno = EIO;
      return -1;
    }
    const size_t n = std::min(size, end - stream->served);
    std::memcpy(buffer, stream->text.data() + stream->served, n);
    stream->served += n;
    return ssize_t(n);
  }
};

// A read error anywhere fails the OFF file, and the scene read into keeps what it held: cut inside the
// last face the file would read as a mesh whose last corner is point 1, not 12; cut after the header
// as one of too few points; failing after the last byte, as the file it seems to be.
TEST_F(SceneFiles, AnOffFileWhoseReadFailsIsRefusedWhereverItFails) {
  std::string text = "OFF\n13 1 0\n";
  for (int i = 0; i < 13; ++i) text += std::to_string(i) + " 0 " + std::to_string(i % 3) + "\n";
  text += "3 0 1 12\n";
  struct Case {
    const char* name;
    size_t failAt;   // bytes read before the error
    int line;        // the line the message names
  };
  const Case cases[] = {
      {"inside the last face", text.size() - 2, 16},
      {"after the header", text.find("0 0 0"), 3},
      {"after the last byte", text.size(), 17},
      {"at the first read", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingStream stream{text, c.failAt};
    std::FILE* file = fopencookie(&stream, "rb", {&FailingStream::read, nullptr, nullptr, nullptr});
    ASSERT_NE(file, nullptr);
    Scene scene;
    scene.addPoint(7, 8, 9);
    std::string error;
    EXPECT_FALSE(modeler::readOffFile(file, "cut.off", &scene, &error));
    std::fclose(file);
    EXPECT_EQ(error, "cut.off:" + std::to_string(c.line) + ": cannot read the file: " + std::strerror(EIO));
    ASSERT_EQ(scene.points.size(), 1u);
    EXPECT_EQ(scene.points[0].position[2], 9.0);
    EXPECT_TRUE(scene.polygons.empty());
  }
  // The same stream without the error reads whole.
  FailingStream whole{text, text.size() + 1};
  std::FILE* file = fopencookie(&whole, "rb", {&FailingStream::read, nullptr, nullptr, nullptr});
  ASSERT_NE(file, nullptr);
  Scene scene;
  std::string error;
  EXPECT_TRUE(modeler::readOffFile(file, "whole.off", &scene, &error)) << error;
  std::fclose(file);
  ASSERT_EQ(scene.polygons.size(), 1u);
  EXPECT_EQ(scene.points.size(), 13u);
}

TEST_F(SceneFiles, FaceOrderRoundTripsAndTheNormalFacesTheFilesFront) {
  // A quad facing +z in the file, with a UV per corner.
  std::string path = write("front.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n");
  Scene scene;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(path, &scene, &error)) << error;
  modeler::Host host(scene);
  modeler::Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  std::vector<PolygonId> polygons;
  edit->scanPolygons(
      edit->state,
      [](void* data, const PolygonInfo* info) -> int32_t {
        static_cast<std::vector<PolygonId>*>(data)->push_back(info->id);
        return 0;
      },
      &polygons, kScanPrimaryLayer);
  ASSERT_EQ(polygons.size(), 1u);
  double normal[3];
  ASSERT_EQ(edit->polygonNormal(edit->state, polygons[0], normal), 1);
  EXPECT_DOUBLE_EQ(normal[2], 1.0);
  edit->end(edit->state, 0, 0);

  std::string out = testing::TempDir() + "modeler_front_out.obj";
  written.push_back(out);
  ASSERT_TRUE(modeler::writeSceneFile(out, scene, &error)) << error;
  std::ifstream in(out);
  std::string line, face;
  while (std::getline(in, line))
    if (line.rfind("f ", 0) == 0) face = line;
  EXPECT_EQ(face, "f 1/1 2/2 3/3 4/4");
}

TEST_F(SceneFiles, ObjCoordinatesAreReadExactlyAndRoundTrip) {
  // Coordinates as the OFF reader and strtod read them (the nearest double): a seam saved on an OBJ
  // is matched by exact position on the same mesh read from another file, and each OBJ round trip
  // must leave the points where they were.
  const char* texts[] = {"0.13741300000000001", "0.10933000000000001", "-0.43056200000000006",
                         "0.26293299999999997", "-1.5599099999999998e-08", "0.1", "123456.789012345678"};
  std::string content;
  for (const char* text : texts) content += std::string("v ") + text + " " + text + " " + text + "\n";
  content += "f 1 2 3\nf 4 5 6\nf 7 1 2\n";
  std::string path = write("exact.obj", content);
  Scene scene;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(path, &scene, &error)) << error;
  std::string again = testing::TempDir() + "modeler_exact_again.obj";
  written.push_back(again);
  ASSERT_TRUE(modeler::writeSceneFile(again, scene, &error)) << error;
  Scene reread;
  ASSERT_TRUE(modeler::readSceneFile(again, &reread, &error)) << error;
  ASSERT_EQ(scene.points.size(), std::size(texts));
  ASSERT_EQ(reread.points.size(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i)
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(scene.points[i].position[axis], std::strtod(texts[i], nullptr)) << texts[i];
      EXPECT_EQ(reread.points[i].position[axis], scene.points[i].position[axis]) << texts[i];
    }
}

TEST_F(SceneFiles, ObjPolygonsOfManyCornersKeepEveryCorner) {
  // A polygon of 300 corners (beyond what a byte counts), then a triangle: both keep their corners.
  const uint32_t n = 300;
  std::string content;
  for (uint32_t i = 0; i < n; ++i)
    content += "v " + std::to_string(std::cos(i * 6.283185307179586 / n)) + " " +
               std::to_string(std::sin(i * 6.283185307179586 / n)) + " 0\n";
  content += "v 0 0 1\nf";
  for (uint32_t i = 1; i <= n; ++i) content += " " + std::to_string(i);
  content += "\nf 1 2 " + std::to_string(n + 1) + "\n";
  Scene scene;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(write("many.obj", content), &scene, &error)) << error;
  ASSERT_EQ(scene.polygons.size(), 2u);
  ASSERT_EQ(scene.polygons[0].cornerCount, n);
  ASSERT_EQ(scene.polygons[1].cornerCount, 3u);
  const uint32_t* triangle = scene.polygonCorners(1);
  EXPECT_EQ(std::vector<uint32_t>(triangle, triangle + 3), (std::vector<uint32_t>{0, n, 1}));   // host order
}

TEST_F(SceneFiles, ObjUvsBecomePointValuesOrPolygonValuesAndAreWrittenPerCorner) {
  // Point 2 (1-based) has two UVs (a seam), the others one each.
  std::string path = write("seam.obj",
                           "mtllib none.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n"
                           "vt 0 0\nvt 0.5 0\nvt 0 0.5\nvt 0.5 0.5\nvt 0.75 0\n"
                           "usemtl Edge\nf 1 2\nusemtl Skin\nf 1/1 2/2 3/3\nusemtl s  # short name\r\n"
                           "f 2/5 4/4 3/3\n");
  Scene scene;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(path, &scene, &error)) << error;
  const modeler::VertexMap* uv = scene.findMap(kMapTypeUv, modeler::kObjUvMapName);
  ASSERT_NE(uv, nullptr);
  float value[2];
  EXPECT_TRUE(uv->pointValue(0, value));
  EXPECT_FALSE(uv->hasPointValue(1));
  ASSERT_TRUE(uv->polygonValue(1, 1, value));
  EXPECT_EQ(value[0], 0.75f);
  ASSERT_TRUE(uv->polygonValue(0, 1, value));
  EXPECT_EQ(value[0], 0.5f);
  ASSERT_EQ(scene.polygons.size(), 2u);   // the two-corner face is not read
  EXPECT_EQ(scene.surfaces[scene.polygons[0].surface].name, "Skin");
  EXPECT_EQ(scene.surfaces[scene.polygons[1].surface].name, "s");

  std::string out = testing::TempDir() + "modeler_seam_out.obj";
  written.push_back(out);
  ASSERT_TRUE(modeler::writeSceneFile(out, scene, &error)) << error;
  Scene again;
  ASSERT_TRUE(modeler::readSceneFile(out, &again, &error)) << error;
  const modeler::VertexMap* uvAgain = again.findMap(kMapTypeUv, modeler::kObjUvMapName);
  ASSERT_NE(uvAgain, nullptr);
  for (uint32_t p = 0; p < 2; ++p)
    for (uint32_t c = 0; c < 3; ++c) {
      uint32_t point = scene.polygonCorners(p)[c];
      float before[2], after[2];
      ASSERT_TRUE(uv->polygonValue(p, point, before) || uv->pointValue(point, before));
      ASSERT_TRUE(uvAgain->polygonValue(p, point, after) || uvAgain->pointValue(point, after));
      EXPECT_EQ(before[0], after[0]);
      EXPECT_EQ(before[1], after[1]);
    }
}

// Layers travel through OBJ as objects "Layer N": a scene of several layers reads back into the same
// layers, with its surfaces and parts; a face naming a point of a later layer still reads back.
TEST_F(SceneFiles, ObjKeepsLayersSurfacesAndParts) {
  for (bool crossLayer : {false, true}) {
    SCOPED_TRACE(crossLayer);
    Scene scene;
    for (int i = 0; i < 4; ++i) scene.addPoint(i / 3.0, i % 2, 0.1, 1);
    for (int i = 0; i < 3; ++i) scene.addPoint(i, 0, 5, 3);
    scene.addPolygon({0, 1, 2}, "Skin", 1);
    scene.addPolygon({0, 2, 3, 1}, "Bone", 1);
    scene.addPolygon({4, 5, 6}, "Skin", 3);
    scene.addPolygon({crossLayer ? 4u : 3u, 2, 1}, "Skin", 1);
    scene.setPolygonTag(1, kTagPart, "left arm");
    scene.setPolygonTag(2, kTagPart, "head");
    const std::string out = testing::TempDir() + "modeler_layers.obj";
    written.push_back(out);
    std::string error;
    ASSERT_TRUE(modeler::writeSceneFile(out, scene, &error)) << error;
    Scene back;
    ASSERT_TRUE(modeler::readSceneFile(out, &back, &error)) << error;
    EXPECT_EQ(modeler::countLayers(back), modeler::countLayers(scene));
    EXPECT_EQ(back.foregroundLayers, std::vector<int32_t>{1});
    // Positions are read as doubles (the reader's own rounding aside), not as floats.
    EXPECT_NEAR(back.points[1].position[0], 1.0 / 3.0, 1e-15);
    EXPECT_NEAR(back.points[1].position[2], 0.1, 1e-15);
    // Each layer's polygons in their order: surface, part and corner positions.
    auto describe = [](const Scene& s) {
      std::map<int32_t, std::vector<std::string>> layers;
      for (uint32_t p = 0; p < s.polygons.size(); ++p) {
        const std::string* part = s.polygonTag(p, kTagPart);
        std::string text = s.surfaces[s.polygons[p].surface].name + "|" + (part ? *part : "") + "|";
        for (uint32_t c = 0; c < s.polygons[p].cornerCount; ++c)
          for (double x : s.points[s.polygonCorners(p)[c]].position) text += std::to_string(x) + " ";
        layers[s.polygons[p].layer].push_back(text);
      }
      return layers;
    };
    EXPECT_EQ(describe(back), describe(scene));
  }
  // A file whose only layer is 2 works on layer 2.
  Scene only;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(write("second.obj", "o Layer 2\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"),
                                     &only, &error))
      << error;
  EXPECT_EQ(only.foregroundLayers, std::vector<int32_t>{2});
  EXPECT_EQ(only.polygons[0].layer, 2);
  EXPECT_EQ(only.polygonTag(0, kTagPart), nullptr);
}

// An OBJ with texture coordinates and vertex colours reads into surfaces textured through the file's
// UV map and coloured by its colour map, and writes back with the same UV at every corner and the
// same colours, to the float.
TEST_F(SceneFiles, ObjTextureAndColoursReadIntoSurfacesAndRoundTrip) {
  const std::string path = write("attributes.obj",
                                 "v 0 0 0 0.123456789 0.333333343 1\nv 1 0 0 0.1 0.2 0.3\nv 1 1 0 1 1 1\n"
                                 "v 0 1 0 0.5 0.25 0.75\nv 2 0 0 0.7 0.8 0.9\n"
                                 "vt 0.1 0.1\nvt 0.9 0.1\nvt 0.9 0.9\nvt 0.123456789 0.987654321\nvt 0.3 0.7\n"
                                 "usemtl Skin\nf 1/1 2/2 3/3 4/4\nusemtl Plain\nf 2 5 3\n"
                                 "usemtl Cloth\nf 2/5 5/2 3/3\n");
  Scene scene;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(path, &scene, &error)) << error;
  ASSERT_EQ(scene.surfaces.size(), 3u);
  for (const modeler::Surface& surface : scene.surfaces) {
    SCOPED_TRACE(surface.name);
    EXPECT_EQ(surface.colourMap, modeler::kObjColourMapName);
    if (surface.name == "Plain") {
      EXPECT_TRUE(surface.textures.empty());   // none of its faces has texture coordinates
      continue;
    }
    ASSERT_EQ(surface.textures.count(modeler::kImportedTextureChannel), 1u);
    const modeler::TextureLayer& layer = surface.textures.at(modeler::kImportedTextureChannel).at(0);
    EXPECT_EQ(layer.type, kTextureLayerImage);
    EXPECT_EQ(layer.projection, kProjectionUv);
    EXPECT_EQ(layer.uvMap, modeler::kObjUvMapName);
  }
  // As the decimator reads them: the surface's texture layer gives the UV map, its colour map the colours.
  modeler::Host host(scene);
  {
    modeler::Host::Scope scope(host);
    auto* surfaces = static_cast<SurfaceService*>(modeler::Host::globalLookup()(kServiceSurfaces, 0));
    auto* textures = static_cast<TextureService*>(modeler::Host::globalLookup()(kServiceTextures, 0));
    const SurfaceId skin = surfaces->byName("Skin", nullptr)[0];
    EXPECT_STREQ(surfaces->colourMap(skin), modeler::kObjColourMapName);
    TextureLayerId layer = textures->firstLayer(surfaces->texture(skin, "BaseColor"));
    ASSERT_NE(layer, nullptr);
    VertexMapId handle = nullptr;
    ASSERT_EQ(textures->parameter(layer, kTextureVertexMap, &handle), 1);
    EditOperation* edit = host.beginEdit(kEditScopeAll);
    EXPECT_EQ(edit->selectMap(edit->state, nullptr, kMapTypeUv, modeler::kObjUvMapName), handle);
    edit->end(edit->state, 0, 0);
  }

  const std::string out = testing::TempDir() + "modeler_attributes_out.obj";
  written.push_back(out);
  ASSERT_TRUE(modeler::writeSceneFile(out, scene, &error)) << error;
  Scene back;
  ASSERT_TRUE(modeler::readSceneFile(out, &back, &error)) << error;
  const modeler::VertexMap* uv = scene.findMap(kMapTypeUv, modeler::kObjUvMapName);
  const modeler::VertexMap* uvBack = back.findMap(kMapTypeUv, modeler::kObjUvMapName);
  const modeler::VertexMap* rgb = scene.findMap(kMapTypeRgb, modeler::kObjColourMapName);
  const modeler::VertexMap* rgbBack = back.findMap(kMapTypeRgb, modeler::kObjColourMapName);
  ASSERT_TRUE(uv && uvBack && rgb && rgbBack);
  ASSERT_EQ(back.polygons.size(), scene.polygons.size());
  for (uint32_t p = 0; p < scene.polygons.size(); ++p)
    for (uint32_t c = 0; c < scene.polygons[p].cornerCount; ++c) {
      const uint32_t point = scene.polygonCorners(p)[c];
      ASSERT_EQ(back.polygonCorners(p)[c], point);
      float before[2], after[2];
      const bool had = uv->polygonValue(p, point, before) || uv->pointValue(point, before);
      const bool has = uvBack->polygonValue(p, point, after) || uvBack->pointValue(point, after);
      ASSERT_EQ(had, has) << p << " " << c;
      if (had) {
        EXPECT_TRUE(before[0] == after[0] && before[1] == after[1]) << p << " " << c;
      }
    }
  for (uint32_t point = 0; point < scene.points.size(); ++point) {
    float before[3], after[3];
    ASSERT_TRUE(rgb->pointValue(point, before) && rgbBack->pointValue(point, after));
    EXPECT_TRUE(std::equal(before, before + 3, after)) << point;
  }
}

// The part of a scene on some layers keeps those layers' points, polygons, values, tags and selection,
// renumbered; a polygon's corner on another layer comes along.
TEST(SceneLayers, ExtractedLayersKeepTheirValuesTagsAndSelection) {
  Scene scene;
  scene.addPoint(0, 0, 0, 1);
  scene.addPoint(1, 0, 0, 2, true);
  scene.addPoint(0, 1, 0, 2);
  scene.addPoint(1, 1, 0, 2);
  scene.addPoint(5, 5, 5, 3);
  scene.addPolygon({0, 1, 2}, "A", 1);
  scene.addPolygon({1, 3, 2}, "B", 2, true);
  scene.addPolygon({4, 4, 4}, "A", 3);
  scene.setPolygonTag(1, kTagPart, "kept");
  scene.setPolygonTag(0, kTagPart, "dropped");
  scene.foregroundLayers = {2, 1};
  scene.backgroundLayers = {3};
  const float uv[2] = {0.25f, 0.5f}, own[2] = {0.75f, 1.0f};
  scene.map(kMapTypeUv, "UV", 2).setPointValue(3, uv);
  scene.map(kMapTypeUv, "UV", 2).setPolygonValue(1, 2, own);
  scene.map(kMapTypeUv, "UV", 2).setPolygonValue(0, 2, own);
  scene.map(kMapTypePick, "Set", 0).setPointValue(4, nullptr);

  const Scene part = modeler::extractLayers(scene, {2});
  EXPECT_EQ(modeler::layersInUse(part), std::vector<int32_t>{2});
  ASSERT_EQ(part.points.size(), 3u);
  ASSERT_EQ(part.polygons.size(), 1u);
  EXPECT_TRUE(part.points[0].selected);
  EXPECT_TRUE(part.polygons[0].selected);
  EXPECT_EQ(std::vector<uint32_t>(part.polygonCorners(0), part.polygonCorners(0) + 3), (std::vector<uint32_t>{0, 2, 1}));
  EXPECT_EQ(*part.polygonTag(0, kTagPart), "kept");
  EXPECT_EQ(part.polygonTags.size(), 1u);
  EXPECT_EQ(part.foregroundLayers, std::vector<int32_t>{2});
  EXPECT_TRUE(part.backgroundLayers.empty());
  const modeler::VertexMap& uvs = *part.findMap(kMapTypeUv, "UV");
  float value[2];
  ASSERT_TRUE(uvs.pointValue(2, value));
  EXPECT_EQ(value[0], 0.25f);
  EXPECT_EQ(uvs.polygonValueCount(), 1u);
  ASSERT_TRUE(uvs.polygonValue(0, 1, value));
  EXPECT_EQ(value[0], 0.75f);
  EXPECT_EQ(part.findMap(kMapTypePick, "Set")->pointValueCount(), 0u);   // the map stays, empty

  // A polygon on layer 3 naming a point of layer 1 brings that point along, on its own layer.
  scene.setPolygonCorners(2, {4, 0, 4});
  const Scene third = modeler::extractLayers(scene, {3});
  EXPECT_EQ(third.points.size(), 2u);
  EXPECT_EQ(third.points[0].layer, 1);
  EXPECT_EQ(third.foregroundLayers, std::vector<int32_t>{3});
}

// A polygon's layer, type and selection share one word of its record: each keeps its whole range
// through the JSON file, the extraction of layers and the host's polygon records.
TEST_F(SceneFiles, PolygonLayersTypesAndSelectionKeepTheirWholeRange) {
  struct Case {
    int32_t layer;
    const char* type;
    bool selected;
  };
  const Case cases[] = {
      {1, "FACE", false}, {modeler::kMaxLayer, "PTCH", true}, {2, "SUBD", false},
      {modeler::kMaxLayer - 1, "FACE", true}, {modeler::kMaxLayer, "MBAL", false}, {3, "PTCH", true},
  };
  Scene scene;
  scene.layerCount = modeler::kMaxLayer;
  scene.foregroundLayers.clear();
  for (int i = 0; i < 3; ++i) scene.addPoint(i, i * i, 0, 1);
  for (const Case& c : cases) {
    const uint32_t p = scene.addPolygon({0, 1, 2}, "Default", c.layer, c.selected);
    ASSERT_TRUE(scene.setPolygonType(p, makeTypeCode(c.type)));
    if (!scene.isForeground(c.layer)) scene.foregroundLayers.push_back(c.layer);
  }
  auto expectCases = [&cases](const Scene& got, const std::string& where) {
    ASSERT_EQ(got.polygons.size(), std::size(cases)) << where;
    for (uint32_t p = 0; p < got.polygons.size(); ++p) {
      EXPECT_EQ(int32_t(got.polygons[p].layer), cases[p].layer) << where << " " << p;
      EXPECT_EQ(bool(got.polygons[p].selected), cases[p].selected) << where << " " << p;
      EXPECT_EQ(got.polygonType(p), makeTypeCode(cases[p].type)) << where << " " << p;
    }
  };
  expectCases(scene, "built");

  std::string path = testing::TempDir() + "modeler_types.json", error;
  written.push_back(path);
  ASSERT_TRUE(modeler::writeSceneFile(path, scene, &error)) << error;
  Scene back;
  ASSERT_TRUE(modeler::readSceneFile(path, &back, &error)) << error;
  expectCases(back, "read back");
  expectCases(modeler::extractLayers(scene, scene.foregroundLayers), "extracted");

  modeler::Host host(scene);
  modeler::Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  ASSERT_NE(edit, nullptr);
  // The scan's records and the look-up's record of each polygon.
  std::vector<PolygonInfo> scanned;
  auto keep = [](void* data, const PolygonInfo* info) {
    static_cast<std::vector<PolygonInfo>*>(data)->push_back(*info);
    return int32_t(0);
  };
  ASSERT_EQ(edit->scanPolygons(edit->state, keep, &scanned, kScanForegroundLayers), 0);
  ASSERT_EQ(scanned.size(), std::size(cases));
  for (size_t p = 0; p < scanned.size(); ++p) {
    const PolygonInfo* info = edit->polygonInfo(edit->state, scanned[p].id);
    ASSERT_NE(info, nullptr);
    const PolygonInfo* const records[] = {&scanned[p], info};
    for (const PolygonInfo* record : records) {
      EXPECT_EQ(record->layer, cases[p].layer) << p;
      EXPECT_EQ(record->type, makeTypeCode(cases[p].type)) << p;
      EXPECT_EQ((record->flags & kInfoSelected) != 0, cases[p].selected) << p;
    }
  }
  edit->end(edit->state, kEditOk, 0);
}

// A scene names at most kMaxPolygonTypes type codes: one more is refused, in a JSON file with the
// entry, and the polygon or the scene stays as it was.
TEST_F(SceneFiles, PolygonTypesBeyondTheScenesTableAreRefused) {
  auto code = [](size_t i) {
    const char text[5] = {'P', char('A' + i / 676 % 26), char('A' + i / 26 % 26), char('A' + i % 26), 0};
    return std::string(text);
  };
  Scene scene;
  for (int i = 0; i < 3; ++i) scene.addPoint(i, i * i, 0);
  std::string corners, layers, surfaces, types;
  for (size_t i = 0; i < modeler::kMaxPolygonTypes; ++i) {
    const uint32_t p = scene.addPolygon({0, 1, 2});
    // Polygon 0 keeps "FACE"; the other codes fill the table.
    if (i > 0) {
      ASSERT_TRUE(scene.setPolygonType(p, makeTypeCode(code(i).c_str()))) << i;
    }
  }
  const uint32_t extra = scene.addPolygon({0, 1, 2});
  EXPECT_FALSE(scene.setPolygonType(extra, makeTypeCode("ZZZZ")));
  EXPECT_EQ(scene.polygonType(extra), makeTypeCode("FACE"));
  EXPECT_TRUE(scene.setPolygonType(extra, makeTypeCode(code(7).c_str())));   // a known code still goes
  EXPECT_EQ(scene.polygonType(extra), makeTypeCode(code(7).c_str()));
  EXPECT_EQ(scene.polygonType(7), makeTypeCode(code(7).c_str()));

  for (size_t i = 0; i <= modeler::kMaxPolygonTypes; ++i) {
    const char* comma = i == 0 ? "" : ", ";
    corners += comma + std::string("[0, 1, 2]");
    layers += comma + std::string("1");
    surfaces += comma + std::string("0");
    types += comma + ("\"" + (i == 0 ? std::string("FACE") : code(i)) + "\"");
  }
  const std::string content =
      "{\"format\": \"meshtools-scene\", \"name\": \"t\", \"layerCount\": 10, \"foreground\": [1], "
      "\"background\": [], \"surfaces\": [{\"name\": \"Default\"}], "
      "\"points\": {\"positions\": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], \"layers\": [1, 1, 1], \"selected\": []}, "
      "\"polygons\": {\"corners\": [" + corners + "], \"layers\": [" + layers + "], \"surfaces\": [" + surfaces +
      "], \"types\": [" + types + "], \"selected\": [], \"tags\": []}, \"maps\": [], \"currentMaps\": {}}";
  const std::string path = write("types.json", content);
  Scene read;
  read.addPoint(7, 7, 7);
  std::string error;
  EXPECT_FALSE(modeler::readSceneFile(path, &read, &error));
  const std::string limit = std::to_string(modeler::kMaxPolygonTypes);
  EXPECT_EQ(error, path + ": polygons.types[" + limit + "]: more than " + limit + " polygon types");
  EXPECT_EQ(read.points.size(), 1u);
  // One polygon fewer reads, every type in its place.
  std::string fewer = content;
  const std::string last = ", \"" + code(modeler::kMaxPolygonTypes) + "\"";
  fewer.replace(fewer.find(last), last.size(), ", \"FACE\"");
  ASSERT_TRUE(modeler::readSceneFile(write("fewer.json", fewer), &read, &error)) << error;
  ASSERT_EQ(read.polygons.size(), modeler::kMaxPolygonTypes + 1);
  const uint32_t lastKept = uint32_t(modeler::kMaxPolygonTypes - 1);
  EXPECT_EQ(read.polygonType(lastKept), makeTypeCode(code(lastKept).c_str()));
  EXPECT_EQ(read.polygonType(lastKept + 1), makeTypeCode("FACE"));
}

// A polygon's layer is kept in 22 bits: one outside 1..kMaxLayer is refused, not wrapped into
// another layer, and the scene stays as it was. A polygon naming a type beyond the scene's table
// fails validation.
TEST(SceneLayers, PolygonLayersOutsideTheRangeAndUnknownTypesAreRefused) {
  struct Case {
    int32_t layer;
    bool accepted;
  };
  const Case cases[] = {
      {1, true}, {modeler::kMaxLayer, true}, {0, false}, {-1, false}, {modeler::kMaxLayer + 1, false},
      {1 << 21, false}, {(1 << 22) + 1, false}, {INT32_MAX, false}, {INT32_MIN, false},
  };
  for (const Case& c : cases) {
    Scene scene;
    for (int i = 0; i < 3; ++i) scene.addPoint(i, i * i, 0);
    scene.addPolygon({0, 1, 2});
    const int32_t layerCount = scene.layerCount;
    if (c.accepted) {
      const uint32_t p = scene.addPolygon({2, 1, 0}, "Default", c.layer);
      EXPECT_EQ(int32_t(scene.polygons[p].layer), c.layer);
      EXPECT_EQ(scene.layerCount, std::max(layerCount, c.layer));
    } else {
      EXPECT_THROW(scene.addPolygon({2, 1, 0}, "Default", c.layer), std::out_of_range) << c.layer;
      EXPECT_EQ(scene.polygons.size(), 1u) << c.layer;
      EXPECT_EQ(scene.corners.size(), 3u) << c.layer;
      EXPECT_EQ(scene.layerCount, layerCount) << c.layer;
    }
  }
  Scene scene;
  for (int i = 0; i < 3; ++i) scene.addPoint(i, i * i, 0);
  scene.addPolygon({0, 1, 2});
  const uint32_t p = scene.addPolygon({2, 1, 0});
  ASSERT_TRUE(scene.setPolygonType(p, makeTypeCode("PTCH")));
  std::string problem;
  EXPECT_TRUE(scene.validate(&problem)) << problem;
  scene.polygons[p].typeIndex = uint32_t(scene.polygonTypes.size());
  EXPECT_FALSE(scene.validate(&problem));
  EXPECT_EQ(problem, "polygon 1 names a polygon type that does not exist");
}

TEST_F(SceneFiles, JsonSceneRoundTripsEverything) {
  Scene scene;
  scene.name = "round";
  scene.addPoint(0.1, 1e-300, -3.5, 1, true);
  scene.addPoint(1.0 / 3.0, 2, 3, 2);
  scene.addPoint(4, 5, 6);
  scene.addPolygon({0, 1, 2}, "A", 1, true);
  scene.addPolygon({2, 1}, "B", 2);
  scene.setPolygonTag(0, kTagPart, "part one");
  scene.foregroundLayers = {1, 2};
  scene.backgroundLayers = {3};
  scene.surfaces[0].colourMap = "Paint";
  scene.surfaces[0].textures["Diffuse"].push_back({0, 5, "UV"});
  const float uv[2] = {0.1f, 1.0f / 3.0f}, rgba[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  scene.map(kMapTypeUv, "UV", 2).setPointValue(1, uv);
  scene.map(kMapTypeUv, "UV", 2).setPolygonValue(0, 2, uv);
  scene.map(kMapTypeRgba, "Paint", 4).setPointValue(0, rgba);
  scene.map(kMapTypePick, "Set", 0).setPointValue(2, nullptr);
  scene.currentMaps[kMapTypeUv] = "UV";

  std::string path = testing::TempDir() + "modeler_round.json";
  written.push_back(path);
  std::string error;
  ASSERT_TRUE(modeler::writeSceneFile(path, scene, &error)) << error;
  Scene back;
  ASSERT_TRUE(modeler::readSceneFile(path, &back, &error)) << error;
  EXPECT_EQ(back.name, "round");
  ASSERT_EQ(back.points.size(), 3u);
  EXPECT_EQ(back.points[0].position[1], 1e-300);
  EXPECT_EQ(back.points[1].position[0], 1.0 / 3.0);
  EXPECT_TRUE(back.points[0].selected);
  EXPECT_EQ(back.points[1].layer, 2);
  ASSERT_EQ(back.polygons.size(), 2u);
  EXPECT_EQ(back.polygons[1].cornerCount, 2u);
  EXPECT_TRUE(back.polygons[0].selected);
  EXPECT_EQ(*back.polygonTag(0, kTagPart), "part one");
  EXPECT_EQ(back.foregroundLayers, scene.foregroundLayers);
  EXPECT_EQ(back.backgroundLayers, scene.backgroundLayers);
  EXPECT_EQ(back.surfaces[0].textures["Diffuse"][0].uvMap, "UV");
  EXPECT_EQ(back.currentMaps.at(kMapTypeUv), "UV");
  float value[4];
  ASSERT_TRUE(back.findMap(kMapTypeUv, "UV")->polygonValue(0, 2, value));
  EXPECT_EQ(value[1], 1.0f / 3.0f);
  ASSERT_TRUE(back.findMap(kMapTypeRgba, "Paint")->pointValue(0, value));
  EXPECT_EQ(value[3], 0.8f);
  EXPECT_TRUE(back.findMap(kMapTypePick, "Set")->hasPointValue(2));
}

TEST_F(SceneFiles, BadJsonNamesTheLineOrTheEntry) {
  Scene scene;
  std::string error;
  EXPECT_FALSE(modeler::readSceneFile(write("broken.json", "{\n\"format\": \"meshtools-scene\",\n]\n"), &scene, &error));
  EXPECT_NE(error.find("broken.json:3:"), std::string::npos) << error;
  EXPECT_FALSE(modeler::readSceneFile(write("wrong.json", "{\"format\": \"other\"}"), &scene, &error));
  EXPECT_NE(error.find("not a meshtools scene"), std::string::npos) << error;
  // A number beyond the double range is the file's error at its line, never an abort.
  EXPECT_FALSE(modeler::readSceneFile(write("overflow.json", "{\n\"a\": [1,\n-1e999]}\n"), &scene, &error));
  EXPECT_NE(error.find("overflow.json:3: not valid JSON"), std::string::npos) << error;
  EXPECT_NE(error.find("1e999"), std::string::npos) << error;
}

// A JSON scene with one bad entry is refused with the file and the entry, and changes nothing.
TEST_F(SceneFiles, BadJsonEntriesAreNamed) {
  const std::string sound =
      "{\"format\": \"meshtools-scene\", \"name\": \"t\", \"layerCount\": 10, \"foreground\": [1], "
      "\"background\": [], \"surfaces\": [{\"name\": \"Default\"}], "
      "\"points\": {\"positions\": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], \"layers\": [1, 1, 1], \"selected\": [1]}, "
      "\"polygons\": {\"corners\": [[0, 1, 2]], \"layers\": [1], \"surfaces\": [0], \"types\": [\"FACE\"], "
      "\"selected\": [], \"tags\": [[0, \"PART\", \"p\"]]}, "
      "\"maps\": [{\"type\": \"TXUV\", \"name\": \"UV\", \"dimension\": 2, \"pointValues\": [[0, 0.5, 0.5]], "
      "\"polygonValues\": [[0, 2, 1, 1]]}], \"currentMaps\": {}}";
  struct Case {
    const char* from;
    const char* to;
    const char* what;
  };
  const Case cases[] = {
      {"[[0, 1, 2]]", "[[0, 1, 5]]", "polygons.corners[0]: 5 is outside 0..2"},
      {"[[0, 1, 2]]", "[[]]", "polygons.corners[0]: a polygon needs at least one corner"},
      {"[1, 0, 0]", "[1, \"x\", 0]", "points.positions[1]: expected a number"},
      {"[0, 1, 0]]", "[0, 1]]", "points.positions[2]: expected three coordinates"},
      {"\"selected\": [1]", "\"selected\": [-1]", "points.selected[0]: -1 is outside 0..2"},
      {"[1, 1, 1]", "[1, 1]", "points.layers: needs one layer per point"},
      {"[1, 1, 1]", "[1, 1, 11]", "points.layers[2]: 11 is outside 1..10"},
      {"[[0, 0.5, 0.5]]", "[[0, 0.5]]", "maps[0].pointValues[0]: expected [point, 2 values]"},
      {"[[0, 0.5, 0.5]]", "[[4294967296, 0.5, 0.5]]", "maps[0].pointValues[0]: 4294967296 is outside 0..2"},
      {"[[0, 2, 1, 1]]", "[[1, 2, 1, 1]]", "maps[0].polygonValues[0]: 1 is outside 0..0"},
      {"[[0, \"PART\", \"p\"]]", "[[0, \"PARTS\", \"p\"]]", "polygons.tags[0]: \"PARTS\" is not a four-character code"},
      {"\"dimension\": 2", "\"dimension\": 65", "maps[0].dimension: 65 is outside 0..64"},
      // Dimensions the host never makes for the type: a module reading the map holds the type's floats.
      {"\"dimension\": 2", "\"dimension\": 3", "maps[0].dimension: a \"TXUV\" map has 2 values, not 3"},
      {"\"dimension\": 2", "\"dimension\": 0", "maps[0].dimension: a \"TXUV\" map has 2 values, not 0"},
      {"\"type\": \"TXUV\"", "\"type\": \"PICK\"", "maps[0].dimension: a \"PICK\" map has 0 values, not 2"},
      {"[[0, 0.5, 0.5]]", "[[0, 0.5, 1e39]]", "maps[0].pointValues[0]: 1e+39 is beyond the float range"},
      {"[1, 0, 0]", "[1, -1e300, 0]", "points.positions[1]: -1e+300 is beyond the float range"},
  };
  Scene fine;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(write("sound.json", sound), &fine, &error)) << error;
  for (const Case& c : cases) {
    std::string content = sound;
    const size_t at = content.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    content.replace(at, std::strlen(c.from), c.to);
    const std::string path = write("bad.json", content);
    Scene scene;
    scene.addPoint(7, 7, 7);
    EXPECT_FALSE(modeler::readSceneFile(path, &scene, &error)) << c.to;
    EXPECT_EQ(error, path + ": " + c.what) << error;
    EXPECT_EQ(scene.points.size(), 1u) << c.to;
  }
}

// Only a two-float "TXUV" map becomes "vt": a current map of another dimension is passed over.
TEST_F(SceneFiles, ObjOutWritesOnlyATwoFloatUvMap) {
  Scene scene;
  for (int i = 0; i < 3; ++i) scene.addPoint(i, i * i, 0);
  scene.addPolygon({0, 1, 2});
  const float wide[3] = {9, 9, 9}, uv[2] = {0.25f, 0.5f};
  for (uint32_t p = 0; p < 3; ++p) {
    scene.map(kMapTypeUv, "Wide", 3).setPointValue(p, wide);
    scene.map(kMapTypeUv, "Flat", 2).setPointValue(p, uv);
  }
  scene.currentMaps[kMapTypeUv] = "Wide";
  std::string out = testing::TempDir() + "modeler_wide.obj", error;
  written.push_back(out);
  ASSERT_TRUE(modeler::writeSceneFile(out, scene, &error)) << error;
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  EXPECT_NE(text.str().find("vt 0.25 0.5\n"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("vt 9"), std::string::npos) << text.str();
}

// A write replaces the file whole under a temporary name of its own: a link at the output name
// stays a link to the new content, the replaced file keeps its permissions, whatever already sits
// at a temporary name is neither truncated nor followed, and a link to no file is refused.
TEST_F(SceneFiles, WritesReplaceTheLinkedFileWholeThroughANewTemporary) {
  const std::string dir = testing::TempDir();
  const std::string file = write("linked.obj", "old\n"), link = dir + "modeler_link.obj";
  const std::string victim = write("victim.txt", "keep\n");
  std::remove(link.c_str());
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  written.push_back(link);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // Names an older stand-in used and the first one this one tries: links to the victim.
  for (const std::string& name : {file + ".tmp" + std::to_string(::getpid()), file + ".tmp" + std::to_string(::getpid()) + "-0"}) {
    std::remove(name.c_str());
    ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
    written.push_back(name);
  }
  std::string error;
  ASSERT_TRUE(modeler::writeFileAtomically(link, "new\n", &error)) << error;
  struct stat status;
  ASSERT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  std::stringstream text, kept;
  text << std::ifstream(link).rdbuf();
  kept << std::ifstream(victim).rdbuf();
  EXPECT_EQ(text.str(), "new\n");
  EXPECT_EQ(kept.str(), "keep\n");

  const std::string dangling = dir + "modeler_dangling.obj", missing = dir + "modeler_missing.obj";
  std::remove(dangling.c_str());
  std::remove(missing.c_str());
  ASSERT_EQ(::symlink(missing.c_str(), dangling.c_str()), 0);
  written.push_back(dangling);
  EXPECT_FALSE(modeler::writeFileAtomically(dangling, "new\n", &error));
  EXPECT_EQ(error, dangling + ": a symbolic link to no file");
  EXPECT_NE(::access(missing.c_str(), F_OK), 0);
  ASSERT_EQ(::lstat(dangling.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(SceneFiles, FailedWriteLeavesNoFile) {
  Scene scene;
  std::string error;
  EXPECT_FALSE(modeler::writeSceneFile("/nonexistent-folder/out.json", scene, &error));
  EXPECT_FALSE(modeler::writeSceneFile(testing::TempDir() + "out.stl", scene, &error));
}

}  // namespace
