// decimator from the command line, as a user runs it on a mesh file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "decimator_test_support.h"
#include "modeler/scene_io.h"
#include "tests/modeler/modeler_cli.h"

namespace {

using modeler_test::modeler;
using modeler_test::ownFile;

// A collinear quad makes the math library write its developer line "determinant = 0" while the
// reader triangulates it; a desktop host hides such lines, and so does the stand-in unless --verbose.
TEST(DecimatorCommandLine, DeveloperLinesStayHiddenUnlessVerbose) {
  const std::string input = ownFile("collinear.obj"), output = ownFile("out.obj");
  std::ofstream(input) << "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 0 1 0\nf 1 2 3 4\nf 1 2 5\n";
  const auto quiet = modeler("run decimator " + input + " -o " + output);
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find("determinant"), std::string::npos) << quiet.err;
  const auto verbose = modeler("run decimator " + input + " -o " + output + " --verbose");
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_NE((verbose.out + verbose.err).find("determinant = 0"), std::string::npos);
}

// The unit square as a 12 x 12 grid of triangles with vertex colours linear in the position and
// texture coordinates linear on each side of a seam down the middle (x = 0.5): the left half maps to
// u in [0, 0.2], the right half to u in [0.5, 0.9].
constexpr int kGrid = 12;
constexpr int kGridTriangles = 2 * kGrid * kGrid;

std::vector<double> colourAt(double x, double y) { return {0.2 + 0.6 * x, 0.1 + 0.8 * y, 0.9 - 0.3 * x - 0.3 * y}; }
std::vector<double> uvAt(double x, double y, bool right) {
  return right ? std::vector<double>{0.1 + 0.8 * x, 0.05 + 0.9 * y} : std::vector<double>{0.4 * x, 0.05 + 0.9 * y};
}

void writeSeamedGrid(const std::string& path) {
  std::ofstream obj(path);
  obj.precision(17);
  auto point = [](int i, int j) { return j * (kGrid + 1) + i + 1; };
  for (int j = 0; j <= kGrid; ++j)
    for (int i = 0; i <= kGrid; ++i) {
      const double x = double(i) / kGrid, y = double(j) / kGrid;
      const std::vector<double> c = colourAt(x, y);
      obj << "v " << x << " " << y << " 0 " << c[0] << " " << c[1] << " " << c[2] << "\n";
    }
  // vt 2k-1 is point k's left value, vt 2k its right value.
  for (int j = 0; j <= kGrid; ++j)
    for (int i = 0; i <= kGrid; ++i)
      for (bool right : {false, true}) {
        const std::vector<double> t = uvAt(double(i) / kGrid, double(j) / kGrid, right);
        obj << "vt " << t[0] << " " << t[1] << "\n";
      }
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i) {
      const int side = i >= kGrid / 2 ? 0 : -1;   // right: vt 2k, left: vt 2k - 1
      const int a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
      auto corner = [&](int p) { return std::to_string(p) + "/" + std::to_string(2 * p + side); };
      obj << "f " << corner(a) << " " << corner(b) << " " << corner(c) << "\n";
      obj << "f " << corner(a) << " " << corner(c) << " " << corner(d) << "\n";
    }
}

// From an OBJ with texture coordinates and vertex colours: every corner of the result keeps the
// texture coordinates of its side of the seam and every point the colour of its place; the seam
// stays a seam (its points carry both sides' values, no triangle crosses it). Goal 1000 changes
// nothing, goal 0.5 halves the triangles.
TEST(DecimatorCommandLine, AnObjKeepsItsUvsPerCornerAndItsColours) {
  struct Case {
    const char* goal;
    size_t triangles;
  };
  const Case cases[] = {{"1000", kGridTriangles}, {"0.5", kGridTriangles / 2}};
  const std::string input = ownFile("seamed.obj");
  writeSeamedGrid(input);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.goal);
    const std::string output = ownFile("out.obj");
    const auto run = modeler("run decimator " + input + " --set \"Goal=" + c.goal + "\" -o " + output);
    ASSERT_EQ(run.status, 0) << run.err;
    modeler::Scene out;
    std::string error;
    ASSERT_TRUE(modeler::readSceneFile(output, &out, &error)) << error;
    // A contraction removes one triangle at the rim, two inside: the goal or one below.
    ASSERT_TRUE(out.polygons.size() == c.triangles || out.polygons.size() + 1 == c.triangles) << out.polygons.size();
    size_t seamPoints = 0;
    for (uint32_t polygon = 0; polygon < out.polygons.size(); ++polygon) {
      const uint32_t* corners = out.polygonCorners(polygon);
      double centre = 0.0;
      for (uint32_t k = 0; k < 3; ++k) centre += out.points[corners[k]].position[0] / 3.0;
      const bool right = centre > 0.5;
      for (uint32_t k = 0; k < 3; ++k) {
        const double* x = out.points[corners[k]].position;
        EXPECT_TRUE(right ? x[0] >= 0.5 - 1e-6 : x[0] <= 0.5 + 1e-6) << "polygon " << polygon << " crosses the seam";
        std::vector<float> uv, colour;
        ASSERT_TRUE(decimator_test::valueSeen(out, kMapTypeUv, modeler::kObjUvMapName, polygon, corners[k], uv));
        ASSERT_TRUE(decimator_test::valueSeen(out, kMapTypeRgb, modeler::kObjColourMapName, polygon, corners[k], colour));
        const std::vector<double> uvExpected = uvAt(x[0], x[1], right), colourExpected = colourAt(x[0], x[1]);
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(uv[size_t(i)], uvExpected[size_t(i)], 1e-5) << "polygon " << polygon;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(colour[size_t(i)], colourExpected[size_t(i)], 1e-5);
        if (std::fabs(x[0] - 0.5) < 1e-6 && right) ++seamPoints;
      }
    }
    EXPECT_GT(seamPoints, 0u);
  }
}

// Several goals make several layers, the smallest in the foreground; --layer and a per-layer pattern
// reach the others.
TEST(DecimatorCommandLine, EveryGoalIsALayerTheOutputCanReach) {
  const std::string input = ownFile("seamed.obj");
  writeSeamedGrid(input);
  const std::string goals = " --set \"Goal=0.5 0.25 0.1\"";
  struct Case {
    std::string options;
    std::vector<std::pair<std::string, size_t>> files;   // file, triangles (the goal, or one below)
  };
  const std::string pattern = ownFile("out-%L.obj");
  const Case cases[] = {
      {"-o " + ownFile("smallest.obj"), {{ownFile("smallest.obj"), 28}}},
      {"--layer 3 -o " + ownFile("middle.obj"), {{ownFile("middle.obj"), 72}}},
      {"--layer all -o " + pattern,
       {{ownFile("out-1.obj"), kGridTriangles}, {ownFile("out-2.obj"), 144}, {ownFile("out-3.obj"), 72},
        {ownFile("out-4.obj"), 28}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const auto run = modeler("run decimator " + input + goals + " " + c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const auto& [path, triangles] : c.files) {
      modeler::Scene out;
      std::string error;
      ASSERT_TRUE(modeler::readSceneFile(path, &out, &error)) << error;
      EXPECT_TRUE(out.polygons.size() == triangles || out.polygons.size() + 1 == triangles)
          << path << ": " << out.polygons.size();
    }
  }
}

// A stop during the second goal: the first goal's layer, and the second as far as it came.
TEST(DecimatorCommandLine, AStopDuringTheSecondGoalKeepsTwoLayers) {
  const std::string input = ownFile("sphere.obj"), pattern = ownFile("out-%L.obj");
  std::string error;
  ASSERT_TRUE(modeler::writeSceneFile(input, decimator_test::sceneOf(simplify_test::icosphere(4)), &error)) << error;
  // On a closed surface every step removes two triangles: 1280 steps reach the first goal.
  const auto run = modeler("run decimator " + input + " --set \"Goal=0.5 0.25 0.1\" --stop-at-step 1380 --layer all -o " +
                           pattern);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::pair<std::string, size_t> files[] = {{"out-1.obj", 5120}, {"out-2.obj", 2560}, {"out-3.obj", 2360}};
  for (const auto& [name, triangles] : files) {
    modeler::Scene out;
    ASSERT_TRUE(modeler::readSceneFile(ownFile(name), &out, &error)) << error;
    EXPECT_EQ(out.polygons.size(), triangles) << name;
  }
  EXPECT_FALSE(modeler_test::exists(ownFile("out-4.obj")));
}

}  // namespace

namespace {

// The envelope's early ends from the command line: a precision no memory can hold is refused with
// the command's message, a stop while the grids are built ends the run; either way the command
// changes nothing and the input is written back whole.
TEST(DecimatorCommandLine, EnvelopeRefusedOrStoppedChangesNothing) {
  struct Case {
    const char* name;
    std::string options;
    const char* message;
  };
  const Case cases[] = {
      {"too precise", "--set \"Error Check Precision=1e30\"", "Memory exhausted. Error bound checking is too precise"},
      {"stopped while building", "--stop-at-step 1", nullptr},
  };
  const std::string input = ownFile("sphere.obj"), output = ownFile("out.obj");
  std::string error;
  ASSERT_TRUE(modeler::writeSceneFile(input, decimator_test::sceneOf(simplify_test::icosphere(2)), &error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run = modeler("run decimator " + input + " --set \"Use Envelope=1\" " + c.options + " -o " + output);
    EXPECT_EQ(run.status, 3) << run.err;   // the command changed nothing
    const std::string said = run.out + run.err;
    EXPECT_EQ(said.find("info:") != std::string::npos, c.message != nullptr) << said;
    if (c.message != nullptr) {
      EXPECT_NE(said.find(c.message), std::string::npos) << said;
    }
    modeler::Scene out;
    ASSERT_TRUE(modeler::readSceneFile(output, &out, &error)) << error;
    EXPECT_EQ(out.polygons.size(), 320u);
  }
}

}  // namespace
