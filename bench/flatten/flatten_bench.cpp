// Chart flattening on generated charts (a hemisphere and a noisy height field, about 5k and 100k
// triangles, fixed seeds): time and peak memory of LSCM, ABF++ (Newton steps, restarts, time per
// step split into the code around the solver and the solver), fold-over repair and 40 relaxation
// iterations (from the conformal layout, and from the view from above, which starts with the sweeps
// over collapsed triangles); and one Newton step in SuperLU's symmetric mode with the MMD_AT_PLUS_A
// ordering (the flattening's) against its general options (COLAMD, partial pivoting).
//
//   flatten_bench [--benchmark_filter=...]       (progress lines of the flattening are discarded)
#include <benchmark/benchmark.h>


#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench/blas_in_use.h"
#include "bench/resident_memory.h"
#include "modeler/stdout_redirect.h"
#include "mathlib/random.h"
#include "tests/uvcore/flatten/abf_fixtures.h"
#include "uvcore/flatten/abf.h"
#include "uvcore/flatten/abf_newton.h"
#include "uvcore/flatten/abf_system.h"
#include "uvcore/flatten/foldover_repair.h"
#include "uvcore/flatten/lscm.h"
#include "uvcore/flatten/relax.h"

// C++ heap in use and its peak, counted by the replaced global operator new / delete below
// (SuperLU's own allocations go through malloc and show only in the resident-size figure).
// The benchmark runs on one thread, so plain counters do.
long long gHeapInUse = 0, gHeapPeak = 0;

void* countedAllocate(std::size_t n) {
    void* block = std::malloc(n + 16);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = n;
    gHeapInUse += static_cast<long long>(n);
    if (gHeapInUse > gHeapPeak) gHeapPeak = gHeapInUse;
    return static_cast<char*>(block) + 16;
}

void countedFree(void* p) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p) - 16;
    gHeapInUse -= static_cast<long long>(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

void* operator new(std::size_t n) { return countedAllocate(n); }
void* operator new[](std::size_t n) { return countedAllocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try { return countedAllocate(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return countedAllocate(n); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

using abf_fixtures::Chart;

// ---- charts, generated once per process

enum ChartKind { kHemisphere5k, kHemisphere100k, kHeightField5k, kHeightField100k };

const Chart& chart(ChartKind kind) {
    static std::map<int, std::unique_ptr<Chart>> cache;
    auto& slot = cache[kind];
    if (!slot) {
        switch (kind) {
            case kHemisphere5k: slot = std::make_unique<Chart>(abf_fixtures::makeHemisphere(29, 5)); break;
            case kHemisphere100k: slot = std::make_unique<Chart>(abf_fixtures::makeHemisphere(129, 5)); break;
            case kHeightField5k: slot = std::make_unique<Chart>(abf_fixtures::makeNoisyHeightField(51, 51, 9)); break;
            case kHeightField100k: slot = std::make_unique<Chart>(abf_fixtures::makeNoisyHeightField(225, 225, 9)); break;
        }
    }
    return *slot;
}

// ---- helpers: quiet progress lines, peak memory

using bench_memory::resetPeak;
using bench_memory::statusKb;

// Peak memory of one operation above what was in use when it started: the larger of the resident
// size growth and the C++ heap growth (freed pages are reused, so the resident figure alone can
// read 0 for an operation that allocates).
struct PeakMeter {
    long base = 0;
    long long heapBase = 0;
    void start() {
        resetPeak();
        base = statusKb("VmRSS");
        heapBase = gHeapInUse;
        gHeapPeak = heapBase;
    }
    double megabytes() const {
        const double resident = (statusKb("VmHWM") - base) / 1024.0;
        const double heap = static_cast<double>(gHeapPeak - heapBase) / (1024.0 * 1024.0);
        return std::max(resident, heap);
    }
};

uvcore::VertexUvMap lscmLayout(const Chart& c) {
    uvcore::VertexUvMap uv;
    mathlib::setRandomState(12345);
    modeler::StdoutRedirect quiet;
    uvcore::flattenChartWithLscm(uv, c.points, c.triangles, &c.vertexTriangles, &c.edgeTriangles, c.triangles,
                                 c.adjacency, c.edgeTriangles, c.loops);
    return uv;
}

// ---- benchmarks

void BM_Lscm(benchmark::State& state, ChartKind kind) {
    const Chart& c = chart(kind);
    PeakMeter peak;
    double mb = 0.0;
    for (auto _ : state) {
        peak.start();
        uvcore::VertexUvMap uv = lscmLayout(c);
        mb = std::max(mb, peak.megabytes());
        benchmark::DoNotOptimize(uv);
    }
    state.counters["triangles"] = double(c.triangles.size());
    state.counters["peak_MB"] = mb;
}

void BM_Abf(benchmark::State& state, ChartKind kind) {
    const Chart& c = chart(kind);
    PeakMeter peak;
    double mb = 0.0;
    uvcore::AbfRunStats stats;
    bool ok = false;
    for (auto _ : state) {
        uvcore::VertexUvMap uv;
        mathlib::setRandomState(12345);
        peak.start();
        {
            modeler::StdoutRedirect quiet;
            ok = uvcore::flattenChartWithAbf(uv, c.points, c.triangles, c.vertexTriangles, c.edgeTriangles, c.boundary,
                                             c.loops, c.outer(), c.holes, c.triangles, c.adjacency, c.edgeTriangles,
                                             &stats);
        }
        mb = std::max(mb, peak.megabytes());
        benchmark::DoNotOptimize(uv);
    }
    const double steps = std::max(1, stats.newtonSteps);
    state.counters["triangles"] = double(c.triangles.size());
    state.counters["ok"] = ok;
    state.counters["newton_steps"] = stats.newtonSteps;
    state.counters["restarts"] = stats.restarts;
    state.counters["reinits"] = stats.reinits;
    state.counters["build_ms"] = 1e3 * stats.buildSeconds;
    state.counters["assembly_ms_per_step"] = 1e3 * stats.assemblySeconds / steps;
    state.counters["superlu_ms_per_step"] = 1e3 * stats.solverSeconds / steps;
    state.counters["assembly_over_superlu"] = stats.solverSeconds > 0 ? stats.assemblySeconds / stats.solverSeconds : 0.0;
    state.counters["peak_MB"] = mb;
}

// Moves a few interior vertices of a valid layout across their neighbours so that their
// triangles flip, then times the repair.
void BM_RepairFoldOvers(benchmark::State& state, ChartKind kind) {
    const Chart& c = chart(kind);
    const uvcore::VertexUvMap base = lscmLayout(c);
    std::vector<int> interior;
    for (const auto& [v, tris] : c.vertexTriangles)
        if (!c.boundary.count(v)) interior.push_back(v);
    std::mt19937 rng(77);
    uvcore::VertexUvMap folded = base;
    for (int k = 0; k < 20; ++k) {
        const int v = interior[rng() % interior.size()];
        const int n = *c.adjacency.at(v).begin();
        folded[v] = base.at(n) + (base.at(n) - base.at(v)) * 0.8;
    }
    const int before = abf_fixtures::flippedCount(folded, c.triangles);
    int after = 0;
    PeakMeter peak;
    double mb = 0.0;
    for (auto _ : state) {
        uvcore::VertexUvMap uv = folded;
        peak.start();
        {
            modeler::StdoutRedirect quiet;
            uvcore::repairFoldOvers(uv, c.points, c.triangles);
        }
        mb = std::max(mb, peak.megabytes());
        after = abf_fixtures::flippedCount(uv, c.triangles);
    }
    state.counters["flipped_before"] = before;
    state.counters["flipped_after"] = after;
    state.counters["peak_MB"] = mb;
}

// The charts seen from above (x, y): valid, but the triangles near the hemisphere's rim are
// nearly collapsed, so the relaxation starts with its random-direction sweeps.
uvcore::VertexUvMap projectedLayout(const Chart& c) {
    uvcore::VertexUvMap uv;
    for (size_t v = 0; v < c.points.size(); ++v)
        uv[int(v)] = mathlib::Vector2(c.points[v].position.x, c.points[v].position.y);
    return uv;
}

void BM_Relax40(benchmark::State& state, ChartKind kind, bool projected) {
    const Chart& c = chart(kind);
    const uvcore::VertexUvMap base = projected ? projectedLayout(c) : lscmLayout(c);
    PeakMeter peak;
    double mb = 0.0;
    uvcore::ProgressContext progress;
    for (auto _ : state) {
        uvcore::VertexUvMap uv = base;
        mathlib::setRandomState(2024);
        progress.done = 0;
        peak.start();
        uvcore::relaxChart(&progress, uv, c.points, c.triangles, 40, {});
        mb = std::max(mb, peak.megabytes());
        benchmark::DoNotOptimize(uv);
    }
    state.counters["passes"] = progress.done;
    state.counters["peak_MB"] = mb;
}

// Three Newton steps from the targets (with perturbed angles, so the steps are not trivial),
// in the symmetric mode or with the general options.
void BM_NewtonStep(benchmark::State& state, ChartKind kind, bool symmetric) {
    const Chart& c = chart(kind);
    double assembly = 0.0, solver = 0.0;
    int steps = 0, rows = 0;
    PeakMeter peak;
    double mb = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<uvcore::AbfSystem> system;
        {
            modeler::StdoutRedirect quiet;
            system = uvcore::buildAbfSystem(c.points, c.triangles, c.vertexTriangles, c.boundary, *c.outer(), c.holes);
        }
        if (!symmetric) uvcore::setAbfGeneralOrdering(*system);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-0.01, 0.01);
        for (double& a : system->alpha) a += u(rng);
        uvcore::AbfResiduals residuals;
        rows = system->rowCount;
        peak.start();
        state.ResumeTiming();
        for (int k = 0; k < 3; ++k) {
            uvcore::computeAbfResiduals(*system, residuals);
            uvcore::solveAbfNewtonStep(*system, residuals);
        }
        state.PauseTiming();
        mb = std::max(mb, peak.megabytes());
        assembly += system->times.assemblySeconds;
        solver += system->times.solverSeconds;
        steps += system->times.steps;
        system.reset();
        state.ResumeTiming();
    }
    state.counters["reduced_rows"] = rows;
    state.counters["assembly_ms_per_step"] = 1e3 * assembly / std::max(1, steps);
    state.counters["superlu_ms_per_step"] = 1e3 * solver / std::max(1, steps);
    state.counters["assembly_over_superlu"] = solver > 0 ? assembly / solver : 0.0;
    state.counters["peak_MB"] = mb;
}

void registerAll() {
    struct Named { const char* name; ChartKind kind; bool big; };
    const Named charts[] = {{"hemisphere5k", kHemisphere5k, false},
                            {"heightfield5k", kHeightField5k, false},
                            {"hemisphere100k", kHemisphere100k, true},
                            {"heightfield100k", kHeightField100k, true}};
    for (const Named& n : charts) {
        const std::string s = n.name;
        auto tune = [&](benchmark::internal::Benchmark* b) {
            b->Unit(benchmark::kMillisecond);
            if (n.big) b->Iterations(1);
            else b->Iterations(3);
        };
        tune(benchmark::RegisterBenchmark(("Lscm/" + s).c_str(), BM_Lscm, n.kind));
        tune(benchmark::RegisterBenchmark(("Abf/" + s).c_str(), BM_Abf, n.kind));
        tune(benchmark::RegisterBenchmark(("RepairFoldOvers/" + s).c_str(), BM_RepairFoldOvers, n.kind));
        tune(benchmark::RegisterBenchmark(("Relax40/" + s).c_str(), BM_Relax40, n.kind, false));
        tune(benchmark::RegisterBenchmark(("Relax40/projected/" + s).c_str(), BM_Relax40, n.kind, true));
        tune(benchmark::RegisterBenchmark(("NewtonStep3/generalColamd/" + s).c_str(), BM_NewtonStep, n.kind, false));
        tune(benchmark::RegisterBenchmark(("NewtonStep3/symmetricMmd/" + s).c_str(), BM_NewtonStep, n.kind, true));
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::cout << "BLAS: " << bench_blas::blasInUse() << "\n";
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
