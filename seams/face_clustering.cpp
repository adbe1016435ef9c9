#include "seams/face_clustering.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "mathlib/geometry.h"

namespace seams {

namespace {

using detail::ClusterQueue;
using detail::MergeCandidate;

// A cluster: a polygon of the part, or the merge of two clusters. Its moment sums sit apart, in
// the slot of its first polygon's cluster: a merged cluster's sums are never read again, so the
// merge adds the second child's sums into the first child's slot and the node takes it over
// (n slots of sums for the 2n - 1 nodes).
struct ClusterNode {
  int32_t seed = -1;            // part-local polygon index of a single-polygon cluster
  int32_t child[2] = {-1, -1};  // the two merged clusters
  int32_t sums = -1;            // slot of its moment sums
  std::vector<int32_t> neighbours;
  mathlib::Vector3 normal;
};

void eraseValue(std::vector<int32_t>& values, int32_t value) {
  auto it = std::find(values.begin(), values.end(), value);
  if (it != values.end()) {
    *it = values.back();
    values.pop_back();
  }
}

class Clustering {
 public:
  Clustering(double fitWeight, double directionWeight) : fitWeight_(fitWeight), directionWeight_(directionWeight) {}

  void run(const PolygonMoments& moments, const uvcore::PolygonList& part) {
    createSingletons(moments, part);
    merged_.assign(2 * part.size(), 0);
    queue_ = ClusterQueue(2 * part.size());
    double cost = 0.0;
    for (int32_t c = 0; c < int32_t(nodes_.size()); ++c) {
      queue_.open(c, merged_);
      for (int32_t x : nodes_[size_t(c)].neighbours)
        if (c < x && evaluateMerge(c, x, cost)) queue_.add(c, x, cost);  // each adjacent pair once
      queue_.close(c);
    }
    MergeCandidate candidate;
    while (queue_.pop(candidate, merged_)) merge(candidate);
  }

  // Walks the merge trees from the last node back and numbers their seeds' polygons.
  int32_t number(const uvcore::PolygonList& part, int32_t firstChart) {
    std::vector<uint8_t> visited(nodes_.size(), 0);
    std::vector<int32_t> stack;
    int32_t chart = firstChart;
    for (int32_t root = int32_t(nodes_.size()) - 1; root >= 0; --root) {
      if (visited[size_t(root)]) continue;
      stack.assign(1, root);
      while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        visited[size_t(n)] = 1;
        const ClusterNode& node = nodes_[size_t(n)];
        if (node.seed >= 0) part[size_t(node.seed)]->groupId = chart;
        for (int32_t c : node.child)
          if (c >= 0) stack.push_back(c);
      }
      ++chart;
    }
    return chart;
  }

 private:
  void createSingletons(const PolygonMoments& moments, const uvcore::PolygonList& part) {
    // Every merge appends one node: at most 2n - 1 in all, so the list never moves.
    nodes_.reserve(2 * part.size());
    nodes_.resize(part.size());
    sums_.resize(part.size());
    std::vector<std::pair<int64_t, int32_t>> edgeUses;  // (edge, local polygon)
    for (size_t i = 0; i < part.size(); ++i) {
      const uvcore::PolygonRecord& polygon = *part[i];
      ClusterNode& node = nodes_[i];
      node.seed = int32_t(i);
      node.sums = int32_t(i);
      node.normal = polygon.normal;
      sums_[i].addPolygon(polygon, moments[size_t(polygon.serial)]);
      const std::vector<int32_t>& c = polygon.corners;
      for (size_t k = 0, n = c.size(); k < n; ++k)
        edgeUses.emplace_back(uvcore::EdgeKey(c[k], c[(k + 1) % n]).packed, int32_t(i));
    }
    std::sort(edgeUses.begin(), edgeUses.end());
    edgeUses.erase(std::unique(edgeUses.begin(), edgeUses.end()), edgeUses.end());
    for (size_t i = 0; i < edgeUses.size();) {
      size_t j = i;
      while (j < edgeUses.size() && edgeUses[j].first == edgeUses[i].first) ++j;
      for (size_t p = i; p < j; ++p)
        for (size_t q = i; q < j; ++q)
          if (p != q) nodes_[size_t(edgeUses[p].second)].neighbours.push_back(edgeUses[q].second);
      i = j;
    }
    for (ClusterNode& node : nodes_) {
      std::sort(node.neighbours.begin(), node.neighbours.end());
      node.neighbours.erase(std::unique(node.neighbours.begin(), node.neighbours.end()), node.neighbours.end());
    }
  }

  // The cost of merging clusters a and b into `cost`; false when their normals are too far apart.
  bool evaluateMerge(int32_t a, int32_t b, double& cost) const {
    const ClusterNode& A = nodes_[size_t(a)];
    const ClusterNode& B = nodes_[size_t(b)];
    if (!withinClusterAngle(A.normal, B.normal)) return false;
    MomentSums sums = sums_[size_t(A.sums)];
    sums.add(sums_[size_t(B.sums)]);
    const PlaneFit fit = fitPlane(sums);
    cost = orderableCost(fitWeight_ * fit.fitError + directionWeight_ * fit.directionError);
    return true;
  }

  void merge(const MergeCandidate& candidate) {
    const int32_t g = int32_t(nodes_.size());
    nodes_.emplace_back();
    ClusterNode& G = nodes_.back();
    ClusterNode& A = nodes_[size_t(candidate.a)];
    ClusterNode& B = nodes_[size_t(candidate.b)];
    G.child[0] = candidate.a;
    G.child[1] = candidate.b;
    G.sums = A.sums;
    sums_[size_t(G.sums)].add(sums_[size_t(B.sums)]);
    G.normal = fitPlane(sums_[size_t(G.sums)]).normal;  // the same fit that gave the candidate its cost
    for (const ClusterNode* child : {&A, &B}) {
      const int32_t self = child == &A ? candidate.a : candidate.b;
      merged_[size_t(self)] = 1;  // all its candidates go
      queue_.retire(self);
      for (int32_t x : child->neighbours) eraseValue(nodes_[size_t(x)].neighbours, self);
    }
    // B no longer lists A (and A no longer lists B): their lists together are G's neighbours.
    for (int32_t x : A.neighbours)
      if (x != candidate.b) G.neighbours.push_back(x);
    for (int32_t x : B.neighbours)
      if (x != candidate.a) G.neighbours.push_back(x);
    std::sort(G.neighbours.begin(), G.neighbours.end());
    G.neighbours.erase(std::unique(G.neighbours.begin(), G.neighbours.end()), G.neighbours.end());
    A.neighbours.clear();
    B.neighbours.clear();
    A.neighbours.shrink_to_fit();
    B.neighbours.shrink_to_fit();
    double cost = 0.0;
    queue_.open(g, merged_);
    for (size_t i = 0; i < nodes_[size_t(g)].neighbours.size(); ++i) {
      const int32_t q = nodes_[size_t(g)].neighbours[i];
      nodes_[size_t(q)].neighbours.push_back(g);
      if (evaluateMerge(g, q, cost)) queue_.add(g, q, cost);
    }
    queue_.close(g);
  }

  double fitWeight_;
  double directionWeight_;
  std::vector<ClusterNode> nodes_;
  std::vector<MomentSums> sums_;  // by slot (see ClusterNode)
  std::vector<uint8_t> merged_;   // by node: merged into a later one
  ClusterQueue queue_{0};
};

}  // namespace

bool withinClusterAngle(const mathlib::Vector3& a, const mathlib::Vector3& b) {
  if (!hasDirection(a) || !hasDirection(b)) return true;
  return !(mathlib::angleBetween(a, b) > mathlib::degreesToRadians(45.0));
}

int32_t clusterFaces(const uvcore::PointList& /*points*/, const PolygonMoments& moments,
                     const uvcore::PolygonList& part, double fitWeight, double directionWeight, int32_t firstChart) {
  if (part.empty()) return firstChart;
  Clustering clustering(fitWeight, directionWeight);
  clustering.run(moments, part);
  return clustering.number(part, firstChart);
}

}  // namespace seams
