#include "seams/face_clustering.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>
#include <vector>

#include "mathlib/geometry.h"

namespace seams {

namespace {

using detail::ClusterQueue;
using detail::MergeCandidate;

// The clusters are nodes: the part's polygons (node i is polygon i), then one node per merge.
// Everything a live cluster holds (its moment sums, normal and neighbour list) sits in a slot, the
// slot of its first polygon's cluster: a merged cluster is never read again, so the merge adds the
// second child's sums into the first child's slot and the union takes it over (n slots for the
// 2n - 1 nodes). Per node only the slot and, for a union, its children are kept. The neighbour
// lists lie apart from the sums: a merge updates the lists of all its neighbours' but reads the
// sums of the union's only.
struct ClusterSlot {
  MomentSums sums;
  mathlib::Vector3 normal;
};

class Clustering {
 public:
  Clustering(double fitWeight, double directionWeight) : fitWeight_(fitWeight), directionWeight_(directionWeight) {}

  void run(const PolygonMoments& moments, const uvcore::PolygonList& part) {
    createSingletons(moments, part);
    merged_.assign(2 * part.size(), 0);
    queue_ = ClusterQueue(2 * part.size());
    double cost = 0.0;
    for (int32_t c = 0; c < int32_t(part.size()); ++c) {
      queue_.open(c, merged_);
      for (int32_t x : neighbours_[size_t(c)])
        if (c < x && evaluateMerge(c, x, cost)) queue_.add(c, x, cost);  // each adjacent pair once
      queue_.close(c);
    }
    MergeCandidate candidate;
    while (queue_.pop(candidate, merged_)) merge(candidate);
  }

  // Walks the merge trees from the last node back and numbers their seeds' polygons.
  int32_t number(const uvcore::PolygonList& part, int32_t firstChart) {
    const int32_t seeds = int32_t(part.size());
    const int32_t nodes = seeds + int32_t(children_.size());
    std::vector<uint8_t> visited(size_t(nodes), 0);
    std::vector<int32_t> stack;
    int32_t chart = firstChart;
    for (int32_t root = nodes - 1; root >= 0; --root) {
      if (visited[size_t(root)]) continue;
      stack.assign(1, root);
      while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        visited[size_t(n)] = 1;
        if (n < seeds) {
          part[size_t(n)]->groupId = chart;
        } else {
          for (int32_t c : children_[size_t(n - seeds)]) stack.push_back(c);
        }
      }
      ++chart;
    }
    return chart;
  }

 private:
  void createSingletons(const PolygonMoments& moments, const uvcore::PolygonList& part) {
    const size_t n = part.size();
    slots_.resize(n);
    neighbours_.resize(n);
    slotOf_.reserve(2 * n);
    slotOf_.resize(n);
    children_.reserve(n);
    std::vector<std::pair<int64_t, int32_t>> edgeUses;  // (edge, local polygon)
    size_t corners = 0;
    for (const uvcore::PolygonRecord* polygon : part) corners += polygon->corners.size();
    edgeUses.reserve(corners);
    for (size_t i = 0; i < n; ++i) {
      const uvcore::PolygonRecord& polygon = *part[i];
      slotOf_[i] = int32_t(i);
      slots_[i].normal = polygon.normal;
      slots_[i].sums.addPolygon(polygon, moments[size_t(polygon.serial)]);
      const std::vector<int32_t>& c = polygon.corners;
      for (size_t k = 0, m = c.size(); k < m; ++k)
        edgeUses.emplace_back(uvcore::EdgeKey(c[k], c[(k + 1) % m]).packed, int32_t(i));
    }
    std::sort(edgeUses.begin(), edgeUses.end());
    edgeUses.erase(std::unique(edgeUses.begin(), edgeUses.end()), edgeUses.end());
    for (size_t i = 0; i < edgeUses.size();) {
      size_t j = i;
      while (j < edgeUses.size() && edgeUses[j].first == edgeUses[i].first) ++j;
      for (size_t p = i; p < j; ++p)
        for (size_t q = i; q < j; ++q)
          if (p != q) neighbours_[size_t(edgeUses[p].second)].push_back(edgeUses[q].second);
      i = j;
    }
    for (std::vector<int32_t>& list : neighbours_) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    }
  }

  ClusterSlot& slot(int32_t node) { return slots_[size_t(slotOf_[size_t(node)])]; }
  const ClusterSlot& slot(int32_t node) const { return slots_[size_t(slotOf_[size_t(node)])]; }
  std::vector<int32_t>& neighbours(int32_t node) { return neighbours_[size_t(slotOf_[size_t(node)])]; }

  // The cost of merging clusters a and b into `cost`; false when their normals are too far apart.
  bool evaluateMerge(int32_t a, int32_t b, double& cost) const {
    const ClusterSlot& A = slot(a);
    const ClusterSlot& B = slot(b);
    if (!withinClusterAngle(A.normal, B.normal)) return false;
    MomentSums sums = A.sums;
    sums.add(B.sums);
    const PlaneFit fit = fitPlane(sums);
    cost = orderableCost(fitWeight_ * fit.fitError + directionWeight_ * fit.directionError);
    return true;
  }

  // Warms what the union's walk reads of its neighbours, ahead of the walk: the slot number of
  // neighbour i + 4, then (that number read two steps later, by then at hand) the slot of neighbour
  // i + 2 (the sums and normal its cost reads) and its list's header. On a large part most are
  // cold. Past neighbour 1 the slot number read was asked for two steps before; for i = 0 and 1 it
  // was only just asked for, before the walk, and that read may wait.
  void prefetchAhead(const std::vector<int32_t>& list, size_t i) const {
    const size_t count = list.size();
    if (i + 4 < count) __builtin_prefetch(&slotOf_[size_t(list[i + 4])]);
    if (i + 2 < count) {
      const size_t s = size_t(slotOf_[size_t(list[i + 2])]);
      const char* record = reinterpret_cast<const char*>(&slots_[s]);
      for (size_t offset = 0; offset < sizeof(ClusterSlot); offset += 64) __builtin_prefetch(record + offset);
      __builtin_prefetch(record + sizeof(ClusterSlot) - 1);
      __builtin_prefetch(&neighbours_[s]);
    }
  }

  void merge(const MergeCandidate& candidate) {
    const int32_t a = candidate.a, b = candidate.b;
    const int32_t g = int32_t(slotOf_.size());
    children_.push_back({a, b});
    slotOf_.push_back(slotOf_[size_t(a)]);
    ClusterSlot& A = slot(a);  // G's slot too
    ClusterSlot& B = slot(b);
    std::vector<int32_t>& listA = neighbours(a);
    std::vector<int32_t>& listB = neighbours(b);
    for (int32_t self : {a, b}) {
      merged_[size_t(self)] = 1;  // all its candidates go
      queue_.retire(self);
    }
    // B no longer lists A (and A no longer lists B): their lists together are G's neighbours.
    std::vector<int32_t>& list = scratch_;
    list.clear();
    for (int32_t x : listA)
      if (x != b) list.push_back(x);
    for (int32_t x : listB)
      if (x != a) list.push_back(x);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    A.sums.add(B.sums);
    A.normal = fitPlane(A.sums).normal;  // the same fit that gave the candidate its cost
    listA.assign(list.begin(), list.end());
    std::vector<int32_t>().swap(listB);
    // One walk over G's neighbours: each drops a and b from its list and takes g, and is costed.
    double cost = 0.0;
    queue_.open(g, merged_);
    const size_t n = listA.size();
    for (size_t k = 0; k < 4 && k < n; ++k) __builtin_prefetch(&slotOf_[size_t(listA[k])]);
    for (size_t i = 0; i < n; ++i) {
      prefetchAhead(listA, i);
      const int32_t q = listA[i];
      relink(neighbours(q), a, b, g);
      if (evaluateMerge(g, q, cost)) queue_.add(g, q, cost);
    }
    queue_.close(g);
  }

  // In a neighbour list (unique entries, order free): the first of a and b becomes g, the other
  // goes.
  static void relink(std::vector<int32_t>& values, int32_t a, int32_t b, int32_t g) {
    int32_t* v = values.data();
    size_t n = values.size();
    size_t i = 0;
    while (i < n && v[i] != a && v[i] != b) ++i;
    assert(i < n);
    if (i == n) {  // not listed: cannot happen for a neighbour of G, kept safe
      values.push_back(g);
      return;
    }
    const int32_t other = v[i] == a ? b : a;
    v[i] = g;
    for (size_t j = i + 1; j < n; ++j)
      if (v[j] == other) {
        v[j] = v[n - 1];
        values.pop_back();
        return;
      }
  }

  double fitWeight_;
  double directionWeight_;
  std::vector<ClusterSlot> slots_;                  // by slot (see ClusterSlot)
  std::vector<std::vector<int32_t>> neighbours_;    // by slot: node numbers of the adjacent live clusters
  std::vector<int32_t> slotOf_;                     // by node
  std::vector<std::array<int32_t, 2>> children_;    // by union: node - part size
  std::vector<uint8_t> merged_;                     // by node: merged into a later one
  std::vector<int32_t> scratch_;                    // a union's neighbour list while it is made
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
