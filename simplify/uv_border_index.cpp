/*
 * Keeps a channel's border segments in a uniform grid of key lists. reset sizes the grid from the
 * UV box and segment count; insert stores the segment in live_ under its value-pair key and adds
 * that key to every cell its bounding box covers; erase removes only the live_ entry. Stale keys
 * stay in cells until a cell reaches its compactAt_ size, when compact prunes it. uvSegmentsCross
 * is a separate test on orientation signs.
 */
#include "simplify/uv_border_index.h"

#include <algorithm>
#include <cmath>

#include "simplify/work.h"

namespace simplify {

void UvBorderIndex::reset(double loU, double loV, double hiU, double hiV, int64_t segments) {
  // About two segments per cell, at most 1024 cells a side.
  const double side = std::sqrt(std::max<double>(1.0, double(segments) / 2.0));
  // For example, 200 segments give side sqrt(100) = 10, so a 10×10 grid of 100 cells, about two
  // segments each.
  columns_ = rows_ = int32_t(std::min(1024.0, std::max(1.0, std::floor(side))));
  lo_[0] = loU;
  lo_[1] = loV;
  // An empty or inverted extent counts as 1.0, so the cell size is never zero and the divisions in
  // cellOf stay finite.
  const double extentU = hiU > loU ? hiU - loU : 1.0, extentV = hiV > loV ? hiV - loV : 1.0;
  cellSize_[0] = extentU / columns_;
  cellSize_[1] = extentV / rows_;
  cells_.assign(size_t(columns_) * size_t(rows_), {});
  compactAt_.assign(cells_.size(), 16);
  live_.clear();
  live_.reserve(segments);
}

void UvBorderIndex::cellOf(const double* p, int32_t* i, int32_t* j) const {
  // A coordinate that is not a number falls into the first cell.
  const double x = (p[0] - lo_[0]) / cellSize_[0], y = (p[1] - lo_[1]) / cellSize_[1];
  *i = x >= 0.0 ? int32_t(std::min<double>(x, columns_ - 1)) : 0;
  *j = y >= 0.0 ? int32_t(std::min<double>(y, rows_ - 1)) : 0;
}

void UvBorderIndex::insert(const UvSegment& segment, const double* a, const double* b) {
  const int64_t key = SimplifyEdgeKey(segment.valueA, segment.valueB).order;
  // Re-inserting a pair overwrites its record, but keys from its old box stay in their cells until
  // compacted.
  UvSegment& stored = live_[key];
  stored = segment;
  stored.box[0] = std::min(a[0], b[0]);
  stored.box[1] = std::min(a[1], b[1]);
  stored.box[2] = std::max(a[0], b[0]);
  stored.box[3] = std::max(a[1], b[1]);
  int32_t i0, j0, i1, j1;
  cellOf(stored.box, &i0, &j0);
  cellOf(stored.box + 2, &i1, &j1);
  for (int32_t j = j0; j <= j1; ++j)
    for (int32_t i = i0; i <= i1; ++i) {
      const size_t cell = size_t(j) * size_t(columns_) + size_t(i);
      cells_[cell].push_back(key);
      // After compaction the threshold becomes twice the surviving count, at least 16, which
      // spreads the cost of pruning.
      if (cells_[cell].size() >= compactAt_[cell]) compact(cell, i, j);
    }
}

void UvBorderIndex::erase(int32_t valueA, int32_t valueB) { live_.erase(SimplifyEdgeKey(valueA, valueB).order); }

// Drops the cell's dead and repeated keys and those whose segment has moved out of the cell.
void UvBorderIndex::compact(size_t cell, int32_t i, int32_t j) {
  std::vector<int64_t>& keys = cells_[cell];
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  keys.erase(std::remove_if(keys.begin(), keys.end(),
                            [&](int64_t key) {
                              const UvSegment* s = live_.find(key);
                              // A key with no live record belongs to an erased segment.
                              if (s == nullptr) return true;
                              int32_t i0, j0, i1, j1;
                              cellOf(s->box, &i0, &j0);
                              cellOf(s->box + 2, &i1, &j1);
                              return i < i0 || i > i1 || j < j0 || j > j1;
                            }),
             keys.end());
  compactAt_[cell] = uint32_t(std::max<size_t>(16, 2 * keys.size()));
}

bool uvSegmentsCross(const double* p1, const double* p2, const double* q1, const double* q2) {
  auto turn = [](const double* a, const double* b, const double* c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  };
  const double d1 = turn(p1, p2, q1), d2 = turn(p1, p2, q2);
  // Both sides must be strictly nonzero, so an endpoint on the other line or collinear segments
  // give false.
  if (!((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0))) return false;
  const double d3 = turn(q1, q2, p1), d4 = turn(q1, q2, p2);
  return (d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0);
}

}  // namespace simplify
