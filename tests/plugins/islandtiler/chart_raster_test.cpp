// Chart rasterisation: cell rules of edges and triangles, the one-cell growth, and the outline data
// of the four quarter turns checked against a turned dense copy of the raster.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "plugins/islandtiler/chart_raster.h"
#include "plugins/islandtiler/tile_records.h"

namespace {

using islandtiler::CellSpan;
using islandtiler::ChartOutline;
using islandtiler::ChartRaster;
using islandtiler::RowExtents;
using mathlib::Vector2;

// Rows of a small raster as text, top row first: '#' occupied.
std::vector<std::string> picture(const ChartRaster& raster) {
  std::vector<std::string> rows;
  for (int32_t y = raster.h - 1; y >= 0; --y) {
    std::string row;
    for (int32_t x = 0; x < raster.w; ++x) row += raster.occupied(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> rowsOf(const RowExtents& extents) {
  std::vector<std::string> rows;
  for (int32_t y = extents.h - 1; y >= 0; --y) {
    std::string row(size_t(extents.w), '.');
    for (int32_t x = extents.first[size_t(y)]; x <= extents.last[size_t(y)]; ++x) row[size_t(x)] = '#';
    rows.push_back(row);
  }
  return rows;
}

using Rows = std::vector<std::string>;

TEST(CellIndex, BelowAndAboveBracketAClosedInterval) {
  const Vector2 origin(-0.5, 0.0);
  EXPECT_EQ(islandtiler::cellIndexBelow(Vector2(0.25, 1.0), origin, 0.5).u, 1);
  EXPECT_EQ(islandtiler::cellIndexBelow(Vector2(0.25, 1.0), origin, 0.5).v, 2);
  EXPECT_EQ(islandtiler::cellIndexAbove(Vector2(0.25, 1.0), origin, 0.5).u, 2);   // inside cell 1
  EXPECT_EQ(islandtiler::cellIndexAbove(Vector2(0.25, 1.0), origin, 0.5).v, 3);   // on the boundary: cell 2 too
  EXPECT_EQ(islandtiler::cellIndexBelow(Vector2(-1e300, 1e300), origin, 1e-4).u, -(1 << 30));   // saturated
}

TEST(EdgeRaster, CellsTheSegmentCrosses) {
  struct Case {
    Vector2 a, b;
    Rows expected;
  } cases[] = {
      // Parallel to u: one row from the cell of its left end to the cell of its right end.
      {{0.5, 1.5}, {3.5, 1.5}, {".....", ".....", "####.", "....."}},
      // An end exactly on a cell boundary also marks the cell that begins there.
      {{0.5, 0.5}, {3.0, 0.5}, {".....", ".....", ".....", "####."}},
      // A diagonal marks the cells it passes, with the step cell where it crosses a row.
      {{0.5, 0.25}, {3.5, 2.75}, {".....", "..##.", ".##..", "##..."}},
      // Ends are ordered along the major axis: the same cells both ways.
      {{3.5, 2.75}, {0.5, 0.25}, {".....", "..##.", ".##..", "##..."}},
      // A point marks its cell.
      {{2.2, 3.7}, {2.2, 3.7}, {"..#..", ".....", ".....", "....."}},
  };
  for (const Case& c : cases) {
    RowExtents raster;
    raster.reset(5, 4);
    islandtiler::rasterizeEdge(raster, 1.0, Vector2(0, 0), c.a, c.b);
    EXPECT_EQ(rowsOf(raster), c.expected) << c.a << " " << c.b;
  }
}

TEST(ChartRasterCells, TrianglesGrowthAndSpans) {
  islandtiler::RowExtents scratch;
  {   // Three points in one cell mark exactly that cell.
    ChartRaster raster(4, 4);
    islandtiler::rasterizeTriangle(raster, 1.0, Vector2(0, 0), Vector2(1.1, 2.1), Vector2(1.9, 2.2), Vector2(1.5, 2.9), scratch);
    raster.normalize();
    EXPECT_EQ(picture(raster), (Rows{"....", ".#..", "....", "...."}));
  }
  {   // A triangle fills every row between its edges.
    ChartRaster raster(5, 4);
    islandtiler::rasterizeTriangle(raster, 1.0, Vector2(0, 0), Vector2(0.5, 0.5), Vector2(4.5, 0.5), Vector2(0.5, 3.5), scratch);
    raster.normalize();
    EXPECT_EQ(picture(raster), (Rows{"##...", "###..", "####.", "#####"}));
  }
  {   // An interior cell grows into its 3 x 3 block; a cell on the border stays alone.
    ChartRaster raster(6, 5);
    raster.markCell(2, 2);
    raster.markCell(5, 0);
    raster.normalize();
    ChartRaster grown = raster.grown();
    EXPECT_EQ(picture(grown), (Rows{"......", ".###..", ".###..", ".###..", ".....#"}));
    ChartOutline outline = grown.outline();
    EXPECT_EQ(outline.rowSpans[4].lo, 6);   // an empty row: (w, -1)
    EXPECT_EQ(outline.rowSpans[4].hi, -1);
    EXPECT_EQ(outline.columnSpans[0].lo, 5);   // an empty column: (h, -1)
    EXPECT_EQ(outline.columnSpans[5].lo, 0);
    EXPECT_EQ(outline.columnSpans[5].hi, 0);
    EXPECT_EQ(outline.rowSpans[0].lo, 5);
    EXPECT_EQ(outline.lastColumn, (std::vector<uint8_t>{1, 0, 0, 0, 0}));
  }
}

// The dense raster turned by r quarter turns (cell (x, y) to (h-1-y, x) for r = 1, and so on).
std::vector<std::vector<uint8_t>> turnedDense(const ChartRaster& raster, int r) {
  const int w = raster.w, h = raster.h;
  const int tw = r % 2 ? h : w, th = r % 2 ? w : h;
  std::vector<std::vector<uint8_t>> cells(size_t(th), std::vector<uint8_t>(size_t(tw), 0));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!raster.occupied(x, y)) continue;
      int X = x, Y = y;
      if (r == 1) X = h - 1 - y, Y = x;
      if (r == 2) X = w - 1 - x, Y = h - 1 - y;
      if (r == 3) X = y, Y = w - 1 - x;
      cells[size_t(Y)][size_t(X)] = 1;
    }
  return cells;
}

TEST(ChartRasterCells, TurnedOutlinesMatchTheTurnedRaster) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(0.0, 9.0);
  for (int round = 0; round < 12; ++round) {
    ChartRaster raster(11, 8);
    RowExtents scratch;
    for (int t = 0; t < 3; ++t)
      islandtiler::rasterizeTriangle(raster, 1.0, Vector2(0, 0), Vector2(coordinate(random), coordinate(random) * 0.7),
                                     Vector2(coordinate(random), coordinate(random) * 0.7),
                                     Vector2(coordinate(random), coordinate(random) * 0.7), scratch);
    raster.normalize();
    const ChartRaster grown = raster.grown();
    const ChartOutline outline = grown.outline();
    for (int r = 0; r < 4; ++r) {
      const auto dense = turnedDense(grown, r);
      const islandtiler::RotationProfile profile = islandtiler::turnOutline(outline, r);
      const int th = int(dense.size()), tw = int(dense[0].size());
      ASSERT_EQ(profile.width, tw);
      ASSERT_EQ(profile.height, th);
      for (int y = 0; y < th; ++y) {
        CellSpan span{tw, -1};
        for (int x = 0; x < tw; ++x)
          if (dense[size_t(y)][size_t(x)]) span.lo = std::min(span.lo, x), span.hi = std::max(span.hi, x);
        EXPECT_EQ(profile.rowSpans[size_t(y)].lo, span.lo) << "r " << r << " row " << y;
        EXPECT_EQ(profile.rowSpans[size_t(y)].hi, span.hi) << "r " << r << " row " << y;
        EXPECT_EQ(profile.firstColumn[size_t(y)], dense[size_t(y)][0]) << "r " << r;
        EXPECT_EQ(profile.lastColumn[size_t(y)], dense[size_t(y)][size_t(tw - 1)]) << "r " << r;
      }
      for (int x = 0; x < tw; ++x) {
        CellSpan span{th, -1};
        for (int y = 0; y < th; ++y)
          if (dense[size_t(y)][size_t(x)]) span.lo = std::min(span.lo, y), span.hi = std::max(span.hi, y);
        EXPECT_EQ(profile.columnSpans[size_t(x)].lo, span.lo) << "r " << r << " column " << x;
        EXPECT_EQ(profile.columnSpans[size_t(x)].hi, span.hi) << "r " << r << " column " << x;
        EXPECT_EQ(profile.firstRow[size_t(x)], dense[0][size_t(x)]) << "r " << r;
        EXPECT_EQ(profile.lastRow[size_t(x)], dense[size_t(th - 1)][size_t(x)]) << "r " << r;
      }
    }
  }
}

TEST(ChartRasterCells, FreeChartsHaveOneMarginCellOnEachSide) {
  islandtiler::TileChart chart;
  chart.uv = {Vector2(2, 3), Vector2(2.75, 3), Vector2(2, 3.5)};
  chart.triangles = {{0, 1, 2}};
  islandtiler::TileWork work;
  work.chart = &chart;
  work.base = Vector2(2, 3);
  work.boxSize = Vector2(0.75, 0.5);
  std::vector<islandtiler::TileWork*> list{&work};
  islandtiler::rasterizeFreeCharts(list, 0.25, 1.0);
  EXPECT_EQ(work.w, 6);   // cells 1..4 hold values 0..0.75 (0.75 starts cell 4), margins 0 and 5
  EXPECT_EQ(work.h, 5);
  for (const CellSpan& span : work.outline.rowSpans) EXPECT_LE(span.lo, span.hi);   // growth reaches every row
  EXPECT_EQ(work.outline.rowSpans[0].lo, 0);
  EXPECT_EQ(work.outline.columnSpans[5].hi, 2);
}

}  // namespace
