// The seam tool's picking on a torus of 1,000,000 triangles (1000 x 500 quads, each split in two),
// through a stand-in host edit:
//
// BM_RebuildPickData: adjacency, edge and point handles from the scanned mesh, and the box tree
//   that the first pick after it makes.
// BM_ScanWithSignature: the scan every build makes (identifiers and the mesh's fingerprint).
// BM_PickEdge: one alternate-button click: the polygon under the view line, then its nearest edge,
//   over a round of clicks spread over the torus; "candidates" counts the boxes the line crosses.
// BM_ClickThroughSession: one click as a person makes it through the stand-in's tool session (the
//   host's edit copy of the scene included), for scale.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "host/scan_callbacks.h"
#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/tool_session.h"
#include "plugins/seamtool/pick_data.h"
#include "plugins/seamtool/picking.h"
#include "plugins/seamtool/seam_tool_build.h"
#include "plugins/seamtool/seam_tool_instance.h"

namespace {

constexpr int kAround = 1000, kTube = 500;
constexpr double kMajor = 3.0, kMinor = 1.0;

double torusPoint(int i, int j, int k) {
  const double u = 2.0 * M_PI * i / kAround, v = 2.0 * M_PI * j / kTube;
  const double r = kMajor + kMinor * std::cos(v);
  return k == 0 ? r * std::cos(u) : k == 1 ? r * std::sin(u) : kMinor * std::sin(v);
}

const modeler::Scene& torus() {
  static modeler::Scene scene;
  if (scene.points.empty()) {
    for (int j = 0; j < kTube; ++j)
      for (int i = 0; i < kAround; ++i) scene.addPoint(torusPoint(i, j, 0), torusPoint(i, j, 1), torusPoint(i, j, 2));
    auto at = [](int i, int j) { return uint32_t(((j + kTube) % kTube) * kAround + (i + kAround) % kAround); };
    for (int j = 0; j < kTube; ++j)
      for (int i = 0; i < kAround; ++i) {
        // Host order: clockwise seen from outside.
        scene.addPolygon({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
        scene.addPolygon({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
      }
  }
  return scene;
}

// One open edit over the torus with its scanned identifiers.
struct EditFixture {
  modeler::Host host{torus()};
  modeler::Host::Scope scope{host};
  EditOperation* op = host.beginEdit(kEditScopeAll);
  seamtool::ScannedMesh mesh;
  EditFixture() {
    op->scanPoints(op->state, &host::collectPointId, &mesh.pointIds, kScanForegroundLayers);
    op->scanPolygons(op->state, &host::collectPolygonId, &mesh.polygonIds, kScanForegroundLayers);
  }
  ~EditFixture() { op->end(op->state, 0, 0); }
};

void BM_RebuildPickData(benchmark::State& state) {
  EditFixture edit;
  seamtool::SeamToolInstance tool;
  for (auto _ : state) {
    seamtool::rebuildPickData(edit.op, tool.pick, edit.mesh.pointIds, edit.mesh.polygonIds, 1);
    benchmark::DoNotOptimize(&tool.pick.pickBoxes());   // made by the first pick
  }
  state.counters["triangles"] = double(edit.mesh.polygonIds.size());
  state.counters["edges"] = double(tool.pick.edgeHandles.size());
  state.counters["tree nodes"] = double(tool.pick.pickBoxes().tree.nodeCount());
  state.counters["tree depth"] = double(tool.pick.pickBoxes().tree.depth());
}

int32_t signPoint(void* data, const PointInfo* info) {
  static_cast<seamtool::MeshSignature*>(data)->addPoint(*info);
  return 0;
}

int32_t signPolygon(void* data, const PolygonInfo* info) {
  static_cast<seamtool::MeshSignature*>(data)->addPolygon(*info);
  return 0;
}

void BM_ScanWithSignature(benchmark::State& state) {
  EditFixture edit;
  for (auto _ : state) {
    std::vector<PointId> points;
    std::vector<PolygonId> polygons;
    seamtool::MeshSignature signature;
    edit.op->scanPoints(edit.op->state, &host::collectPointId, &points, kScanForegroundLayers);
    edit.op->scanPolygons(edit.op->state, &host::collectPolygonId, &polygons, kScanForegroundLayers);
    edit.op->scanPoints(edit.op->state, &signPoint, &signature, kScanForegroundLayers);
    edit.op->scanPolygons(edit.op->state, &signPolygon, &signature, kScanForegroundLayers);
    benchmark::DoNotOptimize(signature.value());
  }
}

// A click at the middle of the edge (i, j)-(i + 1, j), seen from outside along the normal.
void aimAtEdge(seamtool::SeamToolInstance& tool, int i, int j) {
  double p[3], n[3];
  for (int k = 0; k < 3; ++k) p[k] = 0.5 * (torusPoint(i, j, k) + torusPoint(i + 1, j, k));
  const double u = 2.0 * M_PI * (i + 0.5) / kAround, v = 2.0 * M_PI * (j + 0.2) / kTube;
  n[0] = std::cos(v) * std::cos(u);
  n[1] = std::cos(v) * std::sin(u);
  n[2] = std::sin(v);
  for (int k = 0; k < 3; ++k) {
    tool.eventPosition[k] = p[k] + 1e-4 * (torusPoint(i, j + 1, k) - torusPoint(i, j, k));
    tool.eventAxis[k] = -n[k];
  }
}

void BM_PickEdge(benchmark::State& state) {
  EditFixture edit;
  seamtool::SeamToolInstance tool;
  seamtool::rebuildPickData(edit.op, tool.pick, edit.mesh.pointIds, edit.mesh.polygonIds, 1);
  int click = 0, picked = 0, clicks = 0;
  size_t candidates = 0;
  for (auto _ : state) {
    const int i = (click * 37) % kAround, j = (click * 11) % (kTube / 4);   // outer side of the torus
    ++click;
    aimAtEdge(tool, i, j);
    candidates += tool.pick.pickBoxes().tree.queryLine(tool.eventPosition, tool.eventAxis).size();
    picked += seamtool::pickEdge(edit.op, tool).first != nullptr ? 1 : 0;
    ++clicks;
  }
  state.counters["picked share"] = double(picked) / clicks;
  state.counters["candidates"] = double(candidates) / clicks;
}

void BM_ClickThroughSession(benchmark::State& state) {
  modeler::Host host(torus());
  std::string error;
  auto module = modeler::Module::load(std::string(MESHTOOLS_MODULE_DIR) + "/seamtool.so", &error);
  if (module == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  modeler::ToolSession session(host, *module);
  int click = 0;
  for (auto _ : state) {
    const int i = (click * 37) % kAround;
    ++click;
    const uint32_t a = uint32_t(10 * kAround + i), b = uint32_t(10 * kAround + (i + 1) % kAround);
    if (!session.click(modeler::ToolTarget::edge(a, b), kToolEventAlternate)) state.SkipWithError("click refused");
  }
}

BENCHMARK(BM_RebuildPickData)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanWithSignature)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PickEdge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClickThroughSession)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
