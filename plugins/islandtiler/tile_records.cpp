/*
 * Turns a chart's unturned outline into the lane spans and border lines of any of its four
 * quarter-turn rotations. Each turned lane is an original row or column span, read forward or in
 * reverse, and mirrored against the raster size where the turn flips that axis. turnOutline builds
 * a full RotationProfile from both lane directions and the reordered border lines.
 */
#include "plugins/islandtiler/tile_records.h"

#include <algorithm>

namespace islandtiler {

namespace {

// Reflects a span across a line of `size` cells: size 5 maps (0, 1) to (3, 4). An empty span
// (size, -1) maps to itself, so the empty encoding survives the turn.
CellSpan mirrored(const CellSpan& span, int32_t size) { return {size - 1 - span.hi, size - 1 - span.lo}; }

std::vector<uint8_t> reversed(const std::vector<uint8_t>& line) { return std::vector<uint8_t>(line.rbegin(), line.rend()); }

}  // namespace

int32_t turnedLaneSpans(const ChartOutline& o, int32_t rotation, bool acrossRows, std::vector<CellSpan>& out) {
  const std::vector<CellSpan>& rows = o.rowSpans;
  const std::vector<CellSpan>& columns = o.columnSpans;
  const int32_t w = o.w, h = o.h;
  // Across rows the lanes are the turned raster's rows; across columns its columns.
  const int32_t count = acrossRows ? turnedHeight(o, rotation) : turnedWidth(o, rotation);
  out.resize(size_t(count));
  for (int32_t j = 0; j < count; ++j) {
    CellSpan& span = out[size_t(j)];
    // Selector 0..3 picks the rotation across rows and 4..7 across columns. Example: w = 3, h = 2,
    // rotation 1 across rows gives three lanes; lane j is original column j mirrored against h, so
    // a column span (1, 1) becomes (0, 0).
    switch ((acrossRows ? 0 : 4) + rotation) {
      case 0: span = rows[size_t(j)]; break;
      case 1: span = mirrored(columns[size_t(j)], h); break;
      case 2: span = mirrored(rows[size_t(h - 1 - j)], w); break;
      case 3: span = columns[size_t(w - 1 - j)]; break;
      case 4: span = columns[size_t(j)]; break;
      case 5: span = rows[size_t(h - 1 - j)]; break;
      case 6: span = mirrored(columns[size_t(w - 1 - j)], h); break;
      default: span = mirrored(rows[size_t(j)], w); break;
    }
  }
  return count;
}

RotationProfile turnOutline(const ChartOutline& o, int32_t rotation) {
  RotationProfile p;
  p.width = turnedWidth(o, rotation);
  p.height = turnedHeight(o, rotation);
  turnedLaneSpans(o, rotation, true, p.rowSpans);
  turnedLaneSpans(o, rotation, false, p.columnSpans);
  switch (rotation) {
    case 0:
      p.firstRow = o.firstRow, p.lastRow = o.lastRow, p.firstColumn = o.firstColumn, p.lastColumn = o.lastColumn;
      break;
    case 1:   // rows are the columns read from the top down; columns the last and first rows
      p.firstRow = reversed(o.firstColumn), p.lastRow = reversed(o.lastColumn);
      p.firstColumn = o.lastRow, p.lastColumn = o.firstRow;
      break;
    case 2:
      p.firstRow = reversed(o.lastRow), p.lastRow = reversed(o.firstRow);
      p.firstColumn = reversed(o.lastColumn), p.lastColumn = reversed(o.firstColumn);
      break;
    default:  // rows are the last and first columns; columns the first and last rows reversed
      p.firstRow = o.lastColumn, p.lastRow = o.firstColumn;
      p.firstColumn = reversed(o.firstRow), p.lastColumn = reversed(o.lastRow);
      break;
  }
  return p;
}

}  // namespace islandtiler
