#include "uvcore/atlas/boundary_loops.h"

#include <map>
#include <set>
#include <utility>

namespace atlas {
namespace {

// Boundary adjacency over (possibly negative) ids: ascending ids, ascending neighbours.
using BoundaryAdjacency = std::map<int, std::set<int>>;

void addBoundaryEdges(BoundaryAdjacency& adjacency, const uvcore::EdgeTriangleMap& edgeTriangles) {
    for (const auto& [key, tris] : edgeTriangles) {
        if (tris.size() != 1) continue;
        adjacency[key.first].insert(key.second);
        adjacency[key.second].insert(key.first);
    }
}

// The loop runs along each boundary edge the way its one triangle runs it: true when the
// triangle runs from w to v.
bool triangleRunsFrom(const uvcore::TriangleRecord& t, int w, int v) {
    for (int i = 0; i < 3; ++i)
        if (t.vertices[i] == w && t.vertices[(i + 1) % 3] == v) return true;
    return false;
}

// Walks every loop of the boundary adjacency. `isVisited`/`markVisited` abstract the visited
// marks (a bit vector for real ids, a set when temporary negative ids occur); `realId` maps an id
// to the vertex that goes into the loop.
template <class IsVisited, class MarkVisited, class RealId>
void walkLoops(BoundaryLoopList& loops, const BoundaryAdjacency& adjacency,
               const std::vector<uvcore::TriangleRecord>& triangles,
               const uvcore::EdgeTriangleMap& edgeTriangles, IsVisited isVisited, MarkVisited markVisited,
               RealId realId) {
    for (const auto& [v, neighbours] : adjacency) {
        if (isVisited(v)) continue;
        int w = *neighbours.begin();
        const auto& tris = edgeTriangles.at(uvcore::EdgeKey(v, w));
        int start = v, second = w;
        if (triangleRunsFrom(triangles[*tris.begin()], w, v)) std::swap(start, second);

        loops.emplace_back();
        BoundaryLoop& loop = loops.back();
        markVisited(start);
        loop.push_back(realId(start));
        int current = second;
        while (true) {
            markVisited(current);
            loop.push_back(realId(current));
            int next = 0;
            bool found = false;
            for (int n : adjacency.at(current)) {
                if (!isVisited(n)) {
                    next = n;
                    found = true;
                    break;
                }
            }
            if (!found) break;
            current = next;
        }
    }
}

void tracePlain(BoundaryLoopList& loops, const std::vector<uvcore::TriangleRecord>& triangles,
                const uvcore::EdgeTriangleMap& edgeTriangles) {
    BoundaryAdjacency adjacency;
    addBoundaryEdges(adjacency, edgeTriangles);
    if (adjacency.empty()) return;
    std::vector<char> visited(size_t(adjacency.rbegin()->first) + 1, 0);
    walkLoops(
        loops, adjacency, triangles, edgeTriangles, [&](int v) { return visited[v] != 0; },
        [&](int v) { visited[v] = 1; }, [](int v) { return v; });
}

// Restores the corners rewritten for temporary ids, also when an exception leaves the walk.
struct CornerRestorer {
    std::vector<uvcore::TriangleRecord>& triangles;
    std::vector<std::pair<int, int>> rewritten;  // (triangle * 3 + corner, original vertex)
    ~CornerRestorer() {
        for (const auto& [corner, vertex] : rewritten) triangles[corner / 3].vertices[corner % 3] = vertex;
    }
};

void traceWithTemporaryIds(BoundaryLoopList& loops, std::vector<uvcore::TriangleRecord>& triangles,
                           const BowTieList& bowTies) {
    CornerRestorer restorer{triangles, {}};
    std::map<int, int> substitutes;
    int counter = -1;
    for (const VertexFans& record : bowTies) {
        for (const std::vector<int>& fan : record.fans) {
            substitutes[counter] = record.vertex;
            for (int t : fan) {
                int c = cornerIndex(triangles[t], record.vertex);
                if (c == 3) continue;  // already rewritten by an earlier record of the same vertex
                restorer.rewritten.emplace_back(t * 3 + c, record.vertex);
                triangles[t].vertices[c] = counter;
            }
            --counter;
        }
    }
    uvcore::EdgeTriangleMap edges;
    for (int t = 0; t < int(triangles.size()); ++t)
        for (int c = 0; c < 3; ++c)
            edges[uvcore::EdgeKey(triangles[t].vertices[c], triangles[t].vertices[(c + 1) % 3])].insert(t);
    BoundaryAdjacency adjacency;
    addBoundaryEdges(adjacency, edges);
    std::set<int> visited;
    walkLoops(
        loops, adjacency, triangles, edges, [&](int v) { return visited.count(v) != 0; },
        [&](int v) { visited.insert(v); }, [&](int v) { return substitutedVertex(substitutes, v); });
}

}  // namespace

void traceBoundaryLoops(BoundaryLoopList& loops, std::vector<uvcore::TriangleRecord>& triangles,
                        const uvcore::EdgeTriangleMap& edgeTriangles, const BowTieList& bowTies) {
    if (bowTies.empty())
        tracePlain(loops, triangles, edgeTriangles);
    else
        traceWithTemporaryIds(loops, triangles, bowTies);
}

}  // namespace atlas
