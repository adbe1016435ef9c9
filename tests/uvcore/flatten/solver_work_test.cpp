// The simple solves factorise in a work area lent from a pool: a run of systems growing and
// shrinking reuses a few areas and gives, bit for bit, what SuperLU's own drivers (dgssv, zgssv,
// allocating their memory afresh) give; a system whose factors outgrow the area is solved again
// the usual way.
#include "uvcore/flatten/sparse_solve.h"
#include "uvcore/flatten/superlu_allocation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using uvcore::CompColMatrixHolder;

// An unsymmetric g x g grid operator with uneven weights from a fixed stream, complex when asked.
struct Grid {
    int n = 0;
    std::vector<int> starts, rows;
    std::vector<doublecomplex> values;
    std::vector<doublecomplex> rhs;
};

Grid makeGrid(int g, std::uint64_t seed, int nrhs) {
    std::uint64_t state = seed;
    const auto draw = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    };
    Grid s;
    s.n = g * g;
    s.starts.push_back(0);
    for (int j = 0; j < s.n; ++j) {
        const int x = j % g, y = j / g;
        const int around[] = {j - g, j - 1, j, j + 1, j + g};
        const bool inside[] = {y > 0, x > 0, true, x + 1 < g, y + 1 < g};
        for (int k = 0; k < 5; ++k) {
            if (!inside[k]) continue;
            s.rows.push_back(around[k]);
            const double re = around[k] == j ? 4.0 + draw() : -1.0 + 0.6 * draw();
            s.values.push_back(doublecomplex{re, 0.3 * draw()});
        }
        s.starts.push_back(int(s.rows.size()));
    }
    for (int k = 0; k < s.n * nrhs; ++k) s.rhs.push_back(doublecomplex{draw() - 0.5, draw() - 0.5});
    return s;
}

void fill(CompColMatrixHolder& a, const Grid& s, bool complex) {
    const int nnz = int(s.values.size());
    if (complex) a.allocateComplex(s.n, nnz);
    else a.allocateReal(s.n, nnz);
    std::copy(s.starts.begin(), s.starts.end(), a.columnStarts());
    std::copy(s.rows.begin(), s.rows.end(), a.rowIndices());
    for (int k = 0; k < nnz; ++k) {
        if (complex) a.complexValues()[k] = s.values[k];
        else a.realValues()[k] = s.values[k].r;
    }
}

// The solution through the project's solve (lent area) and through SuperLU's own driver, as bytes.
struct Both {
    std::vector<unsigned char> lent, own;
};

Both solveBothWays(const Grid& s, bool complex, int nrhs, bool symmetric) {
    Both both;
    for (bool own : {false, true}) {
        CompColMatrixHolder a;
        fill(a, s, complex);
        std::vector<unsigned char>& out = own ? both.own : both.lent;
        if (complex) {
            std::vector<doublecomplex> x(s.rhs.begin(), s.rhs.begin() + s.n * nrhs);
            if (own) {
                uvcore::SolverOptions options;
                if (symmetric) {
                    options.options.SymmetricMode = YES;
                    options.options.ColPerm = MMD_AT_PLUS_A;
                    options.options.DiagPivotThresh = 0.001;
                }
                uvcore::SolverPermutations permutations(s.n);
                uvcore::MatrixStoreHolder b;
                b.wrapComplex(x.data(), s.n, nrhs);
                uvcore::SolverStatHolder stat;
                stat.init();
                uvcore::FactorHolder factors;
                int info = 0;
                zgssv(options.get(), a.get(), permutations.column.data(), permutations.row.data(), factors.lower(),
                      factors.upper(), b.get(), stat.get(), &info);
                EXPECT_EQ(info, 0);
            } else {
                EXPECT_EQ(uvcore::solveComplexSimple(a, x.data(), nrhs, uvcore::kLscmSolveMessages, symmetric), 0);
            }
            out.resize(x.size() * sizeof(doublecomplex));
            std::memcpy(out.data(), x.data(), out.size());
        } else {
            std::vector<double> x;
            for (int k = 0; k < s.n * nrhs; ++k) x.push_back(s.rhs[k].r);
            if (own) {
                uvcore::SolverOptions options;
                if (symmetric) {
                    options.options.SymmetricMode = YES;
                    options.options.ColPerm = MMD_AT_PLUS_A;
                    options.options.DiagPivotThresh = 0.001;
                }
                uvcore::SolverPermutations permutations(s.n);
                uvcore::MatrixStoreHolder b;
                b.wrapReal(x.data(), s.n, nrhs);
                uvcore::SolverStatHolder stat;
                stat.init();
                uvcore::FactorHolder factors;
                int info = 0;
                dgssv(options.get(), a.get(), permutations.column.data(), permutations.row.data(), factors.lower(),
                      factors.upper(), b.get(), stat.get(), &info);
                EXPECT_EQ(info, 0);
            } else {
                EXPECT_EQ(uvcore::solveRealSimple(a, x.data(), nrhs, uvcore::kInteriorSolveMessages, symmetric), 0);
            }
            out.resize(x.size() * sizeof(double));
            std::memcpy(out.data(), x.data(), out.size());
        }
    }
    return both;
}

TEST(SolverWork, ReusedAreasGiveTheBitsOfSuperlusOwnDriversAsSystemsGrowAndShrink) {
    std::vector<int> sides;
    for (int g = 1; g <= 13; ++g) sides.push_back(g);  // 1 to 169 unknowns, then down again
    for (int g = 12; g >= 1; g -= 3) sides.push_back(g);
    const uvcore::SolverWorkPoolStatistics before = uvcore::solverWorkPoolStatistics();
    int solves = 0;
    for (size_t k = 0; k < sides.size(); ++k) {
        for (bool complex : {false, true}) {
            const int nrhs = 1 + int(k % 3);
            const bool symmetric = k % 2 == 1;
            const Both both = solveBothWays(makeGrid(sides[k], 77 + k, nrhs), complex, nrhs, symmetric);
            EXPECT_EQ(both.lent, both.own) << "side " << sides[k] << (complex ? " complex" : " real");
            ++solves;
        }
    }
    const uvcore::SolverWorkPoolStatistics after = uvcore::solverWorkPoolStatistics();
    EXPECT_EQ(after.leases - before.leases, std::uint64_t(solves));
    EXPECT_EQ(after.tooSmall, before.tooSmall);
    // One thread, one area, grown at least twofold each time it grows.
    EXPECT_LE(after.allocations - before.allocations, 6u);
    EXPECT_GE(after.areasKept, 1u);
}

TEST(SolverWork, FactorsOutgrowingTheirAreaAreSolvedAgainTheUsualWay) {
    struct HeadroomReset {
        ~HeadroomReset() { uvcore::setSolverWorkHeadroom(1.25); }
    } reset;
    uvcore::setSolverWorkHeadroom(0.3);
    const uvcore::SolverWorkPoolStatistics before = uvcore::solverWorkPoolStatistics();
    for (bool complex : {false, true}) {
        for (int g : {1, 6}) {
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();  // SuperLU says it ran out of room
            const Both both = solveBothWays(makeGrid(g, 5, 2), complex, 2, false);
            testing::internal::GetCapturedStderr();
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(both.lent, both.own) << "side " << g << (complex ? " complex" : " real");
        }
    }
    EXPECT_EQ(uvcore::solverWorkPoolStatistics().tooSmall - before.tooSmall, 4u);
}

}  // namespace
