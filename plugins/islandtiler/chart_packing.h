// The chart packer of `islandtiler`: free charts are turned by quarter turns, scaled by one common
// factor and moved into the unit square around the fixed charts, which never change.
#pragma once

#include <cstdint>
#include <vector>

#include "mathlib/vector2.h"
#include "plugins/islandtiler/skyline_packing.h"
#include "plugins/islandtiler/tile_records.h"

namespace islandtiler {

// Smallest packing gap; the grid cell is half the gap.
constexpr double kSmallestGap = 1.0 / 8192.0;

// What a packing did.
struct PackReport {
  int32_t freeCharts = 0;
  int32_t movedCharts = 0;   // free charts given a place; the others keep their values
  double scale = 0.0;        // common scale applied to the moved charts
  int64_t placements = 0;    // charts placed over all packing runs (the work of the search)
};

// Packs the charts: those with fixed <= 0 are free. gap: spacing in UV units (at least
// kSmallestGap is used); rotations: 1 or 4 quarter turns tried per chart; optimize: search the
// common scale that fills the unit square (else scale 1). Free charts that get a place have their uv
// values turned, scaled and moved there, each lying inside the cells its turned raster occupies, so
// moved charts keep the gap to each other and to fixed charts. When no layout is found (nothing fits
// even at the smallest scale, or with optimize off a chart exceeds the grid) the free charts keep
// their values. Fixed charts are never changed.
PackReport packCharts(std::vector<TileChart>& charts, double gap, int32_t rotations, bool optimize);

// Rasterises fixed charts where they are on a grid with the origin; only cells inside the window of
// grid cells [-1, columns] x [-1, rows] are kept, so far-off values never make large rasters. Sets
// each chart's w, h, position (its raster's first cell) and rotation 0; a chart wholly outside the
// window gets w = h = 0.
void rasterizeFixedCharts(const std::vector<TileWork*>& charts, double c, const mathlib::Vector2& origin,
                          int32_t columns, int32_t rows);

// The lane vectors of n lanes that rasterised fixed charts leave.
LaneVectors fixedSkyline(const std::vector<TileWork*>& charts, int32_t n);

}  // namespace islandtiler
