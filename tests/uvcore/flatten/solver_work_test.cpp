// The simple solves factorise in a work area lent from a pool: a run of systems growing and
// shrinking reuses a few areas and gives, bit for bit, what SuperLU's own drivers (dgssv, zgssv,
// allocating their memory afresh) give; a system whose factors outgrow the area is solved again
// the usual way.
#include "uvcore/flatten/sparse_solve.h"
#include "uvcore/flatten/superlu_allocation.h"

#include "tests/uvcore/flatten/grid_systems.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using uvcore::CompColMatrixHolder;

using grid_systems::Grid;
using grid_systems::makeGrid;

// SuperLU's own simple driver on `a`, allocating its memory afresh, with the options the project's
// solve sets.
template <class Value, class Wrap, class Driver>
void solveWithOwnDriver(CompColMatrixHolder& a, std::vector<Value>& x, int nrhs, bool symmetric, Wrap wrap,
                        Driver driver) {
    const int n = a.matrix().ncol;
    uvcore::SolverOptions options;
    if (symmetric) {
        options.options.SymmetricMode = YES;
        options.options.ColPerm = MMD_AT_PLUS_A;
        options.options.DiagPivotThresh = 0.001;
    }
    uvcore::SolverPermutations permutations(n);
    uvcore::MatrixStoreHolder b;
    wrap(b, x.data(), n, nrhs);
    uvcore::SolverStatHolder stat;
    stat.init();
    uvcore::FactorHolder factors;
    int info = 0;
    driver(options.get(), a.get(), permutations.column.data(), permutations.row.data(), factors.lower(),
           factors.upper(), b.get(), stat.get(), &info);
    EXPECT_EQ(info, 0);
}

template <class Value>
std::vector<unsigned char> bytesOf(const std::vector<Value>& x) {
    std::vector<unsigned char> bytes(x.size() * sizeof(Value));
    std::memcpy(bytes.data(), x.data(), bytes.size());
    return bytes;
}

// The solution through the project's solve (lent area) and through SuperLU's own driver, as bytes.
struct Both {
    std::vector<unsigned char> lent, own;
};

Both solveBothWays(const Grid& s, bool complex, int nrhs, bool symmetric) {
    Both both;
    for (bool own : {false, true}) {
        CompColMatrixHolder a;
        grid_systems::fillMatrix(a, s, complex);
        if (complex) {
            std::vector<doublecomplex> x(s.rhs.begin(), s.rhs.begin() + s.n * nrhs);
            if (own) {
                solveWithOwnDriver(a, x, nrhs, symmetric,
                                   [](uvcore::MatrixStoreHolder& b, doublecomplex* v, int n, int k) {
                                       b.wrapComplex(v, n, k);
                                   },
                                   zgssv);
            } else {
                EXPECT_EQ(uvcore::solveComplexSimple(a, x.data(), nrhs, uvcore::kLscmSolveMessages, symmetric), 0);
            }
            (own ? both.own : both.lent) = bytesOf(x);
        } else {
            std::vector<double> x;
            for (int k = 0; k < s.n * nrhs; ++k) x.push_back(s.rhs[k].r);
            if (own) {
                solveWithOwnDriver(a, x, nrhs, symmetric,
                                   [](uvcore::MatrixStoreHolder& b, double* v, int n, int k) { b.wrapReal(v, n, k); },
                                   dgssv);
            } else {
                EXPECT_EQ(uvcore::solveRealSimple(a, x.data(), nrhs, uvcore::kInteriorSolveMessages, symmetric), 0);
            }
            (own ? both.own : both.lent) = bytesOf(x);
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
