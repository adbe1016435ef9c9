// The contraction heap: an indexed binary min-heap of the candidate pairs by cost, cheapest first,
// and the records of the edges that wait after a refusal.
// Every candidate knows its slot (Work_::heapIndices), so a pair is taken out of the middle
// in logarithmic time. Costs are compared with strict tests only: among equal costs the entry
// that arrived first stays nearer the top.
#pragma once

#include <cstdint>

#include "simplify/work_state.h"

namespace simplify {

// Appends the entry and sifts it up; records the slot in the pair.
void pushContraction(Work_& work, double cost, int32_t pair);
// Restores the order below `slot` after its entry became more expensive or was replaced.
void siftDownContraction(Work_& work, int32_t slot);
// Removes the entry in `slot`: the last entry takes its place and moves up or down.
void removeHeapEntry(Work_& work, int32_t slot);
// Removes the cheapest entry.
inline void popContraction(Work_& work) { removeHeapEntry(work, 0); }

// A new candidate slot for the edge (smaller, larger), recorded in smaller's neighbour entry for
// larger (which must exist); the slot of an existing candidate of that edge is reused after its
// heap entry is removed, and a refusal the edge waits with is dropped (its cost and triangle are
// not reused: callers take it first when they want them).
// `entry`, when given, is that entry (a caller walking smaller's list holds it): no search.
int32_t newVertexPair(Work_& work, int32_t smaller, int32_t larger, Neighbour* entry = nullptr);
// Removes the candidate of vertices a and b (either order) from the heap and from its pair map,
// or the edge's refusal record when it waits; nothing happens when it has neither.
void removeVertexPair(Work_& work, int32_t a, int32_t b);
// The same for the edge (smaller, larger) whose entry in smaller's neighbour list the caller holds.
void removeVertexPairAt(Work_& work, Neighbour* entry, int32_t smaller, int32_t larger);
// Removes the candidate of `refused.first` and `refused.second` as removeVertexPair does and keeps
// the refusal for the edge until a contraction next to it (LoopScratch::refused).
void refuseVertexPair(Work_& work, const RefusedPair& refused);
// When the edge (a, b) waits after a refusal: its record in `out`, and the edge no longer waits
// (it has no candidate then either). False otherwise.
bool takeRefusedPair(Work_& work, int32_t a, int32_t b, RefusedPair* out);
// The same for the edge (smaller, larger) whose entry in smaller's neighbour list the caller holds
// already (the walks over a vertex's list hold it when the vertex is the smaller end): no search.
bool takeRefusedEntry(Work_& work, Neighbour* entry, int32_t smaller, int32_t larger, RefusedPair* out);
// No edge waits any more; `vertexCount` per-vertex counts, all zero.
void clearRefusedPairs(Work_& work, size_t vertexCount);

}  // namespace simplify
