// The priority queue of candidate merges shared by face clustering and the chart merging passes:
// the candidate of least cost first, equal costs in the order they were queued.
//
// A candidate joins two nodes (clusters or charts, numbered from 0). It stays live until one of
// its nodes changes (is merged away or takes in another node) or it is taken off the top; a node's
// change removes all its candidates at once. Held as a heap ordered by (cost, queueing
// number) with a change count per node: an entry whose counts are no longer current is dropped
// when it reaches the top. That pops exactly the entries an ordered multimap with erasure by pair
// would, without a tree node or a hash entry per candidate.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mathlib/dary_heap.h"

namespace seams {

template <class Candidate>
class MergeQueue {
 public:
  // Queues the candidate joining nodes a and b at `cost` (which must be orderable: not NaN).
  void push(int32_t a, int32_t b, double cost, const Candidate& candidate) {
    grow(std::max(a, b));
    heap_.push_back(Entry{cost, next_++, a, b, changes_[size_t(a)], changes_[size_t(b)], candidate});
    siftUp(heap_.size() - 1);
    if (heap_.size() > 2 * sizeAfterCompaction_ + 4096) compact();
  }

  // Removes every candidate of the node.
  void changed(int32_t node) {
    grow(node);
    ++changes_[size_t(node)];
  }

  // The live candidate of least cost, or null when none is left. Stays valid until the next push
  // or pop.
  const Candidate* first() {
    while (!heap_.empty()) {
      if (isLive(heap_.front())) return &heap_.front().candidate;
      popTop();
    }
    return nullptr;
  }

  // Removes the first candidate (a rejected one).
  void popFirst() {
    if (first() != nullptr) popTop();
  }

  size_t entryCount() const { return heap_.size(); }

  // The first `count` live candidates (fewer when fewer are left), in the order first() and
  // popFirst() would give them were each rejected in turn, without taking any off. Walks the heap
  // best first, so it reads about `count` entries (and the dead ones above them), not the queue.
  void upcoming(std::vector<Candidate>& out, size_t count) const {
    out.clear();
    if (heap_.empty()) return;
    auto later = [&](size_t x, size_t y) { return before(heap_[y], heap_[x]); };
    std::vector<size_t> frontier(1, 0);
    while (!frontier.empty() && out.size() < count) {
      std::pop_heap(frontier.begin(), frontier.end(), later);
      const size_t i = frontier.back();
      frontier.pop_back();
      if (isLive(heap_[i])) out.push_back(heap_[i].candidate);
      for (size_t c = kArity * i + 1, end = std::min(c + kArity, heap_.size()); c < end; ++c) {
        frontier.push_back(c);
        std::push_heap(frontier.begin(), frontier.end(), later);
      }
    }
  }

 private:
  struct Entry {
    double cost;
    uint64_t number;
    int32_t a, b;
    uint32_t changesA, changesB;
    Candidate candidate;
  };
  // Heap order: (cost, queueing number), a strict order, so any heap pops the same sequence. Four
  // children a node: a heap of millions of entries (face clustering on a large mesh) is half as
  // deep as a binary one, and a node's children share a cache line or two.
  static constexpr size_t kArity = 4;
  static bool before(const Entry& x, const Entry& y) {
    return x.cost < y.cost || (x.cost == y.cost && x.number < y.number);
  }
  void siftUp(size_t i) { mathlib::heapSiftUp<kArity>(heap_, i, before); }
  void siftDown(size_t i) { mathlib::heapSiftDown<kArity>(heap_, i, before); }

  bool isLive(const Entry& e) const {
    return changes_[size_t(e.a)] == e.changesA && changes_[size_t(e.b)] == e.changesB;
  }
  void popTop() {
    heap_.front() = heap_.back();
    heap_.pop_back();
    if (!heap_.empty()) siftDown(0);
  }
  void grow(int32_t node) {
    if (size_t(node) >= changes_.size()) changes_.resize(size_t(node) + 1, 0);
  }
  // Drops the dead entries, so that memory stays a few times the live candidates when a node is
  // re-evaluated merge after merge.
  void compact() {
    heap_.erase(std::remove_if(heap_.begin(), heap_.end(), [&](const Entry& e) { return !isLive(e); }), heap_.end());
    for (size_t i = heap_.size() / kArity + 1; i-- > 0;)
      if (i < heap_.size()) siftDown(i);
    sizeAfterCompaction_ = heap_.size();
  }

  std::vector<Entry> heap_;
  std::vector<uint32_t> changes_;  // per node
  uint64_t next_ = 0;
  size_t sizeAfterCompaction_ = 0;
};

}  // namespace seams
