// Envelope grids: build time and memory against "Error Check Precision" on elephant.off and on a
// generated height field of about a million triangles, both normalised to an extent of 1 as the
// decimator does, with outer = inner = the given fraction of the extent.
//
//   decimator_bench --benchmark_filter=EnvelopeBuild
//
// Counters: h (voxel size), gridMB (tables and bit storage of both grids as built), peakMB (growth
// of the resident size during the build), permittedM (surface voxels set, millions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "bench/resident_memory.h"
#include "modeler/scene_io.h"
#include "simplify/envelope_builder.h"

namespace {

using mathlib::Vector3;

struct WorkingMesh {
    std::vector<simplify::SimplifyVertex> vertices;
    std::vector<simplify::SimplifyTriangle> triangles;
    std::vector<Vector3> normals;  // one per triangle
    Vector3 lo, hi;
};

// Scales positions by 1 / largest extent about the origin and sets the bounds.
void normalise(WorkingMesh& mesh) {
    Vector3 lo(1e300), hi(-1e300);
    for (const auto& v : mesh.vertices)
        for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], v.position[c]), hi[c] = std::max(hi[c], v.position[c]);
    const double scale = 1.0 / std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    for (auto& v : mesh.vertices) v.position *= scale;
    mesh.lo = lo * scale;
    mesh.hi = hi * scale;
}

void addTriangle(WorkingMesh& mesh, int32_t a, int32_t b, int32_t c) {
    simplify::SimplifyTriangle t;
    t.corners[0] = a, t.corners[1] = b, t.corners[2] = c;
    t.surface = 1;
    mesh.normals.push_back(
        mathlib::normalize(mathlib::cross(mesh.vertices[size_t(b)].position - mesh.vertices[size_t(a)].position,
                                          mesh.vertices[size_t(c)].position - mesh.vertices[size_t(a)].position)));
    mesh.triangles.push_back(t);
}

WorkingMesh loadShared(const std::string& name) {
    modeler::Scene scene;
    std::string error;
    WorkingMesh mesh;
    if (!modeler::readSceneFile(std::string(MESHTOOLS_SHARED_MESHES) + "/" + name, &scene, &error)) return mesh;
    for (const auto& p : scene.points) {
        mesh.vertices.emplace_back();
        mesh.vertices.back().position = Vector3(p.position);
    }
    for (uint32_t q = 0; q < scene.polygons.size(); ++q) {
        const uint32_t* c = scene.polygonCorners(q);
        for (uint32_t k = 1; k + 1 < scene.polygons[q].cornerCount; ++k)
            addTriangle(mesh, int32_t(c[0]), int32_t(c[k]), int32_t(c[k + 1]));
    }
    normalise(mesh);
    return mesh;
}

// An open wavy height field of n x n points: 2 (n - 1)^2 triangles.
WorkingMesh heightField(int n) {
    WorkingMesh mesh;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x = double(i) / (n - 1), y = double(j) / (n - 1);
            mesh.vertices.emplace_back();
            mesh.vertices.back().position =
                Vector3(x, y, 0.05 * std::sin(11.0 * x) * std::cos(7.0 * y) + 0.01 * std::sin(97.0 * x * y));
        }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int32_t a = j * n + i, b = a + 1, c = a + n, d = c + 1;
            addTriangle(mesh, a, b, d);
            addTriangle(mesh, a, d, c);
        }
    normalise(mesh);
    return mesh;
}

const WorkingMesh& mesh(int which) {
    static std::map<int, std::unique_ptr<WorkingMesh>> cache;
    auto& slot = cache[which];
    if (!slot) slot = std::make_unique<WorkingMesh>(which == 0 ? loadShared("elephant.off") : heightField(708));
    return *slot;
}

// args: mesh (0 elephant, 1 height field), envelope in thousandths of the extent, precision.
void BM_EnvelopeBuild(benchmark::State& state) {
    const WorkingMesh& source = mesh(int(state.range(0)));
    if (source.triangles.empty()) {
        state.SkipWithError("mesh not found");
        return;
    }
    const double e = double(state.range(1)) / 1000.0, precision = double(state.range(2));
    double gridMB = 0.0, peakMB = 0.0, permitted = 0.0, h = 0.0;
    int32_t result = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<simplify::SimplifyVertex> vertices = source.vertices;
        bench_memory::resetPeak();
        const long base = bench_memory::statusKb("VmRSS");
        state.ResumeTiming();
        simplify::EnvelopeGrids grids;
        result = simplify::buildEnvelopeGrids(nullptr, grids, vertices, source.triangles, source.normals, source.lo, source.hi, e, e,
                                              precision, 0, 0, {});
        state.PauseTiming();
        peakMB = double(bench_memory::statusKb("VmHWM") - base) / 1024.0;
        gridMB = double(grids.surface.byteSize() - grids.surface.bits.size() + grids.surface.bits.capacity() +
                        grids.border.byteSize() - grids.border.bits.size() + grids.border.bits.capacity()) /
                 (1024.0 * 1024.0);
        permitted = 0;
        for (uint8_t byte : grids.surface.bits) permitted += __builtin_popcount(byte);
        h = grids.h;
        state.ResumeTiming();
    }
    if (result != 0) state.SkipWithError(("builder result " + std::to_string(result)).c_str());
    state.counters["h"] = h;
    state.counters["gridMB"] = gridMB;
    state.counters["peakMB"] = peakMB;
    state.counters["permittedM"] = permitted / 1e6;
    state.counters["triangles"] = double(source.triangles.size());
}

// The loop's tests on the elephant's grids (e = 0.5 % of the extent, precision 3): every input
// triangle and edge grown about its centre by the given factor in percent, as contractions make
// them bigger. Counter: permitted share.
struct ElephantGrids {
    simplify::EnvelopeGrids grids;
    ElephantGrids() {
        const WorkingMesh& source = mesh(0);
        std::vector<simplify::SimplifyVertex> vertices = source.vertices;
        simplify::buildEnvelopeGrids(nullptr, grids, vertices, source.triangles, source.normals, source.lo, source.hi, 0.005, 0.005,
                                     3.0, 0, 0, {});
    }
};

void BM_TrianglePermitted(benchmark::State& state) {
    static ElephantGrids elephant;
    const WorkingMesh& source = mesh(0);
    const double grow = double(state.range(0)) / 100.0;
    size_t permitted = 0, tested = 0;
    for (auto _ : state) {
        for (const auto& t : source.triangles) {
            Vector3 c[3];
            const Vector3 centre = (source.vertices[size_t(t.corners[0])].position +
                                    source.vertices[size_t(t.corners[1])].position +
                                    source.vertices[size_t(t.corners[2])].position) / 3.0;
            for (int k = 0; k < 3; ++k) c[k] = centre + (source.vertices[size_t(t.corners[k])].position - centre) * grow;
            permitted += elephant.grids.isTrianglePermitted(c[0], c[1], c[2]);
            ++tested;
        }
    }
    state.SetItemsProcessed(int64_t(tested));
    state.counters["permitted"] = double(permitted) / double(tested);
}
BENCHMARK(BM_TrianglePermitted)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_EnvelopeBuild)
    ->ArgNames({"mesh", "e_permille", "precision"})
    ->ArgsProduct({{0}, {5, 20}, {1, 2, 3, 5, 8}})
    ->Args({1, 2, 1})
    ->Args({1, 2, 2})
    ->Args({1, 2, 3})
    ->Args({1, 2, 5})
    ->Args({1, 10, 3})
    ->Args({0, 5, 100000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
