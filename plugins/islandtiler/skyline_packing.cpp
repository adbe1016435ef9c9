/*
 * Provides the fit tests, lane-interval merging and bay finding used by SkylineRun, and the two
 * entry points that run a SkylineRun at one cell size. packAtScale checks raster sizes, rasterises
 * the free charts and starts from empty lanes. packAroundFixed reuses existing rasters and starts
 * from the lane vectors of fixed charts. Both clear `placed` first, convert cell positions to UV
 * offsets, and report the extent through runExtent.
 */
#include "plugins/islandtiler/skyline_packing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plugins/islandtiler/chart_raster.h"
#include "plugins/islandtiler/skyline_run.h"

namespace islandtiler {

using mathlib::Vector2;

// ---------------------------------------------------------------- fits, intervals, bays

bool fitOnFloor(const CellSpan* spans, int32_t k, const int32_t* floor, int32_t D, int64_t limit, LaneFit& fit) {
  int64_t position = std::numeric_limits<int64_t>::min();
  int64_t sum = 0;
  for (int32_t j = 0; j < k; ++j) {
    // Example: lo = {0, 2} on floor = {5, 3} gives e = {6, 2}, so position = 6 and waste = 2 x 6 -
    // 8 = 4 free cells.
    const int64_t e = int64_t(floor[j]) - spans[j].lo + 1;
    // Each lane's own start is tested against the limit, with D - 1 for the chart's far cells.
    if (e + D - 1 > limit) return false;
    position = std::max(position, e);
    sum += e;
  }
  fit.position = int32_t(position);
  fit.farEdge = int32_t(position + D);
  fit.waste = int64_t(k) * position - sum;
  return true;
}

bool fitUnderCeiling(const CellSpan* spans, int32_t k, const int32_t* ceiling, int32_t D, int64_t limit, LaneFit& fit) {
  int64_t position = std::numeric_limits<int64_t>::max();
  for (int32_t j = 0; j < k; ++j) {
    if (ceiling[j] == kUnsetLane) return false;
    // g is the farthest position keeping this lane's last cell below the ceiling: ceiling 10, hi 3
    // gives g = 6, and the last cell lands at 9.
    const int64_t g = int64_t(ceiling[j]) - spans[j].hi - 1;
    if (g < limit) return false;
    position = std::min(position, g);
  }
  fit.position = int32_t(position);
  fit.farEdge = int32_t(position + D);
  fit.waste = 0;
  return true;
}

void insertRowInterval(RowIntervalSet& set, int32_t a, int32_t b) {
  size_t i = 0;
  while (i < set.size() && set[i].hi < a) ++i;   // wholly before [a, b]
  size_t j = i;
  // Example: {[0,2],[5,7],[9,9]} plus [3,6] absorbs [5,7] into [3,7] and stops at [9,9], because 7
  // < 9.
  while (j < set.size() && !(b < set[j].lo)) {
    a = std::min(a, set[j].lo);
    b = std::max(b, set[j].hi);
    ++j;
  }
  set.erase(set.begin() + long(i), set.begin() + long(j));
  set.insert(set.begin() + long(i), RowInterval{a, b});
}

namespace {

// Border bays along one border line: runs of free cells closed by an occupied cell.
void findBorderBays(const std::vector<uint8_t>& line, int32_t start, int32_t direction, int32_t lineIndex,
                    int32_t laneCount, const std::vector<CellSpan>& B, int32_t d, std::vector<TileBay>& bays) {
  const int32_t length = int32_t(line.size());
  // The scan begins one past the first lane's low cell, clamped to 0.
  int32_t x = std::max(start + 1, 0);
  while (x < length) {
    if (line[size_t(x)]) {
      ++x;
      continue;
    }
    const int32_t p = x;
    while (x < length && !line[size_t(x)]) ++x;
    if (x == length) break;   // a run that reaches the end of the line ends the scan
    const int32_t q = x;
    if (q - p < d) continue;
    bool deep = false;
    for (int32_t y = p; y < q && !deep; ++y)
      deep = (direction == 1 ? B[size_t(y)].lo : laneCount - 1 - B[size_t(y)].hi) >= d;
    if (!deep) continue;
    TileBay bay;
    bay.direction = direction;
    bay.line = lineIndex;
    bay.first = p;
    bay.last = q - 1;
    for (int32_t y = p; y < q; ++y) bay.profile.push_back(direction == 1 ? B[size_t(y)].lo : B[size_t(y)].hi);
    bays.push_back(std::move(bay));
  }
}

}  // namespace

std::vector<TileBay> findBays(const RotationProfile& profile, int32_t d, bool acrossRows) {
  const std::vector<CellSpan>& A = acrossRows ? profile.rowSpans : profile.columnSpans;
  const std::vector<CellSpan>& B = acrossRows ? profile.columnSpans : profile.rowSpans;
  const int32_t nA = int32_t(A.size()), nB = int32_t(B.size());
  std::vector<TileBay> bays;
  for (int32_t k = 0; k + 1 < nA; ++k) {
    for (int side = 0; side < 2; ++side) {
      const int32_t a = side ? A[size_t(k)].hi : A[size_t(k)].lo;
      const int32_t b = side ? A[size_t(k) + 1].hi : A[size_t(k) + 1].lo;
      // Neighbouring lanes must differ by at least d + 1 cells on this side to leave a notch d
      // wide.
      if (std::abs(int64_t(b) - a) - 1 < d) continue;
      int32_t first = std::min(a, b) + 1, last = std::max(a, b) - 1;
      if (first < 0 || last >= nB) continue;   // only spans of empty lanes reach outside the raster
      // The lane that reaches less far bounds the bay; side 1 mirrors the choice.
      int32_t direction = b < a ? 1 : 0;
      if (side == 1) direction = 1 - direction;
      const int32_t line = direction == 1 ? k + 1 : k;
      auto open = [&](int32_t x) { return direction == 1 ? B[size_t(x)].lo > line : B[size_t(x)].hi < line; };
      while (first < last && !open(first)) ++first;
      if (!open(first)) continue;
      while (last > first && !open(last)) --last;
      if (last - first + 1 < d) continue;
      bool deep = false;
      for (int32_t x = first; x <= last && !deep; ++x)
        deep = (direction == 1 ? B[size_t(x)].lo - line : line - B[size_t(x)].hi) >= d;
      if (!deep) continue;
      TileBay bay;
      bay.direction = direction;
      bay.line = line;
      bay.first = first;
      bay.last = last;
      for (int32_t x = first; x <= last; ++x) bay.profile.push_back(direction == 1 ? B[size_t(x)].lo : B[size_t(x)].hi);
      bays.push_back(std::move(bay));
    }
  }
  // With no lanes there is no front or back lane to start the border scans from.
  if (nA == 0) return bays;
  const std::vector<uint8_t>& firstLine = acrossRows ? profile.firstRow : profile.firstColumn;
  const std::vector<uint8_t>& lastLine = acrossRows ? profile.lastRow : profile.lastColumn;
  findBorderBays(firstLine, A.front().lo, 1, 0, nA, B, d, bays);
  findBorderBays(lastLine, A.back().lo, 0, nA - 1, nA, B, d, bays);
  return bays;
}

// ---------------------------------------------------------------- one packing run

namespace {

void setOffsets(const std::vector<TileWork*>& charts, double c, const Vector2& origin) {
  for (TileWork* work : charts)
    if (work->placed) work->offset = origin + work->position * c;
}

double runExtent(SkylineRun& run, double c, PackEffort* effort) {
  if (effort) effort->placements += run.placements();
  // An incomplete run yields the largest double, so a scale search treats it as not fitting.
  return run.complete() ? c * run.extent() : std::numeric_limits<double>::max();
}

}  // namespace

int32_t cellsInSquare(double c) {
  // floor(1/c) can be off by one through rounding; the loops restore c x cells <= 1 < c x (cells +
  // 1). Example: c = 0.1 gives 10.
  double cells = std::floor(1.0 / c);
  while (cells > 0.0 && c * cells > 1.0) cells -= 1.0;
  while (c * (cells + 1.0) <= 1.0) cells += 1.0;
  // The clamp keeps cells + 1 representable for callers.
  return int32_t(std::min(cells, double(std::numeric_limits<int32_t>::max() - 1)));
}

double packAtScale(const std::vector<TileWork*>& charts, double c, int32_t rotations, double scale,
                   PackEffort* effort) {
  // There is one lane per cell along v, so a raster side longer than n lanes can never fit.
  const int32_t n = int32_t(std::floor(1.0 / c));
  for (TileWork* work : charts) {
    work->placed = false;
    const Vector2 size = freeRasterSize(*work, c, scale);
    if (std::max(size.x, size.y) > n) return std::numeric_limits<double>::max();
  }
  rasterizeFreeCharts(charts, c, scale);
  LaneVectors lanes;
  // A right edge of -1 puts each empty lane's floor just before cell 0; no lane has a first chart
  // yet.
  lanes.rightEdge.assign(size_t(n), -1);
  lanes.firstLeft.assign(size_t(n), kUnsetLane);
  SkylineRun run(charts, rotations, std::move(lanes));
  // The run is stopped as soon as the layout passes the last cell inside the square.
  if (effort && effort->stopBeyondSquare) run.stopPast(cellsInSquare(c));
  run.packFree();
  setOffsets(charts, c, Vector2(0.0, 0.0));
  return runExtent(run, c, effort);
}

double packAroundFixed(const std::vector<TileWork*>& charts, double c, int32_t rotations, const Vector2& origin,
                       const LaneVectors& fixed, PackEffort* effort) {
  // Rasters from an earlier run are reused, so only `placed` is reset.
  for (TileWork* work : charts) work->placed = false;
  SkylineRun run(charts, rotations, fixed);
  if (effort && effort->stopBeyondSquare) run.stopPast(cellsInSquare(c));
  run.packAroundFixed();
  setOffsets(charts, c, origin);
  return runExtent(run, c, effort);
}

}  // namespace islandtiler
