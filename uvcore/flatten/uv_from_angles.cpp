// UVs from corner angles; see uv_from_angles.h.
#include "uvcore/flatten/uv_from_angles.h"

#include "uvcore/flatten/chart_incidence.h"
#include "uvcore/flatten/sparse_solve.h"

#include <cmath>

namespace uvcore {

void solveUvFromAngles(VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                       const std::vector<double>& cornerAngles, const VertexAdjacency* /*adjacency*/,
                       const VertexTriangleMap* /*vertexTriangles*/, const EdgeTriangleMap* /*edgeTriangles*/,
                       const std::set<int>& boundaryVertices, const ChartVertexKeys& chartVertices,
                       const std::set<int>& pinnedVertices) {
    // The given maps describe the triangle list (a precondition); the flat incidence built from
    // the triangles visits neighbours, edge triangles and vertex triangles in their order.
    if (pinnedVertices.size() < 2) return;

    const ChartIncidence incidence(chartVertices, triangles);
    const int vertexCount = incidence.vertexCount();

    // Role of each chart vertex: free row r >= 0, or pinned number k stored as -(k + 1).
    std::vector<int> role(vertexCount);
    std::vector<mathlib::Vector2> pinnedUv;
    pinnedUv.reserve(pinnedVertices.size());
    int n = 0;
    for (int local = 0; local < vertexCount; ++local) {
        const int vertex = incidence.vertexOf(local);
        if (pinnedVertices.count(vertex) != 0) {
            role[local] = -static_cast<int>(pinnedUv.size()) - 1;
            pinnedUv.push_back(uv[vertex]);
        } else {
            role[local] = n++;
        }
    }
    if (n == 0) return;

    std::vector<double> cotangent(triangles.size() * 3);
    for (std::size_t c = 0; c < cotangent.size(); ++c) cotangent[c] = std::cos(cornerAngles[c]) / std::sin(cornerAngles[c]);

    // Rows in compressed-row form, then transposed by counting (rows stay ascending).
    std::vector<int> rowStart(n + 1, 0);
    std::vector<int> rowColumn;
    std::vector<doublecomplex> rowValue;
    std::vector<doublecomplex> rhs(n, doublecomplex{0.0, 0.0});
    rowColumn.reserve(static_cast<std::size_t>(vertexCount) * 7);
    rowValue.reserve(static_cast<std::size_t>(vertexCount) * 7);
    std::vector<int> columnCount(n + 1, 0);

    for (int local = 0; local < vertexCount; ++local) {
        const int row = role[local];
        if (row < 0) continue;
        const bool boundary = boundaryVertices.count(incidence.vertexOf(local)) != 0;
        double diagonal = 0.0;
        doublecomplex pinnedSum{0.0, 0.0};
        auto e = incidence.edgesBegin(local);
        const auto end = incidence.edgesEnd(local);
        while (e != end) {
            const int neighbour = e->neighbour;
            doublecomplex coefficient{0.0, 0.0};
            for (; e != end && e->neighbour == neighbour; ++e) {
                const double c = cotangent[e->triangle * 3 + e->thirdCorner];
                coefficient.r -= c;
                if (boundary) {
                    // The neighbour follows the vertex in the triangle's order (+I) or precedes it (-I).
                    coefficient.i += (e->otherCorner == (e->selfCorner + 1) % 3) ? 1.0 : -1.0;
                } else {
                    diagonal += c;
                }
            }
            const int other = role[neighbour];
            if (other < 0) {
                const mathlib::Vector2& p = pinnedUv[-other - 1];
                pinnedSum.r += coefficient.r * p.x - coefficient.i * p.y;
                pinnedSum.i += coefficient.r * p.y + coefficient.i * p.x;
            } else {
                rowColumn.push_back(other);
                rowValue.push_back(coefficient);
                ++columnCount[other + 1];
            }
        }
        if (boundary) {
            for (auto c = incidence.trianglesBegin(local); c != incidence.trianglesEnd(local); ++c) {
                diagonal += cotangent[c->triangle * 3 + (c->corner + 1) % 3] + cotangent[c->triangle * 3 + (c->corner + 2) % 3];
            }
        }
        rowColumn.push_back(row);
        rowValue.push_back(doublecomplex{diagonal, 0.0});
        ++columnCount[row + 1];
        rowStart[row + 1] = static_cast<int>(rowColumn.size());
        rhs[row] = doublecomplex{-pinnedSum.r, -pinnedSum.i};
    }

    const int nnz = static_cast<int>(rowColumn.size());
    CompColMatrixHolder a;
    a.allocateComplex(n, nnz);
    int* starts = a.columnStarts();
    int* rows = a.rowIndices();
    doublecomplex* values = a.complexValues();
    starts[0] = 0;
    for (int c = 0; c < n; ++c) starts[c + 1] = starts[c] + columnCount[c + 1];
    std::vector<int> fill(starts, starts + n);
    for (int r = 0; r < n; ++r) {
        for (int k = rowStart[r]; k < rowStart[r + 1]; ++k) {
            const int slot = fill[rowColumn[k]]++;
            rows[slot] = r;
            values[slot] = rowValue[k];
        }
    }

    solveComplexSimple(a, rhs.data(), 1, kInteriorSolveMessages);

    for (int local = 0; local < vertexCount; ++local) {
        const int row = role[local];
        if (row >= 0) uv[incidence.vertexOf(local)] = mathlib::Vector2(rhs[row].r, rhs[row].i);
    }
}

void solveUvFromAnglesWithPins(VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                               const std::vector<double>& cornerAngles, const VertexAdjacency* adjacency,
                               const VertexTriangleMap* vertexTriangles, const EdgeTriangleMap* edgeTriangles,
                               const std::set<int>& boundaryVertices, const ChartVertexKeys& chartVertices,
                               std::pair<int, int> pins) {
    uv[pins.first] = mathlib::Vector2(0.0, 0.0);
    uv[pins.second] = mathlib::Vector2(1.0, 0.0);
    const std::set<int> pinned{pins.first, pins.second};
    solveUvFromAngles(uv, triangles, cornerAngles, adjacency, vertexTriangles, edgeTriangles, boundaryVertices,
                      chartVertices, pinned);
}

}  // namespace uvcore
