/*
 * Moves edges between the seam tool's selection map, keyed by pairs of host point identifiers, and
 * the working mesh's edges, keyed by vertex index. Entries are filled from host point information
 * (fillSelectedEdge), from loaded positions (matchPendingEdges), or from vertex-index edge sets
 * (addEdgeKeysToSelection). The reverse direction looks each host point up in the import's point
 * index.
 */
#include "seams/selected_edges.h"

#include <cmath>

#include "seams/edge_data_file.h"
#include "uvcore/mesh/seam_cutting.h"

namespace seams {

namespace {

// Writes the double positions and their float copies from the same inputs, so the two never
// disagree.
void setPositions(SelectedEdge& entry, const double p0[3], const double p1[3]) {
  for (int k = 0; k < 3; ++k) {
    entry.p0[k] = p0[k];
    entry.p1[k] = p1[k];
    entry.p0f[k] = static_cast<float>(p0[k]);
    entry.p1f[k] = static_cast<float>(p1[k]);
  }
}

}  // namespace

bool fillSelectedEdge(EditOperation* op, const PointPairKey& key, SelectedEdge& entry) {
  // Point information is valid only until the next call: copy the first before asking again.
  const PointInfo* info = op->pointInfo(op->state, key.first);
  if (info == nullptr) return false;
  const int32_t layer = info->layer;
  double p0[3] = {info->position[0], info->position[1], info->position[2]};
  info = op->pointInfo(op->state, key.second);
  if (info == nullptr) return false;
  // The entry is written only after both lookups succeed, which leaves it untouched on failure.
  entry.layer = layer;
  setPositions(entry, p0, info->position);
  return true;
}

size_t addEdgeKeysToSelection(EditOperation* op, SelectedEdgeMap& selected, const uvcore::PointList& points,
                              const uvcore::EdgeKeySet& edges) {
  size_t added = 0;
  for (const uvcore::EdgeKey& edge : edges) {
    if (edge.first < 0 || edge.second < 0 || size_t(edge.second) >= points.size()) continue;
    const PointPairKey key(points[size_t(edge.first)].hostId, points[size_t(edge.second)].hostId);
    // When both vertices carry one host point, the key would join a point to itself, so the edge
    // is skipped.
    if (key.first == key.second) continue;
    SelectedEdge entry;
    if (!fillSelectedEdge(op, key, entry)) continue;
    // insert_or_assign refreshes the positions of an entry already selected, but only a new key
    // counts as added.
    auto inserted = selected.insert_or_assign(key, entry);
    if (inserted.second) ++added;
  }
  return added;
}

size_t matchPendingEdges(EditOperation* op, SelectedEdgeMap& selected, std::vector<PendingEdge>& pending,
                         const std::vector<PointId>& pointIds) {
  size_t entered = 0;
  if (!pending.empty()) {
    // One layer for all: the match is by position alone.
    PointPositionIndex index;
    index.reserve(pointIds.size());
    for (size_t i = 0; i < pointIds.size(); ++i) {
      const PointInfo* info = op->pointInfo(op->state, pointIds[i]);
      // Points the host no longer describes are left out of the index and so can match nothing;
      // the stored value is the point's place in pointIds.
      if (info != nullptr) index.add(0, info->position, int32_t(i));
    }
    for (const PendingEdge& edge : pending) {
      const int32_t a = index.find(0, edge.p0);
      const int32_t b = index.find(0, edge.p1);
      if (a < 0 || b < 0 || pointIds[size_t(a)] == pointIds[size_t(b)]) continue;
      SelectedEdge& entry = selected[PointPairKey(pointIds[size_t(a)], pointIds[size_t(b)])];
      entry.layer = edge.layer;
      setPositions(entry, edge.p0, edge.p1);  // as stored: not reordered by identifier
      ++entered;
    }
  }
  // Cleared whatever matched, so a loaded edge is tried once.
  pending.clear();
  return entered;
}

void seamEdgesFromSelection(uvcore::EdgeKeySet& seams, const SelectedEdgeMap& selected,
                            const uvcore::PointIndex& pointIndex) {
  for (const auto& entry : selected) {
    const auto a = pointIndex.find(entry.first.first);
    const auto b = pointIndex.find(entry.first.second);
    if (a == pointIndex.end() || b == pointIndex.end() || a->second == b->second) continue;
    seams.insert(uvcore::EdgeKey(a->second, b->second));
  }
}

void seamAdjacencyFromSelection(uvcore::VertexAdjacency& seams, const SelectedEdgeMap& selected,
                                const uvcore::PointIndex& pointIndex) {
  uvcore::EdgeKeySet edges;
  seamEdgesFromSelection(edges, selected, pointIndex);
  uvcore::addEdgesToAdjacency(seams, edges);
}

}  // namespace seams
