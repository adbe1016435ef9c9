// `islandtiler` through the stand-in host: packing time and packing efficiency.
//
// BM_PerPolygonCharts/N/G: the first N triangles of mannequin-devil.off, each a UV island of its
// own (its own points, its 3D shape laid flat), all selected, packed with a gap of 1/G.
// BM_SeamToolCharts/M: the automatic atlas of a shared mesh (the seam tool's Make Atlas and Make UV,
// made outside the timing), every chart selected and repacked with the default gap of 1/128.
// Counters: efficiency = UV triangle area over the area of the smallest square that holds every UV
// (from the UVs' lower corner; efficiency_before: of the atlas as the seam tool left it), the number
// of charts and the peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <cstring>
#include <string>
#include <unordered_map>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene_io.h"
#include "modeler/tool_session.h"

namespace {

constexpr const char* kMap = "UV Texture";

modeler::Scene readMesh(const std::string& name) {
  modeler::Scene scene;
  std::string error;
  if (!modeler::readSceneFile(std::string(MESHTOOLS_SHARED_MESHES) + "/" + name, &scene, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return scene;
}

std::unique_ptr<modeler::Module> loadModule(const char* name) {
  std::string error;
  auto module = modeler::Module::load(std::string(MESHTOOLS_MODULE_DIR) + "/" + name + ".so", &error);
  if (!module) std::fprintf(stderr, "%s\n", error.c_str());
  return module;
}

// UV area over the area of the square that holds the UVs.
double packingEfficiency(const modeler::Scene& scene) {
  const modeler::VertexMap* map = scene.findMap(kMapTypeUv, kMap);
  if (map == nullptr) return 0.0;
  double area = 0.0, low[2] = {1e300, 1e300}, high[2] = {-1e300, -1e300};
  std::vector<float> uv;
  for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
    const uint32_t n = scene.polygons[p].cornerCount, *corners = scene.polygonCorners(p);
    uv.assign(2 * size_t(n), 0.0f);
    bool complete = true;
    for (uint32_t c = 0; c < n && complete; ++c)
      complete = map->polygonValue(p, corners[c], &uv[2 * c]) || map->pointValue(corners[c], &uv[2 * c]);
    if (!complete) continue;
    for (uint32_t c = 0; c < n; ++c)
      for (int k = 0; k < 2; ++k) low[k] = std::min(low[k], double(uv[2 * c + k])), high[k] = std::max(high[k], double(uv[2 * c + k]));
    for (uint32_t c = 1; c + 1 < n; ++c) {
      const double ax = uv[2 * c] - uv[0], ay = uv[2 * c + 1] - uv[1], bx = uv[2 * c + 2] - uv[0], by = uv[2 * c + 3] - uv[1];
      area += std::fabs(ax * by - ay * bx) / 2;
    }
  }
  const double side = std::max(high[0] - low[0], high[1] - low[1]);
  return side > 0 ? area / (side * side) : 0.0;
}

// UV islands: polygons joined across a corner that shows the same point and UV on both sides.
size_t countUvIslands(const modeler::Scene& scene) {
  const modeler::VertexMap* map = scene.findMap(kMapTypeUv, kMap);
  std::vector<uint32_t> parent(scene.polygons.size());
  for (uint32_t p = 0; p < parent.size(); ++p) parent[p] = p;
  auto root = [&](uint32_t p) {
    while (parent[p] != p) p = parent[p] = parent[parent[p]];
    return p;
  };
  std::unordered_map<std::string, uint32_t> firstAt;   // (point, UV) bytes -> first polygon there
  for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
    const uint32_t* corners = scene.polygonCorners(p);
    for (uint32_t c = 0; c < scene.polygons[p].cornerCount; ++c) {
      float uv[2];
      if (!map->polygonValue(p, corners[c], uv) && !map->pointValue(corners[c], uv)) continue;
      char key[sizeof(uint32_t) + sizeof(uv)];
      std::memcpy(key, &corners[c], sizeof(uint32_t));
      std::memcpy(key + sizeof(uint32_t), uv, sizeof(uv));
      auto seen = firstAt.emplace(std::string(key, sizeof(key)), p);
      if (!seen.second) parent[root(p)] = root(seen.first->second);
    }
  }
  size_t islands = 0;
  for (uint32_t p = 0; p < parent.size(); ++p) islands += root(p) == p;
  return islands;
}

// The first `count` triangles of the mesh, each with points of its own and its 3D shape as UVs.
modeler::Scene perPolygonCharts(const modeler::Scene& mesh, int count) {
  modeler::Scene scene;
  modeler::VertexMap& uv = scene.map(kMapTypeUv, kMap, 2);
  for (uint32_t p = 0; p < mesh.polygons.size() && int(p) < count; ++p) {
    const uint32_t* corners = mesh.polygonCorners(p);
    const double* a = mesh.points[corners[0]].position;
    const double* b = mesh.points[corners[1]].position;
    const double* c = mesh.points[corners[2]].position;
    double e[3], f[3], n[3];
    for (int k = 0; k < 3; ++k) e[k] = b[k] - a[k], f[k] = c[k] - a[k];
    n[0] = e[1] * f[2] - e[2] * f[1], n[1] = e[2] * f[0] - e[0] * f[2], n[2] = e[0] * f[1] - e[1] * f[0];
    const double le = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    double v[3] = {n[1] * e[2] - n[2] * e[1], n[2] * e[0] - n[0] * e[2], n[0] * e[1] - n[1] * e[0]};
    const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float flat[3][2] = {{0.0f, 0.0f},
                              {float(le), 0.0f},
                              {float((f[0] * e[0] + f[1] * e[1] + f[2] * e[2]) / le),
                               float(lv > 0 ? (f[0] * v[0] + f[1] * v[1] + f[2] * v[2]) / lv : 0.0)}};
    const double* positions[3] = {a, b, c};
    std::vector<uint32_t> points;
    for (int k = 0; k < 3; ++k) {
      points.push_back(scene.addPoint(positions[k][0], positions[k][1], positions[k][2]));
      uv.setPointValue(points.back(), flat[k]);
    }
    scene.addPolygon(points, "Default", 1, true);
  }
  return scene;
}

void runIslandTiler(benchmark::State& state, const modeler::Scene& scene, const std::string& arguments) {
  const auto module = loadModule("islandtiler");
  if (!module) {
    state.SkipWithError("islandtiler.so not found");
    return;
  }
  double efficiency = 0.0;
  int32_t result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<modeler::Host>(scene);
    state.ResumeTiming();
    result = host->activate(*module, arguments);
    state.PauseTiming();
    efficiency = packingEfficiency(host->scene());
    host.reset();
    state.ResumeTiming();
  }
  if (result != 0) state.SkipWithError("islandtiler did not return 0");
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["efficiency"] = efficiency;
  state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_PerPolygonCharts(benchmark::State& state) {
  static const modeler::Scene mesh = readMesh("mannequin-devil.off");
  const modeler::Scene scene = perPolygonCharts(mesh, int(state.range(0)));
  state.counters["charts"] = double(scene.polygons.size());
  runIslandTiler(state, scene, "\"UV Texture\" 0 " + std::to_string(state.range(1)) + " 1 1");
}
BENCHMARK(BM_PerPolygonCharts)
    ->ArgsProduct({{200, 2000, 20000}, {256, 2048}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

const char* const kChartMeshes[] = {"cow.off", "elephant.off", "fandisk.off", "mannequin-devil.off"};

// The mesh's automatic atlas as an artist makes it: the seam tool's "Make Atlas" then "Make UV"
// (seed 1), every polygon selected afterwards. Aborts when the tool refuses.
modeler::Scene seamToolAtlas(const std::string& name, size_t* chartCount) {
  const auto tool = loadModule("seamtool");
  if (!tool) std::abort();
  setenv("MESHTOOLS_SEED", "1", 1);
  modeler::Host host(readMesh(name));
  {
    modeler::ToolSession session(host, *tool);
    if (!session.ok() || !session.press("Make Atlas") || !session.press("Make UV")) {
      std::fprintf(stderr, "seamtool on %s: %s\n", name.c_str(), session.lastError().c_str());
      std::abort();
    }
  }
  modeler::Scene scene = host.scene();
  for (modeler::ScenePolygon& polygon : scene.polygons) polygon.selected = true;
  *chartCount = countUvIslands(scene);
  return scene;
}

void BM_SeamToolCharts(benchmark::State& state) {
  static std::map<int, std::pair<modeler::Scene, size_t>> made;
  auto found = made.find(int(state.range(0)));
  if (found == made.end()) {
    size_t charts = 0;
    modeler::Scene scene = seamToolAtlas(kChartMeshes[state.range(0)], &charts);
    found = made.emplace(int(state.range(0)), std::make_pair(std::move(scene), charts)).first;
  }
  state.SetLabel(kChartMeshes[state.range(0)]);
  state.counters["charts"] = double(found->second.second);
  state.counters["efficiency_before"] = packingEfficiency(found->second.first);
  runIslandTiler(state, found->second.first, "\"UV Texture\" 0 128 1 1");
}
BENCHMARK(BM_SeamToolCharts)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
