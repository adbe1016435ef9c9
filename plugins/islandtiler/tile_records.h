// Records of the chart packer: a chart as the command hands it over, its raster outline, and the
// packer's working record of one chart.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mathlib/vector2.h"

namespace islandtiler {

// One chart (UV island) as the command hands it to the packer.
struct TileChart {
  int32_t fixed = 0;                                // > 0: stays where it is; <= 0: turned, scaled, moved
  std::vector<int32_t> corners;                     // its UvCorner indices, ascending
  std::vector<mathlib::Vector2> uv;                 // the UV of each entry of `corners`; changed in place
  std::vector<std::array<int32_t, 3>> triangles;    // triangles as indices into `uv`
  bool moved = false;                               // set by the packer: the chart was given a place
};

// Room levels 2^0 .. 2^(kRoomLevels - 1) cells at which the packer summarises holes and charts.
constexpr int kRoomLevels = 16;

// First and last occupied cell along a row or a column; an empty lane has lo > hi.
struct CellSpan {
  int32_t lo = 0;
  int32_t hi = -1;
};
inline bool isEmptySpan(const CellSpan& span) { return span.hi < span.lo; }

// The outline of a chart's grown raster (w columns along u, h rows along v), unturned: per row the
// first and last occupied column, per column the first and last occupied row (an empty row is
// (w, -1), an empty column (h, -1)), and the occupancy of the four border lines (rows from column 0,
// columns from row 0).
struct ChartOutline {
  int32_t w = 0, h = 0;
  std::vector<CellSpan> rowSpans, columnSpans;
  std::vector<uint8_t> firstRow, lastRow, firstColumn, lastColumn;
};

// The outline turned by r quarter turns counter-clockwise: cell (x, y) goes to (h-1-y, x) for r = 1,
// (w-1-x, h-1-y) for r = 2 and (y, w-1-x) for r = 3; for odd r the turned raster is h wide and w tall.
struct RotationProfile {
  int32_t width = 0, height = 0;
  std::vector<CellSpan> rowSpans, columnSpans;
  std::vector<uint8_t> firstRow, lastRow, firstColumn, lastColumn;
};

// The packer's record of one chart.
struct TileWork {
  int32_t index = 0;                 // position of the chart in the input
  TileChart* chart = nullptr;
  mathlib::Vector2 boxMin, boxMax;   // box of the chart's uv values
  mathlib::Vector2 boxSize;          // boxMax - boxMin
  mathlib::Vector2 base;             // values are rasterised as (uv - base) * scale: boxMin for free charts
  double hullArea = 0.0;             // area of the convex hull of the uv values
  int32_t w = 0, h = 0;              // raster size in cells
  ChartOutline outline;              // of the grown raster
  int32_t rotation = 0;              // quarter turns counter-clockwise
  mathlib::Vector2 position;         // cell of the grid on which cell (0, 0) of the turned raster lands
  mathlib::Vector2 offset;           // position in UV units plus the grid origin
  bool placed = false;
};

// Turned outline data (materialised from the unturned outline).
RotationProfile turnOutline(const ChartOutline& outline, int32_t rotation);

// The lane spans of the outline turned by `rotation`: its row spans when the lanes run across rows,
// its column spans otherwise. Writes into `out` (resized); returns the number of lanes.
int32_t turnedLaneSpans(const ChartOutline& outline, int32_t rotation, bool acrossRows, std::vector<CellSpan>& out);

inline int32_t turnedWidth(const ChartOutline& outline, int32_t rotation) { return rotation % 2 ? outline.h : outline.w; }
inline int32_t turnedHeight(const ChartOutline& outline, int32_t rotation) { return rotation % 2 ? outline.w : outline.h; }

}  // namespace islandtiler
