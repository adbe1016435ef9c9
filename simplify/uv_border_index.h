// The UV border segments of one UV channel (the triangle sides whose pair of value indices no
// other triangle shares: chart borders and mesh borders), in a uniform grid over UV space, so
// that the decimation loop can ask whether a contraction makes a border it moves cross another.
// Kept up to date by the loop from what each contraction changes; entries of segments that died
// or moved stay in their old cells until a cell is compacted, and are skipped by their key.
#pragma once

#include <cstdint>
#include <vector>

#include "simplify/edge_key_table.h"

namespace simplify {

// One border segment: its two value indices and the vertices that use them.
struct UvSegment {
  int32_t valueA = -1, valueB = -1;
  int32_t vertexA = -1, vertexB = -1;
  double box[4] = {0.0, 0.0, 0.0, 0.0};  // lo u, lo v, hi u, hi v (filled by insert)
};

class UvBorderIndex {
 public:
  // An empty index over the UV box [lo, hi] with room for about `segments` segments. Points
  // outside the box fall into its edge cells.
  void reset(double loU, double loV, double hiU, double hiV, int64_t segments);

  // Enters a segment with end points a, b (u, v each); replaces one of the same value pair.
  void insert(const UvSegment& segment, const double* a, const double* b);
  // Takes the segment of this value pair out; nothing happens when there is none.
  void erase(int32_t valueA, int32_t valueB);
  int64_t size() const { return live_.size(); }

  // Calls visit(key) for every key entered in a cell that the box [lo, hi] touches; a key may
  // come more than once and may be stale (look it up with findKey).
  template <typename Visit>
  void forEachNear(const double* lo, const double* hi, Visit visit) const {
    int32_t i0, j0, i1, j1;
    cellOf(lo, &i0, &j0);
    cellOf(hi, &i1, &j1);
    for (int32_t j = j0; j <= j1; ++j)
      for (int32_t i = i0; i <= i1; ++i)
        for (int64_t key : cells_[size_t(j) * size_t(columns_) + size_t(i)]) visit(key);
  }
  const UvSegment* findKey(int64_t key) { return live_.find(key); }

 private:
  void cellOf(const double* p, int32_t* i, int32_t* j) const;
  void compact(size_t cell, int32_t i, int32_t j);

  double lo_[2] = {0.0, 0.0};
  double cellSize_[2] = {1.0, 1.0};
  int32_t columns_ = 1, rows_ = 1;
  std::vector<std::vector<int64_t>> cells_;
  std::vector<uint32_t> compactAt_;  // per cell, the size at which it is compacted next
  EdgeKeyTable<UvSegment> live_;
};

// True when segments p1p2 and q1q2 cross at a point inside both (touching or overlapping along a
// line does not count).
bool uvSegmentsCross(const double* p1, const double* p2, const double* q1, const double* q2);

}  // namespace simplify
