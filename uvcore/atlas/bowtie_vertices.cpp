/*
 * Finds the vertices whose triangles split into more than one edge-connected fan and records those
 * fans. It also holds helpers for when such vertices get per-fan ids: finding a vertex's corner in
 * a triangle, looking up a substitute id, and gathering the bow-tie vertices into a set.
 * collectBowTieVertices calls findVertexFans once per candidate and keeps only the records with
 * two or more fans.
 */
#include "uvcore/atlas/bowtie_vertices.h"

#include <vector>

namespace atlas {

bool findVertexFans(VertexFans& fans, const std::vector<uvcore::TriangleRecord>& triangles,
                    const uvcore::VertexTriangleMap& vertexTriangles,
                    const uvcore::EdgeTriangleMap& edgeTriangles, int vertex) {
    auto found = vertexTriangles.find(vertex);
    if (found == vertexTriangles.end() || found->second.size() < 2) return false;
    const uvcore::TriangleIndexSet& own = found->second;

    fans.vertex = vertex;
    // Taken marks by position within the vertex's (sorted) triangle set: no per-vertex map.
    std::vector<char> taken(own.size(), 0);
    // Position of t in the sorted set, or -1 when t does not use the vertex. Neighbours across the
    // edge opposite the vertex land here and are never pushed.
    auto positionOf = [&own](int t) -> long {
        auto it = own.find(t);
        return it == own.end() ? -1 : long(it - own.begin());
    };
    std::vector<int> stack;
    for (size_t start = 0; start < own.size(); ++start) {
        if (taken[start]) continue;
        // Each untaken position starts a new fan. Positions are visited in ascending order, so
        // fans stand in the order of their smallest triangle.
        fans.fans.emplace_back();
        std::vector<int>& fan = fans.fans.back();
        stack.assign(1, own[start]);
        while (!stack.empty()) {
            int t = stack.back();
            stack.pop_back();
            long pos = positionOf(t);
            // A triangle reached through two edges can be on the stack twice; the second pop finds
            // it taken and skips it.
            if (taken[pos]) continue;
            taken[pos] = 1;
            fan.push_back(t);
            const int* v = triangles[t].vertices;
            for (int c = 0; c < 3; ++c) {
                auto edge = edgeTriangles.find(uvcore::EdgeKey(v[c], v[(c + 1) % 3]));
                if (edge == edgeTriangles.end()) continue;
                for (int other : edge->second) {
                    long otherPos = positionOf(other);
                    if (otherPos >= 0 && !taken[otherPos]) stack.push_back(other);
                }
            }
        }
    }
    // Example: two triangles sharing only the vertex never reach each other, giving two fans and
    // true.
    return fans.fans.size() > 1;
}

void collectBowTieVertices(BowTieList& bowTies, const std::vector<uvcore::TriangleRecord>& triangles,
                           const uvcore::VertexTriangleMap& vertexTriangles,
                           const uvcore::EdgeTriangleMap& edgeTriangles, const std::set<int>& candidates) {
    for (int v : candidates) {
        VertexFans fans;
        if (findVertexFans(fans, triangles, vertexTriangles, edgeTriangles, v)) bowTies.push_back(std::move(fans));
    }
}

int cornerIndex(const uvcore::TriangleRecord& triangle, int vertex) {
    for (int c = 0; c < 3; ++c)
        if (triangle.vertices[c] == vertex) return c;
    return 3;
}

int substitutedVertex(const std::map<int, int>& substitutes, int id) {
    auto it = substitutes.find(id);
    return it == substitutes.end() ? id : it->second;
}

std::set<int> collectBowTieVertexSet(const BowTieList& bowTies) {
    std::set<int> vertices;
    for (const VertexFans& record : bowTies) vertices.insert(record.vertex);
    return vertices;
}

}  // namespace atlas
