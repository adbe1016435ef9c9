// Fold-over repair; see foldover_repair.h.
#include "uvcore/flatten/foldover_repair.h"

#include "mathlib/geometry.h"
#include "uvcore/flatten/interior_uv.h"
#include "uvcore/flatten/lscm.h"
#include "uvcore/flatten/vertex_kernel.h"
#include "uvcore/mesh/map_building.h"
#include "uvcore/mesh/patch_triangulation.h"
#include "uvcore/mesh/triangle_list.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>
#include <iostream>

namespace uvcore {

namespace {

// The incidence one repair pass reads: the triangle stars of the flipped triangles' vertices,
// and the triangles on each edge of those stars' triangles, taken from the stars alone (the
// pieces grow only inside the region the stars make up). Built by one scan of the chart per pass
// instead of the whole chart's maps.
void buildRegionIncidence(VertexTriangleMap& vertexTriangles, EdgeTriangleMap& edgeTriangles,
                          const std::vector<TriangleRecord>& triangles, const std::set<int>& flipped) {
    vertexTriangles.clear();
    edgeTriangles.clear();
    // The flipped triangles' vertices, sorted: a trial's chart keeps the mesh's vertex numbers, so
    // an array by number would cost by the mesh's size at every pass.
    std::vector<int> flippedVertices;
    flippedVertices.reserve(3 * flipped.size());
    for (int t : flipped) {
        flippedVertices.insert(flippedVertices.end(), triangles[t].vertices, triangles[t].vertices + 3);
    }
    std::sort(flippedVertices.begin(), flippedVertices.end());
    flippedVertices.erase(std::unique(flippedVertices.begin(), flippedVertices.end()), flippedVertices.end());
    const auto onFlipped = [&](int vertex) {
        return std::binary_search(flippedVertices.begin(), flippedVertices.end(), vertex);
    };
    std::vector<std::pair<int32_t, int32_t>> vertexPairs;
    std::vector<std::pair<EdgeKey, int32_t>> edgePairs;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const int* v = triangles[i].vertices;
        if (!onFlipped(v[0]) && !onFlipped(v[1]) && !onFlipped(v[2])) continue;
        const int32_t t = static_cast<int32_t>(i);
        for (int k = 0; k < 3; ++k) {
            if (onFlipped(v[k])) vertexPairs.emplace_back(v[k], t);
            edgePairs.emplace_back(EdgeKey(v[k], v[(k + 1) % 3]), t);
        }
    }
    detail::addPairsToMap(vertexTriangles, vertexPairs);
    detail::addPairsToMap(edgeTriangles, edgePairs);
}

}  // namespace

void repairFoldOvers(VertexUvMap& uv, const std::vector<PointRecord>& points,
                     const std::vector<TriangleRecord>& triangles) {
    VertexTriangleMap vertexTriangles;
    EdgeTriangleMap edgeTriangles;
    std::set<int> flipped;
    int previousCount = INT_MAX;
    // A pass may lower a piece's own count while raising the chart's (a least-squares re-solve
    // moves outline vertices that other triangles share), so passes go on only while the
    // chart's count strictly falls, and never more than kMaxRepairPasses of them.
    for (int pass = 0;; ++pass) {
        collectFlippedTriangles(flipped, triangles, uv);
        const int count = static_cast<int>(flipped.size());
        std::cout << "n_back " << count << '\n';
        if (count == 0 || count >= previousCount || pass >= kMaxRepairPasses) return;
        buildRegionIncidence(vertexTriangles, edgeTriangles, triangles, flipped);
        if (!repairFlippedRegions(uv, points, triangles, edgeTriangles, vertexTriangles, flipped)) return;
        previousCount = count;
    }
}

bool repairFlippedRegions(VertexUvMap& uv, const std::vector<PointRecord>& points,
                          const std::vector<TriangleRecord>& triangles, const EdgeTriangleMap& edgeTriangles,
                          const VertexTriangleMap& vertexTriangles, const std::set<int>& flipped) {
    const std::size_t triangleCount = triangles.size();
    // Region: the union of the triangle stars of every vertex of a flipped triangle.
    std::vector<char> inRegion(triangleCount, 0);
    std::size_t regionSize = 0;
    for (int t : flipped) {
        for (int vertex : triangles[t].vertices) {
            const auto star = vertexTriangles.find(vertex);
            if (star == vertexTriangles.end()) continue;
            for (int s : star->second) {
                if (!inRegion[s]) {
                    inRegion[s] = 1;
                    ++regionSize;
                }
            }
        }
    }
    if (regionSize >= triangleCount) return false;

    // Pieces: edge-connected parts of the region, by depth-first search from the lowest
    // triangle not yet in a piece.
    std::vector<char> visited(triangleCount, 0);
    std::vector<std::vector<int>> pieces;
    std::vector<int> stack;
    for (std::size_t start = 0; start < triangleCount; ++start) {
        if (!inRegion[start] || visited[start]) continue;
        std::vector<int> piece;
        stack.assign(1, static_cast<int>(start));
        while (!stack.empty()) {
            const int t = stack.back();
            stack.pop_back();
            if (visited[t]) continue;  // pushed twice before it was reached
            visited[t] = 1;
            piece.push_back(t);
            const int* v = triangles[t].vertices;
            for (int k = 0; k < 3; ++k) {
                const auto edge = edgeTriangles.find(EdgeKey(v[k], v[(k + 1) % 3]));
                if (edge == edgeTriangles.end()) continue;
                for (int s : edge->second) {
                    if (inRegion[s] && !visited[s]) stack.push_back(s);
                }
            }
        }
        std::sort(piece.begin(), piece.end());
        pieces.push_back(std::move(piece));
    }

    bool repaired = false;
    std::vector<TriangleRecord> pieceTriangles;
    for (const std::vector<int>& piece : pieces) {
        pieceTriangles.clear();
        VertexUvMap pieceUv;
        for (int t : piece) {
            pieceTriangles.push_back(triangles[t]);
            for (int vertex : triangles[t].vertices) pieceUv[vertex] = uv[vertex];
        }
        if (!reflattenRegion(pieceUv, points, pieceTriangles)) continue;
        repaired = true;
        for (const auto& entry : pieceUv) uv[entry.first] = entry.second;
    }
    return repaired;
}

namespace {

// Per vertex of a piece, the indices of its triangles in list order: sorted (vertex, triangle)
// pairs, built once so that each vertex move looks at its own ring only.
class PieceRings {
public:
    explicit PieceRings(const std::vector<TriangleRecord>& pieceTriangles) {
        pairs_.reserve(pieceTriangles.size() * 3);
        for (int t = 0; t < static_cast<int>(pieceTriangles.size()); ++t) {
            for (int vertex : pieceTriangles[t].vertices) pairs_.emplace_back(vertex, t);
        }
        std::sort(pairs_.begin(), pairs_.end());
        pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());  // a repeated corner
        for (const auto& pair : pairs_) {
            if (vertices_.empty() || vertices_.back() != pair.first) vertices_.push_back(pair.first);
        }
    }

    // The piece's vertices, ascending.
    const std::vector<int>& vertices() const { return vertices_; }

    // The triangles around vertex as [first, last) of (vertex, triangle) pairs.
    std::pair<const std::pair<int, int>*, const std::pair<int, int>*> of(int vertex) const {
        const auto first = std::lower_bound(pairs_.begin(), pairs_.end(), std::make_pair(vertex, INT_MIN));
        const auto last = std::lower_bound(first, pairs_.end(), std::make_pair(vertex + 1, INT_MIN));
        return {pairs_.data() + (first - pairs_.begin()), pairs_.data() + (last - pairs_.begin())};
    }

private:
    std::vector<std::pair<int, int>> pairs_;
    std::vector<int> vertices_;
};

bool hasFiniteUvs(const VertexUvMap& uv) {
    for (const auto& entry : uv) {
        if (!std::isfinite(entry.second.x) || !std::isfinite(entry.second.y)) return false;
    }
    return true;
}

int countFlippedInRing(const VertexUvMap& uv, const std::vector<TriangleRecord>& ring) {
    int count = 0;
    for (const TriangleRecord& triangle : ring) {
        if (computeTriangleUvArea(uv, triangle) <= 0.0) ++count;
    }
    return count;
}

}  // namespace

bool reflattenRegion(VertexUvMap& pieceUv, const std::vector<PointRecord>& points,
                     const std::vector<TriangleRecord>& pieceTriangles) {
    const int entryCount = countFlippedTriangles(pieceUv, pieceTriangles);

    VertexAdjacency adjacency;
    EdgeTriangleMap edgeTriangles;
    buildAdjacencyFromTriangles(adjacency, edgeTriangles, pieceTriangles);
    std::set<int> outline;
    std::set<int> held;
    for (const auto& edge : edgeTriangles) {
        if (edge.second.size() != 1) continue;
        outline.insert(edge.first.first);
        outline.insert(edge.first.second);
        if (computeTriangleUvArea(pieceUv, pieceTriangles[*edge.second.begin()]) > 0.0) {
            held.insert(edge.first.first);
            held.insert(edge.first.second);
        }
    }
    const VertexUvMap entryUv = pieceUv;

    if (outline == held) {
        solveInteriorUvFewestFlips(pieceUv, points, pieceTriangles, &adjacency, &edgeTriangles, held, adjacency);
    } else {
        solveLscm(pieceUv, points, pieceTriangles, nullptr, &edgeTriangles, adjacency, held);
    }
    // A NaN area does not count as flipped, so a re-solve that went non-finite (degenerate 3D
    // weights) would pass as an improvement: it is never accepted.
    if (hasFiniteUvs(pieceUv) && countFlippedTriangles(pieceUv, pieceTriangles) < entryCount) return true;
    pieceUv = entryUv;

    // Vertex moves, smallest movable vertex first; a move is accepted only when it lowers the
    // current count, so at most entryCount moves are accepted and the moves end. A vertex's
    // kernel point depends on its ring's other UVs only, and the acceptance on those and its
    // own UV: a vertex whose move failed is settled until a vertex of its ring moves, and the
    // flipped state changes only in the moved vertex's ring. So after each accepted move only
    // that ring is looked at again, not the whole piece.
    const PieceRings rings(pieceTriangles);
    const std::vector<int>& vertices = rings.vertices();
    const auto local = [&vertices](int vertex) {
        return static_cast<int>(std::lower_bound(vertices.begin(), vertices.end(), vertex) - vertices.begin());
    };
    std::vector<char> triangleFlipped(pieceTriangles.size(), 0);
    std::vector<int> flippedAround(vertices.size(), 0);  // flipped triangles per vertex
    std::vector<char> onOutline(vertices.size(), 0);
    for (int vertex : outline) onOutline[local(vertex)] = 1;
    for (std::size_t t = 0; t < pieceTriangles.size(); ++t) {
        if (computeTriangleUvArea(pieceUv, pieceTriangles[t]) > 0.0) continue;
        triangleFlipped[t] = 1;
        for (int vertex : pieceTriangles[t].vertices) ++flippedAround[local(vertex)];
    }
    // Movable (an inner vertex of a flipped triangle) and not settled, in vertex order.
    std::set<int> candidates;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (flippedAround[i] > 0 && !onOutline[i]) candidates.insert(vertices[i]);
    }

    bool result = false;
    int currentCount = entryCount;
    std::vector<TriangleRecord> ring;
    while (!candidates.empty()) {
        const int vertex = *candidates.begin();
        candidates.erase(candidates.begin());
        ring.clear();
        const auto [first, last] = rings.of(vertex);
        for (auto p = first; p != last; ++p) ring.push_back(pieceTriangles[p->second]);
        const int ringBefore = countFlippedInRing(pieceUv, ring);
        const mathlib::Vector2 remembered = pieceUv[vertex];
        if (moveVertexIntoKernel(pieceUv, ring, vertex) != 0) continue;  // settled
        const int count = currentCount - ringBefore + countFlippedInRing(pieceUv, ring);
        if (count >= currentCount) {
            pieceUv[vertex] = remembered;  // settled
            continue;
        }
        currentCount = count;
        result = true;
        // The ring's triangles are the only ones whose flipped state may have changed, and
        // their vertices the only ones whose next move may differ: none of them stays settled.
        for (auto p = first; p != last; ++p) {
            const int t = p->second;
            const char nowFlipped = computeTriangleUvArea(pieceUv, pieceTriangles[t]) <= 0.0 ? 1 : 0;
            const int change = nowFlipped - triangleFlipped[t];
            triangleFlipped[t] = nowFlipped;
            for (int other : pieceTriangles[t].vertices) flippedAround[local(other)] += change;
        }
        for (auto p = first; p != last; ++p) {
            for (int other : pieceTriangles[p->second].vertices) {
                const int i = local(other);
                if (flippedAround[i] > 0 && !onOutline[i]) {
                    candidates.insert(other);
                } else {
                    candidates.erase(other);
                }
            }
        }
    }
    return result;
}

void collectFlippedTriangles(std::set<int>& flipped, const std::vector<TriangleRecord>& triangles,
                             const VertexUvMap& uv) {
    flipped.clear();
    if (triangles.empty()) return;
    // One walk of the map into flat arrays, instead of three map lookups a triangle at every pass;
    // a vertex without a UV reads as the origin, as computeTriangleUvArea takes it.
    const FlatUvView uvOf(uv);
    for (std::size_t t = 0; t < triangles.size(); ++t)
        if (uvOf.area(triangles[t]) <= 0.0) flipped.insert(flipped.end(), static_cast<int>(t));
}

}  // namespace uvcore
