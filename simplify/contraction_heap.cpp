/*
 * Keeps the candidate heap and the refusal records in step with each edge's neighbour entry, whose
 * pair field holds the edge's state: -1 for nothing, a slot in work.pairs (with its heap position
 * in heapIndices) when zero or more, or a refusal record at index -2 - pair when -2 or less. Freed
 * candidate slots are chained through pairs[slot].second from freePair, and freed refusal records
 * go on freeRefused. pendingAt counts the waiting edges at each vertex, so a lookup can give up
 * without searching.
 */
#include "simplify/contraction_heap.h"

namespace simplify {

namespace {

// The edge (lo, hi) of this entry stops waiting: its record is freed.
void releaseRefusal(Work_& work, Neighbour* entry, int32_t lo, int32_t hi) {
  LoopScratch& loop = work.loop;
  // Decodes the record index: a pair of -2 is record 0 and -5 is record 3.
  const int32_t record = -2 - entry->pair;
  // A first end of -1 marks the record free, so clearRefusedPairs skips it.
  loop.refused[size_t(record)].first = -1;
  loop.freeRefused.push_back(record);
  --loop.pendingAt[size_t(lo)];
  --loop.pendingAt[size_t(hi)];
  entry->pair = -1;
}

// The candidate in this entry leaves the heap and frees its slot.
void freePairSlot(Work_& work, Neighbour* entry) {
  const int32_t slot = entry->pair;
  const int32_t heapIndex = work.heapIndices[size_t(slot)];
  if (heapIndex >= 0) removeHeapEntry(work, heapIndex);
  // Pushes the slot onto the free list: second keeps the old head and newVertexPair pops it from
  // there.
  work.pairs[size_t(slot)] = CandidatePair{-1, work.freePair};
  work.freePair = slot;
  entry->pair = -1;
}

}  // namespace

static void siftUp(Work_& work, int32_t slot, HeapEntry entry) {
  std::vector<HeapEntry>& heap = work.contractionHeap;
  const double cost = entry.cost();
  while (slot != 0) {
    const int32_t parent = (slot - 1) / 2;
    // A strict test, so an entry whose cost equals its parent's stays below it.
    if (!(heap[size_t(parent)].cost() > cost)) break;
    heap[size_t(slot)] = heap[size_t(parent)];
    // Every move rewrites heapIndices, so removeHeapEntry can find any pair's slot.
    work.heapIndices[size_t(heap[size_t(slot)].pair)] = slot;
    slot = parent;
  }
  heap[size_t(slot)] = entry;
  work.heapIndices[size_t(entry.pair)] = slot;
}

void pushContraction(Work_& work, double cost, int32_t pair) {
  work.contractionHeap.emplace_back(cost, pair);
  // emplace_back only grows the vector; siftUp writes the entry into whichever slot it settles in.
  siftUp(work, int32_t(work.contractionHeap.size()) - 1, HeapEntry(cost, pair));
}

void siftDownContraction(Work_& work, int32_t slot) {
  std::vector<HeapEntry>& heap = work.contractionHeap;
  const int32_t n = int32_t(heap.size());
  const HeapEntry entry = heap[size_t(slot)];
  const double cost = entry.cost();
  while (2 * slot + 1 < n) {
    int32_t child = 2 * slot + 1;
    // The children of both children lie together: fetch them while these two are compared. A
    // prefetch never faults, so the address is formed as a number and not checked against the end:
    // that test was a branch per level, lost at the heap's last levels.
    const uintptr_t grandchild = reinterpret_cast<uintptr_t>(heap.data()) + (4 * size_t(slot) + 3) * sizeof(HeapEntry);
    __builtin_prefetch(reinterpret_cast<const void*>(grandchild));
    __builtin_prefetch(reinterpret_cast<const void*>(grandchild + 3 * sizeof(HeapEntry)));
    // Which child is cheaper is a coin toss the branch predictor loses half the time: pick it
    // with arithmetic instead (the pair of the right child is the same when both cost as much).
    double childCost = heap[size_t(child)].cost();
    if (child + 1 < n) {
      const double right = heap[size_t(child + 1)].cost();
      const bool takeRight = childCost > right;
      child += int32_t(takeRight);
      childCost = takeRight ? right : childCost;
    }
    // Stops on equal cost as well, so the entry stays above children that cost as much.
    if (!(cost > childCost)) break;
    heap[size_t(slot)] = heap[size_t(child)];
    work.heapIndices[size_t(heap[size_t(slot)].pair)] = slot;
    slot = child;
  }
  heap[size_t(slot)] = entry;
  work.heapIndices[size_t(entry.pair)] = slot;
}

void removeHeapEntry(Work_& work, int32_t slot) {
  std::vector<HeapEntry>& heap = work.contractionHeap;
  const int32_t last = int32_t(heap.size()) - 1;
  work.heapIndices[size_t(heap[size_t(slot)].pair)] = -1;
  if (slot == last) {
    heap.pop_back();
    return;
  }
  const HeapEntry moved = heap[size_t(last)];
  heap.pop_back();
  // Only one direction can apply: the moved entry goes up when it is cheaper than the hole's
  // parent, and otherwise down. For example, a last entry of cost 1 moved into a hole under a
  // parent of cost 3 sifts up.
  if (slot > 0 && moved.cost() < heap[size_t((slot - 1) / 2)].cost()) {
    siftUp(work, slot, moved);
  } else {
    heap[size_t(slot)] = moved;
    siftDownContraction(work, slot);
  }
}

int32_t newVertexPair(Work_& work, int32_t smaller, int32_t larger, Neighbour* entry) {
  if (entry == nullptr) entry = work.neighbourSets.find(smaller, larger);
  // Dropping the refusal sets pair to -1, so a fresh slot is then taken below.
  if (entry->pair <= -2) releaseRefusal(work, entry, smaller, larger);
  if (entry->pair >= 0) {
    const int32_t slot = entry->pair;
    // The reused slot is left out of the heap; the caller pushes it again with its new cost.
    if (work.heapIndices[size_t(slot)] >= 0) removeHeapEntry(work, work.heapIndices[size_t(slot)]);
    return slot;
  }
  int32_t slot;
  if (work.freePair >= 0) {
    slot = work.freePair;
    work.freePair = work.pairs[size_t(slot)].second;
  } else {
    slot = int32_t(work.pairs.size());
    // A new slot grows pairs, heapIndices (-1: not in the heap) and, when kept, pairPositions
    // together, so one index addresses all of them.
    work.pairs.emplace_back();
    work.heapIndices.push_back(-1);
    if (work.keepPositions) work.pairPositions.emplace_back();
  }
  entry->pair = slot;
  return slot;
}

void removeVertexPair(Work_& work, int32_t a, int32_t b) {
  const SimplifyEdgeKey edge(a, b);
  removeVertexPairAt(work, work.neighbourSets.find(edge.smaller, edge.larger), edge.smaller, edge.larger);
}

void removeVertexPairAt(Work_& work, Neighbour* entry, int32_t smaller, int32_t larger) {
  // Handles a missing entry (no such edge) and an edge in no state alike: nothing happens.
  if (!entry || entry->pair == -1) return;
  if (entry->pair >= 0) freePairSlot(work, entry);
  else releaseRefusal(work, entry, smaller, larger);
}

void refuseVertexPair(Work_& work, const RefusedPair& refused) {
  const SimplifyEdgeKey edge(refused.first, refused.second);
  Neighbour* entry = work.neighbourSets.find(edge.smaller, edge.larger);
  if (!entry) return;
  // Clears any earlier candidate or refusal first, so the edge never holds two records.
  if (entry->pair >= 0) freePairSlot(work, entry);
  else if (entry->pair <= -2) releaseRefusal(work, entry, edge.smaller, edge.larger);
  LoopScratch& loop = work.loop;
  int32_t record;
  if (!loop.freeRefused.empty()) {
    record = loop.freeRefused.back();
    loop.freeRefused.pop_back();
  } else {
    record = int32_t(loop.refused.size());
    loop.refused.emplace_back();
  }
  loop.refused[size_t(record)] = refused;
  // Encodes the record: record 0 becomes -2.
  entry->pair = -2 - record;
  ++loop.pendingAt[size_t(edge.smaller)];
  ++loop.pendingAt[size_t(edge.larger)];
}

bool takeRefusedPair(Work_& work, int32_t a, int32_t b, RefusedPair* out) {
  const SimplifyEdgeKey edge(a, b);
  // Both ends must have some waiting edge; if either count is zero, no search is made.
  if (!work.loop.pendingAt[size_t(edge.smaller)] || !work.loop.pendingAt[size_t(edge.larger)]) return false;
  return takeRefusedEntry(work, work.neighbourSets.find(edge.smaller, edge.larger), edge.smaller, edge.larger, out);
}

bool takeRefusedEntry(Work_& work, Neighbour* entry, int32_t smaller, int32_t larger, RefusedPair* out) {
  // Values of -1 and above mean no refusal: either nothing or a live candidate.
  if (!entry || entry->pair > -2) return false;
  *out = work.loop.refused[size_t(-2 - entry->pair)];
  releaseRefusal(work, entry, smaller, larger);
  return true;
}

void clearRefusedPairs(Work_& work, size_t vertexCount) {
  LoopScratch& loop = work.loop;
  for (size_t record = 0; record < loop.refused.size(); ++record) {
    const RefusedPair& r = loop.refused[record];
    if (r.first < 0) continue;
    const SimplifyEdgeKey edge(r.first, r.second);
    Neighbour* entry = work.neighbourSets.find(edge.smaller, edge.larger);
    // Resets only an entry that still points at this record, before all records and counts are
    // dropped.
    if (entry && entry->pair == -2 - int32_t(record)) entry->pair = -1;
  }
  loop.refused.clear();
  loop.freeRefused.clear();
  loop.pendingAt.assign(vertexCount, 0);
}

}  // namespace simplify
