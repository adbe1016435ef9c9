#pragma once
// Flat incidence of one chart for the solvers' assembly loops: a local numbering of the chart
// vertices (ascending vertex index, as the ordered maps iterate), each triangle in local
// indices, and per local vertex its (neighbour, triangle) incidences sorted by neighbour and
// then triangle -- the order in which the ordered adjacency and edge-triangle maps visit them.
// Built once per solve; no lookups in ordered maps inside the loops.
#include "uvcore/flatten/chart_vertices.h"
#include "uvcore/mesh/mesh_records.h"

#include <array>
#include <cstdint>
#include <vector>

namespace uvcore {

// One (vertex, neighbour) incidence through one triangle.
struct EdgeIncidence {
    int neighbour;           // local index of the other end of the edge
    int triangle;            // index into the triangle list
    std::int8_t selfCorner;  // corner of the vertex in the triangle
    std::int8_t otherCorner; // corner of the neighbour
    std::int8_t thirdCorner; // the corner opposite the edge
};

class ChartIncidence {
public:
    // Numbers the chart vertices and builds the incidences over the triangles. A triangle with
    // a vertex outside the chart vertices is left out (the callers never pass one).
    ChartIncidence(const ChartVertexKeys& chartVertices, const std::vector<TriangleRecord>& triangles);

    int vertexCount() const { return static_cast<int>(keys_.size()); }
    int vertexOf(int local) const { return keys_[local]; }
    // Local index of a vertex index; -1 when it is not a chart vertex.
    int localOf(int vertex) const;

    // Local corners of triangle t (-1 entries when it was left out).
    const std::array<int, 3>& localTriangle(int t) const { return localTriangles_[t]; }

    // Edge incidences of local vertex v, by ascending neighbour, then ascending triangle.
    const EdgeIncidence* edgesBegin(int v) const { return edges_.data() + edgeStart_[v]; }
    const EdgeIncidence* edgesEnd(int v) const { return edges_.data() + edgeStart_[v + 1]; }

    // Triangles of local vertex v, ascending, with the vertex's corner in each.
    struct VertexCorner {
        int triangle;
        int corner;
    };
    const VertexCorner* trianglesBegin(int v) const { return corners_.data() + cornerStart_[v]; }
    const VertexCorner* trianglesEnd(int v) const { return corners_.data() + cornerStart_[v + 1]; }

private:
    const std::vector<int>& keys_;
    std::vector<std::array<int, 3>> localTriangles_;
    std::vector<int> edgeStart_;
    std::vector<EdgeIncidence> edges_;
    std::vector<int> cornerStart_;
    std::vector<VertexCorner> corners_;
};

}  // namespace uvcore
