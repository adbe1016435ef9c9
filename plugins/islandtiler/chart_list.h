// The charts still to place in one packing run, in placement order (hull area, larger first), with
// the queries the hole filling asks of them many times: the first remaining chart from a position
// on that could fit a hole, and the smallest raster side left.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "plugins/islandtiler/tile_records.h"

namespace islandtiler {

// The room a hole offers along the push axis, lane by lane, summarised for the chart queries: for
// any amount T, the longest run of consecutive lanes that each offer at least T cells, and the most
// any lane offers.
class LaneRoom {
 public:
  // Every lane of the list: the lanes' room (any values).
  LaneRoom(const int64_t* room, int32_t count);
  // Some lanes only, in ascending order, with their room; the lanes not listed offer less than
  // `listedFrom`, and runs are only known for amounts of at least `listedFrom`.
  LaneRoom(const std::vector<std::pair<int32_t, int64_t>>& lanes, int64_t listedFrom);
  // `lanes` lanes of `room` cells each.
  static LaneRoom uniform(int64_t lanes, int64_t room);

  // The longest run of lanes that each offer at least `amount` (unknown: the largest value).
  int64_t longestRun(int64_t amount) const;
  int64_t most() const { return most_; }
  // longestRun(2^level), for the levels the chart index keeps.
  static constexpr int kLevels = kRoomLevels;
  int64_t runAtLevel(int level) const { return levelRuns_[level]; }

 private:
  LaneRoom() = default;
  void addRuns(const int64_t* room, int32_t count);
  void finish();
  std::vector<std::pair<int64_t, int64_t>> steps_;   // (room, longest run with at least it), room ascending
  int64_t most_ = std::numeric_limits<int64_t>::min();
  int64_t knownFrom_ = std::numeric_limits<int64_t>::min();
  int64_t levelRuns_[kLevels] = {};
};

class ChartList {
 public:
  // The charts must be rasterised. Ties of hull area keep the input order.
  ChartList(const std::vector<TileWork*>& charts, int32_t rotations);

  int32_t size() const { return int32_t(order_.size()); }
  TileWork& operator[](int32_t index) const { return *order_[size_t(index)]; }
  bool empty() const { return remaining_ == 0; }
  void remove(int32_t index);

  // First remaining index >= start, or size().
  int32_t first(int32_t start) const;
  // The kind of hole: between a floor and a ceiling (a lane of the chart needs its thickness plus
  // one), or between 0 and a ceiling (a lane needs its far cell plus one).
  enum Hole { Between, UnderCeiling };
  // First remaining index >= start that could fit the hole in some allowed rotation: its lanes need
  // a run of lanes that each offer its least need, its neediest lane a lane that offers that much,
  // and every run of its lanes that need some power of two a run of lanes that offer it. size() when
  // none. Necessary, not sufficient: the caller still tries the fit.
  int32_t firstFitting(int32_t start, bool acrossRows, const LaneRoom& room, Hole hole = Between) const;
  // The same for every such index in [start, end), in order, without restarting: calls
  // visit(index) until it returns true (then returns that index) or the charts run out (end).
  // The list must not change during the walk.
  template <typename Visit>
  int32_t findFitting(int32_t start, int32_t end, bool acrossRows, const LaneRoom& room, Hole hole, Visit visit) const;
  // The smallest raster side (min(w, h)) among the remaining charts from `start` on; -1 when none.
  int32_t smallestSide(int32_t start) const;

 private:
  struct Keys {
    // Per orientation (across rows, across columns) and hole kind, the smallest over the allowed
    // rotations: lanes, the least room every lane needs, the room the neediest lane needs.
    int32_t lanes[2];
    int32_t least[2][2];
    int32_t most[2][2];
    // Per level, the longest run of consecutive lanes that need at least 2^level.
    int32_t levelRun[2][2][LaneRoom::kLevels];
    int32_t side;   // min(w, h)
  };
  static Keys removedKeys();
  static void combine(Keys& into, const Keys& a, const Keys& b);
  bool mayHold(const Keys& k, int orientation, int hole, const LaneRoom& room) const;
  int32_t find(int32_t node, int32_t lo, int32_t hi, int32_t start, int orientation, int hole, const LaneRoom& room) const;
  void update(int32_t index);

  std::vector<TileWork*> order_;
  std::vector<Keys> tree_;   // min-tree over the order; removed charts hold the largest values
  int32_t leaves_ = 1;
  int32_t remaining_ = 0;
};

template <typename Visit>
int32_t ChartList::findFitting(int32_t start, int32_t end, bool acrossRows, const LaneRoom& room, Hole hole,
                               Visit visit) const {
  end = std::min(end, size());
  if (start < 0) start = 0;
  if (start >= end) return end;
  const int orientation = acrossRows ? 0 : 1;
  // In-order walk of the nodes that may hold a fitting chart within [start, end).
  struct Node {
    int32_t node, lo, hi;
  };
  Node stack[64];
  int depth = 0;
  stack[depth++] = {1, 0, leaves_};
  while (depth > 0) {
    const Node n = stack[--depth];
    if (n.hi <= start || n.lo >= end || !mayHold(tree_[size_t(n.node)], orientation, hole, room)) continue;
    if (n.hi - n.lo == 1) {
      if (visit(n.lo)) return n.lo;
      continue;
    }
    const int32_t mid = (n.lo + n.hi) / 2;
    stack[depth++] = {2 * n.node + 1, mid, n.hi};
    stack[depth++] = {2 * n.node, n.lo, mid};
  }
  return end;
}

}  // namespace islandtiler
