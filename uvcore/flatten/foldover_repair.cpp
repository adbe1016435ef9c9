// Fold-over repair; see foldover_repair.h.
#include "uvcore/flatten/foldover_repair.h"

#include "uvcore/flatten/interior_uv.h"
#include "uvcore/flatten/lscm.h"
#include "uvcore/flatten/vertex_kernel.h"
#include "uvcore/mesh/patch_triangulation.h"
#include "uvcore/mesh/triangle_list.h"

#include <algorithm>
#include <climits>
#include <iostream>

namespace uvcore {

void repairFoldOvers(VertexUvMap& uv, const std::vector<PointRecord>& points,
                     const std::vector<TriangleRecord>& triangles) {
    VertexTriangleMap vertexTriangles;
    EdgeTriangleMap edgeTriangles;
    buildTriangleIncidence(vertexTriangles, edgeTriangles, triangles);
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

// The triangles of the piece that contain the vertex, in list order.
void collectRing(std::vector<TriangleRecord>& ring, const std::vector<TriangleRecord>& pieceTriangles, int vertex) {
    ring.clear();
    for (const TriangleRecord& triangle : pieceTriangles) {
        const int* v = triangle.vertices;
        if (v[0] == vertex || v[1] == vertex || v[2] == vertex) ring.push_back(triangle);
    }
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
    if (countFlippedTriangles(pieceUv, pieceTriangles) < entryCount) return true;
    pieceUv = entryUv;

    // Vertex moves. A move is accepted only when it lowers the current count, so at most
    // entryCount moves are accepted and the passes end.
    bool result = false;
    int currentCount = entryCount;
    std::vector<TriangleRecord> ring;
    for (;;) {
        std::set<int> movable;
        for (const TriangleRecord& triangle : pieceTriangles) {
            if (computeTriangleUvArea(pieceUv, triangle) > 0.0) continue;
            for (int vertex : triangle.vertices) {
                if (outline.count(vertex) == 0) movable.insert(vertex);
            }
        }
        bool accepted = false;
        for (int vertex : movable) {
            const mathlib::Vector2 remembered = pieceUv[vertex];
            collectRing(ring, pieceTriangles, vertex);
            if (moveVertexIntoKernel(pieceUv, ring, vertex) != 0) continue;
            const int count = countFlippedTriangles(pieceUv, pieceTriangles);
            if (count < currentCount) {
                currentCount = count;
                accepted = true;
                result = true;
                break;
            }
            pieceUv[vertex] = remembered;
        }
        if (!accepted) return result;
    }
}

void collectFlippedTriangles(std::set<int>& flipped, const std::vector<TriangleRecord>& triangles,
                             const VertexUvMap& uv) {
    flipped.clear();
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        if (computeTriangleUvArea(uv, triangles[t]) <= 0.0) flipped.insert(flipped.end(), static_cast<int>(t));
    }
}

}  // namespace uvcore
