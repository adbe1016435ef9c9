// The seam library on real meshes through the stand-in host, and its box trees.
//
// BM_ProposalAndAtlas: "Make Atlas" (the seam proposal with the panel's defaults, keeping its last
// check's layouts) then "Make UV" (the atlas driver on the proposed seams, taking those layouts:
// `taken` charts) on a fresh copy of the scene per iteration, with the
// time of each stage, the chart count and the seam length over the total edge length; the last
// iteration's result is written to build/<preset>/seams-bench/<mesh>-uv.obj for the UV measures.
// SEAMS_BENCH_MESH=FILE adds that mesh as a fifth case (the growth bench's meshes, for stage times).
// BM_FaceClustering: face clustering alone over a case's whole mesh (the first pass of the proposal,
// its weights as the proposal sets them), from the imported records on.
// BM_BoxTree3Build / BM_BoxTree3Lines / BM_BoxTree2Boxes: the trees over a 20k-triangle sphere.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/edit_guard.h"
#include "host/scan_callbacks.h"
#include "mathlib/strings.h"
#include "modeler/host.h"
#include "modeler/ids.h"
#include "modeler/scene_io.h"
#include "modeler/stdout_redirect.h"
#include "seams/box_tree.h"
#include "seams/face_clustering.h"
#include "seams/seam_proposal.h"
#include "seams/seam_tool_mesh.h"
#include "tests/seams/sphere_triangles.h"
#include "uvcore/atlas/atlas_driver.h"
#include "uvcore/atlas/atlas_stage_times.h"

namespace {

const char* const kMeshes[] = {"cow.off", "elephant.off", "fandisk.off", "mannequin-devil.off"};
constexpr const char* kUvMap = "UV Texture";

constexpr int kMeshCount = int(sizeof kMeshes / sizeof kMeshes[0]);

// The mesh of a case: a shared mesh, or the one SEAMS_BENCH_MESH names (empty when unset).
std::string meshPath(int index) {
  if (index < kMeshCount) return std::string(MESHTOOLS_SHARED_MESHES) + "/" + kMeshes[index];
  const char* path = std::getenv("SEAMS_BENCH_MESH");
  return path != nullptr ? path : "";
}

const modeler::Scene& sceneOf(int index) {
  static std::map<int, modeler::Scene> scenes;
  auto found = scenes.find(index);
  if (found != scenes.end()) return found->second;
  modeler::Scene scene;
  std::string error;
  const std::string path = meshPath(index);
  if (!modeler::readSceneFile(path, &scene, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  for (modeler::ScenePolygon& polygon : scene.polygons) polygon.selected = true;
  return scenes.emplace(index, std::move(scene)).first->second;
}

double peakResidentMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

struct Scan {
  std::vector<PointId> points;
  std::vector<PolygonId> polygons;
};

Scan scan(EditOperation* op) {
  Scan s;
  op->scanPoints(op->state, &host::collectPointId, &s.points, kScanForegroundLayers);
  op->scanPolygons(op->state, &host::collectPolygonId, &s.polygons, kScanForegroundLayers);
  return s;
}

// An edit of the whole scene, ended when it goes.
struct WholeSceneEdit {
  explicit WholeSceneEdit(modeler::Host& host) : op(host.beginEdit(kEditScopeAll)), guard(op, &result, 0) {}
  EditOperation* op;
  int32_t result = 0;
  host::EditOperationGuard guard;
};

// The seam tool's mesh of every point and polygon the edit scans.
void importWholeScene(seams::SeamToolMesh& mesh, EditOperation* op) {
  const Scan ids = scan(op);
  seams::importSeamToolMesh(mesh, op, ids.points, ids.polygons);
}

// Seam length over the total length of the mesh's edges.
double seamRatio(const modeler::Scene& scene, const std::set<std::pair<uint32_t, uint32_t>>& seamEdges) {
  std::set<std::pair<uint32_t, uint32_t>> edges;
  for (uint32_t p = 0; p < scene.polygons.size(); ++p) {
    const uint32_t n = scene.polygons[p].cornerCount;
    const uint32_t* c = scene.polygonCorners(p);
    for (uint32_t k = 0; k < n; ++k) edges.emplace(std::min(c[k], c[(k + 1) % n]), std::max(c[k], c[(k + 1) % n]));
  }
  auto length = [&](const std::pair<uint32_t, uint32_t>& e) {
    const double* a = scene.points[e.first].position;
    const double* b = scene.points[e.second].position;
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  };
  double total = 0.0, seams = 0.0;
  for (const auto& e : edges) {
    total += length(e);
    if (seamEdges.count(e)) seams += length(e);
  }
  return total > 0.0 ? seams / total : 0.0;
}

// False, with the case skipped, when the case is the SEAMS_BENCH_MESH one and that is unset.
bool hasMesh(benchmark::State& state, int index) {
  if (!meshPath(index).empty()) return true;
  state.SkipWithError("SEAMS_BENCH_MESH is not set");
  return false;
}

void BM_ProposalAndAtlas(benchmark::State& state) {
  setenv("MESHTOOLS_SEED", "1", 0);  // unless the caller set one
  const int index = int(state.range(0));
  if (!hasMesh(state, index)) return;
  const modeler::Scene& scene = sceneOf(index);
  seams::ProposalStats stats;
  atlas::AtlasStageTimes times;
  double proposalSeconds = 0.0, atlasSeconds = 0.0, ratio = 0.0;
  size_t seamCount = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<modeler::Host>(scene);
    seams::SelectedEdgeMap selected;
    atlas::ChartLayoutStore layouts;  // as the seam tool keeps them from Make Atlas for Make UV
    layouts.seed = 1;
    state.ResumeTiming();
    {
      modeler::Host::Scope scope(*host);
      modeler::StdoutRedirect quiet;
      {
        atlas::StageTimer timer(&proposalSeconds);
        WholeSceneEdit edit(*host);
        EditOperation* op = edit.op;
        const Scan ids = scan(op);
        seams::proposeAtlasSeams(op, selected, ids.points, ids.polygons, false, true, 0.1, 0.5, &stats, &layouts);
      }
      {
        atlas::StageTimer timer(&atlasSeconds);
        WholeSceneEdit edit(*host);
        EditOperation* op = edit.op;
        seams::SeamToolMesh mesh;
        importWholeScene(mesh, op);
        uvcore::VertexAdjacency seamAdjacency;
        seams::seamAdjacencyFromSelection(seamAdjacency, selected, mesh.pointIndex);
        atlas::setAtlasStageTimes(&times);
        atlas::buildUvAtlas(nullptr, nullptr, op, mesh.points, mesh.polygons, mesh.selectedPolygons, std::set<int>(), 1,
                            kUvMap, 0, 1, seamAdjacency, atlas::PointIdSet(), 0, 0.0, 10.0, 40, 0.01, &layouts);
        atlas::setAtlasStageTimes(nullptr);
      }
    }
    state.PauseTiming();
    ++runs;
    std::set<std::pair<uint32_t, uint32_t>> seamEdges;
    for (const auto& entry : selected) {
      uint32_t a = 0, b = 0;
      if (modeler::handleToIndex(modeler::kPointTag, entry.first.first, &a) &&
          modeler::handleToIndex(modeler::kPointTag, entry.first.second, &b))
        seamEdges.emplace(std::min(a, b), std::max(a, b));
    }
    seamCount = seamEdges.size();
    ratio = seamRatio(scene, seamEdges);
    const std::string folder = std::string(MESHTOOLS_SOURCE_DIR) + "/build/release/seams-bench";
    mkdir(folder.c_str(), 0755);
    std::string error;
    modeler::writeSceneFile(folder + "/" + mathlib::baseName(meshPath(index)) + "-uv.obj", host->scene(), &error);
    host.reset();
    state.ResumeTiming();
  }
  const double perRun = runs > 0 ? 1000.0 / runs : 0.0;
  state.SetLabel(mathlib::baseName(meshPath(index)));
  state.counters["polygons"] = double(scene.polygons.size());
  state.counters["proposal_ms"] = proposalSeconds * perRun;
  state.counters["import_ms"] = stats.importSeconds * perRun;
  state.counters["setup_ms"] = stats.setupSeconds * perRun;
  state.counters["cluster_ms"] = stats.clusteringSeconds * perRun;
  state.counters["cone_ms"] = stats.normalConeSeconds * perRun;
  state.counters["develop_ms"] = stats.developableSeconds * perRun;
  state.counters["ring_ms"] = stats.ringSeconds * perRun;
  state.counters["join_ms"] = stats.joiningSeconds * perRun;
  state.counters["absorb_ms"] = stats.absorptionSeconds * perRun;
  state.counters["smooth_ms"] = stats.smoothingSeconds * perRun;
  state.counters["check_ms"] = stats.checkSeconds * perRun;
  state.counters["splits"] = runs > 0 ? double(stats.chartSplits) / runs : 0.0;
  state.counters["trials"] = runs > 0 ? double(stats.trialFlattenings) / runs : 0.0;
  state.counters["merge_trials_run"] = runs > 0 ? double(stats.mergeTrialsRun) / runs : 0.0;
  state.counters["merge_dropped"] = runs > 0 ? double(stats.mergeTrialsDropped) / runs : 0.0;  // their charts changed
  state.counters["merge_cancelled"] = runs > 0 ? double(stats.mergeTrialsCancelled) / runs : 0.0;  // told to end
  state.counters["merge_assumed"] = runs > 0 ? double(stats.mergeTrialsAssumed) / runs : 0.0;  // on merges ahead
  state.counters["assumed_taken"] = runs > 0 ? double(stats.mergeTrialsAssumedTaken) / runs : 0.0;
  state.counters["merge_rounds"] = runs > 0 ? double(stats.mergeTrialRounds) / runs : 0.0;
  state.counters["check_trials"] = runs > 0 ? double(stats.checkTrials) / runs : 0.0;
  state.counters["check_joins"] = runs > 0 ? double(stats.chartJoins) / runs : 0.0;  // small pieces joined
  state.counters["repeated_trials"] = runs > 0 ? double(stats.repeatedTrials) / runs : 0.0;  // refused again unflattened
  state.counters["atlas_ms"] = atlasSeconds * perRun;
  state.counters["charts"] = runs > 0 ? double(times.chartCount) / runs : 0.0;
  state.counters["placed"] = runs > 0 ? double(times.placedCount) / runs : 0.0;
  state.counters["taken"] = runs > 0 ? double(times.storedCount) / runs : 0.0;  // layouts of the check taken
  state.counters["flatten_ms"] = times.flattening * perRun;  // summed over the charts' threads
  state.counters["relax_ms"] = times.relaxation * perRun;
  state.counters["cut_ms"] = times.charts * perRun;     // grouping and seam cutting of Make UV
  state.counters["layout_ms"] = times.layout * perRun;  // kept islands, packing and the UV write
  state.counters["seam_edges"] = double(seamCount);
  state.counters["seam_ratio"] = ratio;
  state.counters["peak_MB"] = peakResidentMegabytes();
}

// ---- face clustering alone

// The seam tool's mesh of a bench case, imported through the stand-in host (kept open meanwhile).
struct ImportedCase {
  explicit ImportedCase(int index) : host(sceneOf(index)), scope(host), edit(host) { importWholeScene(mesh, edit.op); }
  modeler::Host host;
  modeler::Host::Scope scope;
  WholeSceneEdit edit;
  seams::SeamToolMesh mesh;
};

void BM_FaceClustering(benchmark::State& state) {
  const int index = int(state.range(0));
  if (!hasMesh(state, index)) return;
  ImportedCase imported(index);
  const seams::SeamToolMesh& mesh = imported.mesh;
  seams::PolygonMoments moments;
  seams::computePolygonMoments(moments, mesh.storage.size(), mesh.points, mesh.polygons);
  // The plane-fit weight as the proposal takes it: one over the whole mesh's fit error.
  seams::MomentSums whole;
  for (const uvcore::PolygonRecord* polygon : mesh.polygons) whole.addPolygon(*polygon, moments[size_t(polygon->serial)]);
  mathlib::Vector3 normal;
  const double D = seams::planeFitError(normal, whole.second, whole.first, whole.area);
  const double scale = D > 1e-6 ? 1.0 / D : 1.0 / 1e-6;
  int32_t clusters = 0;
  for (auto _ : state) clusters = seams::clusterFaces(mesh.points, moments, mesh.polygons, scale, 100.0, 0);
  state.SetLabel(mathlib::baseName(meshPath(index)));
  state.counters["polygons"] = double(mesh.polygons.size());
  state.counters["clusters"] = double(clusters);
}

// ---- polygon moments alone (on several threads from a large list; MESHTOOLS_THREADS=1 for one)

void BM_PolygonMoments(benchmark::State& state) {
  const int index = int(state.range(0));
  if (!hasMesh(state, index)) return;
  ImportedCase imported(index);
  const seams::SeamToolMesh& mesh = imported.mesh;
  seams::PolygonMoments moments;
  for (auto _ : state) seams::computePolygonMoments(moments, mesh.storage.size(), mesh.points, mesh.polygons);
  state.SetLabel(mathlib::baseName(meshPath(index)));
  state.counters["polygons"] = double(mesh.polygons.size());
}

// ---- box trees over a sphere of 20,000 triangles

const std::vector<std::array<double, 9>>& sphere() {
  static const std::vector<std::array<double, 9>> triangles = seams_test::sphereTriangles();
  return triangles;
}

std::vector<seams::BoxItem3> sphereItems3() {
  std::vector<seams::BoxItem3> items;
  for (const auto& t : sphere()) {
    seams::BoxItem3 item;
    for (int k = 0; k < 3; ++k) {
      item.lower[k] = std::min({t[size_t(k)], t[size_t(3 + k)], t[size_t(6 + k)]});
      item.upper[k] = std::max({t[size_t(k)], t[size_t(3 + k)], t[size_t(6 + k)]});
    }
    items.push_back(item);
  }
  return items;
}

void BM_BoxTree3Build(benchmark::State& state) {
  const std::vector<seams::BoxItem3> items = sphereItems3();
  seams::BoxTree3 tree;
  for (auto _ : state) {
    tree.build(items);
    benchmark::DoNotOptimize(tree.nodeCount());
  }
  state.counters["items"] = double(items.size());
  state.counters["nodes"] = double(tree.nodeCount());
  state.counters["depth"] = double(tree.depth());
}

void BM_BoxTree3Lines(benchmark::State& state) {
  const std::vector<seams::BoxItem3> items = sphereItems3();
  seams::BoxTree3 tree;
  tree.build(items);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<std::array<double, 6>> lines(1000);
  for (auto& l : lines)
    for (double& v : l) v = unit(random);
  std::vector<const seams::BoxItem3*> found;
  size_t hits = 0;
  for (auto _ : state)
    for (const auto& l : lines) {
      tree.queryLine(found, &l[0], &l[3]);
      hits += found.size();
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lines.size()));
  state.counters["hits_per_query"] = double(hits) / double(state.iterations() * lines.size());
}

void BM_BoxTree2Boxes(benchmark::State& state) {
  // The sphere's triangles flattened to (x, y), queried by each triangle's own box: the overlap
  // test's pattern.
  std::vector<seams::BoxItem2> items;
  for (const auto& t : sphere()) {
    seams::BoxItem2 item;
    for (int k = 0; k < 2; ++k) {
      item.lower[k] = std::min({t[size_t(k)], t[size_t(3 + k)], t[size_t(6 + k)]});
      item.upper[k] = std::max({t[size_t(k)], t[size_t(3 + k)], t[size_t(6 + k)]});
    }
    item.triangle = int32_t(items.size());
    items.push_back(item);
  }
  seams::BoxTree2 tree;
  std::vector<const seams::BoxItem2*> found;
  size_t hits = 0;
  for (auto _ : state) {
    tree.build(items);
    for (const seams::BoxItem2& item : items) {
      tree.queryBox(found, item.lower, item.upper);
      hits += found.size();
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(items.size()));
  state.counters["hits_per_query"] = double(hits) / double(state.iterations() * items.size());
}

BENCHMARK(BM_ProposalAndAtlas)->DenseRange(0, kMeshCount)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FaceClustering)->DenseRange(0, kMeshCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PolygonMoments)->DenseRange(0, kMeshCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxTree3Build)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxTree3Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxTree2Boxes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
