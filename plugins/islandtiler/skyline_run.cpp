#include "plugins/islandtiler/skyline_run.h"

#include <algorithm>
#include <limits>

namespace islandtiler {

using mathlib::Vector2;

namespace {

// Lane values that let nothing in: a floor above everything, a ceiling below everything. Lanes in
// which a chart has no cell get them, so no chart is ever placed into them by that chart's fill.
constexpr int32_t kBlockedFloor = 1 << 29;
constexpr int32_t kBlockedCeiling = -(1 << 29);
// Hole filling recurses into ever smaller holes; past this depth the deeper holes stay empty (the
// charts go to later placements instead), so a pathological run cannot exhaust the stack.
constexpr int kMaxFillDepth = 400;
// Left gaps shallower than this take no grown chart (every lane of one reaches at least its third cell).
constexpr int32_t kListedGap = 3;

// Consecutive lanes [first, first + count) with the search over them, made when first needed.
struct LaneRun {
  LaneRun(int32_t first, int32_t count) : first(first), count(count) {}
  int32_t first, count;
  std::unique_ptr<RegionSearch> region;
};

// The maximal runs of lanes in [begin, end) that satisfy the test.
template <typename Test>
std::vector<LaneRun> lanesWhere(int32_t begin, int32_t end, Test test) {
  std::vector<LaneRun> runs;
  for (int32_t lane = begin; lane < end;) {
    if (!test(lane)) {
      ++lane;
      continue;
    }
    const int32_t first = lane;
    while (lane < end && test(lane)) ++lane;
    runs.emplace_back(first, lane - first);
  }
  return runs;
}

// Whether the chart's lanes could fit the region's room (necessary, not sufficient): see
// ChartList::firstFitting, here for one rotation.
bool mayFit(const LaneProfile& chart, const LaneRoom& room) {
  if (chart.mostNeed > room.most() || chart.lanes() > room.longestRun(chart.leastNeed)) return false;
  for (int level = 0; level < LaneRoom::kLevels && chart.levelRun[level] > 0; ++level)
    if (chart.levelRun[level] > room.runAtLevel(level)) return false;
  return true;
}

// Sorts intervals and merges those that overlap or touch.
void mergeIntervals(std::vector<RowInterval>& intervals) {
  std::sort(intervals.begin(), intervals.end(), [](const RowInterval& a, const RowInterval& b) { return a.lo < b.lo; });
  size_t kept = 0;
  for (const RowInterval& interval : intervals) {
    if (kept > 0 && interval.lo <= intervals[kept - 1].hi + 1) {
      intervals[kept - 1].hi = std::max(intervals[kept - 1].hi, interval.hi);
    } else {
      intervals[kept++] = interval;
    }
  }
  intervals.resize(kept);
}

}  // namespace

SkylineRun::SkylineRun(const std::vector<TileWork*>& charts, int32_t rotations, LaneVectors lanes)
    : list_(charts, rotations), rotations_(rotations), lanes_(std::move(lanes)), firstLeftMax_(lanes_.firstLeft) {
  profiles_.resize(size_t(list_.size()) * 8);
  mainSearch_.track(lanes_.rightEdge);
  for (const TileWork* work : charts) largestSide_ = std::max({largestSide_, work->outline.w, work->outline.h});
}

// ---------------------------------------------------------------- the two runs

void SkylineRun::packFree() {
  while (!list_.empty()) {
    while (fillFreeLeftGaps()) {
    }
    if (list_.empty()) break;
    const int32_t oldMaxLane = maxLane_;
    const int32_t index = list_.first(0);
    MainPlacement placed = placeFirstChart(index);
    if (placed.lanes == 0) continue;
    if (maxRight_ > stopPast_) {
      complete_ = false;
      return;
    }
    // Its lanes have first cells now: every chart may find a gap there.
    gapsDirty_.push_back({placed.lane, placed.lane + placed.lanes - 1});
    gapsDirtyFrom_ = 0;
    const int32_t regionEnd = std::min(oldMaxLane + 1, placed.lane + placed.lanes);
    if (regionEnd > placed.lane)
      fillRegion(0, Lanes{placed.floorBefore.data(), placed.lane}, Lanes{placed.nearSide.data(), placed.lane}, Cell{},
                 placed.lane, regionEnd, true, 0);
    fillBays(0, list_[index], true, 0);
  }
}

void SkylineRun::packAroundFixed() {
  while (!list_.empty()) {
    for (bool any = true; any && !list_.empty();) {
      any = false;
      for (size_t t = 0; t < lanes_.intervals.size() && !list_.empty(); ++t)
        if (fillLeftGaps(lanes_.intervals[t].lo, lanes_.intervals[t].hi)) any = true;
    }
    if (list_.empty()) break;
    const int32_t index = list_.first(0);
    MainPlacement placed = placeFirstChart(index);
    if (placed.lanes == 0) continue;
    if (maxRight_ > stopPast_) {
      complete_ = false;
      return;
    }
    gapsResume_.clear();   // new first cells: every chart may find a gap again
    const int32_t i = placed.lane, m = placed.lane + placed.lanes - 1;
    for (const RowInterval& interval : lanes_.intervals) {
      if (interval.hi < i || interval.lo > m) continue;
      fillRegion(0, Lanes{placed.floorBefore.data(), i}, Lanes{placed.nearSide.data(), i}, Cell{},
                 std::max(i, interval.lo), std::min(interval.hi, m) + 1, true, 0);
    }
    insertRowInterval(lanes_.intervals, i, m);
    fillBays(0, list_[index], true, 0);
  }
}

int32_t SkylineRun::extent() const {
  int32_t far = 0;
  std::vector<CellSpan> spans;
  for (int32_t index = 0; index < list_.size(); ++index) {
    const TileWork& work = list_[index];
    if (!work.placed) continue;
    turnedLaneSpans(work.outline, work.rotation, true, spans);
    for (const CellSpan& span : spans)
      if (!isEmptySpan(span)) far = std::max(far, int32_t(work.position.x) + span.hi + 1);
  }
  return std::max(far, maxRight_);
}

// ---------------------------------------------------------------- bookkeeping

const LaneProfile& SkylineRun::profile(int32_t index, int32_t rotation, bool acrossRows) {
  std::unique_ptr<LaneProfile>& slot = profiles_[size_t(index) * 8 + size_t(rotation) * 2 + (acrossRows ? 0 : 1)];
  if (!slot) {
    slot.reset(new LaneProfile);
    makeLaneProfile(list_[index].outline, rotation, acrossRows, *slot);
  }
  return *slot;
}

void SkylineRun::setFirstLeft(int32_t lane, int32_t value) {
  lanes_.firstLeft[size_t(lane)] = value;
  firstLeftMax_.set(lane, value);
}

void SkylineRun::place(int32_t index, int32_t rotation, Cell cell) {
  TileWork& work = list_[index];
  work.rotation = rotation;
  work.position = Vector2(cell.u, cell.v);
  work.placed = true;
  ++placements_;
  list_.remove(index);
}

// ---------------------------------------------------------------- main placement

SkylineRun::MainPlacement SkylineRun::placeFirstChart(int32_t index) {
  const std::vector<int32_t>& rightEdge = lanes_.rightEdge;
  MainChoice choice;
  MainPlacement placed;
  if (!mainSearch_.choose(list_[index].outline, rotations_, choice)) {
    list_.remove(index);   // more lanes than the grid in every rotation (callers check sizes first)
    complete_ = false;
    return placed;
  }
  const LaneProfile& chart = profile(index, choice.rotation, true);
  const int32_t k = chart.lanes(), lane0 = choice.lane, position = choice.fit.position;
  placed.lane = lane0;
  placed.lanes = k;
  placed.floorBefore.assign(rightEdge.begin() + lane0, rightEdge.begin() + lane0 + k);
  placed.nearSide.assign(size_t(k), kBlockedCeiling);
  for (int32_t j = 0; j < k; ++j) {
    const CellSpan& span = chart.spans[size_t(j)];
    if (isEmptySpan(span)) continue;
    const size_t lane = size_t(lane0 + j);
    lanes_.rightEdge[lane] = std::max(lanes_.rightEdge[lane], span.hi + position);
    maxRight_ = std::max(maxRight_, span.hi + position + 1);
    if (lanes_.firstLeft[lane] == kUnsetLane) setFirstLeft(int32_t(lane), span.lo + position);
    placed.nearSide[size_t(j)] = span.lo + position;
  }
  maxLane_ = std::max(maxLane_, lane0 + k - 1);
  mainSearch_.changed(lane0, lane0 + k - 1);
  place(index, choice.rotation, Cell{position, lane0});
  return placed;
}

// ---------------------------------------------------------------- left gaps

// The farthest fit of the chart between u = 0 and the first charts, over the windows within [lo, hi]
// that touch the given lanes (sorted).
bool SkylineRun::leftGapFit(int32_t index, const std::vector<RowInterval>& around, int32_t lo, int32_t hi,
                            const LeftGapSearch& search, GapChoice& choice) {
  choice.fit.position = choice.fit.farEdge = std::numeric_limits<int32_t>::min();
  bool found = false;
  std::vector<RowInterval> windows;
  for (int32_t r = 0; r < rotations_; ++r) {
    const LaneProfile& chart = profile(index, r, true);
    const int32_t k = chart.lanes();
    windows.clear();
    for (const RowInterval& lanes : around) {
      const RowInterval window{std::max(lo, lanes.lo - k + 1), std::min(hi, lanes.hi + k - 1)};
      if (!windows.empty() && window.lo <= windows.back().hi) windows.back().hi = std::max(windows.back().hi, window.hi);
      else windows.push_back(window);
    }
    for (const RowInterval& window : windows) {
      int32_t lane = 0;
      if (search.farthestFit(chart, window.lo, window.hi, firstLeftMax_, choice.fit, lane)) {
        found = true;
        choice.rotation = r;
        choice.lane = lane;
      }
    }
  }
  return found;
}

void SkylineRun::placeInLeftGap(int32_t index, const GapChoice& choice) {
  const LaneProfile& chart = profile(index, choice.rotation, true);
  const int32_t k = chart.lanes(), lane0 = choice.lane, position = choice.fit.position;
  std::vector<int32_t> floor(size_t(k), kBlockedFloor), ceiling(size_t(k), 0);
  for (int32_t j = 0; j < k; ++j) {
    const size_t lane = size_t(lane0 + j);
    ceiling[size_t(j)] = lanes_.firstLeft[lane];
    const CellSpan& span = chart.spans[size_t(j)];
    if (isEmptySpan(span)) continue;
    setFirstLeft(int32_t(lane), span.lo + position);
    floor[size_t(j)] = span.hi + position;
  }
  place(index, choice.rotation, Cell{position, lane0});
  fillRegion(0, Lanes{floor.data(), lane0}, Lanes{ceiling.data(), lane0}, Cell{}, lane0, lane0 + k, true, 0);
  fillBays(0, list_[index], true, 0);
}

// The room of the gaps in [lo, hi]: only lanes deep enough for a grown chart's cells are listed.
namespace {
LaneRoom gapRoom(const LaneMaxTree& maxima, const std::vector<int32_t>& firstLeft, const std::vector<RowInterval>& ranges) {
  std::vector<std::pair<int32_t, int64_t>> lanes;
  for (const RowInterval& range : ranges)
    maxima.forEachAtLeast(range.lo, range.hi, kListedGap, [&](int32_t lane) { lanes.emplace_back(lane, firstLeft[size_t(lane)]); });
  return LaneRoom(lanes, kListedGap);
}
}  // namespace

// Tries the charts from `from` (in list order, before `end`) on the gaps of windows within [lo, hi]
// that touch the lanes `around`, whose room is listed from `near`, and places the first that fits.
// Returns its index, or `end`.
int32_t SkylineRun::placeFirstInLeftGap(int32_t from, int32_t end, const std::vector<RowInterval>& around,
                                        const std::vector<RowInterval>& near, int32_t lo, int32_t hi) {
  const LaneRoom room = gapRoom(firstLeftMax_, lanes_.firstLeft, near);
  std::unique_ptr<LeftGapSearch> search;   // made when a chart is first tried
  GapChoice choice;
  const int32_t index = list_.findFitting(from, end, true, room, ChartList::UnderCeiling, [&](int32_t candidate) {
    if (!search) search.reset(new LeftGapSearch(lanes_.firstLeft, near.front().lo, near.back().hi));
    return leftGapFit(candidate, around, lo, hi, *search, choice);
  });
  if (index < end) placeInLeftGap(index, choice);
  return index;
}

// Places the first chart (in list order) that fits between u = 0 and the first charts of its lanes,
// within lanes [lo, hi]; the farthest such fit wins. False when no chart fits.
bool SkylineRun::fillLeftGaps(int32_t lo, int32_t hi) {
  if (hi < lo) return false;
  auto entry = std::find_if(gapsResume_.begin(), gapsResume_.end(),
                            [&](const std::pair<RowInterval, int32_t>& e) { return e.first.lo == lo && e.first.hi == hi; });
  if (entry == gapsResume_.end()) entry = gapsResume_.insert(gapsResume_.end(), {RowInterval{lo, hi}, 0});
  int32_t& from = entry->second;
  if (from >= list_.size() || firstLeftMax_.max(lo, hi) < 1) {   // kUnsetLane is the smallest value
    from = list_.size();
    return false;
  }
  const std::vector<RowInterval> all = {{lo, hi}};
  const int32_t placed = placeFirstInLeftGap(from, list_.size(), all, all, lo, hi);
  from = placed < list_.size() ? placed + 1 : list_.size();
  return placed < list_.size();
}

// fillLeftGaps over [0, maxLane] without fixed charts. Between main placements the first cells only
// move towards u = 0, so a chart that found no gap finds none later, except in lanes a main
// placement has given first cells since: those charts are tried again on those lanes only.
bool SkylineRun::fillFreeLeftGaps() {
  const int32_t lo = 0, hi = maxLane_;
  if (firstLeftMax_.max(lo, hi) < 1) {
    gapsCleanUpTo_ = gapsDirtyFrom_ = list_.size();
    gapsDirty_.clear();
    return false;
  }
  if (!gapsDirty_.empty() && gapsDirtyFrom_ < gapsCleanUpTo_) {
    mergeIntervals(gapsDirty_);
    for (RowInterval& lanes : gapsDirty_) lanes.lo = std::max(lanes.lo, lo), lanes.hi = std::min(lanes.hi, hi);
    std::vector<RowInterval> near;   // every lane of a window that touches them
    for (const RowInterval& lanes : gapsDirty_)
      near.push_back({std::max(lo, lanes.lo - largestSide_), std::min(hi, lanes.hi + largestSide_)});
    mergeIntervals(near);
    const int32_t placed = placeFirstInLeftGap(gapsDirtyFrom_, gapsCleanUpTo_, gapsDirty_, near, lo, hi);
    if (placed < gapsCleanUpTo_) {
      gapsDirtyFrom_ = placed + 1;
      return true;
    }
  }
  gapsDirty_.clear();
  gapsDirtyFrom_ = gapsCleanUpTo_;
  if (gapsCleanUpTo_ >= list_.size()) return false;
  const std::vector<RowInterval> all = {{lo, hi}};
  const int32_t placed = placeFirstInLeftGap(gapsCleanUpTo_, list_.size(), all, all, lo, hi);
  gapsCleanUpTo_ = gapsDirtyFrom_ = placed < list_.size() ? placed + 1 : list_.size();
  return placed < list_.size();
}

// ---------------------------------------------------------------- regions

// Places charts between a floor and a ceiling over lanes [s, e), repeatedly, until none fits: the
// first chart (from `start` in list order) with a fit, at its nearest position.
void SkylineRun::fillRegion(int32_t start, Lanes floor, Lanes ceiling, Cell origin, int32_t s, int32_t e, bool acrossRows,
                            int depth) {
  if (depth > kMaxFillDepth) return;
  // A placement only raises this region's floor, so a chart that found no fit finds none later:
  // each round goes on from the chart placed last.
  int32_t from = start;
  for (;;) {
    if (e <= s || list_.empty()) return;
    // Only runs of lanes with room for a cell between floor and ceiling can take a chart (a lane
    // without cells needs none: charts with such lanes search all lanes).
    std::vector<LaneRun> runs = lanesWhere(s, e, [&](int32_t lane) { return int64_t(ceiling[lane]) - floor[lane] >= 2; });
    if (runs.empty()) return;
    std::vector<int64_t> laneRoom(size_t(e - s));
    for (int32_t lane = s; lane < e; ++lane) laneRoom[size_t(lane - s)] = int64_t(ceiling[lane]) - floor[lane];
    const LaneRoom room(laneRoom.data(), e - s);
    LaneRun all(s, e - s);
    int32_t bestRotation = 0, bestLane = 0;
    LaneFit best;
    const int32_t chosen = list_.findFitting(from, list_.size(), acrossRows, room, ChartList::Between, [&](int32_t index) {
      best.position = best.farEdge = std::numeric_limits<int32_t>::max();
      bool found = false;
      for (int32_t r = 0; r < rotations_; ++r) {
        const LaneProfile& chart = profile(index, r, acrossRows);
        if (!mayFit(chart, room)) continue;
        const bool everyLane = std::any_of(chart.spans.begin(), chart.spans.end(), isEmptySpan);
        for (size_t t = 0; t < (everyLane ? 1 : runs.size()); ++t) {
          LaneRun& run = everyLane ? all : runs[t];
          if (run.count < chart.lanes()) continue;
          if (!run.region) run.region.reset(new RegionSearch(floor.at(run.first), ceiling.at(run.first), run.count));
          int32_t window = 0;
          if (run.region->nearestFit(chart, best, window)) {
            found = true;
            bestRotation = r;
            bestLane = run.first + window;
          }
        }
      }
      return found;
    });
    if (chosen >= list_.size()) return;
    from = chosen + 1;
    const LaneProfile& chart = profile(chosen, bestRotation, acrossRows);
    const int32_t k = chart.lanes();
    std::vector<int32_t> floorBefore(floor.at(bestLane), floor.at(bestLane) + k), nearSide(size_t(k), kBlockedCeiling);
    for (int32_t j = 0; j < k; ++j) {
      const CellSpan& span = chart.spans[size_t(j)];
      if (isEmptySpan(span)) continue;
      floor[bestLane + j] = std::max(floor[bestLane + j], span.hi + best.position);
      nearSide[size_t(j)] = span.lo + best.position;
    }
    const Cell cell = acrossRows ? Cell{origin.u + best.position, origin.v + bestLane}
                                 : Cell{origin.u + bestLane, origin.v + best.position};
    place(chosen, bestRotation, cell);
    fillRegion(start, Lanes{floorBefore.data(), bestLane}, Lanes{nearSide.data(), bestLane}, origin, bestLane,
               bestLane + k, acrossRows, depth + 1);
    fillBays(start, list_[chosen], acrossRows, depth + 1);
  }
}

// ---------------------------------------------------------------- bays

// Fills the bays of a chart just placed with the charts of the list from `start` on, turned the
// other way; each chart placed in a bay has the rest of that bay filled around it, and its own bays.
void SkylineRun::fillBays(int32_t start, const TileWork& host, bool acrossRows, int depth) {
  if (depth > kMaxFillDepth || list_.first(start) >= list_.size()) return;
  const int32_t d = list_.smallestSide(start);
  std::vector<TileBay> bays = findBays(turnOutline(host.outline, host.rotation), d, acrossRows);
  if (bays.empty()) return;
  const bool inner = !acrossRows;   // charts in a bay lie across the other axis
  int64_t longest = 0, deepest = 0;
  for (const TileBay& bay : bays) {
    longest = std::max<int64_t>(longest, bay.last - bay.first + 1);
    for (int32_t value : bay.profile)
      deepest = std::max<int64_t>(deepest, bay.direction == 0 ? int64_t(bay.line) - value : int64_t(value) - bay.line);
  }
  // A chart in a bay needs its lanes within the bay and each lane's thickness within its depth.
  const LaneRoom room = LaneRoom::uniform(longest, deepest + 1);
  const Cell hostCell{int32_t(host.position.x), int32_t(host.position.y)};
  for (int32_t index = list_.firstFitting(start, inner, room); index < list_.size();) {
    int32_t chosenBay = -1, bestRotation = 0, bestOffset = 0;
    LaneFit best;
    for (size_t b = 0; b < bays.size() && chosenBay < 0; ++b) {
      TileBay& bay = bays[b];
      const int32_t length = bay.last - bay.first + 1;
      const bool floorBay = bay.direction == 0;
      best.position = best.farEdge = floorBay ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
      for (int32_t r = 0; r < rotations_; ++r) {
        const LaneProfile& chart = profile(index, r, inner);
        const int32_t k = chart.lanes();
        for (int32_t i = 0; i + k <= length; ++i) {
          LaneFit fit;
          if (floorBay) {
            if (!fitOnFloor(chart.spans.data(), k, &bay.profile[size_t(i)], chart.D, bay.line, fit) || fit.position < 0) continue;
            if (!(fit.position < best.position && fit.farEdge <= best.farEdge)) continue;
          } else {
            if (!fitUnderCeiling(chart.spans.data(), k, &bay.profile[size_t(i)], chart.D, bay.line, fit) || fit.position < 0)
              continue;
            if (!(fit.farEdge > best.farEdge && fit.position >= best.position)) continue;
          }
          chosenBay = int32_t(b);
          best = fit;
          bestRotation = r;
          bestOffset = i;
        }
      }
    }
    if (chosenBay < 0) {
      index = list_.firstFitting(index + 1, inner, room);
      continue;
    }
    TileBay& bay = bays[size_t(chosenBay)];
    const LaneProfile& chart = profile(index, bestRotation, inner);
    const int32_t k = chart.lanes();
    std::vector<int32_t> floor(size_t(k), kBlockedFloor), ceiling(size_t(k), kBlockedCeiling);
    for (int32_t j = 0; j < k; ++j) {
      const CellSpan& span = chart.spans[size_t(j)];
      if (isEmptySpan(span)) continue;
      int32_t& value = bay.profile[size_t(bestOffset + j)];
      if (bay.direction == 1) {
        ceiling[size_t(j)] = value;
        floor[size_t(j)] = span.hi + best.position;
        value = span.lo + best.position;
      } else {
        floor[size_t(j)] = value;
        ceiling[size_t(j)] = span.lo + best.position;
        value = span.hi + best.position;
      }
    }
    const Cell cell = acrossRows ? Cell{hostCell.u + bay.first + bestOffset, hostCell.v + best.position}
                                 : Cell{hostCell.u + best.position, hostCell.v + bay.first + bestOffset};
    const Cell origin = acrossRows ? Cell{hostCell.u + bay.first, hostCell.v} : Cell{hostCell.u, hostCell.v + bay.first};
    place(index, bestRotation, cell);
    // The rest of the bay and the new chart's own bays take only the charts after it.
    fillRegion(index + 1, Lanes{floor.data(), bestOffset}, Lanes{ceiling.data(), bestOffset}, origin, bestOffset,
               bestOffset + k, inner, depth + 1);
    fillBays(index + 1, list_[index], inner, depth + 1);
    index = list_.firstFitting(index + 1, inner, room);
  }
}

}  // namespace islandtiler
