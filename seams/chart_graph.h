// The chart graph shared by the chart merging passes of the seam proposal: one node per chart of a
// part with its moment sums, neighbours and border edges, a queue of candidate merges of adjacent
// charts by cost, and the merge of one chart into another.
#pragma once

#include <cstdint>
#include <vector>

#include "seams/merge_queue.h"
#include "seams/proposal_context.h"
#include "uvcore/mesh/mesh_records.h"

namespace seams {

struct ChartNode {
  uvcore::PolygonList polygons;  // the chart's membership, in merge order
  MomentSums sums;
  std::vector<int32_t> neighbours;       // adjacent charts (order free)
  std::vector<uvcore::EdgeKey> borders;  // sorted: mesh-border edges and edges shared with other charts
  double perimeter = 0.0;                // summed 3D length of the border edges
};

// A queued merge: chart b into chart a, and the perimeter the merged chart would have.
struct ChartCandidate {
  int32_t a = -1;
  int32_t b = -1;
  double perimeter = 0.0;
};

class ChartGraph {
 public:
  // Weights of the cost: plane-fit error, direction error, and compactness P^2 / (4 pi W).
  ChartGraph(const uvcore::PointList& points, double fitWeight, double directionWeight, double compactnessWeight)
      : points_(points),
        fitWeight_(fitWeight),
        directionWeight_(directionWeight),
        compactnessWeight_(compactnessWeight) {}

  // Regroups the part's polygons into charts of connected polygons with equal groupId (groupId
  // then becomes the chart index), makes their nodes and queues every adjacent pair once. Leaves
  // every polygon's `visited` flag cleared.
  void build(const uvcore::PolygonList& partPolygons, const uvcore::EdgePolygonMap& edgePolygons,
             const PolygonMoments& moments);

  // The candidate of least cost, or null when the queue is empty; valid until the next change.
  const ChartCandidate* first() { return queue_.first(); }
  // Drops the first candidate.
  void rejectFirst() { queue_.popFirst(); }
  // The first `count` candidates in queue order, as first() would give them were each rejected.
  void upcoming(std::vector<ChartCandidate>& out, size_t count) const { queue_.upcoming(out, count); }

  // Merges chart b into chart a: b's polygons are appended to a's list, b's sums, borders (edges
  // of both become inner edges) and neighbours go to a, b is emptied, and a's pairs are queued
  // anew with its neighbours.
  void merge(const ChartCandidate& candidate);

  // Sets every polygon's groupId to the index of its chart.
  void renumber() const;

  std::vector<ChartNode>& nodes() { return nodes_; }
  const std::vector<ChartNode>& nodes() const { return nodes_; }

  // Summed 3D length of the edges.
  double edgeLength(const std::vector<uvcore::EdgeKey>& edges) const;
  double edgeLength(const uvcore::EdgeKey& edge) const;

 private:
  void evaluate(int32_t a, int32_t b);

  const uvcore::PointList& points_;
  double fitWeight_, directionWeight_, compactnessWeight_;
  std::vector<ChartNode> nodes_;
  MergeQueue<ChartCandidate> queue_;
};

// The border edges the two sorted lists share.
std::vector<uvcore::EdgeKey> sharedBorders(const std::vector<uvcore::EdgeKey>& a,
                                           const std::vector<uvcore::EdgeKey>& b);

}  // namespace seams
