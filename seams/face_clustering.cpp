#include "seams/face_clustering.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "mathlib/dary_heap.h"
#include "mathlib/geometry.h"

namespace seams {

namespace {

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

struct MergeCandidate {
  int32_t a = -1;
  int32_t b = -1;
};

// The candidate merges, least cost first and equal costs in the order they were queued.
//
// A cluster changes only by being merged away (the union is a new node), so a candidate is live
// while neither of its clusters is merged. Each candidate belongs to the list of the cluster that
// queued it (its owner: the union whose neighbours were evaluated, or the lower of a first pair),
// kept in order in one flat pool; a heap holds the first candidate of each list. When a cluster is
// merged its whole list goes at once, where one heap of all candidates would sift each of them out
// on its own: a large flat cluster queues a candidate per neighbour at each merge and most die
// unread. The heap pops the least of the lists' first candidates, which is the least candidate of
// all, so the merges come in the order one ordered heap of every candidate would give.
class ClusterQueue {
 public:
  explicit ClusterQueue(size_t nodeCount) : cursor_(nodeCount, 0), end_(nodeCount, 0) {}

  // Starts the list of `owner`, which must not have one.
  void open(int32_t owner, const std::vector<uint8_t>& merged) {
    if (pool_.size() > 2 * live_ + 4096) compact(merged);
    cursor_[size_t(owner)] = pool_.size();
  }
  // Queues the candidate joining `owner` (whose list is open) and b at `cost` (orderable).
  void add(int32_t owner, int32_t b, double cost) { pool_.push_back(Entry{cost, next_++, b, owner}); }
  // Orders the open list of `owner` and offers its first candidate.
  void close(int32_t owner) {
    const size_t first = cursor_[size_t(owner)];
    end_[size_t(owner)] = pool_.size();
    std::sort(pool_.begin() + std::ptrdiff_t(first), pool_.end(), before);
    live_ += pool_.size() - first;
    offerHead(owner);
  }
  // The list of a merged cluster goes.
  void retire(int32_t owner) { live_ -= end_[size_t(owner)] - cursor_[size_t(owner)]; }

  // Takes off the live candidate of least cost into `out`; false when none is left. `merged` flags
  // the clusters merged away; the two clusters of the candidate taken must be retired before the
  // next call.
  bool pop(MergeCandidate& out, const std::vector<uint8_t>& merged) {
    while (!heap_.empty()) {
      const Entry top = heap_.front();
      heap_.front() = heap_.back();
      heap_.pop_back();
      if (!heap_.empty()) siftDown(0);
      if (merged[size_t(top.owner)]) continue;  // its list went with it
      ++cursor_[size_t(top.owner)];
      --live_;
      if (!merged[size_t(top.b)]) {
        out = MergeCandidate{top.owner, top.b};
        return true;
      }
      offerHead(top.owner);
    }
    return false;
  }

 private:
  struct Entry {
    double cost;
    uint64_t number;
    int32_t b;
    int32_t owner;
  };
  // (cost, queueing number) is a strict order, so any heap over it pops the same sequence.
  static constexpr size_t kArity = 4;
  static bool before(const Entry& x, const Entry& y) {
    return x.cost < y.cost || (x.cost == y.cost && x.number < y.number);
  }
  void offerHead(int32_t owner) {
    if (cursor_[size_t(owner)] == end_[size_t(owner)]) return;
    heap_.push_back(pool_[cursor_[size_t(owner)]]);
    siftUp(heap_.size() - 1);
  }
  void siftUp(size_t i) { mathlib::heapSiftUp<kArity>(heap_, i, before); }
  void siftDown(size_t i) { mathlib::heapSiftDown<kArity>(heap_, i, before); }
  // Moves the unread parts of live clusters' lists together, so that the pool stays a few times
  // the live candidates. The lists lie in the pool one after another, each in one run.
  void compact(const std::vector<uint8_t>& merged) {
    size_t write = 0;
    for (size_t i = 0; i < pool_.size();) {
      const size_t owner = size_t(pool_[i].owner);
      const size_t end = end_[owner];
      if (!merged[owner]) {
        const size_t from = cursor_[owner];
        if (write != from)   // a copy may not start inside its own source
          std::copy(pool_.begin() + std::ptrdiff_t(from), pool_.begin() + std::ptrdiff_t(end),
                    pool_.begin() + std::ptrdiff_t(write));
        cursor_[owner] = write;
        write += end - from;
        end_[owner] = write;
      }
      i = end;
    }
    pool_.resize(write);
  }

  std::vector<Entry> pool_;     // the lists, one run each
  std::vector<size_t> cursor_;  // by owner: its first unread candidate in the pool
  std::vector<size_t> end_;     // by owner: the end of its list
  std::vector<Entry> heap_;     // the first unread candidate of lists, dead owners' included
  size_t live_ = 0;             // unread candidates of lists whose owner is not merged
  uint64_t next_ = 0;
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
