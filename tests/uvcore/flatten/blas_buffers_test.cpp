// The pool of OpenBLAS's work buffers: calls from several threads at once take buffers of their
// own without OpenBLAS's lock, and give the same bits as the same solves one after another.
#include "uvcore/flatten/blas_buffers.h"
#include "uvcore/flatten/sparse_solve.h"

#include "mathlib/parallel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

TEST(BlasBufferPool, RunsOnOpenBlasZeroThreeOnly) {
    struct Case {
        const char* config;
        bool pooled;
    };
    for (const Case& c : {Case{"OpenBLAS 0.3.21 NO_LAPACKE DYNAMIC_ARCH NO_AFFINITY Haswell MAX_THREADS=64", true},
                          Case{"OpenBLAS 0.3.28 DYNAMIC_ARCH", true}, Case{"OpenBLAS 0.4.0", false},
                          Case{"OpenBLAS 1.0", false}, Case{"OpenBLAS 0.30", false}, Case{"0.3.21", false},
                          Case{"", false}, Case{nullptr, false}}) {
        EXPECT_EQ(uvcore::blasBufferPoolSupports(c.config), c.pooled) << (c.config ? c.config : "null");
    }
}

// An unsymmetric g x g grid operator (five-point stencil with uneven weights from a fixed stream),
// large enough for supernodes, so SuperLU's factorisation and its solve with several right-hand
// sides go through OpenBLAS's level-2 and level-3 calls.
struct GridSystem {
    int n = 0;
    std::vector<int> starts, rows;
    std::vector<double> values, rhs;
};

GridSystem makeGridSystem(int g, std::uint64_t seed, int nrhs) {
    std::uint64_t state = seed;
    const auto draw = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    };
    GridSystem s;
    s.n = g * g;
    s.starts.push_back(0);
    for (int j = 0; j < s.n; ++j) {
        const int x = j % g, y = j / g;
        const int around[] = {j - g, j - 1, j, j + 1, j + g};
        const bool inside[] = {y > 0, x > 0, true, x + 1 < g, y + 1 < g};
        for (int k = 0; k < 5; ++k) {
            if (!inside[k]) continue;
            s.rows.push_back(around[k]);
            s.values.push_back(around[k] == j ? 4.0 + draw() : -1.0 + 0.6 * draw());
        }
        s.starts.push_back(int(s.rows.size()));
    }
    for (int k = 0; k < s.n * nrhs; ++k) s.rhs.push_back(draw() - 0.5);
    return s;
}

std::vector<double> solve(const GridSystem& s, int nrhs) {
    uvcore::CompColMatrixHolder a;
    a.allocateReal(s.n, int(s.values.size()));
    std::copy(s.starts.begin(), s.starts.end(), a.columnStarts());
    std::copy(s.rows.begin(), s.rows.end(), a.rowIndices());
    std::copy(s.values.begin(), s.values.end(), a.realValues());
    std::vector<double> x = s.rhs;
    EXPECT_EQ(uvcore::solveRealSimple(a, x.data(), nrhs, uvcore::kInteriorSolveMessages), 0);
    return x;
}

TEST(BlasBufferPool, ThreadsSolvingAtOnceGiveTheBitsOfOneThreadAndShareFewBuffers) {
    constexpr int kNrhs = 3;
    constexpr unsigned kThreads = 8;
    std::vector<GridSystem> systems;
    for (int k = 0; k < 24; ++k) systems.push_back(makeGridSystem(12 + k, 1000 + k, kNrhs));
    std::vector<std::vector<double>> alone;
    for (const GridSystem& s : systems) alone.push_back(solve(s, kNrhs));

    const uvcore::BlasBufferPoolStatistics before = uvcore::blasBufferPoolStatistics();
    ASSERT_TRUE(before.active) << "the build links an OpenBLAS 0.3 (CMakeLists.txt)";
    for (int round = 0; round < 4; ++round) {
        std::vector<std::vector<double>> together(systems.size());
        mathlib::runIndependentTasks(systems.size(), kThreads,
                                     [&](size_t k) { together[k] = solve(systems[k], kNrhs); });
        for (size_t k = 0; k < systems.size(); ++k) {
            ASSERT_EQ(together[k].size(), alone[k].size());
            EXPECT_EQ(std::memcmp(together[k].data(), alone[k].data(), alone[k].size() * sizeof(double)), 0)
                << "system " << k << ", round " << round;
        }
    }
    const uvcore::BlasBufferPoolStatistics after = uvcore::blasBufferPoolStatistics();
    // Every call was served by the pool; new threads of each round took over the buffers of the
    // threads before them: at most one buffer per kind of call and thread solving at once.
    EXPECT_EQ(after.passedThrough, before.passedThrough);
    EXPECT_GT(after.claims, before.claims + 4 * systems.size() * 10);
    EXPECT_LE(after.buffersHeld, 2 * kThreads);
}

}  // namespace
