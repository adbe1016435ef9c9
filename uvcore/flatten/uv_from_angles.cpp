// UVs from corner angles; see uv_from_angles.h.
#include "uvcore/flatten/uv_from_angles.h"

#include "uvcore/flatten/chart_incidence.h"
#include "uvcore/flatten/sparse_assembly.h"
#include "uvcore/flatten/sparse_solve.h"

#include <cmath>

namespace uvcore {

namespace {

// Builds the system of the free vertices into `a` and `rhs` and numbers them in `role` (see
// numberFreeVertices); returns the number of unknowns. The incidence, the cotangents and the rows
// live only here, so that they are gone before the factorisation takes its memory.
int assembleUvFromAngles(CompColMatrixHolder& a, std::vector<doublecomplex>& rhs, std::vector<int>& role,
                         VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                         const std::vector<double>& cornerAngles, const std::set<int>& boundaryVertices,
                         const ChartVertexKeys& chartVertices, const std::set<int>& pinnedVertices) {
    const ChartIncidence incidence(chartVertices, triangles);
    const int vertexCount = incidence.vertexCount();

    std::vector<mathlib::Vector2> pinnedUv;
    const int n = numberFreeVertices(role, pinnedUv, uv, incidence, pinnedVertices);
    if (n == 0) return 0;

    std::vector<double> cotangent(triangles.size() * 3);
    for (std::size_t c = 0; c < cotangent.size(); ++c) cotangent[c] = std::cos(cornerAngles[c]) / std::sin(cornerAngles[c]);

    // Rows in compressed-row form, then transposed by counting (rows stay ascending).
    std::vector<int> rowStart(n + 1, 0);
    std::vector<int> rowColumn;
    std::vector<doublecomplex> rowValue;
    rhs.assign(n, doublecomplex{0.0, 0.0});
    rowColumn.reserve(static_cast<std::size_t>(vertexCount) * 7);
    rowValue.reserve(static_cast<std::size_t>(vertexCount) * 7);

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
            }
        }
        if (boundary) {
            for (auto c = incidence.trianglesBegin(local); c != incidence.trianglesEnd(local); ++c) {
                diagonal += cotangent[c->triangle * 3 + (c->corner + 1) % 3] + cotangent[c->triangle * 3 + (c->corner + 2) % 3];
            }
        }
        rowColumn.push_back(row);
        rowValue.push_back(doublecomplex{diagonal, 0.0});
        rowStart[row + 1] = static_cast<int>(rowColumn.size());
        rhs[row] = doublecomplex{-pinnedSum.r, -pinnedSum.i};
    }

    a.allocateComplex(n, rowStart[n]);
    writeRowsAsColumns(n, rowStart, rowColumn, rowValue, a.columnStarts(), a.rowIndices(), a.complexValues());
    return n;
}

}  // namespace

void solveUvFromAngles(VertexUvMap& uv, const std::vector<TriangleRecord>& triangles,
                       const std::vector<double>& cornerAngles, const VertexAdjacency* /*adjacency*/,
                       const VertexTriangleMap* /*vertexTriangles*/, const EdgeTriangleMap* /*edgeTriangles*/,
                       const std::set<int>& boundaryVertices, const ChartVertexKeys& chartVertices,
                       const std::set<int>& pinnedVertices) {
    // The given maps describe the triangle list (a precondition); the flat incidence built from
    // the triangles visits neighbours, edge triangles and vertex triangles in their order.
    if (pinnedVertices.size() < 2) return;

    CompColMatrixHolder a;
    std::vector<doublecomplex> rhs;
    std::vector<int> role;
    const int n = assembleUvFromAngles(a, rhs, role, uv, triangles, cornerAngles, boundaryVertices, chartVertices,
                                       pinnedVertices);
    if (n == 0) return;

    solveComplexSimple(a, rhs.data(), 1, kInteriorSolveMessages, /*symmetricPattern=*/true);  // edges both ways

    const std::vector<int>& keys = chartVertices.keys();
    for (std::size_t local = 0; local < role.size(); ++local) {
        const int row = role[local];
        if (row >= 0) uv[keys[local]] = mathlib::Vector2(rhs[row].r, rhs[row].i);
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
