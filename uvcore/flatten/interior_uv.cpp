// Interior UVs from a fixed boundary; see interior_uv.h.
#include "uvcore/flatten/interior_uv.h"

#include "uvcore/flatten/chart_incidence.h"
#include "uvcore/flatten/sparse_assembly.h"
#include "uvcore/flatten/sparse_solve.h"
#include "uvcore/mesh/triangle_list.h"

#include <array>
#include <cmath>

namespace uvcore {

namespace {

// Cotangent and half-angle tangent at each corner of one triangle, from 3D positions.
struct CornerWeights {
    double cotangent[3];
    double halfTangent[3];
};

CornerWeights computeCornerWeights(const std::vector<PointRecord>& points, const TriangleRecord& triangle) {
    CornerWeights weights{};
    for (int c = 0; c < 3; ++c) {
        const mathlib::Vector3& p = points[triangle.vertices[c]].position;
        const mathlib::Vector3 a = points[triangle.vertices[(c + 2) % 3]].position - p;
        const mathlib::Vector3 b = points[triangle.vertices[(c + 1) % 3]].position - p;
        const double crossLength = mathlib::length(mathlib::cross(a, b));
        const double d = mathlib::dot(a, b);
        weights.cotangent[c] = d / crossLength;
        weights.halfTangent[c] = crossLength / (d + std::sqrt(mathlib::lengthSquared(a) * mathlib::lengthSquared(b)));
    }
    return weights;
}

// Builds the system of the free vertices into `a` and `rhs` (u then v) and numbers them in `role`
// (see numberFreeVertices); returns the number of unknowns. The incidence, the weights and the rows
// live only here, so that they are gone before the factorisation takes its memory.
int assembleInteriorUv(CompColMatrixHolder& a, std::vector<double>& rhs, std::vector<int>& role, VertexUvMap& uv,
                       const std::vector<PointRecord>& points, const std::vector<TriangleRecord>& triangles,
                       const std::set<int>& fixedVertices, const ChartVertexKeys& chartVertices, double blend) {
    const ChartIncidence incidence(chartVertices, triangles);
    const int vertexCount = incidence.vertexCount();

    std::vector<mathlib::Vector2> fixedUv;
    const int n = numberFreeVertices(role, fixedUv, uv, incidence, fixedVertices);
    if (n == 0) return 0;  // every chart vertex is fixed: nothing to solve

    std::vector<CornerWeights> corners(triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) corners[t] = computeCornerWeights(points, triangles[t]);

    // Rows in compressed-row form (the pattern is symmetric, so transposing by counting gives
    // the compressed columns with rows ascending).
    std::vector<int> rowStart(n + 1, 0);
    std::vector<int> rowColumn;
    std::vector<double> rowValue;
    rhs.assign(2 * static_cast<std::size_t>(n), 0.0);
    rowColumn.reserve(static_cast<std::size_t>(vertexCount) * 7);
    rowValue.reserve(static_cast<std::size_t>(vertexCount) * 7);

    for (int local = 0; local < vertexCount; ++local) {
        const int row = role[local];
        if (row < 0) continue;
        const mathlib::Vector3& pi = points[incidence.vertexOf(local)].position;
        double sum = 0.0;
        double fixedU = 0.0;
        double fixedV = 0.0;
        bool diagonalPlaced = false;
        const EdgeIncidence* e = incidence.edgesBegin(local);
        const EdgeIncidence* end = incidence.edgesEnd(local);
        while (e != end) {
            const int neighbour = e->neighbour;
            double meanValue = 0.0;
            double cotangent = 0.0;
            for (; e != end && e->neighbour == neighbour; ++e) {
                meanValue += corners[e->triangle].halfTangent[e->selfCorner];
                cotangent += corners[e->triangle].cotangent[e->thirdCorner];
            }
            const mathlib::Vector3 d = pi - points[incidence.vertexOf(neighbour)].position;
            const double lengthSq = mathlib::lengthSquared(d);
            if (!(lengthSq > 0.0)) continue;  // a zero-length edge carries no weight
            const double w = (1.0 - blend) * meanValue / std::sqrt(lengthSq) + blend * cotangent;
            const int other = role[neighbour];
            if (other < 0) {
                const mathlib::Vector2& f = fixedUv[-other - 1];
                fixedU += w * f.x;
                fixedV += w * f.y;
            } else {
                if (!diagonalPlaced && other > row) {
                    rowColumn.push_back(row);
                    rowValue.push_back(0.0);  // the diagonal, filled after the loop
                    diagonalPlaced = true;
                }
                rowColumn.push_back(other);
                rowValue.push_back(w);
            }
            sum += w;
        }
        if (!diagonalPlaced) {
            rowColumn.push_back(row);
            rowValue.push_back(-sum);
        } else {
            for (int k = rowStart[row]; k < static_cast<int>(rowColumn.size()); ++k) {
                if (rowColumn[k] == row) rowValue[k] = -sum;
            }
        }
        rowStart[row + 1] = static_cast<int>(rowColumn.size());
        rhs[row] = -fixedU;
        rhs[n + row] = -fixedV;
    }

    a.allocateReal(n, rowStart[n]);
    writeRowsAsColumns(n, rowStart, rowColumn, rowValue, a.columnStarts(), a.rowIndices(), a.realValues());
    return n;
}

}  // namespace

void solveInteriorUv(VertexUvMap& uv, const std::vector<PointRecord>& points,
                     const std::vector<TriangleRecord>& triangles, const VertexAdjacency* /*adjacency*/,
                     const EdgeTriangleMap* /*edgeTriangles*/, const std::set<int>& fixedVertices,
                     const ChartVertexKeys& chartVertices, double blend) {
    // The given maps describe the triangle list (a precondition), so the flat incidence built
    // from the triangles visits neighbours and edge triangles in the same order as they would.
    if (fixedVertices.size() < 3) return;

    CompColMatrixHolder a;
    std::vector<double> rhs;
    std::vector<int> role;
    const int n = assembleInteriorUv(a, rhs, role, uv, points, triangles, fixedVertices, chartVertices, blend);
    if (n == 0) return;

    solveRealSimple(a, rhs.data(), 2, kInteriorSolveMessages, /*symmetricPattern=*/true);  // edges both ways

    const std::vector<int>& keys = chartVertices.keys();
    for (std::size_t local = 0; local < role.size(); ++local) {
        const int row = role[local];
        if (row >= 0) uv[keys[local]] = mathlib::Vector2(rhs[row], rhs[n + row]);
    }
}

void solveInteriorUvFewestFlips(VertexUvMap& uv, const std::vector<PointRecord>& points,
                                const std::vector<TriangleRecord>& triangles, const VertexAdjacency* adjacency,
                                const EdgeTriangleMap* edgeTriangles, const std::set<int>& fixedVertices,
                                const ChartVertexKeys& chartVertices) {
    solveInteriorUv(uv, points, triangles, adjacency, edgeTriangles, fixedVertices, chartVertices, 0.0);
    const int meanValueFlips = countFlippedTriangles(uv, triangles);
    if (meanValueFlips == 0) return;
    VertexUvMap cotangentUv = uv;
    solveInteriorUv(cotangentUv, points, triangles, adjacency, edgeTriangles, fixedVertices, chartVertices, 1.0);
    if (countFlippedTriangles(cotangentUv, triangles) < meanValueFlips) uv.swap(cotangentUv);
}

}  // namespace uvcore
