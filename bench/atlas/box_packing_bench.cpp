// Chart box packing at atlas scale: thousands of charts in the unit-square mode, and around many
// kept islands in the obstacle mode.
#include <benchmark/benchmark.h>

#include <random>

#include "uvcore/atlas/box_packing.h"

namespace {

// n rectangular charts of assorted sizes (two triangles each), far from the origin.
uvcore::PatchList randomCharts(int n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> size(0.002, 0.05), place(-50.0, 50.0);
    std::uniform_int_distribution<int> kind(0, 9);
    uvcore::PatchList charts(static_cast<size_t>(n));
    for (auto& chart : charts) {
        // Some repeated sizes, as from a mesh with many equal parts.
        const double w = kind(random) < 3 ? 0.01 : size(random);
        const double h = kind(random) < 3 ? 0.02 : size(random);
        const double u = place(random), v = place(random);
        chart.uv[0] = mathlib::Vector2(u, v);
        chart.uv[1] = mathlib::Vector2(u + w, v);
        chart.uv[2] = mathlib::Vector2(u + w, v + h);
        chart.uv[3] = mathlib::Vector2(u, v + h);
    }
    return charts;
}

void BM_PackInUnitSquare(benchmark::State& state) {
    const uvcore::PatchList source = randomCharts(int(state.range(0)), 1);
    for (auto _ : state) {
        state.PauseTiming();
        uvcore::PatchList charts = source;
        state.ResumeTiming();
        atlas::packCharts(charts, {}, {}, 0.01);
        benchmark::DoNotOptimize(charts.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PackInUnitSquare)->RangeMultiplier(4)->Range(256, 16384)->Complexity()->Unit(benchmark::kMillisecond);

void BM_PackAroundIslands(benchmark::State& state) {
    const int n = int(state.range(0));
    const uvcore::PatchList source = randomCharts(n, 2);
    // A row of kept islands along v, each a small rectangle.
    std::vector<mathlib::Vector2> kept;
    std::vector<uvcore::TriangleList> islands;
    for (int i = 0; i < n / 4; ++i) {
        const double v = double(i) / (n / 4), u = 0.1 * (i % 7);
        const int base = int(kept.size());
        kept.insert(kept.end(), {{u, v}, {u + 0.05, v}, {u + 0.05, v + 0.5 / n}, {u, v + 0.5 / n}});
        uvcore::TriangleList list(2);
        list[0].vertices[0] = base, list[0].vertices[1] = base + 1, list[0].vertices[2] = base + 2;
        list[1].vertices[0] = base, list[1].vertices[1] = base + 2, list[1].vertices[2] = base + 3;
        islands.push_back(list);
    }
    for (auto _ : state) {
        state.PauseTiming();
        uvcore::PatchList charts = source;
        state.ResumeTiming();
        atlas::packCharts(charts, kept, islands, 0.001);
        benchmark::DoNotOptimize(charts.data());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_PackAroundIslands)->RangeMultiplier(4)->Range(256, 16384)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
