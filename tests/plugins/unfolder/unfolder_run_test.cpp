// `unfolder` end to end through the stand-in host: layouts, developability messages, cancel, and
// the command's early ends.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "modeler/scene_io.h"
#include "unfolder_test_support.h"

namespace {

using namespace unfolder_test;

class UnfolderRun : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("MESHTOOLS_SEED", "7", 1);
    folder = makeTempFolder();
    setenv("USERPROFILE", folder.c_str(), 1);
    module = loadUnfolder();
    ASSERT_NE(module, nullptr);
  }

  // A 4x4-faced sphere cut along its cube edges, those seams written to folder/seams; the host
  // scripted to separate them. faceOf: the cube face of each polygon.
  modeler::Scene seamedCube(std::vector<int>* faceOf = nullptr) {
    std::vector<seams::EdgeDataRecord> seams;
    modeler::Scene scene = makeCube(4, true, faceOf, &seams);
    writeEdgeFile(folder + "/seams", seams);
    return scene;
  }
  void separateSeams(modeler::Host& host) const {
    host.panelScript.answers = {{"Separate Edge", "on"}, {"Edge Data", folder + "/seams"}};
  }

  static size_t countMessages(const modeler::Host& host, const std::string& text) {
    return size_t(std::count_if(host.messages.begin(), host.messages.end(),
                                [&](const modeler::MessageRecord& m) { return m.text == text; }));
  }
  static size_t uvValueCount(const modeler::Scene& scene, const std::string& name = kUvMap) {
    const modeler::VertexMap* map = scene.findMap(kMapTypeUv, name);
    return map == nullptr ? 0 : map->pointValueCount() + map->polygonValueCount();
  }
  static size_t countEvents(const modeler::Host& host, modeler::MonitorEvent::Kind kind) {
    return size_t(std::count_if(host.monitorEvents.begin(), host.monitorEvents.end(),
                                [&](const modeler::MonitorEvent& e) { return e.kind == kind; }));
  }
  // Gives every point an old UV from a generic linear projection.
  static void addOldUvs(modeler::Scene& scene) {
    modeler::VertexMap& map = scene.map(kMapTypeUv, kUvMap, 2);
    for (uint32_t p = 0; p < scene.points.size(); ++p) {
      const double* x = scene.points[p].position;
      const float uv[2] = {float(0.5 + 0.2 * x[0] + 0.1 * x[2]), float(0.5 + 0.2 * x[1] + 0.13 * x[2])};
      map.setPointValue(p, uv);
    }
  }

  std::string folder;
  std::unique_ptr<modeler::Module> module;
};

struct Box {
  double low[2] = {1e300, 1e300};
  double high[2] = {-1e300, -1e300};
  void add(const float uv[2]) {
    for (int k = 0; k < 2; ++k) {
      low[k] = std::min(low[k], double(uv[k]));
      high[k] = std::max(high[k], double(uv[k]));
    }
  }
  bool overlaps(const Box& o) const {
    return low[0] < o.high[0] && o.low[0] < high[0] && low[1] < o.high[1] && o.low[1] < high[1];
  }
};

// ---- layouts

TEST_F(UnfolderRun, SeamsCutASphereIntoDiscsThatArePackedIntoTheUnitSquare) {
  std::vector<int> faceOf;
  const modeler::Scene scene = seamedCube(&faceOf);
  modeler::Host host(scene);
  separateSeams(host);

  EXPECT_EQ(host.activate(*module), 0);
  EXPECT_TRUE(host.scriptErrors.empty());
  EXPECT_TRUE(host.hostErrors.empty());
  ASSERT_EQ(host.edits.size(), 1u);
  EXPECT_EQ(host.edits[0].endCount, 1);
  EXPECT_EQ(host.edits[0].error, 0);
  ASSERT_FALSE(host.commands.empty());
  EXPECT_EQ(host.commands.back().text, "SELECTVMAP TXUV \"UV Texture\"");
  EXPECT_EQ(countMessages(host, "This mesh can not be developed"), 0u);
  EXPECT_EQ(countMessages(host, "There are some charts which can not be developed"), 0u);

  const UvCheck check = checkUvs(host.scene());
  EXPECT_EQ(check.mappedPolygons, scene.polygons.size());
  EXPECT_EQ(check.flippedTriangles, 0u);
  EXPECT_EQ(check.outsideUnitSquare, 0u);

  // One chart per cube face; their UV boxes are apart.
  std::array<Box, 6> boxes;
  for (uint32_t q = 0; q < host.scene().polygons.size(); ++q) {
    for (uint32_t k = 0; k < 4; ++k) {
      float uv[2];
      ASSERT_TRUE(cornerUv(host.scene(), q, k, uv));
      boxes[size_t(faceOf[q])].add(uv);
    }
  }
  for (size_t a = 0; a < 6; ++a) {
    for (size_t b = a + 1; b < 6; ++b) EXPECT_FALSE(boxes[a].overlaps(boxes[b])) << a << " " << b;
  }
}

TEST_F(UnfolderRun, ClosedMeshWithoutSeamsCannotBeDeveloped) {
  modeler::Host host(makeCube(3, true));
  // The chart without a boundary makes the flattening code say so; inside a host that line goes
  // to standard output with the module's other developer lines, never to standard error.
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(host.activate(*module), 0);
  std::fflush(stdout);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "");
  EXPECT_NE(out.find("s_bound empty\n"), std::string::npos);
  EXPECT_EQ(countMessages(host, "This mesh can not be developed"), 1u);
  EXPECT_EQ(countMessages(host, "There are some charts which can not be developed"), 0u);
  EXPECT_EQ(uvValueCount(host.scene()), 0u);
}

TEST_F(UnfolderRun, ClosedComponentsAreDroppedWithOneMessage) {
  modeler::Scene scene;
  std::vector<std::array<uint32_t, 2>> grids;
  grids.push_back(addCurvedGrid(scene, 3, 0.0, 0.0));
  addClosedCube(scene, 2, 5.0);
  grids.push_back(addCurvedGrid(scene, 3, 0.0, 3.0));
  addClosedCube(scene, 2, 9.0);
  grids.push_back(addCurvedGrid(scene, 3, 0.0, 6.0));
  modeler::Host host(scene);

  EXPECT_EQ(host.activate(*module), 0);
  EXPECT_EQ(countMessages(host, "There are some charts which can not be developed"), 1u);
  EXPECT_EQ(countMessages(host, "This mesh can not be developed"), 0u);
  size_t mapped = 0;
  for (uint32_t q = 0; q < host.scene().polygons.size(); ++q) mapped += polygonHasUvs(host.scene(), q) ? 1 : 0;
  EXPECT_EQ(mapped, 3u * 9u);
  for (const auto& grid : grids) {
    for (uint32_t q = grid[1]; q < grid[1] + 9; ++q) EXPECT_TRUE(polygonHasUvs(host.scene(), q)) << q;
  }
  const UvCheck check = checkUvs(host.scene());
  EXPECT_EQ(check.flippedTriangles, 0u);
  EXPECT_EQ(check.outsideUnitSquare, 0u);
}

TEST_F(UnfolderRun, FansJoinedOnlyByZeroAreaTrianglesUnfoldWholeAndFlat) {
  // Two fans on either side of a line, their rim points alternating along it and zipped
  // together by collinear triangles: the chart falls in two when those are left out of the
  // flattening, and both halves must still come out unflipped, uncollapsed and side by side.
  const int n = 6;
  modeler::Scene scene;
  std::vector<uint32_t> top, bottom;
  for (int i = 0; i <= n; ++i) top.push_back(scene.addPoint(i, 0.0, 0.0));
  for (int i = 0; i <= n; ++i) bottom.push_back(scene.addPoint(i + 0.5, 0.0, 0.0));
  const uint32_t a = scene.addPoint(n / 2.0, 2.0, 0.7), b = scene.addPoint(n / 2.0 + 0.5, -2.0, 0.7);
  for (int i = 0; i < n; ++i) {
    scene.addPolygon({top[i], top[i + 1], a});
    scene.addPolygon({bottom[i + 1], bottom[i], b});
    scene.addPolygon({bottom[i], bottom[i + 1], top[i + 1]});
    scene.addPolygon({bottom[i], top[i + 1], top[i]});
  }
  modeler::Host host(scene);
  ASSERT_EQ(host.activate(*module), 0);
  double uvTotal = 0.0, total3d = 0.0;
  for (uint32_t q = 0; q < scene.polygons.size(); ++q) {
    ASSERT_TRUE(polygonHasUvs(host.scene(), q));
    uvTotal += std::fabs(polygonUvArea(host.scene(), q));
    total3d += q % 4 < 2 ? 1.0 : 0.0;  // the fan triangles all have the same 3D area
  }
  for (uint32_t q = 0; q < scene.polygons.size(); ++q) {
    const double share = polygonUvArea(host.scene(), q) / uvTotal;
    if (q % 4 < 2) {
      EXPECT_NEAR(share, 1.0 / total3d, 0.05 / total3d) << "polygon " << q;
    } else {
      EXPECT_LT(std::fabs(share), 1e-5) << "polygon " << q;
    }
  }
}

TEST_F(UnfolderRun, RealScanFlattensWithoutFlipsInsideTheUnitSquare) {
  modeler::Scene scene;
  std::string error;
  const std::string mesh = std::string(MESHTOOLS_SHARED_MESHES) + "/nefertiti.off";
  if (!std::ifstream(mesh)) GTEST_SKIP() << "no shared mesh " << mesh;
  ASSERT_TRUE(modeler::readSceneFile(mesh, &scene, &error)) << error;
  modeler::Host host(scene);
  EXPECT_EQ(host.activate(*module), 0);
  const UvCheck check = checkUvs(host.scene());
  EXPECT_EQ(check.mappedPolygons, scene.polygons.size());
  EXPECT_EQ(check.flippedTriangles, 0u);
  EXPECT_EQ(check.outsideUnitSquare, 0u);

  // The same seed gives the same layout, bit for bit.
  modeler::Host again(scene);
  EXPECT_EQ(again.activate(*module), 0);
  for (uint32_t q = 0; q < scene.polygons.size(); ++q) {
    for (uint32_t k = 0; k < 3; ++k) {
      float a[2], b[2];
      ASSERT_TRUE(cornerUv(host.scene(), q, k, a));
      ASSERT_TRUE(cornerUv(again.scene(), q, k, b));
      ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "polygon " << q;
    }
  }
}

// ---- remake

TEST_F(UnfolderRun, RemakeRefitsEveryIslandIntoItsOldBox) {
  std::vector<int> faceOf;
  std::vector<seams::EdgeDataRecord> seams;
  modeler::Scene scene = makeCube(3, true, &faceOf, &seams);
  const std::string edges = folder + "/seams";
  writeEdgeFile(edges, seams);
  modeler::Host host(scene);
  host.panelScript.answers = {{"Separate Edge", "on"}, {"Edge Data", edges}};
  ASSERT_EQ(host.activate(*module), 0);
  const modeler::Scene first = host.scene();
  std::array<Box, 6> boxes;
  for (uint32_t q = 0; q < first.polygons.size(); ++q) {
    for (uint32_t k = 0; k < 4; ++k) {
      float uv[2];
      ASSERT_TRUE(cornerUv(first, q, k, uv));
      boxes[size_t(faceOf[q])].add(uv);
    }
  }

  host.panelScript.answers = {{"Remake Existing UV", "on"}, {"Relaxation Iteration", "5"}};
  ASSERT_EQ(host.activate(*module), 0);
  const modeler::Scene& second = host.scene();
  EXPECT_EQ(uvValueCount(second), uvValueCount(first));   // only existing values are overwritten
  for (uint32_t q = 0; q < second.polygons.size(); ++q) {
    const Box& box = boxes[size_t(faceOf[q])];
    for (uint32_t k = 0; k < 4; ++k) {
      float uv[2];
      ASSERT_TRUE(cornerUv(second, q, k, uv));
      for (int c = 0; c < 2; ++c) {
        EXPECT_GE(uv[c], box.low[c] - 1e-5) << "polygon " << q;
        EXPECT_LE(uv[c], box.high[c] + 1e-5) << "polygon " << q;
      }
    }
  }
  EXPECT_EQ(checkUvs(second).flippedTriangles, 0u);
}

TEST_F(UnfolderRun, RemakeChartsSharingAPointValueDoNotOverwriteEachOther) {
  // Two selected quads that meet at one point, each its own UV island, both showing that point's
  // value; a third, unselected island meets the first at another point.
  modeler::Scene scene;
  const double xyz[10][3] = {{0, 0, 0},    {1, 0, 0.1}, {1, 1, 0},     {0, 1, 0.1},   {2, 1, 0.1},
                             {2, 2, 0},    {1, 2, 0.1}, {-1, 0, 0.1},  {-1, -1, 0},   {0, -1, 0.1}};
  for (const auto& p : xyz) scene.addPoint(p[0], p[1], p[2]);
  scene.addPolygon({0, 1, 2, 3}, "Default", 1, true);
  scene.addPolygon({2, 4, 5, 6}, "Default", 1, true);
  scene.addPolygon({0, 9, 8, 7}, "Default", 1, false);
  const float uv[10][2] = {{0.0f, 0.0f}, {0.4f, 0.0f}, {0.4f, 0.4f}, {0.0f, 0.4f}, {0.8f, 0.4f},
                           {0.8f, 0.8f}, {0.4f, 0.8f}, {-0.4f, 0.0f}, {-0.4f, -0.4f}, {0.0f, -0.4f}};
  modeler::VertexMap& map = scene.map(kMapTypeUv, kUvMap, 2);
  for (uint32_t p = 0; p < 10; ++p) map.setPointValue(p, uv[p]);
  modeler::Host host(scene);
  host.panelScript.answers = {{"Remake Existing UV", "on"}};
  ASSERT_EQ(host.activate(*module), 0);

  const double low[2][2] = {{0.0, 0.0}, {0.4, 0.4}};
  for (uint32_t q = 0; q < 2; ++q) {
    for (uint32_t k = 0; k < 4; ++k) {
      float value[2];
      ASSERT_TRUE(cornerUv(host.scene(), q, k, value));
      for (int c = 0; c < 2; ++c) {
        EXPECT_GE(value[c], low[q][c] - 1e-5) << "polygon " << q << " corner " << k;
        EXPECT_LE(value[c], low[q][c] + 0.4 + 1e-5) << "polygon " << q << " corner " << k;
      }
    }
    EXPECT_GT(std::fabs(polygonUvArea(host.scene(), q)), 0.01);
  }
  for (uint32_t k = 0; k < 4; ++k) {
    float before[2], after[2];
    ASSERT_TRUE(cornerUv(scene, 2, k, before));
    ASSERT_TRUE(cornerUv(host.scene(), 2, k, after));
    EXPECT_EQ(after[0], before[0]) << "corner " << k;
    EXPECT_EQ(after[1], before[1]) << "corner " << k;
  }
}

// ---- cancel

struct CancelCase {
  const char* iterations;
  uint32_t stopAtStep;
  int fewestWritten, mostWritten;  // faces
};

TEST_F(UnfolderRun, CancelKeepsFinishedChartsAndLeavesTheRestAlone) {
  // Without relaxation each chart takes one step: the stop at the second leaves two charts. With
  // it the stop falls inside some chart's relaxation (how many sweeps a chart takes is the
  // relaxation's business): the finished charts and the cancelled one keep their new UVs.
  const CancelCase cases[] = {{"0", 2, 2, 2}, {"40", 50, 1, 5}};
  for (const CancelCase& c : cases) {
    SCOPED_TRACE(c.iterations);
    std::vector<int> faceOf;
    std::vector<seams::EdgeDataRecord> seams;
    modeler::Scene scene = makeCube(3, true, &faceOf, &seams);
    addOldUvs(scene);
    const std::string edges = folder + "/seams";
    writeEdgeFile(edges, seams);
    modeler::Host host(scene);
    host.panelScript.answers = {{"Separate Edge", "on"}, {"Edge Data", edges}, {"Relaxation Iteration", c.iterations}};
    host.monitorStopAtStep = c.stopAtStep;

    EXPECT_EQ(host.activate(*module), 0);
    EXPECT_EQ(countEvents(host, modeler::MonitorEvent::Destroy), 1u);
    std::array<int, 6> changed{};
    std::array<int, 6> unchanged{};
    for (uint32_t q = 0; q < host.scene().polygons.size(); ++q) {
      for (uint32_t k = 0; k < 4; ++k) {
        float before[2], after[2];
        ASSERT_TRUE(cornerUv(scene, q, k, before));
        ASSERT_TRUE(cornerUv(host.scene(), q, k, after));
        (before[0] == after[0] && before[1] == after[1] ? unchanged : changed)[size_t(faceOf[q])] += 1;
      }
    }
    int writtenFaces = 0;
    for (size_t f = 0; f < 6; ++f) {
      // A face is either a finished chart (all its corners rewritten) or untouched.
      EXPECT_TRUE(changed[f] == 0 || unchanged[f] == 0) << "face " << f;
      writtenFaces += changed[f] > 0 ? 1 : 0;
    }
    EXPECT_GE(writtenFaces, c.fewestWritten);
    EXPECT_LE(writtenFaces, c.mostWritten);
  }
}

// ---- threads

// Every corner UV of every polygon, in polygon and corner order (NaN where a corner has none).
std::vector<float> allCornerUvs(const modeler::Scene& scene) {
  std::vector<float> values;
  for (uint32_t q = 0; q < scene.polygons.size(); ++q) {
    for (uint32_t k = 0; k < scene.polygons[q].cornerCount; ++k) {
      float uv[2] = {NAN, NAN};
      cornerUv(scene, q, k, uv);
      values.insert(values.end(), uv, uv + 2);
    }
  }
  return values;
}

TEST_F(UnfolderRun, TheSameSeedGivesTheSameUvsOnOneTwoAndEightThreads) {
  // Charts of different sizes (each draws its own farthest-pair starts and relaxation directions)
  // and a sphere cut into six discs; a stop inside a relaxation must cut the same chart at the
  // same sweep on any number of threads.
  std::vector<seams::EdgeDataRecord> seams;
  modeler::Scene scene = makeCube(4, true, nullptr, &seams);
  for (int i = 0; i < 9; ++i) addCurvedGrid(scene, 5 + i, 3.0 + 2.0 * i, 0.0);
  const std::string edges = folder + "/seams";
  writeEdgeFile(edges, seams);
  // Puts back the suite's environment however the test ends (an ASSERT returns early).
  struct EnvironmentRestorer {
    ~EnvironmentRestorer() {
      unsetenv("MESHTOOLS_THREADS");
      setenv("MESHTOOLS_SEED", "7", 1);
    }
  } restorer;
  struct Case { const char* seed; uint32_t stopAtStep; };
  for (const Case& c : {Case{"7", 0}, Case{"11", 0}, Case{"7", 90}}) {
    SCOPED_TRACE(std::string("seed ") + c.seed + " stop at " + std::to_string(c.stopAtStep));
    setenv("MESHTOOLS_SEED", c.seed, 1);
    std::vector<float> reference;
    for (const char* threads : {"1", "2", "8"}) {
      setenv("MESHTOOLS_THREADS", threads, 1);
      modeler::Host host(scene);
      host.panelScript.answers = {{"Separate Edge", "on"}, {"Edge Data", edges}};
      host.monitorStopAtStep = c.stopAtStep;
      ASSERT_EQ(host.activate(*module), 0);
      const std::vector<float> uvs = allCornerUvs(host.scene());
      if (reference.empty()) {
        reference = uvs;
        EXPECT_GT(checkUvs(host.scene()).mappedPolygons, 0u);
      } else {
        // Bitwise: NaN (no UV) matches NaN.
        ASSERT_EQ(uvs.size(), reference.size());
        EXPECT_EQ(std::memcmp(uvs.data(), reference.data(), uvs.size() * sizeof(float)), 0) << threads << " threads";
      }
    }
  }
}

// ---- progress

TEST_F(UnfolderRun, ProgressPlansChartsTimesIterationsAndEveryChartAdvancesByThem) {
  modeler::Scene scene;
  for (int i = 0; i < 7; ++i) addCurvedGrid(scene, 2, 2.0 * i, 0.0);
  struct Case {
    const char* iterations;
    uint32_t total;
    uint64_t reported;  // 0: at least `total` (the count saturates, the relaxation ends early)
  };
  // The largest accepted value plans more steps than the count can hold: it saturates.
  const Case cases[] = {{"0", 7, 7}, {"40", 280, 7 * 41}, {"2147483647", INT32_MAX, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iterations);
    modeler::Host host(scene);
    host.panelScript.answers = {{"Relaxation Iteration", c.iterations}};
    ASSERT_EQ(host.activate(*module), 0);
    uint64_t reported = 0;
    for (const modeler::MonitorEvent& event : host.monitorEvents) {
      if (event.kind == modeler::MonitorEvent::Init) {
        EXPECT_EQ(event.count, c.total);
      } else if (event.kind == modeler::MonitorEvent::Step) {
        reported += event.count;
      }
    }
    EXPECT_EQ(countEvents(host, modeler::MonitorEvent::Init), 1u);
    if (c.reported != 0) {
      EXPECT_EQ(reported, c.reported);
    } else {
      EXPECT_GE(reported, c.total);
    }
    EXPECT_EQ(countEvents(host, modeler::MonitorEvent::Done), 1u);
    EXPECT_EQ(countEvents(host, modeler::MonitorEvent::Destroy), 1u);
    EXPECT_EQ(checkUvs(host.scene()).mappedPolygons, scene.polygons.size());
  }
}

// ---- early ends

TEST_F(UnfolderRun, EarlyEndsReturnTheirCodesAndTouchNothing) {
  {
    modeler::Host host(makeCube(2, false));
    EXPECT_EQ(activateWithLookup(host, *module, modeler::Host::globalLookup(), 2), 1);
    EXPECT_TRUE(host.edits.empty());
    EXPECT_TRUE(host.panels.empty());
  }
  for (const char* service : {kServiceMessages, kServiceSceneObjects, kServiceStateQuery, kServiceMonitor,
                              kServicePanels}) {
    modeler::Host host(makeCube(2, false));
    host.withholdService(service);
    EXPECT_EQ(host.activate(*module), 2) << service;
    EXPECT_TRUE(host.edits.empty());
    EXPECT_TRUE(host.panels.empty());
  }
  {
    modeler::Host host(makeCube(2, false));
    host.panelScript.cancel = true;
    EXPECT_EQ(host.activate(*module), 0);
    EXPECT_TRUE(host.edits.empty());
  }
  {
    modeler::Host host(makeCube(2, false));
    EditOperation* open = host.beginEdit(kEditScopeAll);   // the module cannot open its own
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(activateWithLookup(host, *module, modeler::Host::globalLookup()), 3);
    open->end(open->state, 0, 0);
    EXPECT_EQ(host.edits.size(), 1u);
  }
  {
    modeler::Scene scene;
    addCurvedGrid(scene, 2, 0.0, 0.0);
    modeler::Host host(scene);
    host.failPolygonScan = 5;
    EXPECT_EQ(host.activate(*module), 0);
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].endCount, 1);
    EXPECT_EQ(host.edits[0].error, 5);
    EXPECT_TRUE(host.commands.empty());
  }
}

TEST_F(UnfolderRun, MissingEdgeDataFileIsReportedAndNothingIsWritten) {
  modeler::Scene scene;
  addCurvedGrid(scene, 3, 0.0, 0.0);
  modeler::Host host(scene);
  const std::string path = folder + "/no such file";
  host.panelScript.answers = {{"Separate Edge", "on"}, {"Edge Data", path}};

  EXPECT_EQ(host.activate(*module), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].kind, modeler::MessageRecord::Error);
  EXPECT_EQ(host.messages[0].text, "cannot open file");
  EXPECT_EQ(host.messages[0].secondText, path);
  EXPECT_EQ(uvValueCount(host.scene()), 0u);
  EXPECT_TRUE(host.commands.empty());
  ASSERT_EQ(host.edits.size(), 1u);
  EXPECT_EQ(host.edits[0].endCount, 1);
}

TEST_F(UnfolderRun, EdgeDataIsReadOnlyWhenAskedAndMatchesOnlyItsOwnLayer) {
  {
    // "Separate Edge" off: the path is never opened, however wrong it is.
    modeler::Scene scene;
    addCurvedGrid(scene, 3, 0.0, 0.0);
    modeler::Host host(scene);
    host.panelScript.answers = {{"Separate Edge", "off"}, {"Edge Data", folder + "/no such file"}};
    EXPECT_EQ(host.activate(*module), 0);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(checkUvs(host.scene()).mappedPolygons, scene.polygons.size());
  }
  {
    // Seams stored under another layer match no point: the closed mesh stays one chart.
    std::vector<seams::EdgeDataRecord> seams;
    modeler::Scene scene = makeCube(3, true, nullptr, &seams);
    for (seams::EdgeDataRecord& record : seams) record.layer += 1;
    const std::string edges = folder + "/other-layer";
    writeEdgeFile(edges, seams);
    modeler::Host host(scene);
    host.panelScript.answers = {{"Separate Edge", "on"}, {"Edge Data", edges}};
    EXPECT_EQ(host.activate(*module), 0);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "This mesh can not be developed");
    EXPECT_EQ(uvValueCount(host.scene()), 0u);
  }
}

TEST_F(UnfolderRun, MalformedEdgeDataFilesNeverBreakARun) {
  modeler::Scene scene;
  addCurvedGrid(scene, 3, 0.0, 0.0);
  seams::EdgeDataRecord nan;
  nan.layer = 1;
  std::copy(scene.points[0].position, scene.points[0].position + 3, nan.first);
  nan.second[0] = std::nan("");
  seams::EdgeDataRecord real;
  real.layer = 1;
  std::copy(scene.points[1].position, scene.points[1].position + 3, real.first);
  std::copy(scene.points[5].position, scene.points[5].position + 3, real.second);
  std::vector<unsigned char> truncated = edgeFileBytes(2, {real, real});
  truncated.resize(truncated.size() - 7);
  const std::vector<std::vector<unsigned char>> files = {
      truncated,
      std::vector<unsigned char>(333, 0x5A),                 // garbage, huge count
      edgeFileBytes(1, {nan}),
      edgeFileBytes(2000000000, {real}),
      edgeFileBytes(-1, {real}),
      {},
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string path = folder + "/edges" + std::to_string(i);
    writeBytes(path, files[i]);
    modeler::Host host(scene);
    host.panelScript.answers = {{"Separate Edge", "on"}, {"Edge Data", path}};
    EXPECT_EQ(host.activate(*module), 0);
    EXPECT_TRUE(host.hostErrors.empty());
    EXPECT_EQ(checkUvs(host.scene()).mappedPolygons, scene.polygons.size());
    EXPECT_EQ(host.messages.size(), 0u);
  }
}

// ---- failures inside the run

TEST_F(UnfolderRun, AnErrorInsideTheRunEndsTheEditWithAnErrorAndReturns3) {
  modeler::Scene scene;
  addCurvedGrid(scene, 3, 0.0, 0.0);
  modeler::Host host(scene);
  ThrowingMonitor::reset();
  ThrowingMonitor::where = ThrowingMonitor::Where::Step;
  ThrowingMonitor::what = ThrowingMonitor::What::RuntimeError;

  EXPECT_EQ(activateWithLookup(host, *module, throwingMonitorLookup()), 3);
  ASSERT_EQ(host.edits.size(), 1u);
  EXPECT_EQ(host.edits[0].endCount, 1);
  EXPECT_NE(host.edits[0].error, 0);
  EXPECT_FALSE(host.edits[0].committed);
  EXPECT_EQ(ThrowingMonitor::destroyed, 1);
  EXPECT_TRUE(host.commands.empty());
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().kind, modeler::MessageRecord::Error);
  EXPECT_EQ(uvValueCount(host.scene()), 0u);
}

TEST_F(UnfolderRun, OutOfMemoryInAChartDropsItOutsideTheChartsDiscardsTheEdit) {
  modeler::Scene scene;
  addCurvedGrid(scene, 3, 0.0, 0.0);
  {
    // In the chart's pipeline: the chart is dropped and the run ends normally.
    modeler::Host host(scene);
    ThrowingMonitor::reset();
    ThrowingMonitor::where = ThrowingMonitor::Where::Step;
    ThrowingMonitor::what = ThrowingMonitor::What::BadAlloc;
    EXPECT_EQ(activateWithLookup(host, *module, throwingMonitorLookup()), 0);
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].error, 0);
    EXPECT_EQ(uvValueCount(host.scene()), 0u);
    EXPECT_EQ(ThrowingMonitor::destroyed, 1);
    EXPECT_EQ(host.commands.size(), 1u);
  }
  {
    // Outside the charts' pipelines the map may be half written: nothing is kept or selected.
    modeler::Host host(scene);
    ThrowingMonitor::reset();
    ThrowingMonitor::where = ThrowingMonitor::Where::Init;
    ThrowingMonitor::what = ThrowingMonitor::What::BadAlloc;
    EXPECT_EQ(activateWithLookup(host, *module, throwingMonitorLookup()), 0);
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].endCount, 1);
    EXPECT_NE(host.edits[0].error, 0);
    EXPECT_FALSE(host.edits[0].committed);
    EXPECT_TRUE(host.commands.empty());
    EXPECT_EQ(ThrowingMonitor::destroyed, 1);
  }
}

// A host may unload a module between commands: nothing a flattening leaves behind on the threads
// that ran it (a thread-local table with a destructor, for one) may pin the module in memory.
// One thread, so that the flattening runs on the thread that stays (workers end with their pool).
TEST_F(UnfolderRun, UnloadsAfterFlatteningCharts) {
  struct OneThread {
    const char* before = std::getenv("MESHTOOLS_THREADS");
    const std::string value = before == nullptr ? "" : before;
    OneThread() { setenv("MESHTOOLS_THREADS", "1", 1); }
    ~OneThread() { before == nullptr ? unsetenv("MESHTOOLS_THREADS") : setenv("MESHTOOLS_THREADS", value.c_str(), 1); }
  } oneThread;
  const modeler::Scene scene = seamedCube();
  {
    modeler::Host host(scene);
    separateSeams(host);
    ASSERT_EQ(host.activate(*module), 0);
    ASSERT_EQ(checkUvs(host.scene()).mappedPolygons, scene.polygons.size());
  }
  module.reset();
  const std::string path = modeler::modulePath("unfolder");
  void* stillLoaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(stillLoaded, nullptr);
  if (stillLoaded != nullptr) dlclose(stillLoaded);
}

}  // namespace
