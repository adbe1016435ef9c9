// Rasterisation of charts on a grid of square cells of side c: the cells a chart's triangles cover,
// grown by one cell on every side, reduced to the outline the placement rules read.
//
// A raster is kept as runs of occupied cells per row, so its memory follows the chart's outline
// rather than its area; a point p lies in cell floor((p - origin) / c) on each axis.
#pragma once

#include <cstdint>
#include <vector>

#include "mathlib/vector2.h"
#include "plugins/islandtiler/tile_records.h"

namespace islandtiler {

struct CellIndex {
  int32_t u = 0, v = 0;
};

// floor((p - origin) / c) per axis (saturated far outside the int32 range).
CellIndex cellIndexBelow(const mathlib::Vector2& p, const mathlib::Vector2& origin, double c);
// One more than the index of the cell that holds p: with t = (p - origin) / c, ceil(t), plus 1 when
// t is a whole number. [below, above) is the range of cells a closed interval of points occupies.
CellIndex cellIndexAbove(const mathlib::Vector2& p, const mathlib::Vector2& origin, double c);
// The same per axis as doubles, for sizes that may not fit in an int32.
double cellIndexAboveExact(double p, double origin, double c);

// The first and last marked cell of every row of a small raster (one triangle's box).
struct RowExtents {
  int32_t w = 0, h = 0;
  std::vector<int32_t> first, last;   // first > last: nothing marked in the row
  void reset(int32_t width, int32_t height);
  // Clamps y to [0, h - 1] and x to [0, w - 1], then marks the cell.
  void markCell(int32_t x, int32_t y);
};

// Marks the cells that the segment a-b crosses (a DDA walk along its major axis).
void rasterizeEdge(RowExtents& raster, double c, const mathlib::Vector2& origin, mathlib::Vector2 a,
                   mathlib::Vector2 b);

// Occupied cells of one chart raster of w x h cells, as runs per row.
class ChartRaster {
 public:
  ChartRaster(int32_t width, int32_t height) : w(width), h(height) {}
  // Marks cells lo..hi of row y, both clamped into [0, w - 1]; a row outside [0, h) is skipped.
  void markRun(int32_t y, int32_t lo, int32_t hi);
  // Clamps y and x into the raster and marks the cell.
  void markCell(int32_t x, int32_t y) { markRun(y < 0 ? 0 : (y >= h ? h - 1 : y), x, x); }
  // Sorts and merges the runs of every row; reading functions need this first.
  void normalize();
  // The copy grown by one cell: the 8 neighbours of every occupied cell off the raster's border.
  ChartRaster grown() const;
  // Row and column spans and the border lines.
  ChartOutline outline() const;
  bool occupied(int32_t x, int32_t y) const;   // after normalize()

  const int32_t w, h;

 private:
  struct Run {
    int32_t row, lo, hi;
  };
  std::vector<Run> runs_;
  std::vector<int32_t> rowStart_;   // after normalize(): runs of row y are [rowStart_[y], rowStart_[y + 1])
  bool normalized_ = false;
};

// Marks the cells of the triangle p0 p1 p2: per row, every cell between the first and the last cell
// its three edges cross. `scratch` is working memory.
void rasterizeTriangle(ChartRaster& raster, double c, const mathlib::Vector2& origin, const mathlib::Vector2& p0,
                       const mathlib::Vector2& p1, const mathlib::Vector2& p2, RowExtents& scratch);

// The grown raster outline of one chart: its values (uv - base) * scale are rasterised on a grid of
// cell c with its cell (0, 0) at `origin`, into work.w x work.h cells (set before the call). With a
// clip box, triangle parts outside it are left out (fixed charts far outside the packing grid).
void rasterizeChart(TileWork& work, double c, const mathlib::Vector2& origin, double scale,
                    const mathlib::Vector2* clipMin = nullptr, const mathlib::Vector2* clipMax = nullptr);

// Raster size (w, h) of a free chart at the scale: cellIndexAbove(boxSize * scale) + 1 with the
// origin (-c, -c), as doubles (one free cell of margin on each side).
mathlib::Vector2 freeRasterSize(const TileWork& work, double c, double scale);

// Rasterises every free chart at the scale with the grid origin (-c, -c); the caller has checked
// that the sizes fit.
void rasterizeFreeCharts(const std::vector<TileWork*>& charts, double c, double scale);

}  // namespace islandtiler
