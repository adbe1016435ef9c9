// Sparse test systems for the solver tests: an unsymmetric g x g grid operator (five-point stencil
// with uneven weights from a fixed stream), large enough for supernodes, so that SuperLU's
// factorisation and its solve with several right-hand sides go through OpenBLAS's level-2 and
// level-3 calls.
#pragma once

#include "uvcore/flatten/superlu_handles.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace grid_systems {

struct Grid {
    int n = 0;
    std::vector<int> starts, rows;
    std::vector<doublecomplex> values;  // the real systems take the real parts
    std::vector<doublecomplex> rhs;     // n * nrhs values, column-major
};

inline Grid makeGrid(int g, std::uint64_t seed, int nrhs) {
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

// Fills `a` with the grid's matrix, complex or real.
inline void fillMatrix(uvcore::CompColMatrixHolder& a, const Grid& s, bool complex) {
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

}  // namespace grid_systems
