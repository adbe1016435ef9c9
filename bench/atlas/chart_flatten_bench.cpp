// flattenChart on real and generated charts, with the time split by stage (repair, flattening,
// fold-over repair) reported as per-iteration counters in seconds.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <string>

#include "modeler/stdout_redirect.h"
#include "tests/uvcore/atlas/repair_fixtures.h"
#include "uvcore/atlas/chart_flatten.h"

namespace {

using repair_fixtures::Chart;
using repair_fixtures::ChartInputs;

// Loads the shared mesh as a chart. On a load failure it prints the error and still returns c, so
// the benchmarks that use it run on whatever loadOffChart left there.
Chart mannequin() {
    Chart c;
    std::string error;
    if (!repair_fixtures::loadOffChart(repair_fixtures::sharedMesh("mannequin-devil.off"), c, &error))
        std::fprintf(stderr, "%s\n", error.c_str());
    return c;
}

// A 100 x 100 grid (20000 triangles) with 20 square holes, gently curved.
Chart planeWith20Holes() {
    return repair_fixtures::makeGrid(
        100, [](double x, double y) { return 0.2 * x * x - 0.1 * y * y; },
        [](double x, double y) {
            // Scales x by 5 and y by 4 to pick a cell. A point is rejected only when both
            // fractional parts lie in (0.35, 0.65). For example, x = 0.5 and y = 0.5 give fx = 0.5
            // and fy = 0, so that point is kept.
            const int cx = int(x * 5), cy = int(y * 4);
            const double fx = x * 5 - cx, fy = y * 4 - cy;
            return !(fx > 0.35 && fx < 0.65 && fy > 0.35 && fy < 0.65);
        });
}

// Requires at least one point, since it seeds the bounds from points[0].
double largestExtent(const Chart& c) {
    mathlib::Vector3 lo = c.points[0].position, hi = lo;
    for (const auto& p : c.points) {
        lo = {std::min(lo.x, p.position.x), std::min(lo.y, p.position.y), std::min(lo.z, p.position.z)};
        hi = {std::max(hi.x, p.position.x), std::max(hi.y, p.position.y), std::max(hi.z, p.position.z)};
    }
    return std::max(hi.x - lo.x, std::max(hi.y - lo.y, hi.z - lo.z));
}

void runFlatten(benchmark::State& state, const Chart& chart, double approximation) {
    const double extent = largestExtent(chart);
    // Gives the inverse square of the largest extent. For example, an extent of 2 gives 0.25.
    const double normScale = 1.0 / (extent * extent);
    // Accumulated across every iteration through the last flattenChart argument. The
    // kAvgIterations counters below divide these sums by the iteration count.
    atlas::ChartFlattenTimings total;
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Rebuilt from the chart in each iteration, outside the timing, so every run starts from
        // the same inputs.
        ChartInputs in(chart);
        state.ResumeTiming();
        bool ok;
        {
            // Active only inside these braces, so output from the rest of the loop is left alone.
            modeler::StdoutRedirect quiet;
            ok = atlas::flattenChart(in.uv, in.chart.triangles, in.vertexTriangles, in.edgeTriangles, in.chart.triangles,
                                     in.adjacency, in.edgeTriangles, in.chart.points, {}, 1, 0, approximation, 10.0,
                                     normScale, 0, &total);
        }
        failures += ok ? 0 : 1;
        benchmark::DoNotOptimize(in.uv);
    }
    state.counters["triangles"] = double(chart.triangles.size());
    state.counters["repair_s"] = benchmark::Counter(total.repairSeconds, benchmark::Counter::kAvgIterations);
    state.counters["flatten_s"] = benchmark::Counter(total.flattenSeconds, benchmark::Counter::kAvgIterations);
    state.counters["foldrepair_s"] = benchmark::Counter(total.foldRepairSeconds, benchmark::Counter::kAvgIterations);
    // Reported as a total over all iterations, not as an average.
    state.counters["failures"] = failures;
}

void BM_FlattenMannequin(benchmark::State& state) {
    // Static, so the mesh is read once per process on the first run of this benchmark.
    static const Chart chart = mannequin();
    runFlatten(state, chart, 0.0);
}

void BM_FlattenMannequinApproximation25(benchmark::State& state) {
    static const Chart chart = mannequin();
    runFlatten(state, chart, 0.25);
}

void BM_FlattenPlaneWith20Holes(benchmark::State& state) {
    static const Chart chart = planeWith20Holes();
    runFlatten(state, chart, 0.0);
}

// Scaling of the progressive path: a generated cap of 2 n^2 triangles.
void BM_FlattenCapApproximation25(benchmark::State& state) {
    // Regenerated for every benchmark run, before the timed loop.
    const Chart chart = repair_fixtures::makeCap(int(state.range(0)));
    runFlatten(state, chart, 0.25);
}

}  // namespace

// Arguments 100 and 316 give 2·100² = 20000 and 2·316² = 199712 triangles.
BENCHMARK(BM_FlattenCapApproximation25)->Arg(100)->Arg(316)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FlattenMannequin)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlattenMannequinApproximation25)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlattenPlaneWith20Holes)->Unit(benchmark::kMillisecond)->Iterations(3);
