#include "seams/face_clustering.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>
#include <vector>

#include "mathlib/geometry.h"
#include "mathlib/parallel.h"
#include "mathlib/zeroed_allocator.h"

namespace seams {

namespace {

using detail::ClusterQueue;
using detail::MergeCandidate;
using detail::sortInRanges;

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

using detail::kRangePolygons;
using detail::kThreadedPolygons;

// Neighbours of a union whose reads are asked for before its walk; a longer list's others are
// asked for a few steps ahead in the walk.
constexpr size_t kWarmNeighbours = 16;

// Calls body(begin, end) for consecutive ranges of kRangePolygons in [0, count), each writing its
// own entries, on several threads from kThreadedPolygons on.
template <typename Body>
void forEachRange(size_t count, const Body& body) {
  const size_t ranges = (count + kRangePolygons - 1) / kRangePolygons;
  if (ranges <= 1) {
    if (count > 0) body(size_t(0), count);
    return;
  }
  const unsigned threads = count >= kThreadedPolygons ? mathlib::threadCount() : 1;
  mathlib::runIndependentTasks(ranges, threads, [&](size_t r) {
    body(r * kRangePolygons, std::min(count, (r + 1) * kRangePolygons));
  });
}

class Clustering {
 public:
  Clustering(double fitWeight, double directionWeight) : fitWeight_(fitWeight), directionWeight_(directionWeight) {}

  void run(const PolygonMoments& moments, const uvcore::PolygonList& part) {
    createSingletons(moments, part);
    merged_.assign(2 * part.size(), 0);
    queue_ = ClusterQueue(2 * part.size());
    queueFirstPairs();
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
    slots_.resize(n);  // zeroed pages, written by the tasks below
    neighbours_.resize(n);
    slotOf_.reserve(2 * n);
    slotOf_.resize(n);
    children_.reserve(n);
    std::vector<size_t> firstUse(n + 1, 0);  // by polygon: its first edge use
    for (size_t i = 0; i < n; ++i) firstUse[i + 1] = firstUse[i] + part[i]->corners.size();
    std::vector<std::pair<int64_t, int32_t>> edgeUses(firstUse[n]);  // (edge, local polygon)
    forEachRange(n, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const uvcore::PolygonRecord& polygon = *part[i];
        slotOf_[i] = int32_t(i);
        slots_[i].normal = polygon.normal;
        slots_[i].sums.addPolygon(polygon, moments[size_t(polygon.serial)]);
        const std::vector<int32_t>& c = polygon.corners;
        std::pair<int64_t, int32_t>* use = edgeUses.data() + firstUse[i];
        for (size_t k = 0, m = c.size(); k < m; ++k)
          use[k] = {uvcore::EdgeKey(c[k], c[(k + 1) % m]).packed, int32_t(i)};
      }
    });
    std::vector<size_t>().swap(firstUse);
    sortInRanges(edgeUses);
    edgeUses.erase(std::unique(edgeUses.begin(), edgeUses.end()), edgeUses.end());
    // The polygons that use one edge are neighbours: every such (polygon, neighbour) pair, sorted,
    // gives each polygon's list in order, repeats (two shared edges) side by side.
    std::vector<uint64_t> pairs;  // polygon << 32 | neighbour
    pairs.reserve(edgeUses.size() + edgeUses.size() / 4);
    for (size_t i = 0; i < edgeUses.size();) {
      size_t j = i;
      while (j < edgeUses.size() && edgeUses[j].first == edgeUses[i].first) ++j;
      for (size_t p = i; p < j; ++p)
        for (size_t q = i; q < j; ++q)
          if (p != q) pairs.push_back(uint64_t(uint32_t(edgeUses[p].second)) << 32 | uint32_t(edgeUses[q].second));
      i = j;
    }
    std::vector<std::pair<int64_t, int32_t>>().swap(edgeUses);
    sortInRanges(pairs);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<size_t> firstPair(n + 1, 0);  // by polygon: its first entry in `pairs`
    for (uint64_t pair : pairs) ++firstPair[size_t(pair >> 32) + 1];
    for (size_t i = 0; i < n; ++i) firstPair[i + 1] += firstPair[i];
    forEachRange(n, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        std::vector<int32_t>& list = neighbours_[i];
        list.reserve(firstPair[i + 1] - firstPair[i]);
        for (size_t k = firstPair[i]; k < firstPair[i + 1]; ++k) list.push_back(int32_t(uint32_t(pairs[k])));
      }
    });
  }

  // Queues every adjacent pair of single polygons once, from the lower one's list in the order of
  // its neighbours. The costs, the bulk of the work, are taken on several threads into a table;
  // the queue takes them in polygon order, as one thread would.
  void queueFirstPairs() {
    const size_t n = neighbours_.size();
    std::vector<size_t> firstPair(n + 1, 0);  // by polygon: its first pair (with a higher neighbour)
    for (size_t c = 0; c < n; ++c) {
      const std::vector<int32_t>& list = neighbours_[c];
      firstPair[c + 1] = firstPair[c] + size_t(list.end() - std::upper_bound(list.begin(), list.end(), int32_t(c)));
    }
    std::vector<double> costs(firstPair[n]);
    std::vector<uint8_t> within(firstPair[n]);  // the pair passed the angle gate
    forEachRange(n, [&](size_t begin, size_t end) {
      for (size_t c = begin; c < end; ++c) {
        const std::vector<int32_t>& list = neighbours_[c];
        size_t k = firstPair[c];
        for (auto x = std::upper_bound(list.begin(), list.end(), int32_t(c)); x != list.end(); ++x, ++k)
          within[k] = evaluateMerge(int32_t(c), *x, costs[k]) ? 1 : 0;
      }
    });
    for (size_t c = 0; c < n; ++c) {
      const std::vector<int32_t>& list = neighbours_[c];
      queue_.open(int32_t(c), merged_);
      size_t k = firstPair[c];
      for (auto x = std::upper_bound(list.begin(), list.end(), int32_t(c)); x != list.end(); ++x, ++k)
        if (within[k]) queue_.add(int32_t(c), *x, costs[k]);
      queue_.close(int32_t(c));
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

  // Asks for the slot `s` (the sums and normal a cost reads) and its list's header.
  void warmSlot(int32_t s) const {
    const char* record = reinterpret_cast<const char*>(&slots_[size_t(s)]);
    for (size_t offset = 0; offset < sizeof(ClusterSlot); offset += 64) __builtin_prefetch(record + offset);
    __builtin_prefetch(record + sizeof(ClusterSlot) - 1);
    __builtin_prefetch(&neighbours_[size_t(s)]);
  }

  // Warms what the walk of a long union list reads of its neighbours, ahead of the walk: the slot
  // number of neighbour i + 4, then (that number read two steps later, by then at hand) the slot of
  // neighbour i + 2 and its list's header, then the list of neighbour i + 1. On a large part most
  // are cold. The first neighbours' were asked for before the walk (see merge).
  void prefetchAhead(const std::vector<int32_t>& list, size_t i) const {
    const size_t count = list.size();
    if (i + 4 < count) __builtin_prefetch(&slotOf_[size_t(list[i + 4])]);
    if (i + 2 < count) warmSlot(slotOf_[size_t(list[i + 2])]);
    // The list of neighbour i + 1, whose header was warmed a step before.
    if (i + 1 < count) __builtin_prefetch(neighbours_[size_t(slotOf_[size_t(list[i + 1])])].data());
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
    // The walk below reads, per neighbour, its slot number, then its slot and list header, then its
    // list: three dependent misses each on a large part. The first neighbours' are asked for in
    // three steps with the union's own work between them (most unions have fewer).
    const size_t warm = std::min(list.size(), kWarmNeighbours);
    for (size_t k = 0; k < warm; ++k) __builtin_prefetch(&slotOf_[size_t(list[k])]);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    for (size_t k = 0; k < warm && k < list.size(); ++k) warmSlot(slotOf_[size_t(list[k])]);
    A.sums.add(B.sums);
    A.normal = fitPlane(A.sums).normal;  // the same fit that gave the candidate its cost
    for (size_t k = 0; k < warm && k < list.size(); ++k)
      __builtin_prefetch(neighbours_[size_t(slotOf_[size_t(list[k])])].data());
    listA.assign(list.begin(), list.end());
    std::vector<int32_t>().swap(listB);
    // One walk over G's neighbours: each drops a and b from its list and takes g, and is costed.
    double cost = 0.0;
    queue_.open(g, merged_);
    const size_t n = listA.size();
    for (size_t i = 0; i < n; ++i) {
      if (n > kWarmNeighbours) prefetchAhead(listA, i);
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
  std::vector<ClusterSlot, mathlib::ZeroedAllocator<ClusterSlot>> slots_;  // by slot (see ClusterSlot)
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
  // The cosine angleBetween takes, decided at once away from cos 45 degrees (0.707107): the bounds
  // are 0.006 degrees or more from it, where the arc cosine is off by an ulp or so. A cosine near
  // the limit (or NaN) is decided as before, by the angle.
  const double cosine = mathlib::dot(mathlib::normalize(a), mathlib::normalize(b));
  if (cosine > 0.7072) return true;
  if (cosine < 0.7070) return false;
  return !(mathlib::acosClamped(cosine) > mathlib::degreesToRadians(45.0));
}

int32_t clusterFaces(const uvcore::PointList& /*points*/, const PolygonMoments& moments,
                     const uvcore::PolygonList& part, double fitWeight, double directionWeight, int32_t firstChart) {
  if (part.empty()) return firstChart;
  Clustering clustering(fitWeight, directionWeight);
  clustering.run(moments, part);
  return clustering.number(part, firstChart);
}

}  // namespace seams
