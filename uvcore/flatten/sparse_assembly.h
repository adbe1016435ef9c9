#pragma once
// Assembly steps shared by the Laplace-type solves (interior UVs, UVs from angles): numbering
// of the free chart vertices, and the move of rows built in compressed-row form into the
// compressed columns that SuperLU takes.
#include "mathlib/vector2.h"
#include "uvcore/flatten/chart_incidence.h"
#include "uvcore/mesh/mesh_records.h"

#include <set>
#include <vector>

namespace uvcore {

// Gives every chart vertex (in local order) its role: a free vertex (not in heldVertices) the
// next unknown r >= 0; a held vertex -(k + 1), where heldUv[k] receives its UV (read through
// uv[], so a held vertex without a UV gets the entry (0, 0)). Returns the number of unknowns.
int numberFreeVertices(std::vector<int>& role, std::vector<mathlib::Vector2>& heldUv, VertexUvMap& uv,
                       const ChartIncidence& incidence, const std::set<int>& heldVertices);

// Writes n rows given in compressed-row form (rowStart has n + 1 entries) as compressed columns
// into starts (n + 1), rows and values (rowStart[n] each); rows stay ascending in each column.
template <class Value>
void writeRowsAsColumns(int n, const std::vector<int>& rowStart, const std::vector<int>& rowColumn,
                        const std::vector<Value>& rowValue, int* starts, int* rows, Value* values) {
    const int nnz = rowStart[n];
    for (int c = 0; c <= n; ++c) starts[c] = 0;
    for (int k = 0; k < nnz; ++k) ++starts[rowColumn[k] + 1];
    for (int c = 0; c < n; ++c) starts[c + 1] += starts[c];
    std::vector<int> fill(starts, starts + n);
    for (int r = 0; r < n; ++r) {
        for (int k = rowStart[r]; k < rowStart[r + 1]; ++k) {
            const int slot = fill[rowColumn[k]]++;
            rows[slot] = r;
            values[slot] = rowValue[k];
        }
    }
}

}  // namespace uvcore
