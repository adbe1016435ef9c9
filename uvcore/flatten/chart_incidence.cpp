// Flat incidence of one chart; see chart_incidence.h.
#include "uvcore/flatten/chart_incidence.h"

#include <algorithm>

#include "uvcore/mesh/local_index_table.h"

namespace uvcore {

// The keys_ member refers to the vector inside chartVertices, so chartVertices must outlive this
// object. Build runs in three passes: count the incidences per vertex, turn the counts into start
// offsets, then fill the flat arrays.
ChartIncidence::ChartIncidence(const ChartVertexKeys& chartVertices, const std::vector<TriangleRecord>& triangles)
    : keys_(chartVertices.keys()) {
    const int n = vertexCount();
    const int triangleCount = static_cast<int>(triangles.size());
    const LocalIndexTable localIndex(keys_);
    localTriangles_.resize(triangles.size());
    // Each count goes in slot v + 1, so that the running sum below turns slot v into vertex v's
    // start offset and slot n into the total.
    edgeStart_.assign(n + 1, 0);
    cornerStart_.assign(n + 1, 0);
    for (int t = 0; t < triangleCount; ++t) {
        std::array<int, 3>& local = localTriangles_[t];
        for (int c = 0; c < 3; ++c) local[c] = localIndex(triangles[t].vertices[c]);
        // If any corner is not a chart vertex, all three entries become -1. The fill pass can then
        // test only local[0].
        if (local[0] < 0 || local[1] < 0 || local[2] < 0) {
            local = {-1, -1, -1};
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            // Each corner adds two edge incidences: one toward the next corner and one toward the
            // previous corner.
            edgeStart_[local[c] + 1] += 2;
            cornerStart_[local[c] + 1] += 1;
        }
    }
    // Running sum. For example, counts [0, 2, 4, 2] become offsets [0, 2, 6, 8].
    for (int v = 0; v < n; ++v) {
        edgeStart_[v + 1] += edgeStart_[v];
        cornerStart_[v + 1] += cornerStart_[v];
    }
    edges_.resize(edgeStart_[n]);
    corners_.resize(cornerStart_[n]);
    // These are write cursors, one per vertex, starting at that vertex's offset. After the fill,
    // each cursor sits at the next vertex's start.
    std::vector<int> edgeFill(edgeStart_.begin(), edgeStart_.end() - 1);
    std::vector<int> cornerFill(cornerStart_.begin(), cornerStart_.end() - 1);
    // Triangles are visited in ascending order, so each list is already ascending by triangle.
    for (int t = 0; t < triangleCount; ++t) {
        const std::array<int, 3>& local = localTriangles_[t];
        if (local[0] < 0) continue;
        for (int c = 0; c < 3; ++c) {
            const int self = local[c];
            const int next = (c + 1) % 3;
            const int prev = (c + 2) % 3;
            corners_[cornerFill[self]++] = VertexCorner{t, c};
            edges_[edgeFill[self]++] = EdgeIncidence{local[next], t, std::int8_t(c), std::int8_t(next), std::int8_t(prev)};
            // This is the same edge seen toward the previous corner. Here the other corner and the
            // third corner swap roles.
            edges_[edgeFill[self]++] = EdgeIncidence{local[prev], t, std::int8_t(c), std::int8_t(prev), std::int8_t(next)};
        }
    }
    // Group by neighbour with a stable insertion sort (a vertex has few incidences), which
    // keeps ascending triangles within one neighbour and allocates nothing.
    for (int v = 0; v < n; ++v) {
        EdgeIncidence* first = edges_.data() + edgeStart_[v];
        EdgeIncidence* last = edges_.data() + edgeStart_[v + 1];
        for (EdgeIncidence* i = first + 1; i < last; ++i) {
            const EdgeIncidence moving = *i;
            EdgeIncidence* j = i;
            // The comparison is strict, so equal neighbours never pass each other and keep their
            // ascending triangle order.
            while (j > first && (j - 1)->neighbour > moving.neighbour) {
                *j = *(j - 1);
                --j;
            }
            *j = moving;
        }
    }
}

// This is a binary search, so it depends on keys_ being ascending.
int ChartIncidence::localOf(int vertex) const {
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), vertex);
    if (it == keys_.end() || *it != vertex) return -1;
    return static_cast<int>(it - keys_.begin());
}

}  // namespace uvcore
