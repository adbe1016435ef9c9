// The seam tool from the command line: seams from surfaces saved and turned into an atlas, the
// saved file read by `unfolder`, and picking steps.
#include <gtest/gtest.h>

#include <fstream>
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

TEST(SeamToolCommandLine, PickingStepsSelectAndSaveARow) {
  // A 4 x 4 grid facing the default view; point y * 5 + x at (x, y, 0).
  const std::string mesh = ownFile("grid.off"), seams = ownFile("row.dat");
  {
    std::ofstream file(mesh);
    file << "OFF\n25 16 0\n";
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) file << x << " " << y << " 0\n";
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const int i = y * 5 + x;
        file << "4 " << i << " " << i + 1 << " " << i + 6 << " " << i + 5 << "\n";
      }
  }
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

}  // namespace
