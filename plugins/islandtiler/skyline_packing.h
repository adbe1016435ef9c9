// Placement of rasterised charts on a grid of cells at one fixed scale. Grid rows (lanes) run along
// v; every chart is pushed towards u = 0 as far as its cells allow, like a skyline packer turned on
// its side, and each placement is followed by filling the holes it leaves: the free cells between
// earlier charts and the new one, the gaps left of the first charts of each lane, and the bays
// (concave notches) of placed charts, each filled recursively with the remaining charts.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "mathlib/vector2.h"
#include "plugins/islandtiler/tile_records.h"

namespace islandtiler {

// A lane of `firstLeft` in which no chart has been placed yet.
constexpr int32_t kUnsetLane = std::numeric_limits<int32_t>::min();
// The limit of a fit that has none.
constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max() / 4;

// Result of one fit: the chart's position along the push axis, its far edge (position + D) and the
// free cells it leaves between itself and the floor.
struct LaneFit {
  int32_t position = 0;
  int32_t farEdge = 0;
  int64_t waste = 0;
};

// Fit of a chart's k lane spans on a floor starting at the given lane (floor points at that lane):
// e_j = floor[j] - lo_j + 1; no fit when some e_j + D - 1 exceeds the limit; position = the largest
// e_j, waste = the sum of (position - e_j).
bool fitOnFloor(const CellSpan* spans, int32_t k, const int32_t* floor, int32_t D, int64_t limit, LaneFit& fit);

// Fit under a ceiling: g_j = ceiling[j] - hi_j - 1; no fit when some g_j is below the limit or its
// ceiling is unset; position = the smallest g_j.
bool fitUnderCeiling(const CellSpan* spans, int32_t k, const int32_t* ceiling, int32_t D, int64_t limit, LaneFit& fit);

// Inclusive lane intervals in which charts were placed, ordered by their first lane.
struct RowInterval {
  int32_t lo = 0, hi = 0;
};
using RowIntervalSet = std::vector<RowInterval>;

// Inserts [a, b], merging every interval that overlaps it (intervals that only touch stay apart).
void insertRowInterval(RowIntervalSet& set, int32_t a, int32_t b);

// One bay of a placed chart, in the lanes and push axis of its turned raster. direction 0: the
// profile is a floor of the chart's cells and `line` bounds the bay on the far side; direction 1:
// the profile is a ceiling and `line` bounds it on the near side. Lanes first..last (inclusive).
struct TileBay {
  int32_t direction = 0;
  int32_t line = 0;
  int32_t first = 0, last = 0;
  std::vector<int32_t> profile;   // one value per lane from first to last
};

// The bays of a chart's turned outline at least `d` wide and deep, found across rows (notches of the
// row spans, bays along the first and last rows) or across columns: step bays by lane pair (low side
// before high side), then bays along the first border line, then along the last.
std::vector<TileBay> findBays(const RotationProfile& profile, int32_t d, bool acrossRows);

// The lane vectors that fixed charts leave (n lanes each): the skyline, the first cell of the first
// chart per lane (kUnsetLane where none) and the lanes they hold.
struct LaneVectors {
  std::vector<int32_t> rightEdge, firstLeft;
  RowIntervalSet intervals;
};

// What a scale search asks of a packing run: whether to give up (returning the largest double) as
// soon as the layout reaches past the unit square along u, and the count of charts placed, summed
// over the runs.
struct PackEffort {
  bool stopBeyondSquare = false;
  int64_t placements = 0;
};

// The largest cell count m along u with c x m <= 1: a layout fits the square when it reaches no
// farther.
int32_t cellsInSquare(double c);

// Rasterises the free charts at the scale and places them on a grid of floor(1/c) lanes with the
// origin (0, 0). Returns the extent along u (c x one past the farthest occupied cell), or the
// largest double, placing nothing, when a raster side would exceed the lanes (checked before any
// raster is made). Sets each chart's rotation, position, offset and `placed`.
double packAtScale(const std::vector<TileWork*>& charts, double c, int32_t rotations, double scale,
                   PackEffort* effort = nullptr);

// Places already rasterised free charts around the lane vectors of fixed charts on a grid with the
// given origin; fixed charts do not count in the returned extent.
double packAroundFixed(const std::vector<TileWork*>& charts, double c, int32_t rotations,
                       const mathlib::Vector2& origin, const LaneVectors& fixed, PackEffort* effort = nullptr);

}  // namespace islandtiler
