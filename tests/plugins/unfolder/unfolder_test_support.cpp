/*
 * Builds test meshes (a subdivided cube, optionally pushed onto the unit sphere, curved open grids
 * and closed cubes), writes edge data files, and reads polygon UVs back to count mapped, flipped
 * and out-of-range polygons. makeCube shares points between quads and faces through a
 * lattice-keyed map and gathers the segments on the 12 cube edges as seam records. The throwing
 * monitor keeps its settings in static fields: the monitor callbacks read them, and
 * throwingMonitorLookup serves that monitor while passing every other service name to the host's
 * global lookup. reset puts the settings back to their defaults between tests.
 */
#include "unfolder_test_support.h"
#include "tests/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <stdexcept>

namespace unfolder_test {

namespace {

// Integer lattice coordinates in 0..n; operator< orders them by x, then y, then z so they can key
// a std::map.
struct Lattice {
  int x, y, z;
  bool operator<(const Lattice& o) const {
    return x != o.x ? x < o.x : (y != o.y ? y < o.y : z < o.z);
  }
};

// Face f: axis f / 2, sign + for even f. Tangents (t1, t2) with t1 x t2 = the outward normal.
Lattice facePoint(int face, int n, int i, int j) {
  // Face 0 gives (n, i, j). Face 1 swaps the tangents and gives (0, j, i), so i then j stays
  // counter-clockwise seen from outside even though the normal flips.
  const int axis = face / 2;
  const bool positive = face % 2 == 0;
  int c[3];
  c[axis] = positive ? n : 0;
  int t1 = (axis + 1) % 3;
  int t2 = (axis + 2) % 3;
  if (!positive) std::swap(t1, t2);
  c[t1] = i;
  c[t2] = j;
  return {c[0], c[1], c[2]};
}

}  // namespace

modeler::Scene makeCube(int n, bool spherical, std::vector<int>* faceOfPolygon,
                        std::vector<seams::EdgeDataRecord>* cubeEdges) {
  modeler::Scene scene;
  // Keyed by lattice point, so a corner shared by neighbouring quads or by adjacent faces becomes
  // a single scene point.
  std::map<Lattice, uint32_t> index;
  auto pointOf = [&](const Lattice& l) {
    const auto found = index.find(l);
    if (found != index.end()) return found->second;
    // Maps 0..n onto -1..1; with n = 4, l.x = 1 gives -0.5. Every lattice point has one coordinate
    // at 0 or n, so the length used for normalising is at least 1.
    double p[3] = {2.0 * l.x / n - 1.0, 2.0 * l.y / n - 1.0, 2.0 * l.z / n - 1.0};
    if (spherical) {
      const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      for (double& c : p) c /= length;
    }
    const uint32_t id = scene.addPoint(p[0], p[1], p[2]);
    index.emplace(l, id);
    return id;
  };
  std::set<std::pair<uint32_t, uint32_t>> edges;
  // Counts the coordinates where both ends sit at the same extreme (0 or n); two such coordinates
  // put the segment on a cube edge. With n = 2, (2,2,0)-(2,2,1) qualifies, but (2,1,0)-(2,1,1)
  // does not.
  auto onCubeEdge = [n](const Lattice& a, const Lattice& b) {
    const int ca[3] = {a.x, a.y, a.z};
    const int cb[3] = {b.x, b.y, b.z};
    int shared = 0;
    for (int k = 0; k < 3; ++k) shared += (ca[k] == cb[k] && (ca[k] == 0 || ca[k] == n)) ? 1 : 0;
    return shared >= 2;
  };
  for (int face = 0; face < 6; ++face) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const Lattice corners[4] = {facePoint(face, n, i, j), facePoint(face, n, i + 1, j),
                                    facePoint(face, n, i + 1, j + 1), facePoint(face, n, i, j + 1)};
        std::vector<uint32_t> ids;
        for (const Lattice& l : corners) ids.push_back(pointOf(l));
        scene.addPolygon(ids);
        if (faceOfPolygon != nullptr) faceOfPolygon->push_back(face);
        for (int k = 0; k < 4; ++k) {
          const Lattice& a = corners[k];
          const Lattice& b = corners[(k + 1) % 4];
          if (!onCubeEdge(a, b)) continue;
          const uint32_t ia = ids[size_t(k)];
          const uint32_t ib = ids[size_t((k + 1) % 4)];
          // Stored with the smaller id first in a set, so a segment reached from both adjacent
          // faces appears once, which gives 12 n records.
          edges.emplace(std::min(ia, ib), std::max(ia, ib));
        }
      }
    }
  }
  if (cubeEdges != nullptr) {
    for (const auto& edge : edges) {
      seams::EdgeDataRecord record;
      record.layer = 1;
      // Copies positions from the scene, so spherical cubes give seam records in projected
      // coordinates.
      std::memcpy(record.first, scene.points[edge.first].position, sizeof record.first);
      std::memcpy(record.second, scene.points[edge.second].position, sizeof record.second);
      cubeEdges->push_back(record);
    }
  }
  return scene;
}

// Adds (n+1)^2 points row by row with height 0.15 sin(3x) cos(2y), then n^2 quads over them.
std::array<uint32_t, 2> addCurvedGrid(modeler::Scene& scene, int n, double offsetX, double offsetY) {
  const uint32_t firstPoint = uint32_t(scene.points.size());
  const uint32_t firstPolygon = uint32_t(scene.polygons.size());
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      const double x = double(i) / n;
      const double y = double(j) / n;
      scene.addPoint(offsetX + x, offsetY + y, 0.15 * std::sin(3.0 * x) * std::cos(2.0 * y));
    }
  }
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // Lower-left point of cell (i, j). With n = 2 and cell (0, 0) the quad is 0, 1, 4, 3.
      const uint32_t a = firstPoint + uint32_t(j * (n + 1) + i);
      scene.addPolygon({a, a + 1, a + uint32_t(n + 1) + 1, a + uint32_t(n + 1)});
    }
  }
  return {firstPoint, firstPolygon};
}

void addClosedCube(modeler::Scene& scene, int n, double offsetX) {
  // Builds a flat cube with no seam output, then copies it in shifted by offsetX; corner indices
  // move up by base.
  const modeler::Scene cube = makeCube(n, false, nullptr, nullptr);
  const uint32_t base = uint32_t(scene.points.size());
  for (const modeler::ScenePoint& p : cube.points) scene.addPoint(p.position[0] + offsetX, p.position[1], p.position[2]);
  for (uint32_t q = 0; q < cube.polygons.size(); ++q) {
    std::vector<uint32_t> ids;
    const uint32_t* corners = cube.polygonCorners(q);
    for (uint32_t k = 0; k < cube.polygons[q].cornerCount; ++k) ids.push_back(base + corners[k]);
    scene.addPolygon(ids);
  }
}

std::vector<unsigned char> edgeFileBytes(int32_t count, const std::vector<seams::EdgeDataRecord>& records) {
  // Overwrites the count field after encoding, so a test can write a count that differs from the
  // number of records.
  std::vector<unsigned char> bytes = seams::encodeEdgeData(records);
  seams::encodeEdgeDataCount(bytes.data(), count);
  return bytes;
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  // On failure ASSERT_NE returns from this function. With empty bytes nothing is written, so the
  // file ends up empty.
  ASSERT_NE(file, nullptr) << path;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void writeEdgeFile(const std::string& path, const std::vector<seams::EdgeDataRecord>& records) {
  writeBytes(path, edgeFileBytes(int32_t(records.size()), records));
}

std::string makeTempFolder() { return testsupport::makeTempFolder("unfolder-test-"); }

bool cornerUv(const modeler::Scene& scene, uint32_t polygon, uint32_t corner, float out[2],
              const std::string& mapName) {
  // Returns false when the map is missing. Otherwise it tries the polygon's own value for the
  // point first, then the point's value.
  const modeler::VertexMap* map = scene.findMap(kMapTypeUv, mapName);
  if (map == nullptr) return false;
  const uint32_t point = scene.polygonCorners(polygon)[corner];
  return map->polygonValue(polygon, point, out) || map->pointValue(point, out);
}

bool polygonHasUvs(const modeler::Scene& scene, uint32_t polygon, const std::string& mapName) {
  float uv[2];
  for (uint32_t k = 0; k < scene.polygons[polygon].cornerCount; ++k) {
    if (!cornerUv(scene, polygon, k, uv, mapName)) return false;
  }
  return true;
}

double polygonUvArea(const modeler::Scene& scene, uint32_t polygon, const std::string& mapName) {
  const uint32_t n = scene.polygons[polygon].cornerCount;
  double area = 0.0;
  float a[2], b[2];
  for (uint32_t k = 0; k < n; ++k) {
    // Reverse of the host order.
    cornerUv(scene, polygon, n - 1 - k, a, mapName);
    // Corner k of the reversed order is n-1-k, and the one after it is (2n-2-k) % n. With n = 4
    // and k = 3 this pairs corner 0 with corner 3, closing the shoelace sum.
    cornerUv(scene, polygon, (2 * n - 2 - k) % n, b, mapName);
    area += double(a[0]) * b[1] - double(a[1]) * b[0];
  }
  return area / 2.0;
}

UvCheck checkUvs(const modeler::Scene& scene, const std::string& mapName) {
  UvCheck check;
  for (uint32_t q = 0; q < scene.polygons.size(); ++q) {
    // Polygons missing a UV at any corner are left out of every count.
    if (!polygonHasUvs(scene, q, mapName)) continue;
    ++check.mappedPolygons;
    const uint32_t n = scene.polygons[q].cornerCount;
    std::vector<std::array<double, 2>> uv(n);
    for (uint32_t k = 0; k < n; ++k) {
      float value[2];
      cornerUv(scene, q, n - 1 - k, value, mapName);   // reverse of the host order
      uv[k] = {double(value[0]), double(value[1])};
      // The comparison is negated so that NaN corners also count as outside.
      if (!(value[0] >= 0.0f && value[0] <= 1.0f && value[1] >= 0.0f && value[1] <= 1.0f)) ++check.outsideUnitSquare;
    }
    if (n == 3) {
      // Cross product of the first two edges of the reversed-order triangle; only a strictly
      // positive value counts as unflipped, so zero and NaN count as flipped.
      const double area = (uv[1][0] - uv[0][0]) * (uv[2][1] - uv[0][1]) - (uv[1][1] - uv[0][1]) * (uv[2][0] - uv[0][0]);
      if (!(area > 0.0)) ++check.flippedTriangles;
    } else if (!(polygonUvArea(scene, q, mapName) > 0.0)) {
      ++check.flippedTriangles;
    }
  }
  return check;
}

std::unique_ptr<modeler::Module> loadUnfolder() {
  std::string error;
  auto module = modeler::Module::load(std::string(MESHTOOLS_MODULE_DIR) + "/unfolder.so", &error);
  // EXPECT_NE does not stop the test, so a null module still goes back to the caller.
  EXPECT_NE(module, nullptr) << error;
  return module;
}

// ---- throwing monitor

ThrowingMonitor::Where ThrowingMonitor::where = ThrowingMonitor::Where::None;
ThrowingMonitor::What ThrowingMonitor::what = ThrowingMonitor::What::RuntimeError;
int ThrowingMonitor::stepsBeforeThrow = 0;
int ThrowingMonitor::destroyed = 0;

// Restores defaults: never throw, runtime_error when set to throw, zero steps, zero destroys.
void ThrowingMonitor::reset() {
  where = Where::None;
  what = What::RuntimeError;
  stepsBeforeThrow = 0;
  destroyed = 0;
}

namespace {

// Number of step calls since the last init.
int g_steps = 0;

[[noreturn]] void throwChosen() {
  if (ThrowingMonitor::what == ThrowingMonitor::What::BadAlloc) throw std::bad_alloc();
  throw std::runtime_error("monitor failure");
}

void monitorInit(void*, uint32_t) {
  g_steps = 0;
  if (ThrowingMonitor::where == ThrowingMonitor::Where::Init) throwChosen();
}
int32_t monitorStep(void*, uint32_t) {
  // Compares before incrementing. With stepsBeforeThrow = 2, the first two steps pass, the third
  // throws, and each later step throws too.
  if (ThrowingMonitor::where == ThrowingMonitor::Where::Step && g_steps++ >= ThrowingMonitor::stepsBeforeThrow) {
    throwChosen();
  }
  return 0;
}
void monitorDone(void*) {}

ProgressMonitor g_monitor = {nullptr, &monitorInit, &monitorStep, &monitorDone};

// Every create returns the same static monitor, whatever title is passed.
ProgressMonitor* monitorCreate(const char*, const char*) { return &g_monitor; }
// Counts destroy calls, including those after a throw.
void monitorDestroy(ProgressMonitor*) { ++ThrowingMonitor::destroyed; }

MonitorService g_monitorService = {&monitorCreate, &monitorDestroy};

void* lookupWithThrowingMonitor(const char* name, int32_t mode) {
  // Only the monitor service name is intercepted.
  if (std::strcmp(name, kServiceMonitor) == 0) return &g_monitorService;
  return modeler::Host::globalLookup()(name, mode);
}

}  // namespace

GlobalLookup throwingMonitorLookup() { return &lookupWithThrowingMonitor; }

int32_t activateWithLookup(modeler::Host& host, const modeler::Module& module, GlobalLookup lookup, int32_t version) {
  // Returns -1 when the module has no command-sequence server named unfolder. Otherwise it
  // activates under a Scope on host, with that host's command function for "" and no server data.
  const ServerEntry* server = module.findServer(kClassCommandSequence, "unfolder");
  EXPECT_NE(server, nullptr);
  if (server == nullptr) return -1;
  modeler::Host::Scope scope(host);
  return server->activate(version, lookup, host.commandLocal(""), nullptr);
}

}  // namespace unfolder_test
