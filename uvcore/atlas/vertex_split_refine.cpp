/*
 * Undoes recorded edge collapses one at a time, latest first, rebuilding each split's
 * neighbourhood in UV. For each record it restores both vertices' positions and the rewired
 * corners, then solves the local triangles with every other local vertex pinned: LSCM when r or k
 * lies on the local boundary, the interior solve otherwise. When that solve gives no finite UV or
 * adds folds, placeSplitVertex places the vertices one at a time, keeping a ring-average or
 * conformal candidate only if it leaves the ring unfolded. The vertexTriangles sets change only
 * after the solve, so the repair still finds the changed triangles under k.
 */
#include "uvcore/atlas/vertex_split_refine.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "mathlib/geometry.h"
#include "uvcore/atlas/collapse_internal.h"
#include "uvcore/flatten/interior_uv.h"
#include "uvcore/flatten/lscm.h"
#include "uvcore/flatten/vertex_kernel.h"
#include "uvcore/mesh/patch_triangulation.h"
#include "uvcore/mesh/triangle_list.h"

namespace atlas {

using mathlib::Vector2;
using mathlib::Vector3;
using namespace collapse_detail;

namespace {

bool isFinite(const Vector2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Flipped means "not strictly positive", so a NaN area counts as folded too.
int countFolded(const uvcore::VertexUvMap& uv, const std::vector<uvcore::TriangleRecord>& list) {
    int folded = 0;
    for (const auto& t : list)
        if (!(uvcore::computeTriangleUvArea(uv, t) > 0.0)) ++folded;
    return folded;
}

bool hasFiniteUv(const uvcore::VertexUvMap& uv, int v) {
    auto it = uv.find(v);
    return it != uv.end() && isFinite(it->second);
}

// Only the first corner equal to `from` changes, so a triangle holding `from` twice keeps one; a
// triangle without it is left as it was.
void replaceFirstCorner(CollapseTriangle& t, int from, int to) {
    for (int c = 0; c < 3; ++c)
        if (t.vertices[c] == from) {
            t.vertices[c] = to;
            return;
        }
}

// Copies the corner indices alone; the alive flag is not carried, so dead triangles convert as
// well.
uvcore::TriangleRecord asRecord(const CollapseTriangle& t) {
    uvcore::TriangleRecord r;
    for (int c = 0; c < 3; ++c) r.vertices[c] = t.vertices[c];
    return r;
}

// The UV of v, or the origin when it has none.
Vector2 uvOrOrigin(const uvcore::VertexUvMap& uv, int v) {
    const auto it = uv.find(v);
    return it == uv.end() ? Vector2(0.0, 0.0) : it->second;
}

// Calls visit(q1, q2) for every ring triangle that uses `vertex`, q1 and q2 its next two corners
// in turning order.
template <class Visit>
void forEachRingSide(const std::vector<uvcore::TriangleRecord>& ring, int vertex, Visit visit) {
    for (const auto& t : ring) {
        const int c = cornerIndex(t, vertex);
        // cornerIndex gives 3 for a triangle without `vertex`, which is skipped; for corners
        // (vertex, q1, q2) the order is the triangle's own.
        if (c != 3) visit(t.vertices[(c + 1) % 3], t.vertices[(c + 2) % 3]);
    }
}

}  // namespace

void refineBySplits(uvcore::VertexUvMap& uv, std::vector<uvcore::PointRecord>& points,
                    std::vector<CollapseTriangle>& triangles, IndexSets& vertexTriangles,
                    CollapseHistory& history) {
    std::vector<uvcore::TriangleRecord> local;
    while (!history.empty()) {
        // `record` points into history and is valid only until the pop_back at the end of the
        // loop, so that pop must stay last.
        const CollapseRecord& record = history.back();
        const int r = record.removed, k = record.kept;

        // Folded before the split.
        bool foldedBefore = false;
        // Measured with the coarse layout before anything moves; if k's fan already held a fold,
        // folds after the solve do not by themselves trigger a repair.
        for (int t : vertexTriangles[k])
            if (!(uvcore::computeTriangleUvArea(uv, asRecord(triangles[t])) > 0.0)) {
                foldedBefore = true;
                break;
            }

        // Positions and corners back.
        points[r].position = record.removedPosition;
        points[k].position = record.keptPosition;
        // These triangles had r before the collapse and were rewired to k; setting the first k
        // corner back to r restores them.
        for (int t : record.changedTriangles) replaceFirstCorner(triangles[t], k, r);

        // The split's neighbourhood.
        local.clear();
        // The removed triangles join even though their alive flag is still 0, so the solve sees
        // the whole pre-collapse neighbourhood.
        for (const auto* list : {&record.changedTriangles, &record.keptTriangles, &record.removedTriangles})
            for (int t : *list) local.push_back(asRecord(triangles[t]));
        uvcore::VertexAdjacency localAdjacency;
        uvcore::EdgeTriangleMap localEdges;
        uvcore::buildAdjacencyFromTriangles(localAdjacency, localEdges, local);
        uvcore::VertexSet localBoundary;
        uvcore::collectBoundaryVertices(localBoundary, localEdges);
        std::set<int> pinned;
        for (const auto& entry : localAdjacency)
            if (entry.first != r && entry.first != k) pinned.insert(entry.first);
        // Saved before the solve overwrites k, for the fallbacks below.
        const Vector2 keptUv = uv.count(k) ? uv[k] : Vector2(0.0, 0.0);

        // Local solve.
        if (localBoundary.count(r) || localBoundary.count(k))
            uvcore::solveLscm(uv, points, local, nullptr, &localEdges, localAdjacency, pinned);
        else
            uvcore::solveInteriorUv(uv, points, local, &localAdjacency, &localEdges, localBoundary, localAdjacency,
                                    0.0);
        // A solve that gave no finite place (too few pins, a degenerate neighbourhood) leaves
        // both vertices where k was and places them one at a time below.
        bool solveFailed = false;
        if (!hasFiniteUv(uv, r) || !hasFiniteUv(uv, k)) {
            uv[k] = keptUv;
            uv[r] = keptUv;
            solveFailed = true;
        }

        // Fold repair: k placed first, with the split undone for the moment.
        bool repaired = false;
        // Repairs only folds the solve introduced, or a failed solve.
        if (solveFailed || (!foldedBefore && countFolded(uv, local) > 0)) {
            for (int t : record.changedTriangles) replaceFirstCorner(triangles[t], r, k);
            uv[k] = keptUv;
            // vertexTriangles[k] still lists the changed triangles (the sets update below), and
            // with their corners back at k this places k against its collapsed fan.
            placeSplitVertex(uv, points, triangles, vertexTriangles[k], k);
            for (int t : record.changedTriangles) replaceFirstCorner(triangles[t], k, r);
            // r keeps a finite solved UV when it has one; it is placed properly after the sets
            // update.
            if (!hasFiniteUv(uv, r)) uv[r] = uv[k];
            repaired = true;
        }

        // Triangle sets.
        for (int t : record.changedTriangles) {
            eraseSorted(vertexTriangles[k], t);
            insertSorted(vertexTriangles[r], t);
        }
        for (int t : record.removedTriangles) {
            triangles[t].alive = 1;
            // Each revived triangle joins the sorted set of every one of its three corners.
            for (int c = 0; c < 3; ++c) insertSorted(vertexTriangles[triangles[t].vertices[c]], t);
        }

        // Then r after a repair, and the neighbourhood once each.
        if (repaired) placeSplitVertex(uv, points, triangles, vertexTriangles[r], r);
        // The std::set yields ascending indices, and each placement sees the UVs of those placed
        // before it.
        for (int v : pinned) placeSplitVertex(uv, points, triangles, vertexTriangles[v], v);

        history.pop_back();
    }
}

void placeSplitVertex(uvcore::VertexUvMap& uv, const std::vector<uvcore::PointRecord>& points,
                      const std::vector<CollapseTriangle>& triangles, const std::vector<int>& triangleSet,
                      int vertex) {
    // With no triangles there is nothing to test against, and the UV is left as it was.
    if (triangleSet.empty()) return;
    std::vector<uvcore::TriangleRecord> ring;
    ring.reserve(triangleSet.size());
    std::vector<int> others;
    for (int t : triangleSet) {
        ring.push_back(asRecord(triangles[t]));
        for (int c = 0; c < 3; ++c)
            if (triangles[t].vertices[c] != vertex) others.push_back(triangles[t].vertices[c]);
    }
    const Vector2 remembered = uv[vertex];
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end()), others.end());
    // A closed fan has as many distinct neighbours as triangles (six triangles, six neighbours);
    // an open fan has one more (three triangles, four neighbours).
    const bool interior = others.size() == ring.size();

    // A candidate that is not finite counts as folding.
    auto tryPosition = [&](const Vector2& candidate) {
        if (!isFinite(candidate)) return false;
        uv[vertex] = candidate;
        if (countFolded(uv, ring) == 0) return true;
        uv[vertex] = remembered;
        return false;
    };
    if (interior) {
        const auto averages = ringAveragePositions(uv, points, ring, vertex);
        if (tryPosition(averages.first) || tryPosition(averages.second)) return;
        uv[vertex] = remembered;
        // The kernel position is kept whenever it is finite, without a fold count.
        uvcore::moveVertexIntoKernel(uv, ring, vertex);
        if (!hasFiniteUv(uv, vertex)) uv[vertex] = remembered;
    } else {
        if (!tryPosition(conformalRingPosition(uv, points, ring, vertex))) uv[vertex] = remembered;
    }
}

std::pair<Vector2, Vector2> ringAveragePositions(const uvcore::VertexUvMap& uv,
                                                 const std::vector<uvcore::PointRecord>& points,
                                                 const std::vector<uvcore::TriangleRecord>& ring, int vertex) {
    Vector2 cotSum(0.0, 0.0), meanSum(0.0, 0.0);
    double cotWeight = 0.0, meanWeight = 0.0;
    const Vector3& pv = points[vertex].position;
    forEachRingSide(ring, vertex, [&](int q1, int q2) {
        const Vector3& p1 = points[q1].position;
        const Vector3& p2 = points[q2].position;
        const Vector3 a = p1 - pv, b = p2 - pv;
        // Twice the triangle's 3D area, the denominator of both cotangents below.
        const double s = mathlib::length(mathlib::cross(a, b));
        // The cotangent at q1 weights q2's UV and the one at q2 weights q1's, since each is the
        // angle opposite the edge from vertex to the other neighbour.
        const double cot1 = mathlib::dot(pv - p1, p2 - p1) / s;
        const double cot2 = mathlib::dot(pv - p2, p1 - p2) / s;
        const Vector2 u1 = uvOrOrigin(uv, q1), u2 = uvOrOrigin(uv, q2);
        cotSum += u1 * cot2 + u2 * cot1;
        cotWeight += cot1 + cot2;
        const double la = mathlib::length(a), lb = mathlib::length(b);
        // h = sin t / (1 + cos t) = tan(t/2) for the angle t at vertex, so each neighbour's weight
        // is tan(t/2) over its edge length.
        const double h = s / (mathlib::dot(a, b) + la * lb);
        meanSum += u1 * (h / la) + u2 * (h / lb);
        meanWeight += h / la + h / lb;
    });
    // A zero-area ring triangle divides by zero here, and the non-finite result is rejected by
    // tryPosition.
    return {cotSum / cotWeight, meanSum / meanWeight};
}

Vector2 conformalRingPosition(const uvcore::VertexUvMap& uv, const std::vector<uvcore::PointRecord>& points,
                              const std::vector<uvcore::TriangleRecord>& ring, int vertex) {
    Vector2 sum(0.0, 0.0);
    double weight = 0.0;
    const Vector3& pv = points[vertex].position;
    forEachRingSide(ring, vertex, [&](int q1, int q2) {
        const Vector3& p1 = points[q1].position;
        const Vector3& p2 = points[q2].position;
        const double cot1 = mathlib::cotangentBetween(pv - p1, p2 - p1);
        const double cot2 = mathlib::cotangentBetween(pv - p2, p1 - p2);
        // (cot2 - i) uv(q1) + (cot1 + i) uv(q2), as complex numbers.
        const Vector2 u1 = uvOrOrigin(uv, q1), u2 = uvOrOrigin(uv, q2);
        // The complex products expanded: with u = x + iy, (cot2 - i) u = (cot2 x + y) + i (cot2 y
        // - x).
        sum += Vector2(cot2 * u1.x + u1.y, cot2 * u1.y - u1.x);
        sum += Vector2(cot1 * u2.x - u2.y, cot1 * u2.y + u2.x);
        weight += cot1 + cot2;
    });
    // The weight is real, so dividing the complex sum divides both components by it.
    return sum / weight;
}

}  // namespace atlas
