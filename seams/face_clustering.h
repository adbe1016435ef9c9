// Face clustering, the first pass of the seam proposal: greedy bottom-up merging of one part's
// polygons into clusters that each fit a plane, the pair whose union fits best first, for as long
// as two adjacent clusters have normals within 45 degrees of each other.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "mathlib/dary_heap.h"
#include "mathlib/parallel.h"

#include "seams/proposal_measures.h"
#include "uvcore/mesh/mesh_records.h"

namespace seams {

// Clusters the polygons of `part` with the weights `fitWeight` (plane-fit error) and
// `directionWeight` (direction error) and writes consecutive chart numbers from `firstChart` into
// their groupId; returns the number after the last one handed out.
int32_t clusterFaces(const uvcore::PointList& points, const PolygonMoments& moments, const uvcore::PolygonList& part,
                     double fitWeight, double directionWeight, int32_t firstChart);

// The angle gate of face clustering: the angle between two cluster normals is at most 45 degrees.
// A normal of zero length (a polygon without area) has no direction and passes.
bool withinClusterAngle(const mathlib::Vector3& a, const mathlib::Vector3& b);

namespace detail {

// Polygons per task of face clustering's set-up. The ranges do not depend on the thread count.
constexpr size_t kRangePolygons = 512;

// The least part (polygons) or sort (elements, four times as many) that runs on several threads:
// below it, waiting for started threads on a busy machine costs more than the work they share.
constexpr size_t kThreadedPolygons = 32768;

// Sorts `values` as std::sort would (elements that compare equal must be identical, as pairs of
// numbers are, so that no tie can come out in another order): at least
// 4 x kThreadedPolygons of them in ranges sorted on up to mathlib::threadCount() threads, then
// merged in pairs. The result does not depend on the thread count.
template <typename T>
void sortInRanges(std::vector<T>& values) {
  const size_t size = values.size();
  if (size < 4 * kThreadedPolygons) {
    std::sort(values.begin(), values.end());
    return;
  }
  size_t width = std::max<size_t>(size / 8 + 1, kThreadedPolygons);
  const auto at = [&](size_t k) { return values.begin() + std::ptrdiff_t(std::min(size, k)); };
  const unsigned threads = mathlib::threadCount();
  mathlib::runIndependentTasks((size + width - 1) / width, threads,
                               [&](size_t r) { std::sort(at(r * width), at((r + 1) * width)); });
  for (; width < size; width *= 2) {
    mathlib::runIndependentTasks((size + 2 * width - 1) / (2 * width), threads, [&](size_t p) {
      const size_t begin = 2 * p * width;
      if (begin + width < size) std::inplace_merge(at(begin), at(begin + width), at(begin + 2 * width));
    });
  }
}

// A merge of clusters a and b (node numbers).
struct MergeCandidate {
  int32_t a = -1;
  int32_t b = -1;
};

// The candidate merges, least cost first and equal costs in the order they were queued.
//
// A cluster changes only by being merged away (the union is a new node), so a candidate is live
// while neither of its clusters is merged. Each candidate belongs to the list of the cluster that
// queued it (its owner: the union whose neighbours were evaluated, or the lower of a first pair),
// kept in one flat pool; a heap holds the first candidate of each list. When a cluster is
// merged its whole list goes at once, where one heap of all candidates would sift each of them out
// on its own: a large flat cluster queues a candidate per neighbour at each merge and most die
// unread. The heap pops the least of the lists' first candidates, which is the least candidate of
// all, so the merges come in the order one ordered heap of every candidate would give.
//
// A list is not sorted but made a heap, least candidate at its end, read from its front: most
// lists die with their first candidate or few more read, so sorting them would be wasted.
class ClusterQueue {
 public:
  explicit ClusterQueue(size_t nodeCount) : cursor_(nodeCount, 0), end_(nodeCount, 0) {}

  // Times the pool was compacted: for tests.
  size_t compactions() const { return compactions_; }

  // Starts the list of `owner`, which must not have one.
  void open(int32_t owner, const std::vector<uint8_t>& merged) {
    if (pool_.size() > 2 * live_ + 4096) compact(merged);
    cursor_[size_t(owner)] = pool_.size();
  }
  // Queues the candidate joining `owner` (whose list is open) and b at `cost` (orderable).
  void add(int32_t owner, int32_t b, double cost) { pool_.push_back(Entry{cost, next_++, b, owner}); }
  // Heaps the open list of `owner` and offers its first candidate.
  void close(int32_t owner) {
    const size_t first = cursor_[size_t(owner)];
    end_[size_t(owner)] = pool_.size();
    std::make_heap(heapBegin(owner), heapEnd(owner), After());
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
      // Its list's least candidate (top) goes to the list's front, where the read ones lie.
      std::pop_heap(heapBegin(top.owner), heapEnd(top.owner), After());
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
  struct Before {
    bool operator()(const Entry& x, const Entry& y) const {
      return x.cost < y.cost || (x.cost == y.cost && x.number < y.number);
    }
  };
  // The standard heap puts its greatest element first: ordered by After, that is the least.
  struct After {
    bool operator()(const Entry& x, const Entry& y) const { return Before()(y, x); }
  };
  // A list's unread candidates back to front, as its heap lies: the heap's root is the list's last.
  using Backwards = std::reverse_iterator<std::vector<Entry>::iterator>;
  Backwards heapBegin(int32_t owner) { return Backwards(pool_.begin() + std::ptrdiff_t(end_[size_t(owner)])); }
  Backwards heapEnd(int32_t owner) { return Backwards(pool_.begin() + std::ptrdiff_t(cursor_[size_t(owner)])); }
  void offerHead(int32_t owner) {
    if (cursor_[size_t(owner)] == end_[size_t(owner)]) return;
    heap_.push_back(pool_[end_[size_t(owner)] - 1]);
    siftUp(heap_.size() - 1);
  }
  void siftUp(size_t i) { mathlib::heapSiftUp<kArity>(heap_, i, Before()); }
  void siftDown(size_t i) { mathlib::heapSiftDown<kArity>(heap_, i, Before()); }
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
    ++compactions_;
  }

  std::vector<Entry> pool_;     // the lists, one run each
  std::vector<size_t> cursor_;  // by owner: its first unread candidate in the pool
  std::vector<size_t> end_;     // by owner: the end of its list
  std::vector<Entry> heap_;     // the first unread candidate of lists, dead owners' included
  size_t live_ = 0;             // unread candidates of lists whose owner is not merged
  uint64_t next_ = 0;
  size_t compactions_ = 0;
};

}  // namespace detail

}  // namespace seams
