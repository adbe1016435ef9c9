// The simplification state behind the Work handle, shared by the set-up, the pair evaluation, the
// contraction heap, the decimation loop and the contraction update; not part of the library's
// interface.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/platform.h"
#include "simplify/edge_key_table.h"
#include "simplify/mesh_quadrics.h"
#include "simplify/uv_border_index.h"
#include "simplify/vertex_lists.h"
#include "simplify/work.h"

namespace simplify {

// The least squared length whose square root is not below `least`: since the root is correctly
// rounded and so never falls as its argument grows, lengthSquared(v) >= the result decides
// length(v) >= least bit for bit, without taking the root. Non-positive `least` (every length
// passes) and NaN (none does) come back as they are.
inline double squaredLengthThreshold(double least) {
  if (!(least > 0.0)) return least;
  double t = least * least;
  while (!(std::sqrt(t) >= least)) t = std::nextafter(t, HUGE_VAL);
  while (t > 0.0 && std::sqrt(std::nextafter(t, 0.0)) >= least) t = std::nextafter(t, 0.0);
  return t;
}

// A candidate contraction as the heap keeps it: who survives, and at what cost (in its heap
// entry). Where it moves and the new attribute values depend only on records that change no
// sooner than the candidate is evaluated again, so the values are rebuilt when it is contracted
// (completeVertexPair) instead of being stored for every edge, and so is the position when the
// metric is the position quadric alone (Work_::pairPositions).
struct CandidatePair {
  int32_t first = -1;
  int32_t second = -1;
};

// A heap entry in 12 bytes: the cost is kept as the two 4-byte halves of its bits, so that an
// array of entries has no padding (a double beside an int32 takes 16) and every access stays
// aligned; it is read and written whole through memcpy, bit for bit.
struct HeapEntry {
  HeapEntry() = default;
  HeapEntry(double c, int32_t p) : pair(p) { setCost(c); }
  double cost() const {
    double c;
    std::memcpy(&c, costBits, sizeof c);
    return c;
  }
  void setCost(double c) { std::memcpy(costBits, &c, sizeof c); }

  uint32_t costBits[2] = {0, 0};
  int32_t pair = -1;  // slot in Work_::pairs
};
static_assert(sizeof(HeapEntry) == 12 && alignof(HeapEntry) == 4, "heap entries carry no padding");

// Quadrics of one channel's merge entries, in the order of the ChannelMerge lists.
struct ChannelTerms {
  ReusedList<AttributeQuadric> replaced;
  ReusedList<AttributeQuadric> keptFirst;
  ReusedList<AttributeQuadric> keptSecond;
  AttributeQuadric merged;  // with components only in a three-value merge
};

// Buffers of one pair evaluation, reused so that evaluations allocate nothing once warm.
struct EvaluationScratch {
  std::vector<int32_t> faces;     // the union of the two face sets, in triangle order
  std::vector<int32_t> targets;   // T, the replacement targets of a channel, ascending
  std::vector<int32_t> indices;   // value indices of one side
  std::vector<int32_t> users;     // triangles of a sum, in triangle order
  VertexPair pair;                // the evaluated pair with its channel merges
  std::vector<ChannelTerms> terms;  // one per channel
  AttributeQuadric weightSum;     // W
  AttributeQuadric valueSum;      // V
};

// A candidate refused for its geometry as it stood. Neither vertex changes while the edge waits
// (a contraction at either takes the edge out of the waiting set), so its next evaluation would
// give the same.
struct RefusedPair {
  double cost = 0.0;           // its cost
  mathlib::Vector3 position;   // where it moved the kept vertex
  int32_t first = -1;          // the vertex it took away; -1 for a free record
  // Without the envelope, the triangle that turned over or became degenerate, which mostly does so
  // again at the next try; -1 otherwise.
  int32_t triangle = -1;
  int32_t second = -1;         // the vertex it kept
};

// Buffers of the decimation loop and the contraction update, reused from one contraction to the
// next.
struct LoopScratch {
  VertexPair current;               // the pair being checked and contracted
  // Edges refused for a flip or a degenerate triangle, waiting for a contraction next to them: the
  // edge's neighbour entry holds -2 - r for record r of `refused` in place of a pair slot, so the
  // walks that find the entry anyway learn it without probing a table (contraction_heap.h). Free
  // records are reused last freed first: the one a refusal writes is mostly still in cache. With
  // the number of waiting edges at each vertex, so that a walk skips vertices without any.
  std::vector<RefusedPair> refused;
  std::vector<int32_t> freeRefused;
  std::vector<int32_t> pendingAt;
  std::vector<int32_t> surviving;   // triangles of exactly one of the pair's face sets
  std::vector<int32_t> around;      // triangles of either face set
  std::vector<int32_t> list;        // a copy of a list that the update changes while walking it
  std::vector<Neighbour> joining;   // f's neighbours that become s's
  std::vector<int64_t> keys;        // edge keys of the checks and the rebuilds
  std::vector<int64_t> moreKeys;
  std::vector<int32_t> vertices;    // vertex sets of the rebuilds
  std::vector<uint8_t> seams;       // per channel, of one edge
  std::vector<int32_t> atA, atB;    // colour values of one edge
  struct BorderSide {               // one triangle side of the border-edge check
    int64_t key;
    int32_t triangle;
    int32_t uvPairs;                // offset into borderPairs
  };
  std::vector<BorderSide> borderSides;
  // Sides of the UV border check: value pair key, the pair, and the vertices using them.
  struct UvSide {
    int64_t key;
    UvSegment segment;
  };
  std::vector<UvSide> uvSides, uvOldSides;
  std::vector<int64_t> uvCrossed;     // border segments that a moved border would cross
  std::vector<int64_t> borderPairs;  // per side, one value pair per UV channel
  int64_t crowdingSteps = 0;         // opposite sides the crowding check has walked: its work so far
  int64_t gatheredKeys = 0;          // pair and edge keys the updates after contractions gathered
  int64_t doubledChecked = 0;        // triangles the doubled-triangle count has sorted: its work so far
  int32_t mostNeighbours = 0;        // the most neighbours a contraction has left its surviving vertex

  // The edges waiting after a refusal: every record not on the free list.
  int64_t waitingEdges() const { return int64_t(refused.size()) - int64_t(freeRefused.size()); }
};

class Work_ : public Work {
 public:
  WorkOptions options;
  // Per vertex, its neighbours (the vertices sharing a triangle edge with it), ascending, with the
  // candidate pairs embedded (see Neighbour).
  VertexLists<Neighbour> neighbourSets;
  // Per vertex, the living triangles that have it as a corner, in triangle-list order.
  VertexLists<int32_t> faceSets;
  // Degeneracy threshold: a contraction may not leave a triangle whose cross product is shorter.
  double minimumDoubleArea = 1e-7;
  // squaredLengthThreshold(minimumDoubleArea), set by each goal's loop: the loop's degeneracy test
  // compares squared lengths.
  double minimumSquaredDoubleArea = 1e-14;
  // Min-heap of the candidates by cost (contraction_heap.h).
  std::vector<HeapEntry> contractionHeap;
  // The heap's size when its room beyond the entries was last given back (releaseHeapRoom).
  size_t heapReleasedAt = 0;
  // Gives back the memory of the heap's room beyond its entries, once it has shrunk by 64 KB
  // since the last time: a goal takes out more candidates than it puts in, and the room they
  // leave would stay resident to the end of the run (a fifth of the state at 1.42M triangles).
  void releaseHeapRoom() {
    constexpr size_t kStep = (size_t(1) << 16) / sizeof(HeapEntry);
    if (contractionHeap.size() + kStep > heapReleasedAt) return;
    heapReleasedAt = contractionHeap.size();
    host::platform::releasePages(contractionHeap.data() + contractionHeap.size(),
                                 (contractionHeap.capacity() - contractionHeap.size()) * sizeof(HeapEntry));
  }
  // Slots, reused last freed first: a free slot has `first` -1 and the next free slot (or -1) in
  // `second`, so the free list needs no array of its own (at 1.42M triangles most of 2.1M slots
  // are free by the end).
  std::vector<CandidatePair> pairs;
  int32_t freePair = -1;  // the free slot given out next, -1 for none
  // Per pair slot, its position, kept only when keepPositions is set (not geometryOnly): with the
  // position quadric alone it is found again from the two vertices' quadrics and positions
  // (candidatePosition), which saves 24 bytes per mesh edge.
  std::vector<mathlib::Vector3> pairPositions;
  bool keepPositions = true;
  // Per pair slot, its slot in the heap (-1 when none): apart from the pairs so that the heap's
  // moves write to a small array.
  std::vector<int32_t> heapIndices;
  // Without pairPositions: the position of each candidate pushed lately, by slot, in a small
  // direct-mapped table (an entry holds the slot it was written for). A candidate refused at the
  // top of the heap was mostly pushed a moment before, and finding its position again costs a
  // solve. An entry is written at every push of its slot, so a matching one is the latest.
  struct RecentPosition {
    int32_t slot = -1;
    mathlib::Vector3 position;
  };
  static constexpr size_t kRecentPositions = size_t(1) << 13;
  std::vector<RecentPosition> recentPositions;  // a power of two of entries, made at the first push
  // The triangle that refused each candidate pushed back lately from the waiting set, by slot, in
  // the same kind of table: the loop tests it first, and a refusal found there needs no walk of
  // the other surviving triangles.
  struct RecentRefusal {
    int32_t slot = -1;
    int32_t triangle = -1;
  };
  std::vector<RecentRefusal> recentRefusals;  // kRecentPositions entries, made at the first use
  // The shortcuts that reuse what an evaluation or a refusal found (recentPositions, the cost of a
  // refused pair evaluated again: RefusedPair, and the triangle that refused it: recentRefusals)
  // give the same results as working it out again; a test turns them off to compare. With the
  // number of times each was taken.
  bool reuseEvaluations = true;
  int64_t reusedPositions = 0;
  int64_t reusedCosts = 0;
  int64_t reusedRefusals = 0;
  // Candidates taken from the heap's top, and those of them refused.
  int64_t poppedPairs = 0;
  int64_t refusedPairs = 0;
  // The vertices' positions and the triangles' corners, read in place from the records (bound by
  // createWork and again by each goal's loop: the records must not move in between); the
  // preserved flags in a flat copy, written together with the records.
  class Positions {
   public:
    const mathlib::Vector3& operator[](size_t v) const { return vertices_[v].position; }
    size_t size() const { return size_; }
    void bind(const std::vector<SimplifyVertex>& vertices) {
      vertices_ = vertices.data();
      size_ = vertices.size();
    }

   private:
    const SimplifyVertex* vertices_ = nullptr;
    size_t size_ = 0;
  };
  Positions positions;
  std::vector<uint8_t> preserved;  // per vertex
  struct Corners {
    const int32_t* p;
    const int32_t* begin() const { return p; }
    const int32_t* end() const { return p + 3; }
    int32_t operator[](int k) const { return p[k]; }
  };
  Corners cornersOf(int32_t t) const { return Corners{triangles_[size_t(t)].corners}; }
  // Points positions and cornersOf at these records.
  void bindRecords(const std::vector<SimplifyVertex>& vertices, const std::vector<SimplifyTriangle>& triangles) {
    positions.bind(vertices);
    triangles_ = triangles.data();
  }
  int32_t triangleCount = 0;
  int32_t colourChannel = -1;        // the first colour channel, -1 without one
  // No channel, weight map or morph and neither Preserve Volume nor Continuous: every pair is
  // evaluated on its position quadric alone.
  bool geometryOnly = false;
  double colourSpreadScale = 0.0;    // 1 / the largest colour spread over colour-seam edges, or 0

  // Per triangle, its normal and area: kept after the set-up only with Preserve Volume,
  // Continuous or the envelope (empty otherwise), and in the first two computed again whenever a
  // corner moves.
  std::vector<TriangleShape> shapes;
  // Continuous mode only: the triangles' quadrics (indexed like the triangles) and the edge
  // quadric of every edge built so far.
  std::vector<TriangleQuadrics> triangleQuadrics;
  EdgeKeyTable<Quadric> edgeQuadrics;

  // Per channel, the UV border segments (UV channels only; built by the first goal's loop).
  std::vector<UvBorderIndex> uvBorders;
  bool uvBordersBuilt = false;
  // Per vertex, 1 when it may end a UV border segment (set for every segment entered, so that a
  // contraction between two vertices without one skips the border work).
  std::vector<uint8_t> onUvBorder;

  EvaluationScratch scratch;
  LoopScratch loop;
  // Whether the edge waits after a refusal for its geometry (LoopScratch::refused); for tests.
  bool isPending(const SimplifyEdgeKey& key) {
    const Neighbour* entry = neighbourSets.find(key.smaller, key.larger);
    return entry && entry->pair <= -2;
  }
  std::vector<int32_t> stamps;    // per vertex, for marking sets of vertices
  std::vector<int32_t> counters;  // per vertex, valid where stamps holds the current mark
  int32_t stamp = 0;

  // A fresh mark for `stamps`.
  int32_t nextStamp();

 private:
  const SimplifyTriangle* triangles_ = nullptr;
};

inline Work_& workState(Work& work) { return dynamic_cast<Work_&>(work); }

}  // namespace simplify
