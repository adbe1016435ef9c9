#pragma once
// Bow-tie vertices: vertices whose triangles fall into two or more fans that are joined to each
// other only through the vertex itself (two sheets sharing one point, for instance).
#include <map>
#include <set>
#include <vector>

#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// The fans around one vertex. Fans stand in the order of their smallest triangle index; every
// triangle of the vertex is in exactly one fan, listed once.
struct VertexFans {
    int vertex = -1;
    std::vector<std::vector<int>> fans;  // triangle indices into the chart's triangle list
};

// One record per bow-tie vertex, in ascending vertex order as collected.
using BowTieList = std::vector<VertexFans>;

// Groups the triangles of `vertex` into fans (triangles of the vertex joined through shared
// edges, all three edges followed). Returns true when there is more than one fan. With fewer than
// two triangles the record is left untouched and the result is false; otherwise it is filled even
// when the result is false.
bool findVertexFans(VertexFans& fans, const std::vector<uvcore::TriangleRecord>& triangles,
                    const uvcore::VertexTriangleMap& vertexTriangles,
                    const uvcore::EdgeTriangleMap& edgeTriangles, int vertex);

// Appends a VertexFans record for every candidate (ascending) that has more than one fan.
void collectBowTieVertices(BowTieList& bowTies, const std::vector<uvcore::TriangleRecord>& triangles,
                           const uvcore::VertexTriangleMap& vertexTriangles,
                           const uvcore::EdgeTriangleMap& edgeTriangles, const std::set<int>& candidates);

// Corner (0, 1 or 2) of `triangle` that holds `vertex`; 3 when the triangle does not use it.
int cornerIndex(const uvcore::TriangleRecord& triangle, int vertex);

// The id that `substitutes` maps `id` to, or `id` itself when it has no entry.
int substitutedVertex(const std::map<int, int>& substitutes, int id);

// Ordered set of the vertices of a bow-tie list.
std::set<int> collectBowTieVertexSet(const BowTieList& bowTies);

}  // namespace atlas
