// `unfolder` on real meshes through the stand-in host.
//
// BM_UnfolderModule: the whole command as the host runs it (unfolder.so loaded, panel answered with
// its defaults, one mesh edit), on a fresh copy of the scene per iteration.
// BM_UnfolderStages: the same run with the atlas code linked into the benchmark, so that the time
// of each stage can be reported: import, charts, flattening, relaxation, placement, packing and
// the rest of the layout (kept islands, density, write-back).
// BM_UnfolderModule also runs a disc made of one polygon of 4,000 corners.
// Both report the process's peak resident memory (it only grows, so run one mesh per process to
// read it per mesh: --benchmark_filter=.../mannequin).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/blas_in_use.h"
#include "host/edit_guard.h"
#include "modeler/stdout_redirect.h"
#include "host/scan_callbacks.h"
#include "mathlib/random.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene_io.h"
#include "uvcore/atlas/atlas_driver.h"
#include "uvcore/atlas/atlas_stage_times.h"
#include "uvcore/mesh/mesh_import.h"

namespace {

// The shared meshes, then one wavy disc made of a single polygon of 4,000 corners (its memory
// once grew with the square of the corner count).
const char* const kMeshes[] = {"mannequin-devil.off", "elephant-with-holes.off", "polygon-4000"};
constexpr int kMeshCount = 3;

modeler::Scene makeBigPolygon(int corners) {
  modeler::Scene scene;
  std::vector<uint32_t> polygon;
  for (int k = 0; k < corners; ++k) {
    const double a = 2.0 * 3.141592653589793 * k / corners;
    polygon.push_back(scene.addPoint(std::cos(a), std::sin(a), 0.1 * std::sin(3.0 * a)));
  }
  scene.addPolygon(polygon);
  return scene;
}

const modeler::Scene& sceneOf(int index) {
  static modeler::Scene scenes[kMeshCount];
  static bool loaded[kMeshCount] = {};
  if (!loaded[index]) {
    std::string error;
    const std::string path = std::string(MESHTOOLS_SHARED_MESHES) + "/" + kMeshes[index];
    if (index == 2) {
      scenes[index] = makeBigPolygon(4000);
    } else if (!modeler::readSceneFile(path, &scenes[index], &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    loaded[index] = true;
  }
  return scenes[index];
}

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
}

void BM_UnfolderModule(benchmark::State& state) {
  setenv("MESHTOOLS_SEED", "1", 1);
  const modeler::Scene& scene = sceneOf(int(state.range(0)));
  std::string error;
  const auto module = modeler::Module::load(std::string(MESHTOOLS_MODULE_DIR) + "/unfolder.so", &error);
  if (!module) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<modeler::Host>(scene);
    state.ResumeTiming();
    int32_t result;
    {
      modeler::StdoutRedirect quiet;   // the flattening code's developer lines would swamp the report
      result = host->activate(*module);
    }
    state.PauseTiming();
    if (result != 0) state.SkipWithError("unfolder did not return 0");
    host.reset();
    state.ResumeTiming();
  }
  state.SetLabel(kMeshes[state.range(0)]);
  state.counters["polygons"] = double(scene.polygons.size());
  state.counters["peak_MB"] = peakResidentMegabytes();
}

void BM_UnfolderStages(benchmark::State& state) {
  setenv("MESHTOOLS_SEED", "1", 1);
  const modeler::Scene& scene = sceneOf(int(state.range(0)));
  atlas::AtlasStageTimes times;
  double importSeconds = 0.0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    modeler::Host host(scene);
    modeler::Host::Scope scope(host);
    const auto* monitor = static_cast<const MonitorService*>(modeler::Host::globalLookup()(kServiceMonitor, 0));
    mathlib::seedRandom();
    state.ResumeTiming();

    EditOperation* op = host.beginEdit(kEditScopeAll);
    int32_t editResult = 0;
    host::EditOperationGuard guard(op, &editResult, 0);
    std::vector<PointId> pointIds;
    std::vector<PolygonId> polygonIds;
    op->scanPoints(op->state, &host::collectPointId, &pointIds, kScanForegroundLayers);
    op->scanPolygons(op->state, &host::collectPolygonId, &polygonIds, kScanForegroundLayers);
    uvcore::PolygonIdSet selected(polygonIds.begin(), polygonIds.end());
    uvcore::PointList points;
    uvcore::PointIndex pointIndex;
    uvcore::PolygonStorage storage;
    uvcore::PolygonList polygons;
    uvcore::SurfaceNameSet surfaces;
    {
      atlas::StageTimer timer(&importSeconds);
      uvcore::importHostMesh(op, points, storage, polygons, pointIndex, surfaces, pointIds, polygonIds, selected);
    }
    atlas::setAtlasStageTimes(&times);
    {
      modeler::StdoutRedirect quiet;
      atlas::buildUvAtlas(monitor, nullptr, op, points, polygons, selected, std::set<int>(), 1, "UV Texture", 0, 1,
                          uvcore::VertexAdjacency(), atlas::PointIdSet(), 0, 0.0, 10.0, 40, 0.01);
    }
    atlas::setAtlasStageTimes(nullptr);
    guard.finish();
    ++runs;
  }
  const double perRun = runs > 0 ? 1000.0 / runs : 0.0;   // milliseconds per run
  state.SetLabel(kMeshes[state.range(0)]);
  state.counters["import_ms"] = importSeconds * perRun;
  state.counters["charts_ms"] = times.charts * perRun;
  state.counters["flatten_ms"] = times.flattening * perRun;
  state.counters["relax_ms"] = times.relaxation * perRun;
  state.counters["place_ms"] = times.placement * perRun;
  state.counters["pack_ms"] = times.packing * perRun;
  state.counters["writeback_ms"] = (times.layout - times.packing) * perRun;
  state.counters["charts"] = runs > 0 ? double(times.chartCount) / runs : 0.0;
  state.counters["placed"] = runs > 0 ? double(times.placedCount) / runs : 0.0;
  state.counters["peak_MB"] = peakResidentMegabytes();
}

BENCHMARK(BM_UnfolderModule)->DenseRange(0, kMeshCount - 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnfolderStages)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("BLAS: %s\n", bench_blas::blasInUse().c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
