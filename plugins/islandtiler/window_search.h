// The searches over windows of lanes that the placement repeats most: the main placement of a chart
// on the skyline, and its nearest fit between a floor and a ceiling. Both give exactly the candidate
// a plain scan of every window would choose; bounds per block of the chart's lanes (from range
// maxima and minima of the lane vectors) reject most windows without visiting their lanes, and a
// rejected block lets the search skip every later window that still holds the same lane there.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/islandtiler/skyline_packing.h"
#include "plugins/islandtiler/tile_records.h"

namespace islandtiler {

// The lane of the largest (or smallest) value over any range of a lane vector in O(1), after
// O(n log n) set-up. The vector must outlive the table and stay unchanged.
class RangeExtreme {
 public:
  void build(const std::vector<int32_t>& values, bool largest);
  // After the values of lanes [first, last] changed.
  void update(int32_t first, int32_t last);
  int32_t lane(int32_t first, int32_t last) const;
  // For a table of largest values: calls visit(lane) for every lane in [first, last] whose value is
  // at least `threshold`, in lane order.
  template <typename Visit>
  void forEachAtLeast(int32_t first, int32_t last, int64_t threshold, Visit visit) const;

 private:
  struct Range {
    int32_t first, last, lane;   // lane >= 0: the range's largest is visited next, then its right part
  };
  mutable std::vector<Range> stack_;   // working memory of forEachAtLeast (not re-entrant)
  const std::vector<int32_t>* values_ = nullptr;
  bool largest_ = true;
  std::vector<int32_t> lanes_;        // level by level: the extreme's lane of each range of 2^level lanes
  std::vector<size_t> levelStart_;
};

// A chart's lanes in one orientation and rotation, as the searches read them: its lane spans, its
// extent D along the push axis, the lane reaching farthest (the first with the largest hi), and
// blocks of about sqrt(k) consecutive lanes with the extremes of their spans (which, with the lane
// vectors' extremes over a window's block, bound the block's share of a fit from both sides).
struct LaneBlock {
  int32_t first = 0, last = 0;
  int32_t largestLo = 0, smallestLo = 0, largestHi = 0, smallestHi = 0;
  int32_t thinnest = 0;   // smallest hi - lo + 1
};
struct LaneProfile {
  std::vector<CellSpan> spans;
  std::vector<LaneBlock> blocks;
  int32_t D = 0;
  int32_t reach = 0;
  int32_t thickest = 0;   // the first lane with the largest hi - lo
  // Between a floor and a ceiling a lane needs its thickness plus one of room: the least and the
  // most any lane needs, and per level the longest run of lanes that need at least 2^level.
  int64_t leastNeed = 0, mostNeed = 0;
  int32_t levelRun[kRoomLevels] = {};

  int32_t lanes() const { return int32_t(spans.size()); }
};
void makeLaneProfile(const ChartOutline& outline, int32_t rotation, bool acrossRows, LaneProfile& profile);

// The main placement of a chart across rows on a skyline (one value per lane, -1 for an empty lane):
// over every rotation 0..rotations-1 and every lane i with all k lanes of the turned chart inside,
// fitOnFloor without limit; the smallest far edge wins, then the smallest position, then the least
// waste, and the first of equal candidates stays. False when no rotation fits the lanes.
struct MainChoice {
  int32_t rotation = 0;
  int32_t lane = 0;
  LaneFit fit;
};
bool chooseMainPlacement(const ChartOutline& outline, int32_t rotations, const std::vector<int32_t>& rightEdge,
                         MainChoice& choice);

// The same search over a skyline it follows from one placement to the next.
class MainPlacementSearch {
 public:
  // Follows `rightEdge`, which must outlive the search; changed() after lanes [first, last] change.
  void track(const std::vector<int32_t>& rightEdge);
  void changed(int32_t first, int32_t last);
  bool choose(const ChartOutline& outline, int32_t rotations, MainChoice& choice);

 private:
  const std::vector<int32_t>* rightEdge_ = nullptr;
  RangeExtreme skyline_;
  std::vector<int32_t> flatEnd_;      // the last lane of the stretch of equal values that holds a lane
  std::vector<int64_t> skylineSum_;   // prefix sums
  std::vector<int32_t> blockTop_;
  LaneProfile profile_;
};

template <typename Visit>
void RangeExtreme::forEachAtLeast(int32_t first, int32_t last, int64_t threshold, Visit visit) const {
  // In-order walk of the ranges split at their largest value: ranges whose largest is too small end.
  std::vector<Range>& stack = stack_;
  stack.clear();
  if (first <= last) stack.push_back({first, last, -1});
  while (!stack.empty()) {
    Range range = stack.back();
    stack.pop_back();
    if (range.lane >= 0) {
      visit(range.lane);
      if (range.lane < range.last) stack.push_back({range.lane + 1, range.last, -1});
      continue;
    }
    const int32_t top = lane(range.first, range.last);
    if ((*values_)[size_t(top)] < threshold) continue;
    stack.push_back({range.first, range.last, top});
    if (range.first < top) stack.push_back({range.first, top - 1, -1});
  }
}

// Fits between a floor and a ceiling over `count` lanes (copied). A fit at window i takes its
// position from fitOnFloor and is valid when every lane j of the chart has
// ceiling[i + j] >= hi_j + position + 1.
class RegionSearch {
 public:
  RegionSearch(const int32_t* floor, const int32_t* ceiling, int32_t count);
  RegionSearch(const RegionSearch&) = delete;
  RegionSearch& operator=(const RegionSearch&) = delete;

  // Over windows i = 0, 1, ...: a valid fit replaces `best` when its position is strictly smaller
  // and its far edge not larger, and `lane` receives its window. True when some window replaced it.
  bool nearestFit(const LaneProfile& chart, LaneFit& best, int32_t& lane) const;

 private:
  std::vector<int32_t> floor_, ceiling_, room_;   // room: ceiling - floor, saturated to int32
  RangeExtreme floorTop_, ceilingBottom_, roomBottom_, roomTop_;
  mutable std::vector<int64_t> top_, bottom_;       // working memory of nearestFit
};

// A lane vector kept with its range maxima under point updates: the largest value over a range,
// and the lanes whose value reaches a threshold, in lane order, in O(log n) per lane reported.
class LaneMaxTree {
 public:
  explicit LaneMaxTree(const std::vector<int32_t>& values);
  void set(int32_t lane, int32_t value);
  int32_t max(int32_t first, int32_t last) const;   // INT32_MIN for an empty range
  // Calls visit(lane) for every lane in [first, last] whose value is at least `threshold`.
  template <typename Visit>
  void forEachAtLeast(int32_t first, int32_t last, int64_t threshold, Visit visit) const {
    if (first <= last) visitAtLeast(1, 0, leaves_ - 1, first, last, threshold, visit);
  }

 private:
  template <typename Visit>
  void visitAtLeast(int32_t node, int32_t lo, int32_t hi, int32_t first, int32_t last, int64_t threshold,
                    Visit& visit) const {
    if (hi < first || lo > last || tree_[size_t(node)] < threshold) return;
    if (lo == hi) {
      visit(lo);
      return;
    }
    const int32_t mid = (lo + hi) / 2;
    visitAtLeast(2 * node, lo, mid, first, last, threshold, visit);
    visitAtLeast(2 * node + 1, mid + 1, hi, first, last, threshold, visit);
  }
  std::vector<int32_t> tree_;
  int32_t leaves_ = 1;
};

// Fits between u = 0 and the first charts of the lanes (kUnsetLane where no chart is): over the
// windows f in [lo, hi - k + 1], in order, fitUnderCeiling with limit 0; a fit replaces `best` when
// its far edge is strictly larger and its position not smaller, and `lane` receives its window.
// Only windows that put the chart's farthest-reaching lane on a lane whose first chart lies beyond
// it are looked at (found through `maxima`, the lanes' maxima). True when some window replaced it.
class LeftGapSearch {
 public:
  // Over the lanes [first, last] of `firstLeft` (copied); windows must lie within them.
  LeftGapSearch(const std::vector<int32_t>& firstLeft, int32_t first, int32_t last);
  bool farthestFit(const LaneProfile& chart, int32_t lo, int32_t hi, const LaneMaxTree& maxima, LaneFit& best,
                   int32_t& lane) const;

 private:
  int32_t value(int32_t lane) const { return firstLeft_[size_t(lane - first_)]; }
  std::vector<int32_t> firstLeft_;
  int32_t first_;
  RangeExtreme nearest_;
  mutable std::vector<int64_t> lower_;   // working memory of farthestFit
};

}  // namespace islandtiler
