// The user's road: `modeler run unfolder MESH.off -o OUT.obj`, then the OBJ as another tool reads it.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The corner indices of one "f" line; uvs stays empty when no corner carries a slash.
struct ObjFace {
  std::vector<int> points;   // 1-based, as written
  std::vector<int> uvs;      // 1-based; empty when the face has none
};

struct ObjFile {
  std::vector<std::array<double, 2>> uvs;
  std::vector<ObjFace> faces;
};

// Reads only "vt" and "f" lines and ignores all others. For the corner "5/3/2", the slash is at
// index 1, so the point is stoi("5") = 5 and the UV is stoi("3/2") = 3, because stoi stops at the
// second slash. A file that cannot be opened gives an empty ObjFile.
ObjFile readObjFaces(const std::string& path) {
  ObjFile obj;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "vt") {
      std::array<double, 2> uv{};
      words >> uv[0] >> uv[1];
      obj.uvs.push_back(uv);
    } else if (kind == "f") {
      ObjFace face;
      std::string corner;
      while (words >> corner) {
        const size_t slash = corner.find('/');
        face.points.push_back(std::stoi(corner.substr(0, slash)));
        if (slash != std::string::npos) face.uvs.push_back(std::stoi(corner.substr(slash + 1)));
      }
      obj.faces.push_back(face);
    }
  }
  return obj;
}

// Faces of an OFF file, 1-based like OBJ.
std::vector<std::vector<int>> readOffFaces(const std::string& path) {
  std::ifstream in(path);
  std::string header;
  int points = 0, faces = 0, edges = 0;
  in >> header >> points >> faces >> edges;
  double coordinate;
  // Skips three coordinates per point to reach the face lines.
  for (int i = 0; i < 3 * points; ++i) in >> coordinate;
  std::vector<std::vector<int>> result(faces);
  for (auto& face : result) {
    int n = 0;
    in >> n;
    face.resize(n);
    for (int& index : face) {
      in >> index;
      // OFF indices start at 0, so 1 is added to make them comparable with the OBJ corners.
      ++index;
    }
  }
  return result;
}

class UnfolderCommandLine : public ::testing::TestWithParam<const char*> {};

// Runs the real command through the shell and keeps its output in a file. It then requires the
// same faces in the same corner order as the OFF input, a UV on every corner, a positive UV area
// for each face and every UV inside [0, 1].
TEST_P(UnfolderCommandLine, WritesAnObjWhoseUvsAreUnflippedInsideTheUnitSquare) {
  const std::string input = std::string(MESHTOOLS_SHARED_MESHES) + "/" + GetParam() + ".off";
  if (!std::ifstream(input)) GTEST_SKIP() << "no shared mesh " << input;
  const std::string out = testing::TempDir() + "unfolder_cli_" + GetParam() + ".obj";
  const std::string command = std::string(MODELER_BINARY) + " run unfolder " + input + " -o " + out +
                              " --seed 1 > " + testing::TempDir() + "unfolder_cli_run.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  const ObjFile obj = readObjFaces(out);
  const std::vector<std::vector<int>> offFaces = readOffFaces(input);
  ASSERT_EQ(obj.faces.size(), offFaces.size());
  size_t flipped = 0, outside = 0;
  for (size_t f = 0; f < obj.faces.size(); ++f) {
    const ObjFace& face = obj.faces[f];
    ASSERT_EQ(face.points, offFaces[f]) << "face " << f << " keeps the file's corner order";
    ASSERT_EQ(face.uvs.size(), face.points.size()) << "face " << f << " has texture coordinates";
    double twiceArea = 0.0;
    for (size_t k = 0; k < face.uvs.size(); ++k) {
      // The UV indices are 1-based, hence the -1; .at throws on an index past the vt list instead
      // of reading out of range.
      const auto& a = obj.uvs.at(face.uvs[k] - 1);
      const auto& b = obj.uvs.at(face.uvs[(k + 1) % face.uvs.size()] - 1);
      // The shoelace sum gives twice the signed area. For (0,0), (1,0), (0,1) the terms are 0, 1
      // and 0, so the sum is 1 > 0, which is counter-clockwise.
      twiceArea += a[0] * b[1] - a[1] * b[0];
      if (!(a[0] >= 0.0 && a[0] <= 1.0 && a[1] >= 0.0 && a[1] <= 1.0)) ++outside;
    }
    if (!(twiceArea > 0.0)) ++flipped;   // counter-clockwise in 3D must stay counter-clockwise in UV
  }
  EXPECT_EQ(flipped, 0u);
  EXPECT_EQ(outside, 0u);
}

// Test parameter names may only contain letters, digits and underscores, so "mannequin-devil"
// becomes "mannequin_devil".
INSTANTIATE_TEST_SUITE_P(SharedMeshes, UnfolderCommandLine, ::testing::Values("nefertiti", "mannequin-devil"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
