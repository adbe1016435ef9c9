/*
 * Keeps one node per chart of a part and a cost-ordered queue of merges between adjacent charts.
 * build groups the polygons, numbers each by its chart and gathers each node's moment sums, sorted
 * border edges and neighbours, then queues each adjacent pair once through evaluate. merge folds
 * chart b into a, drops the queued candidates of both and scores a anew against its new
 * neighbours. b stays as an empty node, so indices never shift. Border lists must stay sorted for
 * the binary searches and set operations.
 */
#include "seams/chart_graph.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "mathlib/vector3.h"
#include "uvcore/mesh/map_building.h"
#include "uvcore/mesh/patch_grouping.h"

namespace seams {

namespace {

// Removes only the first occurrence, by moving the last element into its place, so the list's
// order is not kept.
void eraseValue(std::vector<int32_t>& values, int32_t value) {
  auto it = std::find(values.begin(), values.end(), value);
  if (it != values.end()) {
    *it = values.back();
    values.pop_back();
  }
}

}  // namespace

// Both lists must be sorted, as node borders are, or set_intersection misses shared edges.
std::vector<uvcore::EdgeKey> sharedBorders(const std::vector<uvcore::EdgeKey>& a,
                                           const std::vector<uvcore::EdgeKey>& b) {
  std::vector<uvcore::EdgeKey> shared;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(shared));
  return shared;
}

double ChartGraph::edgeLength(const uvcore::EdgeKey& edge) const {
  return mathlib::length(points_[size_t(edge.first)].position - points_[size_t(edge.second)].position);
}

double ChartGraph::edgeLength(const std::vector<uvcore::EdgeKey>& edges) const {
  double sum = 0.0;
  for (const uvcore::EdgeKey& e : edges) sum += edgeLength(e);
  return sum;
}

void ChartGraph::build(const uvcore::PolygonList& partPolygons, const uvcore::EdgePolygonMap& edgePolygons,
                       const PolygonMoments& moments) {
  uvcore::PatchList charts;
  uvcore::groupSelectedPolygons(charts, partPolygons, edgePolygons);
  nodes_.assign(charts.size(), ChartNode());
  for (size_t i = 0; i < charts.size(); ++i) {
    // The grouping leaves its marks; the passes mark polygons of their own (absorption's growth).
    for (uvcore::PolygonRecord* polygon : charts[i].polygons) {
      polygon->groupId = int32_t(i);
      polygon->visited = 0;
    }
    nodes_[i].polygons.swap(charts[i].polygons);
  }

  const uvcore::PartEdgeLookup lookup(edgePolygons);
  // Runs only after every polygon holds its chart index, since an edge's other polygons are told
  // apart by groupId.
  for (size_t i = 0; i < nodes_.size(); ++i) {
    ChartNode& node = nodes_[i];
    for (uvcore::PolygonRecord* polygon : node.polygons) {
      node.sums.addPolygon(*polygon, moments[size_t(polygon->serial)]);
      const std::vector<int32_t>& c = polygon->corners;
      const uvcore::PolygonSet* const* row = lookup.cornerSets(polygon);  // the scope's row, when it holds one
      for (size_t k = 0, n = c.size(); k < n; ++k) {
        const uvcore::EdgeKey key(c[k], c[(k + 1) % n]);
        const uvcore::PolygonSet* set = row != nullptr ? row[k] : lookup.find(key.packed);
        // An edge with no polygon set or a single polygon is a mesh border; an edge touching
        // another chart's polygon is a border too, and that chart becomes a neighbour.
        bool border = set == nullptr || set->size() == 1;
        if (set != nullptr)
          for (uvcore::PolygonRecord* other : *set)
            if (other->groupId != int32_t(i)) {
              border = true;
              node.neighbours.push_back(other->groupId);
            }
        if (border) node.borders.push_back(key);
      }
    }
    // Sorted for evaluate's binary search and merge's symmetric difference; an edge met by several
    // of the chart's polygons would otherwise repeat.
    std::sort(node.borders.begin(), node.borders.end());
    node.borders.erase(std::unique(node.borders.begin(), node.borders.end()), node.borders.end());
    std::sort(node.neighbours.begin(), node.neighbours.end());
    node.neighbours.erase(std::unique(node.neighbours.begin(), node.neighbours.end()), node.neighbours.end());
    node.perimeter = edgeLength(node.borders);
  }
  for (int32_t a = 0; a < int32_t(nodes_.size()); ++a)
    for (int32_t b : nodes_[size_t(a)].neighbours)
      if (a < b) evaluate(a, b);  // each adjacent pair once
}

void ChartGraph::evaluate(int32_t a, int32_t b) {
  const ChartNode& A = nodes_[size_t(a)];
  const ChartNode& B = nodes_[size_t(b)];
  ChartCandidate candidate{a, b, 0.0};
  double cost = 0.0;
  const double area = A.sums.area + B.sums.area;
  if (fitWeight_ != 0.0 || directionWeight_ != 0.0) {
    MomentSums sums = A.sums;
    sums.add(B.sums);
    const PlaneFit fit = fitPlane(sums);
    cost += fitWeight_ * fit.fitError + directionWeight_ * fit.directionError;
  }
  if (compactnessWeight_ != 0.0) {
    // Shared length: the smaller border list looked up in the larger.
    const std::vector<uvcore::EdgeKey>& small = A.borders.size() <= B.borders.size() ? A.borders : B.borders;
    const std::vector<uvcore::EdgeKey>& large = A.borders.size() <= B.borders.size() ? B.borders : A.borders;
    double shared = 0.0;
    for (const uvcore::EdgeKey& e : small)
      if (std::binary_search(large.begin(), large.end(), e)) shared += edgeLength(e);
    // Shared edges count in both perimeters and vanish once merged: perimeters 10 and 8 with 3
    // shared give 12.
    candidate.perimeter = A.perimeter + B.perimeter - 2.0 * shared;
    // A disc scores 1 here (perimeter 2πr, area πr²), longer or ragged shapes more. Without this
    // weight the candidate's perimeter stays 0.
    cost += compactnessWeight_ * candidate.perimeter * candidate.perimeter / (4.0 * mathlib::kPi * area);
  }
  queue_.push(a, b, orderableCost(cost), candidate);
}

void ChartGraph::merge(const ChartCandidate& candidate) {
  const int32_t a = candidate.a, b = candidate.b;
  ChartNode& A = nodes_[size_t(a)];
  ChartNode& B = nodes_[size_t(b)];
  A.polygons.insert(A.polygons.end(), B.polygons.begin(), B.polygons.end());
  B.polygons.clear();
  A.perimeter = candidate.perimeter;
  // Without the compactness weight, borders are left as they were, as evaluate reads them only
  // under that weight.
  if (compactnessWeight_ != 0.0) {
    // Edges of both become inner edges: the symmetric difference.
    std::vector<uvcore::EdgeKey> merged;
    merged.reserve(A.borders.size() + B.borders.size());
    std::set_symmetric_difference(A.borders.begin(), A.borders.end(), B.borders.begin(), B.borders.end(),
                                  std::back_inserter(merged));
    A.borders.swap(merged);
    B.borders.clear();
    B.borders.shrink_to_fit();
  }
  A.sums.add(B.sums);
  // a and b leave every neighbour's list before a is appended below, so no list ends up holding a
  // twice.
  for (int32_t self : {a, b}) {
    queue_.changed(self);  // all its candidates go
    for (int32_t x : nodes_[size_t(self)].neighbours) eraseValue(nodes_[size_t(x)].neighbours, self);
  }
  std::vector<int32_t> neighbours;
  neighbours.reserve(A.neighbours.size() + B.neighbours.size());
  for (int32_t x : A.neighbours)
    if (x != b) neighbours.push_back(x);
  for (int32_t x : B.neighbours)
    if (x != a) neighbours.push_back(x);
  std::sort(neighbours.begin(), neighbours.end());
  neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
  A.neighbours = neighbours;
  B.neighbours.clear();
  B.neighbours.shrink_to_fit();
  for (int32_t q : neighbours) {
    nodes_[size_t(q)].neighbours.push_back(a);
    evaluate(a, q);
  }
}

// Emptied nodes keep their index but own no polygons, so the numbers can have gaps.
void ChartGraph::renumber() const {
  for (size_t i = 0; i < nodes_.size(); ++i)
    for (uvcore::PolygonRecord* polygon : nodes_[i].polygons) polygon->groupId = int32_t(i);
}

}  // namespace seams
