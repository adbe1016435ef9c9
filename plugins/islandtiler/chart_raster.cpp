/*
 * Turns each chart's triangles into the outline of the grid cells they cover. rasterizeChart
 * offsets and scales the UVs, can clip each triangle to a box, and passes each triangle to
 * rasterizeTriangle. rasterizeTriangle walks the three edges with rasterizeEdge into a
 * per-triangle RowExtents, then fills each row between its first and last marked cell as one run
 * of the chart's ChartRaster. Runs are collected unsorted: normalize must run before occupied or
 * outline read them, and grown returns a copy that is already normalized. Only the grown copy's
 * outline is kept in the TileWork.
 */
#include "plugins/islandtiler/chart_raster.h"

#include <algorithm>
#include <cmath>

namespace islandtiler {

using mathlib::Vector2;

namespace {

constexpr double kIndexLimit = 1073741824.0;   // 2^30: far beyond any grid, safe to add small numbers to

// Inputs are floors or ceilings, so truncation loses nothing. NaN fails every comparison and so
// lands on -2^30 with the values below the range.
int32_t saturatedIndex(double t) {
  if (!(t > -kIndexLimit)) return -int32_t(kIndexLimit);   // also NaN
  if (t > kIndexLimit) return int32_t(kIndexLimit);
  return int32_t(t);
}

// Sutherland-Hodgman clip of a convex polygon against one side of an axis-aligned box.
void clipAgainst(std::vector<Vector2>& polygon, int axis, double bound, bool keepAbove, std::vector<Vector2>& out) {
  // Keeps each vertex on the kept side and adds the crossing point of each edge whose ends lie on
  // opposite sides. Where aIn != bIn the two ends differ on this axis, so the denominator is
  // nonzero.
  out.clear();
  const size_t n = polygon.size();
  for (size_t i = 0; i < n; ++i) {
    const Vector2& a = polygon[i];
    const Vector2& b = polygon[(i + 1) % n];
    const bool aIn = keepAbove ? a[axis] >= bound : a[axis] <= bound;
    const bool bIn = keepAbove ? b[axis] >= bound : b[axis] <= bound;
    if (aIn) out.push_back(a);
    if (aIn != bIn) {
      const double t = (bound - a[axis]) / (b[axis] - a[axis]);
      Vector2 p = a + (b - a) * t;
      // Setting the coordinate exactly to the bound stops rounding in t from leaving the point
      // just outside the box for the next clip.
      p[axis] = bound;
      out.push_back(p);
    }
  }
  // The result ends up in polygon, and out holds the old vertices as scratch for the next call.
  polygon.swap(out);
}

bool insideBox(const Vector2& p, const Vector2& lo, const Vector2& hi) {
  return p.x >= lo.x && p.y >= lo.y && p.x <= hi.x && p.y <= hi.y;
}

}  // namespace

// ---------------------------------------------------------------- cell indices

CellIndex cellIndexBelow(const Vector2& p, const Vector2& origin, double c) {
  return {saturatedIndex(std::floor((p.x - origin.x) / c)), saturatedIndex(std::floor((p.y - origin.y) / c))};
}

double cellIndexAboveExact(double p, double origin, double c) {
  const double t = (p - origin) / c;
  const double up = std::ceil(t);
  // With c = 0.5 and origin 0, p = 1.2 gives t = 2.4 and the result 3. p = 1.0 gives t = 2 and
  // also 3, because p lies in cell 2 and the end is exclusive.
  return up == std::floor(t) ? up + 1.0 : up;
}

CellIndex cellIndexAbove(const Vector2& p, const Vector2& origin, double c) {
  return {saturatedIndex(cellIndexAboveExact(p.x, origin.x, c)), saturatedIndex(cellIndexAboveExact(p.y, origin.y, c))};
}

// ---------------------------------------------------------------- one triangle's rows

void RowExtents::reset(int32_t width, int32_t height) {
  w = width;
  h = height;
  // first = width and last = -1 leave each row empty until markCell's min and max update it, so no
  // flag is needed.
  first.assign(size_t(height), width);
  last.assign(size_t(height), -1);
}

void RowExtents::markCell(int32_t x, int32_t y) {
  y = std::min(std::max(y, 0), h - 1);
  x = std::min(std::max(x, 0), w - 1);
  first[size_t(y)] = std::min(first[size_t(y)], x);
  last[size_t(y)] = std::max(last[size_t(y)], x);
}

void rasterizeEdge(RowExtents& raster, double c, const Vector2& origin, Vector2 a, Vector2 b) {
  Vector2 d = b - a;
  if (d.x == 0.0 && d.y == 0.0) {
    const CellIndex cell = cellIndexBelow(a, origin, c);
    raster.markCell(cell.u, cell.v);
    return;
  }
  // Walking along the longer axis keeps |slope| <= 1, so each major cell moves the minor cell at
  // most once. The swap makes the walk always run up the major axis.
  const int major = std::fabs(d.y) > std::fabs(d.x) ? 1 : 0;
  const int minor = 1 - major;
  if (b[major] < a[major]) {
    std::swap(a, b);
    d = -d;
  }
  const CellIndex start = cellIndexBelow(a, origin, c);
  const CellIndex end = cellIndexAbove(b, origin, c);
  const int32_t first = major ? start.v : start.u;
  const int32_t last = (major ? end.v : end.u) - 1;
  int32_t m = major ? start.u : start.v;
  // fMajor and fMinor are a's position inside its cell as fractions of c. e is how far the edge
  // has moved across the current minor cell toward the side it heads for, and it crosses when e
  // reaches 1.
  const double fMajor = std::fmod(a[major] - origin[major], c) / c;
  const double fMinor = std::fmod(a[minor] - origin[minor], c) / c;
  const double slope = d[minor] / d[major];
  const int32_t step = slope > 0.0 ? 1 : (slope < 0.0 ? -1 : 0);
  const double rise = std::fabs(slope);
  double e = step == -1 ? 1.0 - fMinor : fMinor;
  auto mark = [&](int32_t i, int32_t minorCell) {
    if (major) raster.markCell(minorCell, i);
    else raster.markCell(i, minorCell);
  };
  // For example, with c = 1, origin 0, a = (0.5, 0.2) and b = (2.5, 1.0), the walk covers x cells
  // 0..2. e goes 0.2, 0.4, 0.8, then reaches 1.0 in cell 2, so (2, 1) is marked as well as (2, 0),
  // since b lies on the row boundary y = 1.
  for (int32_t i = first; i <= last; ++i) {
    mark(i, m);
    // share is the fraction of major cell i that the segment spans: the first cell loses the part
    // before a, and the last cell ends at b.
    double share = i == last ? (b[major] - (double(last) * c + origin[major])) / c : 1.0;
    if (i == first) share -= fMajor;
    e += rise * share;
    if (e >= 1.0) {
      e -= 1.0;
      m += step;
      // Marking the new minor cell at the same major index joins the edge's cells side by side,
      // with no diagonal-only steps.
      if (step != 0) mark(i, m);
    }
  }
}

// ---------------------------------------------------------------- chart raster

void ChartRaster::markRun(int32_t y, int32_t lo, int32_t hi) {
  if (y < 0 || y >= h) return;
  lo = std::min(std::max(lo, 0), w - 1);
  hi = std::min(std::max(hi, 0), w - 1);
  if (hi < lo) std::swap(lo, hi);
  runs_.push_back({y, lo, hi});
  // A new run may break the sorted order, so readers need another normalize.
  normalized_ = false;
}

void ChartRaster::normalize() {
  if (normalized_) return;
  std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.row != b.row ? a.row < b.row : a.lo < b.lo; });
  size_t kept = 0;
  for (size_t i = 0; i < runs_.size(); ++i) {
    // Runs that overlap or touch merge; for example, 3..5 and 6..8 on one row become 3..8.
    if (kept > 0 && runs_[kept - 1].row == runs_[i].row && runs_[i].lo <= runs_[kept - 1].hi + 1) {
      runs_[kept - 1].hi = std::max(runs_[kept - 1].hi, runs_[i].hi);
    } else {
      runs_[kept++] = runs_[i];
    }
  }
  runs_.resize(kept);
  // Each row's runs are counted into the next slot, and a prefix sum then turns the counts into
  // start offsets.
  rowStart_.assign(size_t(h) + 1, 0);
  for (const Run& run : runs_) ++rowStart_[size_t(run.row) + 1];
  for (int32_t y = 0; y < h; ++y) rowStart_[size_t(y) + 1] += rowStart_[size_t(y)];
  normalized_ = true;
}

ChartRaster ChartRaster::grown() const {
  ChartRaster result(w, h);
  result.runs_.reserve(runs_.size() * 4);
  for (const Run& run : runs_) {
    result.runs_.push_back(run);
    // Cells on the raster's border do not grow.
    if (run.row < 1 || run.row > h - 2) continue;
    // Clamping lo to 1 and hi to w - 2 also stops growth from border columns, so every added run
    // lies inside the raster without clamping.
    const int32_t lo = std::max(run.lo, 1), hi = std::min(run.hi, w - 2);
    if (hi < lo) continue;
    for (int32_t y = run.row - 1; y <= run.row + 1; ++y) result.runs_.push_back({y, lo - 1, hi + 1});
  }
  // Only runs_ is read above, so the source need not be normalized, and the returned copy can be
  // read at once.
  result.normalize();
  return result;
}

bool ChartRaster::occupied(int32_t x, int32_t y) const {
  // Before normalize, rowStart_ is empty or stale, so it is not read.
  if (!normalized_ || y < 0 || y >= h) return false;
  for (int32_t i = rowStart_[size_t(y)]; i < rowStart_[size_t(y) + 1]; ++i)
    if (runs_[size_t(i)].lo <= x && x <= runs_[size_t(i)].hi) return true;
  return false;
}

// Reads rowStart_, so it needs a normalized raster such as grown() returns.
ChartOutline ChartRaster::outline() const {
  ChartOutline result;
  result.w = w;
  result.h = h;
  // Rows and columns without cells keep the empty spans {w, -1} and {h, -1}. A normalized row's
  // runs are sorted, so its first lo and last hi give the span.
  result.rowSpans.assign(size_t(h), CellSpan{w, -1});
  result.columnSpans.assign(size_t(w), CellSpan{h, -1});
  result.firstRow.assign(size_t(w), 0);
  result.lastRow.assign(size_t(w), 0);
  result.firstColumn.assign(size_t(h), 0);
  result.lastColumn.assign(size_t(h), 0);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t begin = rowStart_[size_t(y)], end = rowStart_[size_t(y) + 1];
    if (begin == end) continue;
    result.rowSpans[size_t(y)] = {runs_[size_t(begin)].lo, runs_[size_t(end - 1)].hi};
    result.firstColumn[size_t(y)] = runs_[size_t(begin)].lo == 0;
    result.lastColumn[size_t(y)] = runs_[size_t(end - 1)].hi == w - 1;
    if (y == 0 || y == h - 1)
      for (int32_t i = begin; i < end; ++i)
        for (int32_t x = runs_[size_t(i)].lo; x <= runs_[size_t(i)].hi; ++x) {
          if (y == 0) result.firstRow[size_t(x)] = 1;
          if (y == h - 1) result.lastRow[size_t(x)] = 1;
        }
  }
  // Column spans: sweep the rows upwards (first occupied row) and downwards (last), each column
  // taken the first time a run covers it; `next` skips the columns already taken.
  std::vector<int32_t> next(size_t(w) + 1);
  // Returns the lowest column >= x not yet taken in this pass, with w as a sentinel. Path halving
  // keeps the chains short, so each column is visited about once per pass.
  auto find = [&](int32_t x) {
    while (next[size_t(x)] != x) {
      next[size_t(x)] = next[size_t(next[size_t(x)])];
      x = next[size_t(x)];
    }
    return x;
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t x = 0; x <= w; ++x) next[size_t(x)] = x;
    for (int32_t k = 0; k < h; ++k) {
      const int32_t y = pass == 0 ? k : h - 1 - k;
      for (int32_t i = rowStart_[size_t(y)]; i < rowStart_[size_t(y) + 1]; ++i) {
        const Run& run = runs_[size_t(i)];
        for (int32_t x = find(run.lo); x <= run.hi; x = find(x)) {
          if (pass == 0) result.columnSpans[size_t(x)].lo = y;
          else result.columnSpans[size_t(x)].hi = y;
          next[size_t(x)] = x + 1;
        }
      }
    }
  }
  return result;
}

// ---------------------------------------------------------------- triangles and charts

void rasterizeTriangle(ChartRaster& raster, double c, const Vector2& origin, const Vector2& p0, const Vector2& p1,
                       const Vector2& p2, RowExtents& scratch) {
  const Vector2 low(std::min({p0.x, p1.x, p2.x}), std::min({p0.y, p1.y, p2.y}));
  const Vector2 high(std::max({p0.x, p1.x, p2.x}), std::max({p0.y, p1.y, p2.y}));
  const CellIndex lower = cellIndexBelow(low, origin, c);
  const CellIndex upper = cellIndexAbove(high, origin, c);
  // The box is at least one cell each way, so a point or a zero-area edge still gets a scratch
  // raster.
  const int32_t width = std::max(upper.u - lower.u, 1), height = std::max(upper.v - lower.v, 1);
  // Scratch indices count from the box's first cell, and lower is added back when the rows are
  // copied out.
  const Vector2 localOrigin(origin.x + c * lower.u, origin.y + c * lower.v);
  scratch.reset(width, height);
  rasterizeEdge(scratch, c, localOrigin, p0, p1);
  rasterizeEdge(scratch, c, localOrigin, p0, p2);
  rasterizeEdge(scratch, c, localOrigin, p1, p2);
  // A triangle is convex, so its cells in one row form a single interval.
  for (int32_t row = 0; row < height; ++row)
    if (scratch.first[size_t(row)] <= scratch.last[size_t(row)])
      raster.markRun(lower.v + row, lower.u + scratch.first[size_t(row)], lower.u + scratch.last[size_t(row)]);
}

void rasterizeChart(TileWork& work, double c, const Vector2& origin, double scale, const Vector2* clipMin,
                    const Vector2* clipMax) {
  const TileChart& chart = *work.chart;
  std::vector<Vector2> values(chart.uv.size());
  for (size_t i = 0; i < values.size(); ++i) values[i] = (chart.uv[i] - work.base) * scale;
  ChartRaster raster(work.w, work.h);
  RowExtents scratch;
  std::vector<Vector2> polygon, spare;
  for (const std::array<int32_t, 3>& triangle : chart.triangles) {
    const Vector2& p0 = values[size_t(triangle[0])];
    const Vector2& p1 = values[size_t(triangle[1])];
    const Vector2& p2 = values[size_t(triangle[2])];
    if (clipMin == nullptr ||
        (insideBox(p0, *clipMin, *clipMax) && insideBox(p1, *clipMin, *clipMax) && insideBox(p2, *clipMin, *clipMax))) {
      rasterizeTriangle(raster, c, origin, p0, p1, p2, scratch);
      continue;
    }
    // The clipped polygon stays convex and is fanned from its first vertex. One or two points left
    // become a zero-area triangle, so their cells still count. An empty result marks nothing.
    polygon.assign({p0, p1, p2});
    for (int axis = 0; axis < 2 && !polygon.empty(); ++axis) {
      clipAgainst(polygon, axis, (*clipMin)[axis], true, spare);
      if (!polygon.empty()) clipAgainst(polygon, axis, (*clipMax)[axis], false, spare);
    }
    if (polygon.size() == 1 || polygon.size() == 2) {
      rasterizeTriangle(raster, c, origin, polygon.front(), polygon.back(), polygon.back(), scratch);
    }
    for (size_t i = 1; i + 1 < polygon.size(); ++i)
      rasterizeTriangle(raster, c, origin, polygon[0], polygon[i], polygon[i + 1], scratch);
  }
  raster.normalize();
  // The raster and its runs are freed on return, and only the grown outline stays.
  work.outline = raster.grown().outline();
}

Vector2 freeRasterSize(const TileWork& work, double c, double scale) {
  // For example, with c = 0.25 and a span [0, 0.6], t = (0.6 + 0.25) / 0.25 = 3.4, which gives
  // ceil 4, plus 1, for 5 cells. Cell 0 is [-0.25, 0), cells 1..3 cover the span, and cell 4 is
  // the far margin.
  return {cellIndexAboveExact(work.boxSize.x * scale, -c, c) + 1.0, cellIndexAboveExact(work.boxSize.y * scale, -c, c) + 1.0};
}

void rasterizeFreeCharts(const std::vector<TileWork*>& charts, double c, double scale) {
  const Vector2 origin(-c, -c);
  for (TileWork* work : charts) {
    const Vector2 size = freeRasterSize(*work, c, scale);
    work->w = int32_t(size.x);
    work->h = int32_t(size.y);
    // rasterizeChart builds its raster at work->w by work->h, so these must be set first. No clip
    // box is passed, so free charts are rasterised whole.
    rasterizeChart(*work, c, origin, scale);
  }
}

}  // namespace islandtiler
