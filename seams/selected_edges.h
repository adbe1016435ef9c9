// The seam tool's selected edges: the key of an edge by its two host points, the value that keeps
// the edge's positions for drawing, saving and finding it again, and the map of them; the loaded
// edges that wait to be matched to the mesh; and the moves between these and the working mesh.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "host/host_api.h"
#include "uvcore/mesh/mesh_records.h"

namespace seams {

// Host identifiers are ordered as unsigned numbers of their full width (for 32-bit identifiers
// this is the unsigned 32-bit order; wider ones are never cut, so two points never share a key).
inline bool pointIdLess(PointId a, PointId b) {
  return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

// The two host points of an edge, the smaller identifier first: an edge has one key whichever
// way it was reached. Keys order by the first identifier, then the second.
struct PointPairKey {
  PointId first = nullptr;
  PointId second = nullptr;

  PointPairKey() = default;
  PointPairKey(PointId a, PointId b) : first(pointIdLess(b, a) ? b : a), second(pointIdLess(b, a) ? a : b) {}

  bool operator<(const PointPairKey& o) const {
    if (first != o.first) return pointIdLess(first, o.first);
    return pointIdLess(second, o.second);
  }
  bool operator==(const PointPairKey& o) const { return first == o.first && second == o.second; }
};

// A selected edge: the layer of the key's first point, the positions of its first and second
// point, and their float copies (what the viewport draws).
struct SelectedEdge {
  int32_t layer = 0;
  double p0[3] = {0.0, 0.0, 0.0};
  double p1[3] = {0.0, 0.0, 0.0};
  float p0f[3] = {0.0f, 0.0f, 0.0f};
  float p1f[3] = {0.0f, 0.0f, 0.0f};
};

using SelectedEdgeMap = std::map<PointPairKey, SelectedEdge>;

// A loaded edge waiting to be matched to the mesh by its two positions.
struct PendingEdge {
  int32_t layer = 0;
  double p0[3] = {0.0, 0.0, 0.0};
  double p1[3] = {0.0, 0.0, 0.0};
};

// Fills `entry` from the host's point information of the key's two points: layer of the first,
// both positions and their float copies. Returns false (entry untouched) when the host does not
// know either point.
bool fillSelectedEdge(EditOperation* op, const PointPairKey& key, SelectedEdge& entry);

// For every edge of the set, in its order: the key of the host points of its two vertex indices is
// found in or added to `selected` and filled with fillSelectedEdge. Edges whose ends name one host
// point, or a point the host no longer knows, are left out. Returns the number of edges that were
// not selected before.
size_t addEdgeKeysToSelection(EditOperation* op, SelectedEdgeMap& selected, const uvcore::PointList& points,
                              const uvcore::EdgeKeySet& edges);

// Matches the loaded edges to the scanned points by exact position (the layer takes no part; of
// points at one position the one scanned later wins) and enters every edge whose two ends match two
// different points into `selected` with the loaded layer and positions (an existing entry is
// overwritten). Edges with an unmatched or non-finite end, or whose ends match one point, are
// dropped. Empties `pending`. Returns the number of edges entered.
size_t matchPendingEdges(EditOperation* op, SelectedEdgeMap& selected, std::vector<PendingEdge>& pending,
                         const std::vector<PointId>& pointIds);

// The selection as seams of an imported mesh: both ways, the vertex indices of each entry's two
// points. Entries whose points are not both in `pointIndex` (gone from the mesh) are skipped.
void seamAdjacencyFromSelection(uvcore::VertexAdjacency& seams, const SelectedEdgeMap& selected,
                                const uvcore::PointIndex& pointIndex);

// The selection as edge keys of an imported mesh (same rule as seamAdjacencyFromSelection).
void seamEdgesFromSelection(uvcore::EdgeKeySet& seams, const SelectedEdgeMap& selected,
                            const uvcore::PointIndex& pointIndex);

}  // namespace seams
