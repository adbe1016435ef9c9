/*
 * Builds the LaneProfile of a turned chart, range-extreme tables and a max segment tree over lane
 * vectors, and with them chooses a chart's main placement on the skyline, its nearest fit between
 * a floor and a ceiling, and its farthest fit in the left gaps. Each search walks windows in lane
 * order and bounds every block of the chart's lanes from range extremes. It scans a block's lanes
 * only when the bound cannot settle the result, and jumps past later windows that keep a rejecting
 * lane in the same block. MainPlacementSearch keeps a pointer to its skyline and needs changed()
 * after every edit before the next choose().
 */
#include "plugins/islandtiler/window_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace islandtiler {

namespace {

constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();

// Strict order: smaller far edge, then smaller position, then less waste; equal candidates compare
// false, so the one found first stays.
bool betterMain(const LaneFit& fit, const LaneFit& best) {
  return fit.farEdge < best.farEdge ||
         (fit.farEdge == best.farEdge &&
          (fit.position < best.position || (fit.position == best.position && fit.waste < best.waste)));
}

// Clamps to int32 so ceiling minus floor cannot wrap when either side lies near the int32 limits.
int32_t saturated(int64_t value) {
  return int32_t(std::min<int64_t>(std::max<int64_t>(value, std::numeric_limits<int32_t>::min()),
                                   std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---------------------------------------------------------------- lane profiles

void makeLaneProfile(const ChartOutline& outline, int32_t rotation, bool acrossRows, LaneProfile& profile) {
  // D is the extent along the push axis: the turned width across rows, the turned height across
  // columns.
  const int32_t k = turnedLaneSpans(outline, rotation, acrossRows, profile.spans);
  profile.D = acrossRows ? turnedWidth(outline, rotation) : turnedHeight(outline, rotation);
  // Both start at lane 0 and move only on a strict increase, so each names the first lane holding
  // its largest value; with k == 0 they name no span.
  profile.reach = profile.thickest = 0;
  for (int32_t j = 1; j < k; ++j) {
    const CellSpan& span = profile.spans[size_t(j)];
    if (span.hi > profile.spans[size_t(profile.reach)].hi) profile.reach = j;
    const CellSpan& thickest = profile.spans[size_t(profile.thickest)];
    if (int64_t(span.hi) - span.lo > int64_t(thickest.hi) - thickest.lo) profile.thickest = j;
  }
  profile.leastNeed = std::numeric_limits<int64_t>::max();
  profile.mostNeed = std::numeric_limits<int64_t>::min();
  for (const CellSpan& span : profile.spans) {
    // A lane needs its thickness hi - lo + 1 plus one: span (3, 5) needs 4.
    const int64_t need = int64_t(span.hi) - span.lo + 2;
    profile.leastNeed = std::min(profile.leastNeed, need);
    profile.mostNeed = std::max(profile.mostNeed, need);
  }
  // Per level, the longest run of adjacent lanes needing at least 2^level: needs 4, 2, 5 give 3 at
  // levels 0 and 1, 1 at level 2, and 0 at level 3, where the loop stops.
  for (int level = 0; level < kRoomLevels; ++level) {
    int32_t run = 0, longest = 0;
    for (const CellSpan& span : profile.spans) {
      run = int64_t(span.hi) - span.lo + 2 >= (int64_t(1) << level) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    profile.levelRun[level] = longest;
    if (longest == 0) break;   // no lane needs this much: none needs more
  }
  // Block size is floor(sqrt(k)), at least 1: k = 10 gives blocks [0,2], [3,5], [6,8], [9,9].
  const int32_t size = std::max(1, int32_t(std::sqrt(double(k))));
  profile.blocks.clear();
  for (int32_t first = 0; first < k; first += size) {
    LaneBlock block;
    block.first = first;
    block.last = std::min(k, first + size) - 1;
    block.largestLo = block.largestHi = std::numeric_limits<int32_t>::min();
    block.smallestLo = block.smallestHi = block.thinnest = std::numeric_limits<int32_t>::max();
    for (int32_t j = block.first; j <= block.last; ++j) {
      const CellSpan& span = profile.spans[size_t(j)];
      block.largestLo = std::max(block.largestLo, span.lo);
      block.smallestLo = std::min(block.smallestLo, span.lo);
      block.largestHi = std::max(block.largestHi, span.hi);
      block.smallestHi = std::min(block.smallestHi, span.hi);
      block.thinnest = std::min(block.thinnest, span.hi - span.lo + 1);
    }
    profile.blocks.push_back(block);
  }
}

// ---------------------------------------------------------------- range extremes

void RangeExtreme::build(const std::vector<int32_t>& values, bool largest) {
  values_ = &values;
  largest_ = largest;
  const size_t n = values.size();
  size_t total = 0;
  // Every power-of-two width has n - width + 1 ranges; reserving the total keeps push_back from
  // reallocating.
  for (size_t width = 1; width <= n; width *= 2) total += n - width + 1;
  lanes_.clear();
  lanes_.reserve(total);
  levelStart_.clear();
  levelStart_.push_back(0);
  for (size_t i = 0; i < n; ++i) lanes_.push_back(int32_t(i));
  for (size_t width = 2; width <= n; width *= 2) {
    const size_t below = levelStart_.back();
    levelStart_.push_back(lanes_.size());
    for (size_t i = 0; i + width <= n; ++i) {
      // A range of `width` lanes at i joins its halves from the level below, at i and i + width /
      // 2; a tie keeps the left lane, so each entry names its range's leftmost extreme.
      const int32_t a = lanes_[below + i], b = lanes_[below + i + width / 2];
      lanes_.push_back(largest ? (values[size_t(b)] > values[size_t(a)] ? b : a) : (values[size_t(b)] < values[size_t(a)] ? b : a));
    }
  }
}

void RangeExtreme::update(int32_t first, int32_t last) {
  const std::vector<int32_t>& values = *values_;
  const int32_t n = int32_t(values.size());
  for (size_t level = 1; level < levelStart_.size(); ++level) {
    const int32_t width = 1 << level;
    const size_t start = levelStart_[level], below = levelStart_[level - 1];
    // The size stays fixed: at each level the ranges overlapping [first, last] start in [first -
    // width + 1, last], clipped, and are rebuilt from the level below, which the previous pass
    // refreshed; level 0 never changes.
    for (int32_t i = std::max(0, first - width + 1); i <= std::min(n - width, last); ++i) {
      const int32_t a = lanes_[below + size_t(i)], b = lanes_[below + size_t(i + width / 2)];
      lanes_[start + size_t(i)] =
          largest_ ? (values[size_t(b)] > values[size_t(a)] ? b : a) : (values[size_t(b)] < values[size_t(a)] ? b : a);
    }
  }
}

int32_t RangeExtreme::lane(int32_t first, int32_t last) const {
  // Two ranges of the largest fitting power-of-two width cover [first, last], possibly
  // overlapping: 2..8 gives [2, 5] and [5, 8]. first <= last is required, since __builtin_clz
  // needs a non-zero count.
  const int level = 31 - __builtin_clz(uint32_t(last - first + 1));
  const size_t start = levelStart_[size_t(level)];
  const int32_t a = lanes_[start + size_t(first)], b = lanes_[start + size_t(last - (1 << level) + 1)];
  const std::vector<int32_t>& v = *values_;
  // A tie takes a, whose range starts at first, so the leftmost extreme lane is returned.
  return largest_ ? (v[size_t(b)] > v[size_t(a)] ? b : a) : (v[size_t(b)] < v[size_t(a)] ? b : a);
}

// ---------------------------------------------------------------- main placement

bool chooseMainPlacement(const ChartOutline& outline, int32_t rotations, const std::vector<int32_t>& rightEdge,
                         MainChoice& choice) {
  MainPlacementSearch search;
  search.track(rightEdge);
  return search.choose(outline, rotations, choice);
}

void MainPlacementSearch::track(const std::vector<int32_t>& rightEdge) {
  rightEdge_ = &rightEdge;
  const int32_t n = int32_t(rightEdge.size());
  skyline_.build(rightEdge, true);
  flatEnd_.assign(size_t(n), 0);
  skylineSum_.assign(size_t(n) + 1, 0);
  changed(0, n - 1);
}

void MainPlacementSearch::changed(int32_t first, int32_t last) {
  const std::vector<int32_t>& values = *rightEdge_;
  const int32_t n = int32_t(values.size());
  if (n == 0 || first > last) return;
  skyline_.update(first, last);
  // Stretch ends change from `last` down; below `first` only until a lane keeps its end (the lanes
  // below it take their ends from it).
  for (int32_t lane = last; lane >= 0; --lane) {
    // A lane continues the next lane's stretch when their values are equal: values 3, 3, 5, 5, 5
    // give ends 1, 1, 4, 4, 4.
    const bool joined = lane + 1 < n && values[size_t(lane)] == values[size_t(lane) + 1];
    const int32_t end = joined ? flatEnd_[size_t(lane) + 1] : lane;
    if (lane < first && flatEnd_[size_t(lane)] == end) break;
    flatEnd_[size_t(lane)] = end;
  }
  // Sums of the skyline over lane ranges give each candidate's waste without visiting its lanes.
  for (int32_t lane = first; lane < n; ++lane) skylineSum_[size_t(lane) + 1] = skylineSum_[size_t(lane)] + values[size_t(lane)];
}

bool MainPlacementSearch::choose(const ChartOutline& outline, int32_t rotations, MainChoice& choice) {
  const std::vector<int32_t>& rightEdge = *rightEdge_;
  const int32_t n = int32_t(rightEdge.size());
  const RangeExtreme& skyline = skyline_;
  const std::vector<int32_t>& flatEnd = flatEnd_;
  const std::vector<int64_t>& skylineSum = skylineSum_;
  std::vector<int32_t>& blockTop = blockTop_;   // per block: the skyline's largest value over its lanes
  bool found = false;
  LaneFit& best = choice.fit;
  for (int32_t r = 0; r < rotations; ++r) {
    makeLaneProfile(outline, r, true, profile_);
    const std::vector<CellSpan>& spans = profile_.spans;
    const std::vector<LaneBlock>& blocks = profile_.blocks;
    const int32_t k = profile_.lanes(), D = profile_.D;
    if (k > n) continue;
    const size_t blockCount = blocks.size();
    blockTop.resize(blockCount);
    int64_t loSum = 0;
    for (const CellSpan& span : spans) loSum += span.lo;
    size_t lastBound = 0;
    int32_t evaluatedStretch = -1;
    for (int32_t i = 0; i + k <= n; ++i) {
      // Windows inside one flat stretch of the skyline fit alike: only the first can win.
      if (flatEnd[size_t(i)] >= i + k - 1) {
        if (flatEnd[size_t(i)] == evaluatedStretch) {
          // This window lies in a stretch already evaluated and would only tie it, so i jumps to
          // the stretch's last window and ++i leaves it.
          i = flatEnd[size_t(i)] - k + 1;
          continue;
        }
        evaluatedStretch = flatEnd[size_t(i)];
      }
      // A block whose lower bound already loses names a skyline lane L that rules this window out.
      // A later window can only win when the chart lane it puts on L starts far enough out
      // (lo >= R[L] + 1 - limit): skip to the first such window (the best only gets better).
      const int64_t limit = found ? int64_t(best.farEdge) - D : std::numeric_limits<int64_t>::max();
      int64_t position = kLowest;
      bool skipped = false;
      for (size_t t = 0; t < blockCount && !skipped; ++t) {
        const size_t m = (lastBound + t) % blockCount;
        const int32_t lane = skyline.lane(i + blocks[m].first, i + blocks[m].last);
        blockTop[m] = rightEdge[size_t(lane)];
        // The chart lane on skyline lane L has lo <= largestLo, so the position is at least R[L] -
        // largestLo + 1. Above limit (best far edge minus D) the far edge would pass the best.
        const int64_t bound = int64_t(blockTop[m]) - blocks[m].largestLo + 1;
        if (bound > limit) {
          const int64_t needLo = int64_t(blockTop[m]) + 1 - limit;
          // Later windows put chart lane j < L - i on L; j walks down to the largest lane with lo
          // >= needLo. If L - i = 4 and only lane 1 qualifies, the next window is L - 1.
          int32_t j = lane - i - 1;
          while (j >= 0 && spans[size_t(j)].lo < needLo) --j;
          i = lane - j - 1;   // the loop's step makes it lane - j (or lane + 1 when no lane starts far enough)
          lastBound = m;
          skipped = true;
        }
        position = std::max(position, bound);
      }
      if (skipped) continue;
      // The exact position: only blocks whose upper bound exceeds what is known need their lanes.
      for (size_t m = 0; m < blockCount; ++m) {
        // A block whose top minus smallest lo plus one does not exceed the known position cannot
        // raise it; the other blocks add R[i + j] - lo_j + 1 per lane.
        if (int64_t(blockTop[m]) - blocks[m].smallestLo + 1 <= position) continue;
        for (int32_t j = blocks[m].first; j <= blocks[m].last; ++j)
          position = std::max(position, int64_t(rightEdge[size_t(i + j)]) - spans[size_t(j)].lo + 1);
      }
      LaneFit fit;
      fit.position = int32_t(position);
      fit.farEdge = int32_t(position + D);
      // Waste sums position - (R[i + j] - lo_j + 1) over lanes: k = 2, R = 4, 6, lo = 0, 1 give
      // position 6 and waste 12 - (10 - 1 + 2) = 1.
      fit.waste = int64_t(k) * position - (skylineSum[size_t(i + k)] - skylineSum[size_t(i)] - loSum + k);
      if (!found || betterMain(fit, best)) {
        found = true;
        best = fit;
        choice.rotation = r;
        choice.lane = i;
      }
    }
  }
  return found;
}

// ---------------------------------------------------------------- fits in a region

RegionSearch::RegionSearch(const int32_t* floor, const int32_t* ceiling, int32_t count)
    : floor_(floor, floor + count), ceiling_(ceiling, ceiling + count), room_(size_t(count)) {
  for (int32_t lane = 0; lane < count; ++lane)
    room_[size_t(lane)] = saturated(int64_t(ceiling[lane]) - floor[lane]);
  floorTop_.build(floor_, true);
  ceilingBottom_.build(ceiling_, false);
  roomBottom_.build(room_, false);
  roomTop_.build(room_, true);
}

bool RegionSearch::nearestFit(const LaneProfile& chart, LaneFit& best, int32_t& lane) const {
  const std::vector<CellSpan>& spans = chart.spans;
  const std::vector<LaneBlock>& blocks = chart.blocks;
  const int32_t k = chart.lanes(), count = int32_t(floor_.size()), D = chart.D;
  if (k == 0 || k > count) return false;
  const size_t blockCount = blocks.size();
  std::vector<int64_t>& top = top_;
  std::vector<int64_t>& bottom = bottom_;
  top.resize(blockCount);
  bottom.resize(blockCount);
  size_t lastBound = 0;
  bool found = false;
  int32_t next = 0;   // windows before it are ruled out
  // The thickest lane needs a lane with room for it: only windows that put it on one can fit.
  const int32_t thick = chart.thickest;
  const int64_t thickNeed = int64_t(spans[size_t(thick)].hi) - spans[size_t(thick)].lo + 2;
  // Thickest-lane positions thick..count - k + thick match windows 0..count - k; only those with
  // enough room are visited, in order, so i still rises.
  roomTop_.forEachAtLeast(thick, count - k + thick, thickNeed, [&](int32_t thickLane) {
    const int32_t i = thickLane - thick;
    if (i < next) return;
    int64_t position = kLowest;
    for (size_t t = 0; t < blockCount; ++t) {
      const size_t m = (lastBound + t) % blockCount;
      const LaneBlock& block = blocks[m];
      const int32_t first = i + block.first, last = i + block.last;
      // Every lane needs room for its thickness: a floor below and a ceiling above its cells.
      const int32_t narrow = roomBottom_.lane(first, last);
      if (int64_t(room_[size_t(narrow)]) < int64_t(block.thinnest) + 1) {
        // The chart lane on `narrow` is at least `thinnest` thick and lacks room; every window up
        // to narrow - block.first keeps narrow in this block and fails alike.
        next = narrow - block.first + 1;
        lastBound = m;
        return;
      }
      // The floor's highest lane bounds the position: it must still come nearer than the best.
      const int32_t high = floorTop_.lane(first, last);
      // A replacement needs a strictly smaller position and a far edge no larger than best; a
      // failing bound from the block's highest floor rules out every window that keeps `high` in
      // this block.
      const int64_t bound = int64_t(floor_[size_t(high)]) - block.largestLo + 1;
      if (bound >= best.position || bound + D > best.farEdge) {
        next = high - block.first + 1;
        lastBound = m;
        return;
      }
      position = std::max(position, bound);
      top[m] = floor_[size_t(high)];
      bottom[m] = ceiling_[size_t(ceilingBottom_.lane(first, last))];
    }
    for (size_t m = 0; m < blockCount; ++m) {
      // Blocks whose highest floor cannot beat the known position are skipped; the rest add
      // floor[i + j] - lo_j + 1 per lane.
      if (top[m] - blocks[m].smallestLo + 1 <= position) continue;
      for (int32_t j = blocks[m].first; j <= blocks[m].last; ++j)
        position = std::max(position, int64_t(floor_[size_t(i + j)]) - spans[size_t(j)].lo + 1);
    }
    if (position >= best.position || position + D > best.farEdge) return;
    bool valid = true;
    for (size_t m = 0; m < blockCount && valid; ++m) {
      // If the block's lowest ceiling clears its largest hi at this position, every lane in it
      // does; otherwise each lane is checked.
      if (bottom[m] - blocks[m].largestHi - 1 >= position) continue;
      for (int32_t j = blocks[m].first; j <= blocks[m].last && valid; ++j)
        valid = int64_t(ceiling_[size_t(i + j)]) - spans[size_t(j)].hi - 1 >= position;
    }
    if (!valid) return;
    best.position = int32_t(position);
    best.farEdge = int32_t(position + D);
    lane = i;
    found = true;
  });
  return found;
}

// ---------------------------------------------------------------- lane maxima under updates

LaneMaxTree::LaneMaxTree(const std::vector<int32_t>& values) {
  while (leaves_ < int32_t(values.size())) leaves_ *= 2;
  // Leaves start at index leaves_, a power of two at least the vector's size; padding holds
  // INT32_MIN, and node x has children 2x and 2x + 1.
  tree_.assign(size_t(2 * leaves_), std::numeric_limits<int32_t>::min());
  std::copy(values.begin(), values.end(), tree_.begin() + leaves_);
  for (int32_t node = leaves_ - 1; node >= 1; --node)
    tree_[size_t(node)] = std::max(tree_[size_t(2 * node)], tree_[size_t(2 * node + 1)]);
}

void LaneMaxTree::set(int32_t lane, int32_t value) {
  int32_t node = leaves_ + lane;
  tree_[size_t(node)] = value;
  for (node /= 2; node >= 1; node /= 2) tree_[size_t(node)] = std::max(tree_[size_t(2 * node)], tree_[size_t(2 * node + 1)]);
}

int32_t LaneMaxTree::max(int32_t first, int32_t last) const {
  int32_t best = std::numeric_limits<int32_t>::min();
  // Bottom-up over the half-open leaf range: an odd lo is a right child whose parent reaches
  // outside, so it is taken alone; likewise hi. first > last returns INT32_MIN.
  for (int32_t lo = leaves_ + first, hi = leaves_ + last + 1; lo < hi; lo /= 2, hi /= 2) {
    if (lo & 1) best = std::max(best, tree_[size_t(lo++)]);
    if (hi & 1) best = std::max(best, tree_[size_t(--hi)]);
  }
  return best;
}

// ---------------------------------------------------------------- fits in left gaps

LeftGapSearch::LeftGapSearch(const std::vector<int32_t>& firstLeft, int32_t first, int32_t last)
    : firstLeft_(firstLeft.begin() + first, firstLeft.begin() + last + 1), first_(first) {
  nearest_.build(firstLeft_, false);
}

bool LeftGapSearch::farthestFit(const LaneProfile& chart, int32_t lo, int32_t hi, const LaneMaxTree& maxima,
                                LaneFit& best, int32_t& lane) const {
  const std::vector<CellSpan>& spans = chart.spans;
  const std::vector<LaneBlock>& blocks = chart.blocks;
  const int32_t k = chart.lanes(), reach = chart.reach, D = chart.D;
  if (k == 0 || k > hi - lo + 1) return false;
  const size_t blockCount = blocks.size();
  std::vector<int64_t>& lower = lower_;
  lower.resize(blockCount);
  size_t lastBound = 0;
  int32_t next = lo;   // windows before it are ruled out
  bool found = false;
  // The farthest-reaching lane needs a lane whose value is at least its hi + 1, as position is at
  // least 0; reach positions map to windows f = lo..hi - k + 1.
  maxima.forEachAtLeast(lo + reach, hi - k + 1 + reach, int64_t(spans[size_t(reach)].hi) + 1, [&](int32_t reachLane) {
    const int32_t f = reachLane - reach;
    if (f < next) return;
    // The smallest position that is valid and could still win.
    const int64_t need = std::max<int64_t>({0, best.position, int64_t(best.farEdge) - D + 1});
    // position becomes the least firstLeft[f + j] - hi_j - 1; `need` is the smallest position that
    // is non-negative, not below best.position, and whose far edge passes best.farEdge.
    int64_t position = std::numeric_limits<int64_t>::max();
    for (size_t t = 0; t < blockCount; ++t) {
      const size_t m = (lastBound + t) % blockCount;
      const int32_t near = nearest_.lane(f + blocks[m].first - first_, f + blocks[m].last - first_) + first_;
      const int64_t nearest = value(near);
      // Every lane of the block has hi >= smallestHi, so the one on `near` caps the position at
      // this bound.
      const int64_t upper = nearest - blocks[m].smallestHi - 1;
      if (nearest == kUnsetLane || upper < need) {   // every window with that lane in this block loses
        // Windows up to near - blocks[m].first keep `near` in this block and fail alike.
        next = near - blocks[m].first + 1;
        lastBound = m;
        return;
      }
      position = std::min(position, upper);
      // `lower` is the least any block lane allows; a block whose lower is not below the running
      // minimum is skipped in the exact pass.
      lower[m] = nearest - blocks[m].largestHi - 1;
    }
    for (size_t m = 0; m < blockCount; ++m) {
      if (lower[m] >= position) continue;
      for (int32_t j = blocks[m].first; j <= blocks[m].last; ++j)
        position = std::min(position, int64_t(value(f + j)) - spans[size_t(j)].hi - 1);
    }
    if (position < need) return;
    best.position = int32_t(position);
    best.farEdge = int32_t(position + D);
    lane = f;
    found = true;
  });
  return found;
}

}  // namespace islandtiler
