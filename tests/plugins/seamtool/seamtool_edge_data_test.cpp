// Seams from surfaces, Save Edge and Load Edge through the tool's panel (also on damaged files and
// unwritable paths), and Make UV: the atlas it writes and the same charts from `unfolder` reading
// the saved file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "modeler/stdout_redirect.h"
#include "seams/edge_data_file.h"
#include "seamtool_test_support.h"
#include "tests/seams/seams_test_support.h"

namespace {

using namespace seamtool_test;

// Charts as sets of polygons: polygons joined across edges whose two ends show the same UVs.
std::vector<std::vector<uint32_t>> chartsOf(const modeler::Scene& scene) {
  // Union-find over the polygons: each starts as its own root, and two are merged when they share
  // an edge whose two end points carry the same UVs in both, so a UV split along an edge keeps its
  // polygons apart.
  std::vector<uint32_t> parent(scene.polygons.size());
  for (uint32_t p = 0; p < parent.size(); ++p) parent[p] = p;
  auto root = [&](uint32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  // Each undirected edge, keyed with its smaller point first, maps to the polygons that use it; on
  // a closed quad mesh every edge lists two polygons.
  std::map<Pair, std::vector<uint32_t>> uses;
  for (uint32_t q = 0; q < scene.polygons.size(); ++q) {
    const uint32_t* c = scene.polygonCorners(q);
    const uint32_t n = scene.polygons[q].cornerCount;
    // The corner after k wraps with % n, so a quad with corners 0..3 gives edges 0-1, 1-2, 2-3 and
    // 3-0.
    for (uint32_t k = 0; k < n; ++k) uses[{std::min(c[k], c[(k + 1) % n]), std::max(c[k], c[(k + 1) % n])}].push_back(q);
  }
  // Finds the corner of polygon q that sits on the point and reads its UV; false when the point is
  // no corner of q or the corner has no UV, and such an edge then joins nothing.
  auto uvAt = [&](uint32_t q, uint32_t point, float out[2]) {
    const uint32_t* c = scene.polygonCorners(q);
    for (uint32_t k = 0; k < scene.polygons[q].cornerCount; ++k)
      if (c[k] == point) return seams_test::cornerUv(scene, q, k, out);
    return false;
  };
  // Every later polygon on an edge is compared with the first by exact float equality, so only UVs
  // that match bit for bit join two polygons.
  for (const auto& [edge, polygons] : uses)
    for (size_t i = 1; i < polygons.size(); ++i) {
      float a0[2], b0[2], a1[2], b1[2];
      if (uvAt(polygons[0], edge.first, a0) && uvAt(polygons[0], edge.second, b0) && uvAt(polygons[i], edge.first, a1) &&
          uvAt(polygons[i], edge.second, b1) && a0[0] == a1[0] && a0[1] == a1[1] && b0[0] == b1[0] && b0[1] == b1[1])
        parent[root(polygons[0])] = root(polygons[i]);
    }
  // Polygons are pushed in ascending order and the groups are sorted, so two scenes with the same
  // charts compare equal whatever root numbers the merges left.
  std::map<uint32_t, std::vector<uint32_t>> groups;
  for (uint32_t q = 0; q < parent.size(); ++q) groups[root(q)].push_back(q);
  std::vector<std::vector<uint32_t>> charts;
  for (auto& group : groups) charts.push_back(group.second);
  std::sort(charts.begin(), charts.end());
  return charts;
}

// Every polygon mapped, no flipped triangle, no overlap, all in the unit square.
void expectCleanAtlas(const modeler::Scene& scene) {
  const seams_test::UvCheck check = seams_test::checkUvs(scene);
  EXPECT_EQ(check.unmapped, 0u);
  EXPECT_EQ(check.flipped, 0u);
  EXPECT_EQ(check.overlapping, 0u);
  EXPECT_EQ(check.outside, 0u);
}

// Each test overwrites MESHTOOLS_SEED with 5 so seeded steps repeat, and gets a fresh temporary
// folder holding the default edge data path.
class SeamToolEdgeData : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MESHTOOLS_SEED", "5", 1);
    folder = seams_test::makeTempFolder();
    path = folder + "/edge_data";
  }
  std::string folder, path;
};

TEST_F(SeamToolEdgeData, SurfaceSeamsSaveAndLoadInAnotherWindow) {
  const modeler::Scene cube = seams_test::makeQuadCube(4, true);
  ToolFixture f(cube);
  ASSERT_TRUE(f.tool->press("Make Atlas from Surface"));
  const Pairs expected = seams_test::cubeEdgePairs(cube);
  // A 4 x 4 cube has 12 cube edges of 4 mesh edges each, 48 in all, each between two faces of
  // different surfaces.
  ASSERT_EQ(expected.size(), 48u);
  EXPECT_EQ(f.selected(), expected);

  ASSERT_TRUE(f.tool->set("Edge Data", path));
  const int32_t buildsBefore = f.tool->builds();
  ASSERT_TRUE(f.tool->press("Save Edge"));
  EXPECT_EQ(f.tool->builds(), buildsBefore);   // saving asks for no build
  EXPECT_EQ(f.lastMessage(), "info: saved | " + path);
  // The saved size is 4 bytes before the records plus 52 per edge, the layout every size check and
  // the truncation below rely on.
  EXPECT_EQ(readBytes(path).size(), 4u + 48u * 52u);

  // The second window starts with no selection; the load restores all 48 pairs, and no pending
  // edges are left, since the load's build matched every record.
  ASSERT_TRUE(f.tool->switchWindow(2));
  EXPECT_TRUE(f.selected().empty());
  ASSERT_TRUE(f.tool->set("Edge Data", path));
  ASSERT_TRUE(f.tool->press("Load Edge"));
  EXPECT_EQ(f.lastMessage(), "info: loaded | " + path);
  EXPECT_EQ(f.selected(), expected);
  EXPECT_TRUE(f.state().pendingEdges.empty());

  // A surface mesh of one surface selects nothing; an empty selection saves a file of no edges.
  ToolFixture single(seams_test::makeQuadCube(2, false));
  ASSERT_TRUE(single.tool->press("Make Atlas from Surface"));
  EXPECT_TRUE(single.selected().empty());
  ASSERT_TRUE(single.tool->set("Edge Data", folder + "/empty"));
  ASSERT_TRUE(single.tool->press("Save Edge"));
  // Four zero bytes: a count of zero and no records.
  EXPECT_EQ(readBytes(folder + "/empty"), (std::vector<unsigned char>{0, 0, 0, 0}));
}

TEST_F(SeamToolEdgeData, MakeUvWritesAFlatAtlasAndUnfolderMakesTheSameChartsFromTheSavedFile) {
  const modeler::Scene cube = seams_test::makeQuadCube(4, true);
  ToolFixture f(cube);
  ASSERT_TRUE(f.tool->press("Make Atlas from Surface"));
  ASSERT_TRUE(f.tool->set("Edge Data", path));
  ASSERT_TRUE(f.tool->press("Save Edge"));
  {
    // The redirect lives only in this block, silencing output just while Make UV runs.
    modeler::StdoutRedirect quiet;
    ASSERT_TRUE(f.tool->press("Make UV"));
  }
  expectCleanAtlas(f.host.scene());
  // Six charts, one per surface and so one per cube face.
  EXPECT_EQ(seams_test::checkUvs(f.host.scene()).charts, 6u);
  EXPECT_EQ(f.tool->toolFaults(), 0);
  // Make UV rebuilt the pick data: the edges of the mesh are handles again.
  EXPECT_EQ(f.state().pick.edgeHandles.size(), 192u);

  modeler::Host host(cube);
  // The scripted panel answers turn on Separate Edge and point Edge Data at the file saved above,
  // so unfolder cuts along the same seams.
  host.panelScript.answers = {{"Separate Edge", "on"}, {"Edge Data", path}};
  auto unfolder = modeler::Module::load(std::string(MESHTOOLS_MODULE_DIR) + "/unfolder.so", nullptr);
  ASSERT_NE(unfolder, nullptr);
  {
    modeler::StdoutRedirect quiet;
    ASSERT_EQ(host.activate(*unfolder), 0);
  }
  // The charts are compared as sets of polygons, not as UV values, since the two paths need not
  // place the charts alike.
  EXPECT_EQ(chartsOf(host.scene()), chartsOf(f.host.scene()));
  EXPECT_EQ(seams_test::checkUvs(host.scene()).charts, 6u);
}

TEST_F(SeamToolEdgeData, MakeUvWorksOnTheSelectedPolygonsOrOnAllWhenNoneIs) {
  struct Case {
    const char* name;
    bool selectHalf;
    bool fast;
    size_t mapped;
  };
  // The cube has 6 x 16 = 96 quads; selecting the first 16 limits Make UV to them, leaving the
  // other 80 unmapped.
  for (const Case& c : {Case{"nothing selected", false, false, 96}, Case{"one face selected", true, false, 16},
                        Case{"fast", false, true, 96}}) {
    SCOPED_TRACE(c.name);
    modeler::Scene cube = seams_test::makeQuadCube(4, true);
    if (c.selectHalf)
      for (uint32_t q = 0; q < 16; ++q) cube.polygons[q].selected = true;
    ToolFixture f(cube);
    ASSERT_TRUE(f.tool->press("Make Atlas from Surface"));
    {
      modeler::StdoutRedirect quiet;
      ASSERT_TRUE(f.tool->press(c.fast ? "Make UV Fast" : "Make UV"));
    }
    const seams_test::UvCheck check = seams_test::checkUvs(f.host.scene());
    EXPECT_EQ(check.polygons - check.unmapped, c.mapped);
    EXPECT_EQ(check.flipped, 0u);
    EXPECT_EQ(check.overlapping, 0u);
  }
}

TEST_F(SeamToolEdgeData, MakeUvFastFlattensOtherwiseThanMakeUv) {
  // A torus cut open by proposed seams: the fast flattening (conformal maps) and the normal one
  // (angle-based) give different atlases; the same button twice gives the same one.
  auto atlas = [](const char* button) {
    ToolFixture f(seams_test::makeTorus(24, 12, 2.0, 0.7));
    std::vector<float> uvs;
    modeler::StdoutRedirect quiet;
    EXPECT_TRUE(f.tool->press("Make Atlas"));
    EXPECT_FALSE(f.selected().empty());
    EXPECT_TRUE(f.tool->press(button));
    expectCleanAtlas(f.host.scene());
    const modeler::Scene& scene = f.host.scene();
    for (uint32_t q = 0; q < scene.polygons.size(); ++q)
      for (uint32_t k = 0; k < scene.polygons[q].cornerCount; ++k) {
        float uv[2] = {0, 0};
        EXPECT_TRUE(seams_test::cornerUv(scene, q, k, uv));
        uvs.insert(uvs.end(), uv, uv + 2);
      }
    return uvs;
  };
  const std::vector<float> normal = atlas("Make UV"), fast = atlas("Make UV Fast");
  ASSERT_EQ(normal.size(), fast.size());
  // The same button again gives the same UVs, so the flattening repeats under the fixed seed.
  EXPECT_EQ(atlas("Make UV"), normal);
  EXPECT_EQ(atlas("Make UV Fast"), fast);
  size_t differing = 0;
  // A coordinate counts as differing when the two atlases are more than 1e-4 apart there; more
  // than half must differ.
  for (size_t i = 0; i < normal.size(); ++i) differing += std::fabs(normal[i] - fast[i]) > 1e-4f ? 1 : 0;
  EXPECT_GT(differing, normal.size() / 2);
}

TEST_F(SeamToolEdgeData, MakeAtlasThenMakeUvMapsAClosedMeshAndMakeAtlasFromUvFindsItsIslands) {
  const modeler::Scene cube = seams_test::makeQuadCube(4, false);   // one surface: no seam to start from
  ToolFixture f(cube);
  {
    modeler::StdoutRedirect quiet;
    ASSERT_TRUE(f.tool->press("Make Atlas"));
    EXPECT_FALSE(f.selected().empty());
    ASSERT_TRUE(f.tool->press("Make UV"));
  }
  expectCleanAtlas(f.host.scene());

  // The island borders of the map just made are the seams it was made with.
  const Pairs seams = f.selected();
  // The reset empties the selection, so the seams found next come only from the island borders of
  // the UV map.
  ASSERT_TRUE(f.tool->hostEvent(kToolHostEventReset));
  ASSERT_TRUE(f.selected().empty());
  {
    modeler::StdoutRedirect quiet;
    ASSERT_TRUE(f.tool->press("Make Atlas from UV"));
  }
  EXPECT_EQ(f.selected(), seams);

  // A mesh without polygons says so.
  modeler::Scene points;
  points.addPoint(0, 0, 0);
  ToolFixture empty(points);
  ASSERT_TRUE(empty.tool->press("Make Atlas"));
  // Messages read as "level: text | detail"; here the detail after the bar is empty.
  EXPECT_EQ(empty.lastMessage(), "error: The mesh has no polygons to cut | ");
}

// Encodes the records, then overwrites the count at the start of the bytes, so the count can
// disagree with how many records follow.
std::vector<unsigned char> fileWith(int32_t count, const std::vector<seams::EdgeDataRecord>& records) {
  std::vector<unsigned char> bytes = seams::encodeEdgeData(records);
  seams::encodeEdgeDataCount(bytes.data(), count);
  return bytes;
}

TEST_F(SeamToolEdgeData, DamagedFilesLoadNoBogusEdgeAndSaySo) {
  const modeler::Scene cube = seams_test::makeQuadCube(2, true);
  // The file of the cube's 24 surface seams, as the tool saves it.
  std::vector<seams::EdgeDataRecord> records;
  {
    ToolFixture f(cube);
    ASSERT_TRUE(f.tool->press("Make Atlas from Surface"));
    ASSERT_TRUE(f.tool->set("Edge Data", path));
    ASSERT_TRUE(f.tool->press("Save Edge"));
    ASSERT_TRUE(seams::readEdgeDataFile(path, records).whole());
    ASSERT_EQ(records.size(), 24u);
  }
  std::vector<unsigned char> truncated = fileWith(24, records);
  // 4 + 52 * 10 + 30 bytes hold ten whole records and 30 bytes of the eleventh, hence "loaded 10
  // of 24".
  truncated.resize(4 + 52 * 10 + 30);
  std::vector<seams::EdgeDataRecord> withNan = {records[0], records[1], records[2]};
  // A NaN in the second record drops just that record: 2 of 3 load.
  withNan[1].second[2] = std::numeric_limits<double>::quiet_NaN();
  std::vector<seams::EdgeDataRecord> moved = {records[0], records[1]};
  // The record still reads whole, so the load says "info: loaded", but the build finds no point at
  // the moved position and selects only the first edge.
  moved[1].first[0] += 1e-9;   // matches no point: dropped at the build

  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::string message;
    size_t selected;   // edges selected after the load's build
  };
  // "huge count" claims 0x7fffffff = 2147483647 edges with two present, both loaded; "count only"
  // has two bytes, too few for the 4-byte count, so nothing loads.
  const Case cases[] = {
      {"truncated", truncated, "error: damaged file, loaded 10 of 24 edges", 10},
      {"garbage", std::vector<unsigned char>(200, 0xC7), "error: cannot load file", 0},
      {"huge count", fileWith(0x7fffffff, {records[0], records[1]}), "error: damaged file, loaded 2 of 2147483647 edges",
       2},
      {"NaN position", fileWith(3, withNan), "error: damaged file, loaded 2 of 3 edges", 2},
      {"a moved point", fileWith(2, moved), "info: loaded", 1},
      {"count only", {5, 0}, "error: cannot load file", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = folder + "/" + c.name;
    writeBytes(file, c.bytes);
    ToolFixture f(cube);
    ASSERT_TRUE(f.tool->set("Edge Data", file));
    const int32_t buildsBefore = f.tool->builds();
    ASSERT_TRUE(f.tool->press("Load Edge"));
    EXPECT_EQ(f.lastMessage(), c.message + " | " + file);
    // A build follows only when some edge was loaded or the load reported success; a load that
    // fails with nothing read asks for no build.
    EXPECT_EQ(f.tool->builds() - buildsBefore, c.selected > 0 || c.message == "info: loaded" ? 1 : 0);
    const Pairs got = f.selected();
    EXPECT_EQ(got.size(), c.selected);
    const Pairs all = seams_test::cubeEdgePairs(cube);
    // Every selected pair must be a real edge of the cube, so no damaged record turns into a bogus
    // edge.
    for (const Pair& p : got) EXPECT_TRUE(std::binary_search(all.begin(), all.end(), p)) << p.first << "-" << p.second;
    EXPECT_TRUE(f.state().pendingEdges.empty());
  }
}

TEST_F(SeamToolEdgeData, AFailedSaveSaysSoAndKeepsTheOldFile) {
  ToolFixture f(seams_test::makeQuadCube(2, true));
  ASSERT_TRUE(f.tool->press("Make Atlas from Surface"));
  const std::vector<unsigned char> old = {1, 0, 0, 0, 7, 7, 7};
  writeBytes(path, old);
  // A folder where the save's ".saving" file would go makes every save below fail before the old
  // file is touched.
  ASSERT_EQ(mkdir((path + ".saving").c_str(), 0755), 0);   // the file beside it cannot be made
  struct Case {
    const char* name;
    std::string path;
  };
  const std::string fifo = folder + "/pipe", device = folder + "/device";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
  // The second line is the path and why.
  for (const Case& c : {Case{"old file in place", path + ": cannot create " + path + ".saving (File exists)"},
                        Case{"missing folder", folder + "/no/such/edge_data: cannot create"},
                        Case{"a folder", folder + ": not a regular file (a folder)"}, Case{"empty path", "no file name"}}) {
    SCOPED_TRACE(c.name);
    // The path to set is the text before the first ": "; "no file name" has none, so find gives
    // npos and substr keeps the whole text, hence the empty path set for that case.
    const std::string named = c.path.substr(0, c.path.find(": "));
    ASSERT_TRUE(f.tool->set("Edge Data", c.path == "no file name" ? "" : named));
    ASSERT_TRUE(f.tool->press("Save Edge"));
    // rfind from position 0 tests only that the message starts with the expected text; the reason
    // after it may go on.
    EXPECT_EQ(f.lastMessage().rfind("error: cannot save file | " + c.path, 0), 0u) << f.lastMessage();
  }
  // The stand-in host refuses a pipe or a device in a file control before the tool sees it; the tool's
  // own refusal of them is the edge data file's (its tests save to both directly).
  for (const std::string& named : {fifo, device}) {
    SCOPED_TRACE(named);
    // set returns false: the host refuses the pipe and the link to /dev/null before the tool is
    // asked.
    EXPECT_FALSE(f.tool->set("Edge Data", named));
  }
  // After all the failed saves the old bytes, the pipe, the link and all 24 selected edges are as
  // they were.
  EXPECT_EQ(readBytes(path), old);
  struct stat status;
  ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  ASSERT_EQ(lstat(device.c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  EXPECT_EQ(f.selected().size(), 24u);
}

}  // namespace
