#include "plugins/islandtiler/chart_packing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "mathlib/convex_hull.h"
#include "mathlib/geometry.h"
#include "plugins/islandtiler/chart_raster.h"

namespace islandtiler {

using mathlib::Vector2;

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
// How far (in UV units) the packing frame of fixed charts may reach beyond the unit square when the
// scale is not searched; fixed charts beyond it are clipped away.
constexpr double kFrameReach = 1.0;
// A fixed share that leaves (by its over-estimate) less of the square than this still searches the
// scale from this share, so the search never starts at a scale of 0.
constexpr double kSmallestFreeShare = 0.01;
// The scale search stops when its bracket is this close, relative to its upper end, or when a layout
// fills the square's width this closely.
constexpr double kSearchTolerance = 0.001;
constexpr int kSearchIterations = 100;

// Positions, rotations and raster sizes of the free charts, saved and restored by the scale search.
struct TileLayout {
  struct Entry {
    Vector2 position, offset;
    int32_t rotation = 0, w = 0, h = 0;
    bool placed = false;
  };
  std::vector<Entry> entries;

  void save(const std::vector<TileWork*>& charts) {
    entries.resize(charts.size());
    for (size_t i = 0; i < charts.size(); ++i) {
      const TileWork& work = *charts[i];
      entries[i] = {work.position, work.offset, work.rotation, work.w, work.h, work.placed};
    }
  }
  void restore(const std::vector<TileWork*>& charts) const {
    for (size_t i = 0; i < charts.size(); ++i) {
      TileWork& work = *charts[i];
      const Entry& entry = entries[i];
      work.position = entry.position, work.offset = entry.offset, work.rotation = entry.rotation;
      work.w = entry.w, work.h = entry.h, work.placed = entry.placed;
    }
  }
};

void measureChart(TileWork& work) {
  const std::vector<Vector2>& uv = work.chart->uv;
  work.boxMin = work.boxMax = uv.front();
  for (const Vector2& p : uv) {
    work.boxMin.x = std::min(work.boxMin.x, p.x), work.boxMin.y = std::min(work.boxMin.y, p.y);
    work.boxMax.x = std::max(work.boxMax.x, p.x), work.boxMax.y = std::max(work.boxMax.y, p.y);
  }
  work.boxSize = work.boxMax - work.boxMin;
  // The hull of the values relative to the box corner: the same area, without cancellation far out.
  std::vector<double> points;
  points.reserve(2 * uv.size());
  for (const Vector2& p : uv) {
    points.push_back(p.x - work.boxMin.x);
    points.push_back(p.y - work.boxMin.y);
  }
  std::vector<int> hull;
  mathlib::convexHull(hull, int(uv.size()), points.data());
  std::vector<Vector2> corners;
  corners.reserve(hull.size());
  for (int i : hull) corners.emplace_back(points[size_t(2 * i)], points[size_t(2 * i + 1)]);
  work.hullArea = std::fabs(mathlib::polygonArea2D(int(corners.size()), corners.data()));
}

double totalHullArea(const std::vector<TileWork*>& charts) {
  double area = 0.0;
  for (const TileWork* work : charts) area += work->hullArea;
  return area;
}

double largestBoxSide(const std::vector<TileWork*>& charts) {
  double side = 0.0;
  for (const TileWork* work : charts) side = std::max({side, work->boxSize.x, work->boxSize.y});
  return side;
}

// The largest raster side of the free charts at the scale, as a double (it may exceed any grid).
double largestFreeRasterSide(const std::vector<TileWork*>& charts, double c, double scale) {
  double side = 0.0;
  for (const TileWork* work : charts) {
    const Vector2 size = freeRasterSize(*work, c, scale);
    side = std::max({side, size.x, size.y});
  }
  return side;
}

// True when the charts cannot all fit in the square at any scale. A chart with a triangle occupies,
// whatever its scale, at least one cell inside its raster's margin and, grown, the 3 x 3 block
// around it; placed charts never share a cell, and a layout within the square keeps them in
// floor(1/c) lanes of cellsInSquare(c) cells.
bool tooManyForSquare(const std::vector<TileWork*>& charts, double c) {
  double leastCells = 0.0;
  for (const TileWork* work : charts) {
    if (work->chart->triangles.empty()) continue;
    bool finite = true;
    for (const Vector2& p : work->chart->uv) finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
    if (finite) leastCells += 9.0;
  }
  return leastCells > std::floor(1.0 / c) * double(cellsInSquare(c));
}

// Bisection of the common scale in (0, 2 s0]: keeps the layout whose extent along u is closest to 1
// without exceeding it. Only a layout that places every chart within the square is ever kept;
// returns the kept scale, or 0 when there is none. A run that reaches past the square stops there,
// since only its being too wide counts.
template <typename PackAt>
double searchScaleWith(const std::vector<TileWork*>& charts, double c, double s0, PackEffort& effort, PackAt packAt) {
  if (tooManyForSquare(charts, c)) return 0.0;
  effort.stopBeyondSquare = true;
  const double largestSide = largestBoxSide(charts);
  double lo = 0.0, hi = 2.0 * s0, best = 0.0, bestError = kLargest;
  TileLayout saved;
  for (int iteration = 0; iteration < kSearchIterations; ++iteration) {
    const double s = (lo + hi) * 0.5;
    if (!(s > 0.0)) break;
    const double extent = packAt(s);
    const double error = std::fabs(extent - 1.0);
    if (extent <= 1.0 && error < bestError) {
      bestError = error;
      best = s;
      saved.save(charts);
      if (error < kSearchTolerance) break;
    }
    if (extent > 1.0) {
      hi = s;
      // Every raster is already one cell plus its margins: a smaller scale packs the same way.
      if (largestSide * s < c) break;
    } else {
      lo = s;
    }
    if (hi - lo <= kSearchTolerance * hi) break;
  }
  if (best > 0.0) saved.restore(charts);
  return best;
}

double searchScale(const std::vector<TileWork*>& charts, double c, int32_t rotations, PackEffort& effort) {
  const double area = totalHullArea(charts);
  const double s0 = area > 0.0 && std::isfinite(area) ? 1.0 / std::sqrt(area) : 1.0;
  return searchScaleWith(charts, c, s0, effort, [&](double s) { return packAtScale(charts, c, rotations, s, &effort); });
}

double searchScaleWithFixed(const std::vector<TileWork*>& charts, double c, int32_t rotations, const Vector2& origin,
                            const LaneVectors& lanes, PackEffort& effort) {
  const int32_t n = int32_t(lanes.rightEdge.size());
  double fixedCells = 0.0;
  for (const RowInterval& interval : lanes.intervals)
    for (int32_t lane = interval.lo; lane <= interval.hi; ++lane)
      if (lanes.firstLeft[size_t(lane)] != kUnsetLane)
        fixedCells += double(lanes.rightEdge[size_t(lane)]) - lanes.firstLeft[size_t(lane)] + 1.0;
  const double fixedShare = std::min(c * c * fixedCells, 1.0);
  const double area = totalHullArea(charts);
  const double s0 = area > 0.0 && std::isfinite(area)
                        ? std::sqrt(std::max(1.0 - fixedShare, kSmallestFreeShare) / area)
                        : 1.0;
  return searchScaleWith(charts, c, s0, effort, [&](double s) {
    for (TileWork* work : charts) work->placed = false;
    if (largestFreeRasterSide(charts, c, s) > n) return kLargest;
    rasterizeFreeCharts(charts, c, s);
    return packAroundFixed(charts, c, rotations, origin, lanes, &effort);
  });
}

struct Frame {
  Vector2 origin;
  int32_t lanes = 0;
};

// The packing frame of fixed charts when the scale is not searched: the union of their boxes and the
// unit square, grown by one cell and clipped to kFrameReach beyond the square. False when the fixed
// charts miss the unit square by more than a cell.
bool fixedFrame(const std::vector<TileWork*>& charts, double c, Frame& frame) {
  Vector2 low = charts.front()->boxMin, high = charts.front()->boxMax;
  for (const TileWork* work : charts) {
    low.x = std::min(low.x, work->boxMin.x), low.y = std::min(low.y, work->boxMin.y);
    high.x = std::max(high.x, work->boxMax.x), high.y = std::max(high.y, work->boxMax.y);
  }
  if (low.x - c > 1.0 || low.y - c > 1.0 || high.x + c < 0.0 || high.y + c < 0.0) return false;
  frame.origin = Vector2(std::max(std::min(low.x - c, 0.0), -kFrameReach), std::max(std::min(low.y - c, 0.0), -kFrameReach));
  const int32_t columns = int32_t(std::floor((1.0 + kFrameReach - frame.origin.x) / c));
  const int32_t rows = int32_t(std::floor((1.0 + kFrameReach - frame.origin.y) / c));
  rasterizeFixedCharts(charts, c, frame.origin, columns, rows);
  int32_t fixedLanes = 0;
  for (const TileWork* work : charts)
    if (work->h > 0) fixedLanes = std::max(fixedLanes, int32_t(work->position.y) + work->h);
  const int32_t squareLanes = int32_t(std::floor((1.0 - frame.origin.y) / c));
  frame.lanes = frame.origin.y + fixedLanes * c < 1.0 || high.y <= 1.0 ? squareLanes : fixedLanes;
  frame.lanes = std::min(frame.lanes, rows);
  return true;
}

// Turns, scales and moves a placed free chart's values into its place. A turned axis is mirrored
// about the far cell edge of the chart's raster, so every value lies in a cell its turned raster
// occupies.
void moveIntoPlace(TileWork& work, double c, double scale) {
  const double farU = (work.w - 2) * c, farV = (work.h - 2) * c;
  const Vector2 shift = work.offset + Vector2(c, c);
  for (Vector2& value : work.chart->uv) {
    const Vector2 p = (value - work.base) * scale;
    Vector2 turned = p;
    switch (work.rotation) {
      case 1: turned = Vector2(farV - p.y, p.x); break;
      case 2: turned = Vector2(farU - p.x, farV - p.y); break;
      case 3: turned = Vector2(p.y, farU - p.x); break;
      default: break;
    }
    value = turned + shift;
  }
}

}  // namespace

void rasterizeFixedCharts(const std::vector<TileWork*>& charts, double c, const Vector2& origin, int32_t columns,
                          int32_t rows) {
  for (TileWork* work : charts) {
    work->rotation = 0;
    const double lowerU = std::floor((work->boxMin.x - origin.x) / c) - 1.0;
    const double lowerV = std::floor((work->boxMin.y - origin.y) / c) - 1.0;
    const double upperU = cellIndexAboveExact(work->boxMax.x, origin.x, c);
    const double upperV = cellIndexAboveExact(work->boxMax.y, origin.y, c);
    const double firstU = std::max(lowerU, -1.0), firstV = std::max(lowerV, -1.0);
    const double lastU = std::min(upperU, double(columns)), lastV = std::min(upperV, double(rows));
    if (!(firstU <= lastU && firstV <= lastV)) {
      work->w = work->h = 0;
      work->outline = ChartOutline();
      continue;
    }
    work->w = int32_t(lastU - firstU) + 1;
    work->h = int32_t(lastV - firstV) + 1;
    work->position = Vector2(firstU, firstV);
    const Vector2 rasterOrigin = origin + Vector2(firstU, firstV) * c;
    if (firstU == lowerU && firstV == lowerV && lastU == upperU && lastV == upperV) {
      rasterizeChart(*work, c, rasterOrigin, 1.0);
    } else {
      const Vector2 clipMax = origin + Vector2(lastU + 1.0, lastV + 1.0) * c;
      rasterizeChart(*work, c, rasterOrigin, 1.0, &rasterOrigin, &clipMax);
    }
  }
}

LaneVectors fixedSkyline(const std::vector<TileWork*>& charts, int32_t n) {
  LaneVectors lanes;
  lanes.rightEdge.assign(size_t(n), -1);
  lanes.firstLeft.assign(size_t(n), kUnsetLane);
  for (const TileWork* work : charts) {
    if (work->h <= 0) continue;
    const int32_t x = int32_t(work->position.x), y = int32_t(work->position.y);
    const int32_t lo = std::max(y, 0), hi = std::min(n - 1, y + work->h - 1);
    if (lo <= hi) insertRowInterval(lanes.intervals, lo, hi);
    for (int32_t j = 0; j < work->h; ++j) {
      const int32_t lane = y + j;
      const CellSpan& span = work->outline.rowSpans[size_t(j)];
      if (lane < 0 || lane >= n || isEmptySpan(span)) continue;
      int32_t& right = lanes.rightEdge[size_t(lane)];
      right = std::max(right, std::max(span.hi + x, 0));
      int32_t& left = lanes.firstLeft[size_t(lane)];
      const int32_t near = std::max(span.lo + x, 0);
      if (left == kUnsetLane || near < left) left = near;
    }
  }
  return lanes;
}

PackReport packCharts(std::vector<TileChart>& charts, double gap, int32_t rotations, bool optimize) {
  PackReport report;
  if (!(gap >= kSmallestGap)) gap = kSmallestGap;   // also NaN
  const double c = std::min(gap, 1.0) * 0.5;
  rotations = rotations >= 4 ? 4 : 1;

  std::vector<TileWork> works(charts.size());
  std::vector<TileWork*> freeCharts, fixedCharts;
  for (size_t i = 0; i < charts.size(); ++i) {
    TileWork& work = works[i];
    work.index = int32_t(i);
    work.chart = &charts[i];
    if (charts[i].uv.empty()) continue;   // nothing to place or to avoid
    measureChart(work);
    if (charts[i].fixed > 0) {
      fixedCharts.push_back(&work);
    } else {
      work.base = work.boxMin;
      freeCharts.push_back(&work);
    }
  }
  report.freeCharts = int32_t(freeCharts.size());
  if (freeCharts.empty()) return report;

  double scale = 0.0;
  Frame frame;
  PackEffort effort;
  if (fixedCharts.empty() || (!optimize && !fixedFrame(fixedCharts, c, frame))) {
    if (optimize) {
      scale = searchScale(freeCharts, c, rotations, effort);
    } else if (packAtScale(freeCharts, c, rotations, 1.0, &effort) < kLargest) {
      scale = 1.0;
    }
  } else if (optimize) {
    const int32_t n = int32_t(std::floor(1.0 / c));
    rasterizeFixedCharts(fixedCharts, c, Vector2(0.0, 0.0), n + 1, n);
    scale = searchScaleWithFixed(freeCharts, c, rotations, Vector2(0.0, 0.0), fixedSkyline(fixedCharts, n),
                                 effort);
  } else {
    // Scale 1 around the fixed charts in their frame; the lanes grow to the largest free chart,
    // within the frame's reach.
    const double largest = largestFreeRasterSide(freeCharts, c, 1.0);
    const double laneLimit = std::floor((2.0 * kFrameReach + 1.0) / c);
    if (largest <= laneLimit) {
      rasterizeFreeCharts(freeCharts, c, 1.0);
      const int32_t n = std::max(frame.lanes, int32_t(largest));
      if (packAroundFixed(freeCharts, c, rotations, frame.origin, fixedSkyline(fixedCharts, n), &effort) < kLargest)
        scale = 1.0;
    }
  }
  report.scale = scale;
  report.placements = effort.placements;
  if (!(scale > 0.0)) return report;
  for (TileWork* work : freeCharts) {
    if (!work->placed) continue;
    moveIntoPlace(*work, c, scale);
    work->chart->moved = true;
    ++report.movedCharts;
  }
  return report;
}

}  // namespace islandtiler
