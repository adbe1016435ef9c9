// rimpicker through the loaded module, on small scenes and from the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene.h"
#include "modeler/scene_io.h"

namespace {

using modeler::Host;
using modeler::Scene;

// A std::set keeps the indices sorted and unique, so tests can compare against expected sets
// whatever order the points are visited in.
std::set<uint32_t> selectedPoints(const Scene& scene) {
  std::set<uint32_t> result;
  for (uint32_t i = 0; i < scene.points.size(); ++i)
    if (scene.points[i].selected) result.insert(i);
  return result;
}

// An open tube of `around` x `along` quads: rim 0 is points [0, around), rim 1 the last `around`.
Scene tube(int around, int along) {
  // Points go in row by row, so point (i, j) has index j * around + i and the rim of row `along`
  // starts at along * around, which is 18 for tube(6, 3).
  Scene scene;
  for (int j = 0; j <= along; ++j)
    for (int i = 0; i < around; ++i) scene.addPoint(i, j, (i * 7) % 3);
  for (int j = 0; j < along; ++j)
    for (int i = 0; i < around; ++i) {
      // The modulo closes each ring: with around 6, row 0 and i 5, a is 5 and b wraps back to 0.
      uint32_t a = uint32_t(j * around + i), b = uint32_t(j * around + (i + 1) % around);
      // The quad runs a, b, then the same two points one row up, so every edge shared by two rows
      // belongs to two quads and only the first and last rows keep single-polygon edges.
      scene.addPolygon({a, b, b + uint32_t(around), a + uint32_t(around)});
    }
  return scene;
}

// Holds first through first + count - 1; a count of 0 gives an empty set.
std::set<uint32_t> range(uint32_t first, uint32_t count) {
  std::set<uint32_t> result;
  for (uint32_t i = 0; i < count; ++i) result.insert(first + i);
  return result;
}

// `a` is taken by value, so the union is built in the copy and neither argument is changed.
std::set<uint32_t> join(std::set<uint32_t> a, const std::set<uint32_t>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

class RimPicker : public testing::Test {
 protected:
  // The ASSERT ends the test right here if the module cannot be loaded, reporting the loader's
  // error text.
  void SetUp() override {
    std::string error;
    module = modeler::Module::load(modeler::modulePath("rimpicker"), &error);
    ASSERT_NE(module, nullptr) << error;
  }
  // Runs the command; expects result 0 and one edit ended once with error 0 and selection mode 0.
  std::set<uint32_t> run(Host& host) {
    EXPECT_EQ(host.activate(*module), 0);
    EXPECT_EQ(host.edits.size(), 1u);
    if (!host.edits.empty()) {
      EXPECT_EQ(host.edits[0].scope, 0x8002);
      EXPECT_EQ(host.edits[0].endCount, 1);
      EXPECT_EQ(host.edits[0].selectionMode, 0);
    }
    // The streamed message is evaluated only when the check fails, so front() is called only on a
    // non-empty list.
    EXPECT_TRUE(host.hostErrors.empty()) << host.hostErrors.front();
    EXPECT_TRUE(host.messages.empty());
    return selectedPoints(host.scene());
  }
  std::unique_ptr<modeler::Module> module;
};

TEST_F(RimPicker, NothingSelectedSelectsEveryRim) {
  Host host(tube(6, 3));
  EXPECT_EQ(run(host), join(range(0, 6), range(18, 6)));
}

TEST_F(RimPicker, ASelectedRimPointSelectsItsRimOnly) {
  Scene scene = tube(6, 3);
  // Point 20 lies in 18..23, the last row, so only that rim is added.
  scene.points[20].selected = true;
  Host host(scene);
  EXPECT_EQ(run(host), range(18, 6));
}

TEST_F(RimPicker, OnlyInteriorPointsSelectedAddsNothing) {
  Scene scene = tube(6, 3);
  scene.points[7].selected = true;
  scene.points[14].selected = true;
  Host host(scene);
  // Points 7 and 14 are in the middle rows, so the selection is returned as it was.
  EXPECT_EQ(run(host), (std::set<uint32_t>{7, 14}));
}

TEST_F(RimPicker, RimsTouchingAtOnePointStayApart) {
  // Two quads that share only point 2: two rims through one butterfly point.
  Scene scene;
  for (int i = 0; i < 7; ++i) scene.addPoint(i, i % 2, 0);
  scene.addPolygon({0, 1, 2, 3});
  scene.addPolygon({2, 4, 5, 6});
  scene.points[0].selected = true;
  Host host(scene);
  // The rim of the first quad includes the shared point 2 but none of 4, 5 or 6.
  EXPECT_EQ(run(host), (std::set<uint32_t>{0, 1, 2, 3}));

  Scene both = scene;   // with nothing selected, both rims are taken
  both.points[0].selected = false;
  Host everything(both);
  EXPECT_EQ(run(everything), range(0, 7));
}

TEST_F(RimPicker, ButterflyBetweenTwoFansOfTriangles) {
  // Two triangle fans around points 0 and 5, joined at point 4 only; a point of the second rim selected.
  Scene scene;
  scene.addPoint(0, 0, 0);
  // i % 2 zigzags x between 1 and 2 while y climbs, giving points 1 to 4.
  for (int i = 0; i < 4; ++i) scene.addPoint(1 + i % 2, i, 0);   // 1..4
  scene.addPoint(5, 3, 0);                                          // 5, centre of the second fan
  for (int i = 0; i < 3; ++i) scene.addPoint(6 + i, 4 + i % 2, 0);  // 6..8
  scene.addPolygon({0, 1, 2});
  scene.addPolygon({0, 2, 3});
  scene.addPolygon({0, 3, 4});
  scene.addPolygon({5, 4, 6});
  scene.addPolygon({5, 6, 7});
  scene.addPolygon({5, 7, 8});
  scene.points[7].selected = true;
  Host host(scene);
  // Point 4 is shared by both fans, yet only the second fan's rim is taken, and it includes its
  // open fan's centre 5.
  EXPECT_EQ(run(host), (std::set<uint32_t>{4, 5, 6, 7, 8}));
}

TEST_F(RimPicker, LoneTwoPointPolygonIsALoop) {
  Scene scene;
  scene.addPoint(0, 0, 0);
  scene.addPoint(1, 0, 0);
  scene.addPoint(2, 0, 0);   // not on any polygon
  // A two-point polygon counts as a loop; point 2, on no polygon, must stay unselected.
  scene.addPolygon({0, 1});
  Host host(scene);
  EXPECT_EQ(run(host), (std::set<uint32_t>{0, 1}));
}

TEST_F(RimPicker, ClosedMeshChangesNothing) {
  Scene scene;
  ASSERT_TRUE(modeler::makeSampleScene("cube", &scene));
  Host host(scene);
  EXPECT_TRUE(run(host).empty());
}

TEST_F(RimPicker, OnlyForegroundLayersAreWorkedOn) {
  Scene scene = tube(4, 1);
  // The fifth argument puts these three points in layer 2, and the triangle goes there too; the
  // expected result of 0 to 7 leaves points 8, 9 and 10 out.
  uint32_t a = scene.addPoint(0, 0, 9, 2), b = scene.addPoint(1, 0, 9, 2), c = scene.addPoint(0, 1, 9, 2);
  scene.addPolygon({a, b, c}, "Default", 2);
  Host host(scene);
  EXPECT_EQ(run(host), range(0, 8));
}

TEST_F(RimPicker, ScanErrorEndsTheEditWithItAndSelectsNothing) {
  Host host(tube(6, 3));
  // The host fails the polygon scan with code 5; activate still returns 0 while the edit records
  // the 5.
  host.failPolygonScan = 5;
  EXPECT_EQ(host.activate(*module), 0);
  ASSERT_EQ(host.edits.size(), 1u);
  EXPECT_EQ(host.edits[0].error, 5);
  EXPECT_EQ(host.edits[0].endCount, 1);
  EXPECT_EQ(host.edits[0].pointsSelected, 0u);
  EXPECT_TRUE(selectedPoints(host.scene()).empty());
}

TEST_F(RimPicker, VersionServiceAndEditFailures) {
  Host host(tube(6, 3));
  const ServerEntry* server = module->findServer(kClassCommandSequence, "rimpicker");
  ASSERT_NE(server, nullptr);
  // Version 4 is refused before any edit is begun.
  EXPECT_EQ(host.activateServer(*server, 4, host.commandLocal("")), kActivateBadVersion);
  host.withholdService(kServiceMessages);
  EXPECT_EQ(host.activate(*module), kActivateMissingService);
  host.provideService(kServiceMessages);
  Host::Scope scope(host);
  // While the test holds this edit open, the module's own begin fails and activate reports
  // kActivateFailed; the edit is then ended with error 0.
  EditOperation* open = host.beginEdit(0);   // the module cannot begin its own
  EXPECT_EQ(host.activate(*module), kActivateFailed);
  open->end(open->state, 0, 0);
  EXPECT_TRUE(host.edits.size() == 1 && selectedPoints(host.scene()).empty());
}

TEST(RimPickerCommandLine, SelectsExactlyThePointsOnBoundaryEdges) {
  const std::string input = std::string(MESHTOOLS_SHARED_MESHES) + "/elephant-with-holes.off";
  std::ifstream check(input);
  if (!check) GTEST_SKIP() << "no shared mesh " << input;
  const std::string out = testing::TempDir() + "rimpicker_elephant.json";
  const std::string command = std::string(MODELER_BINARY) + " run rimpicker " + input + " -o " + out + " > " +
                              testing::TempDir() + "rimpicker_run.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // The points on edges that belong to one polygon only, counted here from the file itself.
  Scene original;
  std::string error;
  ASSERT_TRUE(modeler::readSceneFile(input, &original, &error)) << error;
  std::map<std::pair<uint32_t, uint32_t>, int> edgeUse;
  for (uint32_t p = 0; p < original.polygons.size(); ++p) {
    const uint32_t n = original.polygons[p].cornerCount, *c = original.polygonCorners(p);
    // std::minmax orders each pair so both directions of an edge count under one key, and the
    // modulo joins the last corner back to the first.
    for (uint32_t i = 0; i < n; ++i) ++edgeUse[std::minmax(c[i], c[(i + 1) % n])];
  }
  std::set<uint32_t> expected;
  // An edge used by exactly one polygon is a boundary edge, and both its end points are expected.
  for (const auto& edge : edgeUse)
    if (edge.second == 1) expected.insert({edge.first.first, edge.first.second});
  Scene result;
  ASSERT_TRUE(modeler::readSceneFile(out, &result, &error)) << error;
  EXPECT_EQ(selectedPoints(result), expected);
  EXPECT_EQ(expected.size(), 1353u);

  const std::string infoOut = testing::TempDir() + "rimpicker_info.txt";
  ASSERT_EQ(std::system((std::string(MODELER_BINARY) + " info " + out + " > " + infoOut).c_str()), 0);
  std::stringstream info;
  info << std::ifstream(infoOut).rdbuf();
  // The info command must report the same selected count as the file read back.
  EXPECT_NE(info.str().find("points: 2798 (selected 1353)"), std::string::npos) << info.str();
  std::remove(out.c_str());
}

}  // namespace
