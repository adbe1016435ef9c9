/*
 * Keeps the charts of one packing run in hull-area order inside a min-tree, so that the hole
 * filling can skip whole ranges of charts at once. LaneRoom reduces a hole's per-lane room to
 * (room, longest run) steps, sorted so that longestRun is a binary search. Each ChartList leaf
 * holds one chart's Keys, and each inner node holds the element-wise minimum of its children,
 * which is a lower bound for every remaining chart below it. When a node's minima already fail a
 * hole, its whole range is skipped. Removal overwrites the leaf with the largest values and
 * recombines the leaf's ancestors.
 */
#include "plugins/islandtiler/chart_list.h"

#include <algorithm>

namespace islandtiler {

namespace {

// Removed and padding leaves hold this value, so taking a minimum with them leaves the other
// leaves' keys as they are.
constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
constexpr int64_t kUnknown = std::numeric_limits<int64_t>::max();

}  // namespace

// ---------------------------------------------------------------- room of a hole

LaneRoom::LaneRoom(const int64_t* room, int32_t count) {
  addRuns(room, count);
  finish();
}

// A break in the lane numbers ends a run, because the skipped lanes offer less than listedFrom.
// For example, lanes 2, 3 and 5 give the runs {2, 3} and {5}.
LaneRoom::LaneRoom(const std::vector<std::pair<int32_t, int64_t>>& lanes, int64_t listedFrom) : knownFrom_(listedFrom) {
  std::vector<int64_t> run;
  for (size_t i = 0; i < lanes.size(); ++i) {
    if (i > 0 && lanes[i].first != lanes[i - 1].first + 1) {
      addRuns(run.data(), int32_t(run.size()));
      run.clear();
    }
    run.push_back(lanes[i].second);
  }
  addRuns(run.data(), int32_t(run.size()));
  // Lanes not listed offer less than `listedFrom`.
  most_ = std::max(most_, listedFrom - 1);
  finish();
}

LaneRoom LaneRoom::uniform(int64_t lanes, int64_t room) {
  LaneRoom result;
  result.steps_.emplace_back(room, lanes);
  result.most_ = room;
  result.finish();
  return result;
}

// Monotonic stacks give, for each lane, the nearest lane on each side with less room; the lanes
// between those two all offer at least its room. For example, room {3, 1, 4} gives lefts {-1, -1,
// 1} and rights {1, 3, 3}, so the runs are {1, 3, 1}.
void LaneRoom::addRuns(const int64_t* room, int32_t count) {
  // Each lane's room is the least of the longest run around it in which no lane offers less.
  std::vector<int32_t> left(static_cast<size_t>(count)), right(static_cast<size_t>(count)), stack;
  for (int32_t i = 0; i < count; ++i) {
    while (!stack.empty() && room[stack.back()] >= room[i]) stack.pop_back();
    left[size_t(i)] = stack.empty() ? -1 : stack.back();
    stack.push_back(i);
  }
  stack.clear();
  for (int32_t i = count - 1; i >= 0; --i) {
    while (!stack.empty() && room[stack.back()] >= room[i]) stack.pop_back();
    right[size_t(i)] = stack.empty() ? count : stack.back();
    stack.push_back(i);
  }
  for (int32_t i = 0; i < count; ++i) {
    steps_.emplace_back(room[i], int64_t(right[size_t(i)]) - left[size_t(i)] - 1);
    most_ = std::max(most_, room[i]);
  }
}

// Sorting by room and taking maxima from the back makes each step hold the longest run among all
// rooms at least its own.
void LaneRoom::finish() {
  std::sort(steps_.begin(), steps_.end());
  for (size_t i = steps_.size(); i-- > 1;) steps_[i - 1].second = std::max(steps_[i - 1].second, steps_[i].second);
  for (int level = 0; level < kLevels; ++level) levelRuns_[level] = longestRun(int64_t(1) << level);
}

// lower_bound finds the first step whose room is at least amount, and that step already carries
// the suffix maximum. With the example steps (1,3), (3,1), (4,1), an amount of 2 gives 1, an
// amount of 1 gives 3, and an amount of 5 gives 0.
int64_t LaneRoom::longestRun(int64_t amount) const {
  if (amount < knownFrom_) return kUnknown;
  auto step = std::lower_bound(steps_.begin(), steps_.end(), std::make_pair(amount, std::numeric_limits<int64_t>::min()));
  return step == steps_.end() ? 0 : step->second;
}

// ---------------------------------------------------------------- charts in placement order

ChartList::Keys ChartList::removedKeys() {
  // Every key is the largest value, so these keys never lower a minimum and never pass mayHold
  // (side marks them).
  Keys keys;
  for (int o = 0; o < 2; ++o) {
    keys.lanes[o] = kLargest;
    for (int h = 0; h < 2; ++h) {
      keys.least[o][h] = keys.most[o][h] = kLargest;
      for (int level = 0; level < LaneRoom::kLevels; ++level) keys.levelRun[o][h][level] = kLargest;
    }
  }
  keys.side = kLargest;
  return keys;
}

void ChartList::combine(Keys& into, const Keys& a, const Keys& b) {
  for (int o = 0; o < 2; ++o) {
    into.lanes[o] = std::min(a.lanes[o], b.lanes[o]);
    for (int h = 0; h < 2; ++h) {
      into.least[o][h] = std::min(a.least[o][h], b.least[o][h]);
      into.most[o][h] = std::min(a.most[o][h], b.most[o][h]);
      for (int level = 0; level < LaneRoom::kLevels; ++level)
        into.levelRun[o][h][level] = std::min(a.levelRun[o][h][level], b.levelRun[o][h][level]);
    }
  }
  into.side = std::min(a.side, b.side);
}

// leaves_ doubles up to a power of two, and the padding leaves keep the removed keys.
ChartList::ChartList(const std::vector<TileWork*>& charts, int32_t rotations) : order_(charts) {
  std::stable_sort(order_.begin(), order_.end(), [](const TileWork* a, const TileWork* b) { return a->hullArea > b->hullArea; });
  while (leaves_ < int32_t(order_.size())) leaves_ *= 2;
  tree_.assign(size_t(2 * leaves_), removedKeys());
  std::vector<CellSpan> spans;
  for (size_t i = 0; i < order_.size(); ++i) {
    const ChartOutline& outline = order_[i]->outline;
    Keys& keys = tree_[size_t(leaves_) + i];
    for (int o = 0; o < 2; ++o)
      for (int32_t r = 0; r < rotations; ++r) {
        // The keys take the minimum over the rotations, because any allowed rotation may be the
        // one that fits. A Between lane needs its thickness plus one, and an UnderCeiling lane
        // needs its far cell plus one.
        const int32_t k = turnedLaneSpans(outline, r, o == 0, spans);
        int32_t thinnest = kLargest, thickest = std::numeric_limits<int32_t>::min();
        int32_t nearest = kLargest, farthest = std::numeric_limits<int32_t>::min();
        for (const CellSpan& span : spans) {
          thinnest = std::min(thinnest, span.hi - span.lo + 1), thickest = std::max(thickest, span.hi - span.lo + 1);
          nearest = std::min(nearest, span.hi), farthest = std::max(farthest, span.hi);
        }
        keys.lanes[o] = std::min(keys.lanes[o], k);
        keys.least[o][Between] = std::min(keys.least[o][Between], thinnest + 1);
        keys.most[o][Between] = std::min(keys.most[o][Between], thickest + 1);
        keys.least[o][UnderCeiling] = std::min(keys.least[o][UnderCeiling], nearest + 1);
        keys.most[o][UnderCeiling] = std::min(keys.most[o][UnderCeiling], farthest + 1);
        for (int level = 0; level < LaneRoom::kLevels; ++level) {
          const int64_t amount = int64_t(1) << level;
          int32_t run[2] = {0, 0}, longest[2] = {0, 0};
          for (const CellSpan& span : spans) {
            const int64_t need[2] = {int64_t(span.hi) - span.lo + 2, int64_t(span.hi) + 1};
            for (int h = 0; h < 2; ++h) {
              // This counts consecutive spans that need at least 2^level, and any lane that needs
              // less resets the count.
              run[h] = need[h] >= amount ? run[h] + 1 : 0;
              longest[h] = std::max(longest[h], run[h]);
            }
          }
          for (int h = 0; h < 2; ++h) keys.levelRun[o][h][level] = std::min(keys.levelRun[o][h][level], longest[h]);
        }
      }
    keys.side = std::min(outline.w, outline.h);
  }
  // The inner nodes are built bottom-up, children before parents.
  for (int32_t node = leaves_ - 1; node >= 1; --node) combine(tree_[size_t(node)], tree_[size_t(2 * node)], tree_[size_t(2 * node + 1)]);
  remaining_ = int32_t(order_.size());
}

void ChartList::remove(int32_t index) {
  Keys& leaf = tree_[size_t(leaves_ + index)];
  // A leaf that is already removed returns here, so remaining_ drops only once for each chart.
  if (leaf.side == kLargest) return;
  leaf = removedKeys();
  --remaining_;
  update(index);
}

void ChartList::update(int32_t index) {
  for (int32_t node = (leaves_ + index) / 2; node >= 1; node /= 2)
    combine(tree_[size_t(node)], tree_[size_t(2 * node)], tree_[size_t(2 * node + 1)]);
}

bool ChartList::mayHold(const Keys& k, int orientation, int hole, const LaneRoom& room) const {
  // Every chart below has at least these lanes, least need, neediest lane and runs of needy lanes:
  // when even those do not fit, none of them does.
  if (k.side == kLargest || k.most[orientation][hole] > room.most()) return false;
  // The runs can only shrink as the level rises, so the first level with a run of 0 ends the
  // checks.
  for (int level = 0; level < LaneRoom::kLevels && k.levelRun[orientation][hole][level] > 0; ++level)
    if (k.levelRun[orientation][hole][level] > room.runAtLevel(level)) return false;
  return k.lanes[orientation] <= room.longestRun(k.least[orientation][hole]);
}

int32_t ChartList::find(int32_t node, int32_t lo, int32_t hi, int32_t start, int orientation, int hole,
                        const LaneRoom& room) const {
  // A range lying wholly before start, or whose minima fail, is pruned whole.
  if (hi <= start || !mayHold(tree_[size_t(node)], orientation, hole, room)) return -1;
  if (hi - lo == 1) return lo;
  const int32_t mid = (lo + hi) / 2;
  const int32_t left = find(2 * node, lo, mid, start, orientation, hole, room);
  // The left half is searched first, so the result is the lowest index at or after start that
  // passes.
  return left >= 0 ? left : find(2 * node + 1, mid, hi, start, orientation, hole, room);
}

int32_t ChartList::first(int32_t start) const {
  if (start >= size()) return size();
  // With unlimited room, every key except a removed leaf's passes mayHold.
  return firstFitting(start, true, LaneRoom::uniform(std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()));
}

int32_t ChartList::firstFitting(int32_t start, bool acrossRows, const LaneRoom& room, Hole hole) const {
  if (start >= size()) return size();
  const int32_t found = find(1, 0, leaves_, std::max(start, 0), acrossRows ? 0 : 1, int(hole), room);
  return found < 0 || found >= size() ? size() : found;
}

int32_t ChartList::smallestSide(int32_t start) const {
  int32_t best = kLargest;
  // The bottom-up query walks [start, leaves_). An odd lo is a right child, so it is taken and lo
  // steps past it. An odd hi means its left sibling lies inside the range, so that sibling is
  // taken.
  for (int32_t lo = leaves_ + std::max(start, 0), hi = 2 * leaves_; lo < hi; lo /= 2, hi /= 2) {
    if (lo & 1) best = std::min(best, tree_[size_t(lo++)].side);
    if (hi & 1) best = std::min(best, tree_[size_t(--hi)].side);
  }
  return best == kLargest ? -1 : best;
}

}  // namespace islandtiler
