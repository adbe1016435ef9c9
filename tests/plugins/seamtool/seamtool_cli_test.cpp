// The seam tool from the command line: seams from surfaces saved and turned into an atlas, the
// saved file read by `unfolder`, and picking steps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "seamtool_test_support.h"
#include "tests/modeler/modeler_cli.h"

namespace {

using modeler_test::modeler;
using modeler_test::Outcome;
using modeler_test::ownFile;
using seamtool_test::readBytes;

// A cube of n x n quads per face, one material (surface) per face.
void writeSurfaceCube(const std::string& path, int n) {
  std::ofstream file(path);
  std::vector<std::vector<int>> index((n + 1) * (n + 1) * (n + 1));
  int next = 1;
  std::ostringstream faces;
  auto point = [&](int x, int y, int z) {
    std::vector<int>& slot = index[size_t((x * (n + 1) + y) * (n + 1) + z)];
    if (slot.empty()) {
      slot.push_back(next++);
      file << "v " << 2.0 * x / n - 1 << " " << 2.0 * y / n - 1 << " " << 2.0 * z / n - 1 << "\n";
    }
    return slot[0];
  };
  for (int face = 0; face < 6; ++face) {
    const int axis = face / 2;
    const bool positive = face % 2 == 0;
    int t1 = (axis + 1) % 3, t2 = (axis + 2) % 3;
    if (!positive) std::swap(t1, t2);
    faces << "usemtl face" << face << "\n";
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        faces << "f";
        for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
          int l[3];
          l[axis] = positive ? n : 0;
          l[t1] = i + di;
          l[t2] = j + dj;
          faces << " " << point(l[0], l[1], l[2]);
        }
        faces << "\n";
      }
  }
  file << faces.str();
}

// The UV lines and face lines of an OBJ file.
std::string uvAndFaces(const std::string& path) {
  std::ifstream in(path);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind("vt ", 0) == 0 || line.rfind("f ", 0) == 0) kept += line + "\n";
  return kept;
}

TEST(SeamToolCommandLine, SurfaceSeamsSavedForUnfolderAndMadeIntoAnAtlas) {
  const std::string mesh = ownFile("cube.obj"), seams = ownFile("seams.dat");
  const std::string withUv = ownFile("cube-uv.obj"), unfolded = ownFile("cube-unfolded.obj");
  writeSurfaceCube(mesh, 4);
  const Outcome tool = modeler("tool seamtool " + mesh + " --seed 3 --press 'Make Atlas from Surface' --set 'Edge Data=" +
                               seams + "' --press 'Save Edge' --press 'Make UV' -o " + withUv);
  ASSERT_EQ(tool.status, 0) << tool.err;
  EXPECT_NE(tool.out.find("maps written: TXUV \"UV Texture\""), std::string::npos) << tool.out;
  EXPECT_NE(tool.err.find("info: saved"), std::string::npos) << tool.err;
  EXPECT_EQ(readBytes(seams).size(), 4u + 48u * 52u);

  const Outcome run = modeler("run unfolder " + mesh + " --seed 3 --set 'Separate Edge=on' --set 'Edge Data=" + seams +
                              "' -o " + unfolded);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string atlas = uvAndFaces(withUv);
  EXPECT_NE(atlas.find("vt "), std::string::npos);
  EXPECT_EQ(atlas, uvAndFaces(unfolded));   // the same seams through the same pipeline
}

// A 4 x 4 grid facing the default view; point y * 5 + x at (x, y, 0).
void writeGrid(const std::string& path) {
  std::ofstream file(path);
  file << "OFF\n25 16 0\n";
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) file << x << " " << y << " 0\n";
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int i = y * 5 + x;
      file << "4 " << i << " " << i + 1 << " " << i + 6 << " " << i + 5 << "\n";
    }
}

TEST(SeamToolCommandLine, PickingStepsSelectAndSaveARow) {
  const std::string mesh = ownFile("grid.off"), seams = ownFile("row.dat");
  writeGrid(mesh);
  const std::string painted = ownFile("painted.dat"), undone = ownFile("undone.dat");
  const Outcome run = modeler("tool seamtool " + mesh + " --click 'edge:11-12 alt' --press 'Advance Edge'" +
                              " --click 'edge:2-7 alt' --click 'edge:17-22 alt constrain' --set 'Edge Data=" + seams +
                              "' --press 'Save Edge' --drag 'edge:0-1 edge:1-2 alt' --set 'Edge Data=" + painted +
                              "' --press 'Save Edge' --press 'Undo Selection' --set 'Edge Data=" + undone +
                              "' --press 'Save Edge'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readBytes(seams).size(), 4u + 8u * 52u);     // the row of 4 edges and the column of 4
  EXPECT_EQ(readBytes(painted).size(), 4u + 10u * 52u);  // and the two edges the drag painted
  EXPECT_EQ(readBytes(undone), readBytes(seams));

  const Outcome refused = modeler("tool seamtool " + mesh + " --drag 'edge:0-1 edge:1-2'");
  EXPECT_EQ(refused.status, 2);   // a drag without the alternate button: the tool takes no action
}

// The lines of an OBJ file that start with the keyword and a blank.
std::vector<std::string> objLines(const std::string& path, const std::string& keyword) {
  std::ifstream in(path);
  std::vector<std::string> kept;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(keyword + " ", 0) == 0) kept.push_back(line);
  return kept;
}

TEST(SeamToolCommandLine, TheSeamsDrawnAtTheEndAreCountedAndWrittenAsObjLines) {
  const std::string mesh = ownFile("grid.off"), drawing = ownFile("seams.obj");
  writeGrid(mesh);
  std::remove(drawing.c_str());
  // The middle row (points 10..14) by a click and Advance Edge, and a column edge by a click.
  const Outcome run = modeler("tool seamtool " + mesh + " --click 'edge:11-12 alt' --press 'Advance Edge'" +
                              " --click 'edge:2-7 alt' --drawing " + drawing);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("; drawing 5 lines\n"), std::string::npos) << run.out;
  const std::vector<std::string> points = objLines(drawing, "v"), lines = objLines(drawing, "l");
  ASSERT_EQ(points.size(), 25u);   // the mesh's points in order: "l" takes point index + 1
  EXPECT_EQ(points[7], "v 2 1 0");
  std::set<std::pair<int, int>> edges;
  for (const std::string& line : lines) {
    int a = 0, b = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "l %d %d", &a, &b), 2) << line;
    edges.insert({std::min(a, b), std::max(a, b)});
  }
  EXPECT_EQ(edges, (std::set<std::pair<int, int>>{{11, 12}, {12, 13}, {13, 14}, {14, 15}, {3, 8}}));

  // Nothing selected: no lines, and the file still holds the points. A name that is not .obj is refused.
  const Outcome none = modeler("tool seamtool " + mesh + " --drawing " + drawing);
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("; drawing 0 lines\n"), std::string::npos) << none.out;
  EXPECT_EQ(objLines(drawing, "v").size(), 25u);
  EXPECT_TRUE(objLines(drawing, "l").empty());
  const Outcome refused = modeler("tool seamtool " + mesh + " --drawing " + ownFile("seams.txt"));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--drawing needs a file name ending in .obj"), std::string::npos) << refused.err;
  std::remove(drawing.c_str());
}

TEST(SeamToolCommandLine, AGestureThatChangesNoSeamSaysSo) {
  const std::string mesh = ownFile("grid.off");
  writeGrid(mesh);
  struct Case {
    const char* steps;
    bool changed;
  };
  const Case cases[] = {
      {"--click 'edge:11-12 alt'", true},
      {"--click 'point:12 alt'", false},                                     // a point in Select "Edge"
      {"--click 'edge:11-12 alt' --click 'edge:11-12 alt constrain'", false},   // a path to the last edge itself
      {"--set Select=Point --click 'point:12 alt'", true},                   // the current point is drawn
      {"--drag 'edge:11-12 edge:12-13 alt'", true},
  };
  for (const Case& c : cases) {
    const Outcome run = modeler("tool seamtool " + mesh + " " + c.steps);
    EXPECT_EQ(run.status, 0) << c.steps << "\n" << run.err;
    const size_t said = run.err.find("info: the step changed no seam\n");
    EXPECT_EQ(said != std::string::npos, !c.changed) << c.steps << "\n" << run.err;
  }
}

TEST(SeamToolCommandLine, MakeUvThatMapsNothingExitsThreeWithTheAdviceOfUnfolder) {
  const std::string mesh = ownFile("cube.obj"), output = ownFile("cube-uv.obj");
  writeSurfaceCube(mesh, 2);
  // The advice `run unfolder` gives for a closed mesh it cannot map.
  const Outcome unfolder = modeler("run unfolder " + mesh + " --seed 1 --set 'Divide by Surface=off'");
  ASSERT_EQ(unfolder.status, 3) << unfolder.err;
  const size_t from = unfolder.err.find("modeler: nothing was mapped");
  ASSERT_NE(from, std::string::npos) << unfolder.err;
  const std::string advice = unfolder.err.substr(from, unfolder.err.find('\n', from) - from);

  struct Case {
    const char* steps;
    int status;
  };
  const Case cases[] = {
      {"--press 'Make UV'", 0},   // a chart per surface
      {"--set 'Divide by Surface=off' --press 'Make UV'", 3},
      {"--set 'Divide by Surface=off' --press 'Make UV Fast'", 3},
      {"--set 'Divide by Surface=off' --press 'Make Atlas from Surface' --press 'Make UV' --press 'Undo Selection'"
       " --press 'Make UV'", 3},   // the last one tells
      {"--set 'Divide by Surface=off' --press 'Make UV' --press 'Make Atlas from Surface' --press 'Make UV'", 0},
  };
  for (const Case& c : cases) {
    std::remove(output.c_str());
    const Outcome run = modeler("tool seamtool " + mesh + " --seed 1 " + c.steps + " -o " + output);
    EXPECT_EQ(run.status, c.status) << c.steps << "\n" << run.err;
    EXPECT_EQ(run.err.find(advice) != std::string::npos, c.status == 3) << c.steps << "\n" << run.err;
    EXPECT_TRUE(modeler_test::exists(output)) << c.steps;   // written either way, as by `run`
  }
  std::remove(output.c_str());
}

TEST(SeamToolCommandLine, AStepTheToolReportsAsFailedExitsOneAndEndsTheRun) {
  const std::string mesh = ownFile("grid.off"), output = ownFile("out.obj"), damaged = ownFile("damaged.dat");
  writeGrid(mesh);
  seamtool_test::writeBytes(damaged, {3, 0, 0, 0, 1, 2, 3});   // three edges counted, none whole
  struct Case {
    std::string steps;
    std::string message;
  };
  const Case cases[] = {
      {"--set 'Edge Data=" + ownFile("missing.dat") + "' --press 'Load Edge'", "cannot load file"},
      {"--set 'Edge Data=" + damaged + "' --press 'Load Edge'", "damaged file, loaded 0 of 3 edges"},
      {"--click 'edge:11-12 alt' --set 'Edge Data=" + ownFile("no-such-folder") + "/edge.dat' --press 'Save Edge'",
       "cannot save file: " + ownFile("no-such-folder") + "/edge.dat: cannot create"},
  };
  for (const Case& c : cases) {
    std::remove(output.c_str());
    const Outcome run = modeler_test::modeler("tool seamtool " + mesh + " " + c.steps +
                                              " --press 'Make UV' -o " + output);
    EXPECT_EQ(run.status, 1) << c.steps << "\n" << run.err;
    EXPECT_NE(run.err.find(") failed: " + c.message), std::string::npos) << c.steps << "\n" << run.err;
    EXPECT_NE(run.out.find("maps written: none"), std::string::npos) << run.out;   // the later steps did not run
    EXPECT_FALSE(modeler_test::exists(output)) << c.steps;
  }
}

}  // namespace
