// `islandtiler` through the stand-in host: packing time and packing efficiency.
//
// BM_PerPolygonCharts/N/G: the first N triangles of mannequin-devil.off, each a UV island of its
// own (its own points, its 3D shape laid flat), all selected, packed with a gap of 1/G.
// BM_AutomaticCharts/M: automatic charts of a shared mesh (made outside the timing): its triangles
// grouped by the axis their normal points along most, each edge-connected group a chart projected
// onto that axis' plane; all selected and packed with the default gap of 1/128.
// Counters: efficiency = UV triangle area over the area of the smallest square that holds every
// UV (from the UVs' lower corner), the number of charts and the peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "host/host_api.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene_io.h"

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

const char* const kChartMeshes[] = {"cow.off", "fandisk.off", "mannequin-devil.off", "elephant.off", "nefertiti.off"};

// The mesh's triangles as box-projected charts: each edge-connected group of triangles whose normals
// point most along the same axis (and side) gets points of its own and its projection as UVs.
modeler::Scene boxProjectedCharts(const modeler::Scene& mesh, size_t* chartCount) {
  const size_t polygons = mesh.polygons.size();
  std::vector<int> side(polygons);
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> edges;
  for (uint32_t p = 0; p < polygons; ++p) {
    const uint32_t n = mesh.polygons[p].cornerCount, *c = mesh.polygonCorners(p);
    const double *a = mesh.points[c[0]].position, *b = mesh.points[c[1]].position, *d = mesh.points[c[2]].position;
    const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, f[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    const double normal[3] = {e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
    int axis = 0;
    for (int k = 1; k < 3; ++k)
      if (std::fabs(normal[k]) > std::fabs(normal[axis])) axis = k;
    side[p] = 2 * axis + (normal[axis] < 0);
    for (uint32_t i = 0; i < n; ++i) edges[std::minmax(c[i], c[(i + 1) % n])].push_back(p);
  }
  modeler::Scene scene;
  modeler::VertexMap& uv = scene.map(kMapTypeUv, kMap, 2);
  std::vector<bool> done(polygons, false);
  *chartCount = 0;
  for (uint32_t seed = 0; seed < polygons; ++seed) {
    if (done[seed]) continue;
    ++*chartCount;
    std::map<uint32_t, uint32_t> copies;   // mesh point -> the chart's point
    std::vector<uint32_t> work{seed};
    done[seed] = true;
    while (!work.empty()) {
      const uint32_t p = work.back();
      work.pop_back();
      const uint32_t n = mesh.polygons[p].cornerCount, *c = mesh.polygonCorners(p);
      std::vector<uint32_t> corners;
      for (uint32_t i = 0; i < n; ++i) {
        auto copy = copies.find(c[i]);
        if (copy == copies.end()) {
          const double* q = mesh.points[c[i]].position;
          copy = copies.emplace(c[i], scene.addPoint(q[0], q[1], q[2])).first;
          const int axis = side[seed] / 2;
          const float value[2] = {float(q[(axis + 1) % 3]), float(q[(axis + 2) % 3])};
          uv.setPointValue(copy->second, value);
        }
        corners.push_back(copy->second);
        for (uint32_t other : edges[std::minmax(c[i], c[(i + 1) % n])])
          if (!done[other] && side[other] == side[seed]) {
            done[other] = true;
            work.push_back(other);
          }
      }
      scene.addPolygon(corners, "Default", 1, true);
    }
  }
  return scene;
}

void BM_AutomaticCharts(benchmark::State& state) {
  static std::map<int, std::pair<modeler::Scene, size_t>> made;
  auto found = made.find(int(state.range(0)));
  if (found == made.end()) {
    size_t charts = 0;
    modeler::Scene scene = boxProjectedCharts(readMesh(kChartMeshes[state.range(0)]), &charts);
    found = made.emplace(int(state.range(0)), std::make_pair(std::move(scene), charts)).first;
  }
  state.SetLabel(kChartMeshes[state.range(0)]);
  state.counters["charts"] = double(found->second.second);
  runIslandTiler(state, found->second.first, "\"UV Texture\" 0 128 1 1");
}
BENCHMARK(BM_AutomaticCharts)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
