// The fixed cost of one small sparse solve (a chart of a few triangles: UVs from angles, LSCM),
// with the factorisation's work in a lent area (default) and with SuperLU allocating its own
// ("/ownMemory"), on one thread and on eight at once.
//   flatten_bench --benchmark_filter=SmallSolve
#include "uvcore/flatten/sparse_solve.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// An n x n complex tridiagonal system, as the UVs of a strip of n + 2 pinned-end vertices.
void solveStrip(int n) {
    uvcore::CompColMatrixHolder a;
    const int nnz = 3 * n - 2;
    a.allocateComplex(n, nnz);
    int k = 0;
    for (int j = 0; j < n; ++j) {
        a.columnStarts()[j] = k;
        for (int i = j - 1; i <= j + 1; ++i) {
            if (i < 0 || i >= n) continue;
            a.rowIndices()[k] = i;
            a.complexValues()[k] = doublecomplex{i == j ? 4.0 : -1.0, i == j ? 0.0 : 0.25};
            ++k;
        }
    }
    a.columnStarts()[n] = k;
    std::vector<doublecomplex> b(n, doublecomplex{1.0, -0.5});
    uvcore::solveComplexSimple(a, b.data(), 1, uvcore::kInteriorSolveMessages, true);
    benchmark::DoNotOptimize(b.data());
}

void BM_SmallSolve(benchmark::State& state, bool ownMemory) {
    if (state.thread_index() == 0) uvcore::setSolverWorkHeadroom(ownMemory ? 0.0 : 1.25);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) solveStrip(n);
    if (state.thread_index() == 0) uvcore::setSolverWorkHeadroom(1.25);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_SmallSolve, lentArea, false)->Arg(1)->Arg(4)->Arg(64)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_SmallSolve, ownMemory, true)->Arg(1)->Arg(4)->Arg(64)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
