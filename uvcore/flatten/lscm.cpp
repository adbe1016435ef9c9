// Least-squares conformal maps; see lscm.h.
#include "uvcore/flatten/lscm.h"

#include "uvcore/flatten/chart_incidence.h"
#include "uvcore/flatten/distortion.h"
#include "uvcore/flatten/sparse_solve.h"
#include "uvcore/flatten/superlu_allocation.h"
#include "uvcore/mesh/geodesics.h"
#include "uvcore/mesh/triangle_list.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace uvcore {

namespace {

// Plain complex value for the per-triangle coefficients: re holds the in-plane x part, im the y
// part. It is turned into the solver's doublecomplex only when the matrix and right-hand side are
// filled.
struct Complex {
    double re;
    double im;
};

// conj(a) * b
inline Complex conjugateTimes(const Complex& a, const Complex& b) {
    // Expands (a.re - i a.im)(b.re + i b.im). For example, a = b = (0, 1) gives (1, 0), that is
    // |a|^2.
    return {a.re * b.re + a.im * b.im, a.re * b.im - a.im * b.re};
}

// The conformality coefficients of one triangle in its own plane frame; returns twice its area.
double computeTriangleCoefficients(const std::vector<PointRecord>& points, const TriangleRecord& triangle,
                                   Complex w[3]) {
    // Lays the triangle in an orthonormal frame with x along e1, so z1 = (|e1|, 0) and z2 is e2 in
    // that frame. d is then twice the signed area. Dividing by sqrt|d| puts a 1/|d| factor into
    // each squared residual. For the unit right triangle (0,0,0), (1,0,0), (0,1,0): z1 = (1,0), z2
    // = (0,1), d = 1, w = (-1,1), (0,-1), (1,0), and it returns 1.
    const mathlib::Vector3& p0 = points[triangle.vertices[0]].position;
    const mathlib::Vector3 e1 = points[triangle.vertices[1]].position - p0;
    const mathlib::Vector3 e2 = points[triangle.vertices[2]].position - p0;
    const mathlib::Vector3 x = mathlib::normalize(e1);
    const mathlib::Vector3 normal = mathlib::normalize(mathlib::cross(x, e2));
    const mathlib::Vector3 y = mathlib::cross(normal, x);
    const mathlib::Vector2 z1(mathlib::dot(e1, x), mathlib::dot(e1, y));
    const mathlib::Vector2 z2(mathlib::dot(e2, x), mathlib::dot(e2, y));
    const double d = mathlib::cross(z1, z2);
    const double s = std::sqrt(std::fabs(d));
    // The three weights sum to zero, so moving every UV by the same amount leaves the residual sum
    // w_k u_k unchanged.
    w[0] = {(z2.x - z1.x) / s, (z2.y - z1.y) / s};
    w[1] = {-z2.x / s, -z2.y / s};
    w[2] = {z1.x / s, z1.y / s};
    return std::fabs(d);
}

// Outcome of one LSCM solve: the 3D area and the solver status (kNotSolved with < 2 pins).
constexpr int kNotSolved = -2;
// area is filled on every path. status keeps kNotSolved unless the solver actually ran, and
// isValidLayout rejects any status other than 0.
struct LscmOutcome {
    double area = 0.0;
    int status = kNotSolved;
};

// Sets up the roles, the per-triangle coefficients and the pinned right-hand side. It then
// assembles the Hermitian normal equations over the free vertices in compressed-column form,
// solves them once, and writes a UV for every chart vertex.
LscmOutcome runLscm(VertexUvMap& uv, const std::vector<PointRecord>& points,
                    const std::vector<TriangleRecord>& triangles, const ChartVertexKeys& chartVertices,
                    const std::set<int>& pinnedVertices) {
    LscmOutcome outcome;
    const ChartIncidence incidence(chartVertices, triangles);
    const int vertexCount = incidence.vertexCount();

    // Role of each chart vertex: free row r >= 0, or pinned number k stored as -(k + 1).
    std::vector<Complex> pinnedUv;
    pinnedUv.reserve(pinnedVertices.size());
    std::vector<int> pinnedLocal;
    pinnedLocal.reserve(pinnedVertices.size());
    // Role 0 means not yet assigned, so pinned vertices take negative codes first. Example: four
    // locals, with pins at locals 1 and 3, give [0,-1,0,-2]. The loop below turns this into
    // [0,-1,1,-2] with n = 2, so free rows ascend with local index.
    std::vector<int> role(vertexCount, 0);
    for (int vertex : pinnedVertices) {
        // Pins come in ascending vertex order from the set. This is the map read that gives a
        // missing pinned UV the entry (0, 0).
        const mathlib::Vector2& p = uv[vertex];
        const int local = incidence.localOf(vertex);
        if (local >= 0) role[local] = -static_cast<int>(pinnedUv.size()) - 1;
        // A pin outside the chart (local < 0) is still recorded, so index k stays aligned with
        // pinnedUv.
        pinnedLocal.push_back(local);
        pinnedUv.push_back({p.x, p.y});
    }
    int n = 0;
    for (int local = 0; local < vertexCount; ++local) {
        if (role[local] == 0) role[local] = n++;  // not pinned: the next free row
    }

    const std::size_t triangleCount = triangles.size();
    std::vector<std::array<Complex, 3>> w(triangleCount);
    double doubleAreaSum = 0.0;
    for (std::size_t t = 0; t < triangleCount; ++t) {
        doubleAreaSum += computeTriangleCoefficients(points, triangles[t], w[t].data()) * 0.5;
    }
    outcome.area = doubleAreaSum;
    // Returns before any matrix is built: fewer than two pins, or no free vertex, leaves uv
    // untouched but still reports the area.
    if (pinnedVertices.size() < 2 || n == 0) return outcome;

    // Per-triangle right-hand side from the pinned vertices, in ascending pinned order.
    std::vector<Complex> triangleRhs(triangleCount, Complex{0.0, 0.0});
    // Each triangle's residual is sum w_k u_k over its corners. The pinned terms are fixed, so
    // their product w*u (a plain complex product, not conjugated) moves to the right-hand side
    // with a minus sign.
    for (std::size_t k = 0; k < pinnedLocal.size(); ++k) {
        const int local = pinnedLocal[k];
        if (local < 0) continue;
        const Complex u = pinnedUv[k];
        for (auto c = incidence.trianglesBegin(local); c != incidence.trianglesEnd(local); ++c) {
            const Complex& wp = w[c->triangle][c->corner];
            triangleRhs[c->triangle].re -= wp.re * u.re - wp.im * u.im;
            triangleRhs[c->triangle].im -= wp.re * u.im + wp.im * u.re;
        }
    }

    // Count the entries: per free vertex, its free neighbours and the diagonal.
    int nnz = 0;
    // A vertex's edge records come grouped by neighbour, one per shared triangle. Comparing with
    // the previous neighbour counts each distinct free neighbour once, plus one diagonal. The fill
    // loop below writes exactly this many slots.
    for (int local = 0; local < vertexCount; ++local) {
        if (role[local] < 0) continue;
        ++nnz;
        int previous = -1;
        for (auto e = incidence.edgesBegin(local); e != incidence.edgesEnd(local); ++e) {
            if (e->neighbour != previous && role[e->neighbour] >= 0) ++nnz;
            previous = e->neighbour;
        }
    }

    CompColMatrixHolder a;
    a.allocateComplex(n, nnz);
    int* starts = a.columnStarts();
    int* rows = a.rowIndices();
    doublecomplex* values = a.complexValues();
    std::vector<doublecomplex> rhs(n, doublecomplex{0.0, 0.0});
    int slot = 0;
    // Free columns are met in ascending order because free rows were numbered by local index, so
    // starts is filled left to right.
    for (int local = 0; local < vertexCount; ++local) {
        const int column = role[local];
        if (column < 0) continue;
        starts[column] = slot;
        // Column entries A(i, j) = sum over shared triangles of conj(W_i) W_j, rows ascending,
        // the diagonal between the smaller and the larger neighbours.
        bool diagonalPlaced = false;
        // Diagonal entry sum |w_i|^2, which is real. Right-hand side sum conj(w_i) times the
        // triangle's pinned term, which is the A^H b of the normal equations.
        auto placeDiagonal = [&] {
            Complex diagonal{0.0, 0.0};
            Complex r{0.0, 0.0};
            for (auto c = incidence.trianglesBegin(local); c != incidence.trianglesEnd(local); ++c) {
                const Complex& wi = w[c->triangle][c->corner];
                diagonal.re += wi.re * wi.re + wi.im * wi.im;
                const Complex term = conjugateTimes(wi, triangleRhs[c->triangle]);
                r.re += term.re;
                r.im += term.im;
            }
            rows[slot] = column;
            values[slot] = doublecomplex{diagonal.re, 0.0};
            ++slot;
            rhs[column] = doublecomplex{r.re, r.im};
            diagonalPlaced = true;
        };
        auto e = incidence.edgesBegin(local);
        const auto end = incidence.edgesEnd(local);
        // Walks one group of edge records per neighbour. Groups of pinned neighbours are skipped
        // whole. The diagonal goes in just before the first neighbour with a larger row, which
        // keeps the row indices of the column ascending.
        while (e != end) {
            const int neighbour = e->neighbour;
            const int row = role[neighbour];
            if (row < 0) {
                while (e != end && e->neighbour == neighbour) ++e;
                continue;
            }
            if (!diagonalPlaced && row > column) placeDiagonal();
            Complex sum{0.0, 0.0};
            // Off-diagonal entry A(row, column) = sum over the shared triangles of conj(W_row)
            // W_column.
            for (; e != end && e->neighbour == neighbour; ++e) {
                const Complex term = conjugateTimes(w[e->triangle][e->otherCorner], w[e->triangle][e->selfCorner]);
                sum.re += term.re;
                sum.im += term.im;
            }
            rows[slot] = row;
            values[slot] = doublecomplex{sum.re, sum.im};
            ++slot;
        }
        // With no free neighbour above the column (or none at all), the diagonal ends the column.
        if (!diagonalPlaced) placeDiagonal();
    }
    // Closing offset; slot equals the nnz counted above.
    starts[n] = slot;

    // The solution comes back in rhs, which is read below whatever the status.
    outcome.status = solveComplexSimple(a, rhs.data(), 1, kLscmSolveMessages);

    // Pinned vertices are rewritten from pinnedUv, so they keep the UV they had on entry.
    for (int local = 0; local < vertexCount; ++local) {
        const int r = role[local];
        const int vertex = incidence.vertexOf(local);
        if (r >= 0) {
            uv[vertex] = mathlib::Vector2(rhs[r].r, rhs[r].i);
        } else {
            const Complex& p = pinnedUv[-r - 1];
            uv[vertex] = mathlib::Vector2(p.re, p.im);
        }
    }
    return outcome;
}

// Pins the pair at (0, 0) and (distance, 0), then rescales the layout to the 3D area summed by
// runLscm.
LscmOutcome runLscmWithFarthestPins(VertexUvMap& uv, const std::vector<PointRecord>& points,
                                    const std::vector<TriangleRecord>& triangles,
                                    const std::vector<TriangleRecord>& searchTriangles,
                                    const VertexAdjacency& searchAdjacency, const EdgeTriangleMap& searchMap,
                                    const std::vector<int>& candidates) {
    VertexPair pair;
    const double distance =
        candidates.empty() ? findFarthestVertexPair(&pair, points, searchTriangles, searchAdjacency, searchMap)
                           : findFarthestVertexPairInSet(&pair, points, searchTriangles, searchAdjacency, searchMap,
                                                         candidates);
    // A missing pair returns the default outcome (status kNotSolved), which isValidLayout rejects.
    if (pair.first < 0 || pair.second < 0) return LscmOutcome{};  // no vertex to pin
    uv[pair.first] = mathlib::Vector2(0.0, 0.0);
    uv[pair.second] = mathlib::Vector2(distance, 0.0);
    const std::set<int> pinned{pair.first, pair.second};
    // The chart vertices are the keys of searchAdjacency.
    const LscmOutcome outcome = runLscm(uv, points, triangles, ChartVertexKeys(searchAdjacency), pinned);
    rescaleUvToArea(uv, triangles, outcome.area);
    return outcome;
}

// True when the solve succeeded and every chart vertex has a finite UV.
bool isValidLayout(const LscmOutcome& outcome, const VertexUvMap& uv, const VertexAdjacency& chartVertices) {
    if (outcome.status != 0) return false;
    auto it = uv.begin();
    for (const auto& entry : chartVertices) {
        while (it != uv.end() && it->first < entry.first) ++it;
        if (it == uv.end() || it->first != entry.first) return false;
        if (!std::isfinite(it->second.x) || !std::isfinite(it->second.y)) return false;
    }
    return true;
}

}  // namespace

// The two maps are not read, because runLscm builds its incidence from the triangles.
double solveLscm(VertexUvMap& uv, const std::vector<PointRecord>& points,
                 const std::vector<TriangleRecord>& triangles, const VertexTriangleMap* /*vertexTriangles*/,
                 const EdgeTriangleMap* /*edgeTriangles*/, const ChartVertexKeys& chartVertices,
                 const std::set<int>& pinnedVertices) {
    // The given maps describe the triangle list (a precondition); the flat incidence built from
    // the triangles visits triangles and edges in the same order.
    return runLscm(uv, points, triangles, chartVertices, pinnedVertices).area;
}

// The outcome is dropped, so a failed solve is not reported here.
void solveLscmWithFarthestPins(VertexUvMap& uv, const std::vector<PointRecord>& points,
                               const std::vector<TriangleRecord>& triangles, const VertexTriangleMap* /*vertexTriangles*/,
                               const EdgeTriangleMap* /*edgeTriangles*/, const std::vector<TriangleRecord>& searchTriangles,
                               const VertexAdjacency& searchAdjacency, const EdgeTriangleMap& searchMap,
                               const std::vector<int>& candidates) {
    runLscmWithFarthestPins(uv, points, triangles, searchTriangles, searchAdjacency, searchMap, candidates);
}

bool flattenChartWithLscm(VertexUvMap& uv, const std::vector<PointRecord>& points,
                          const std::vector<TriangleRecord>& triangles, const VertexTriangleMap* /*vertexTriangles*/,
                          const EdgeTriangleMap* /*edgeTriangles*/, const std::vector<TriangleRecord>& searchTriangles,
                          const VertexAdjacency& searchAdjacency, const EdgeTriangleMap& searchMap,
                          const std::vector<std::vector<int>>& candidateArrays) {
    // Unless the caller's flattening bound one, a cache for the solves of this flattening.
    SuperluBlockCache solverBlocks;
    const SuperluBlockCache::Bind bindBlocks(solverBlocks);
    // With one candidate array the solve writes straight into uv, so a failure leaves that attempt
    // in place.
    if (candidateArrays.size() == 1) {
        const LscmOutcome outcome = runLscmWithFarthestPins(uv, points, triangles, searchTriangles, searchAdjacency,
                                                            searchMap, candidateArrays.front());
        return isValidLayout(outcome, uv, searchAdjacency);
    }
    // Reference data depends only on the 3D triangles, so it is computed once for all candidates.
    std::vector<TriangleReference> references;
    computeTriangleReferenceData(references, points, triangles);
    double bestEnergy = DBL_MAX;
    bool accepted = false;
    // After a swap, scratch holds the earlier uv. The next solve overwrites its chart entries
    // before it is checked.
    VertexUvMap scratch;
    for (const std::vector<int>& candidates : candidateArrays) {
        const LscmOutcome outcome =
            runLscmWithFarthestPins(scratch, points, triangles, searchTriangles, searchAdjacency, searchMap, candidates);
        // A candidate that was not solved, or solved singular, or left a non-finite UV is no
        // layout, whatever its energy.
        if (!isValidLayout(outcome, scratch, searchAdjacency)) continue;
        const double energy = computeDistortionEnergy(scratch, triangles, references);
        // A strict comparison against an initial DBL_MAX means a tie keeps the earlier layout, and
        // a NaN or infinite energy is never accepted.
        if (energy < bestEnergy) {
            uv.swap(scratch);
            bestEnergy = energy;
            accepted = true;
        }
    }
    return accepted;
}

}  // namespace uvcore
