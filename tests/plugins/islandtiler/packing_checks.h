// Random charts and the invariants of a packed layout, for the packer's tests and benchmark.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "plugins/islandtiler/tile_records.h"

namespace islandtiler_test {

// A star-shaped chart of `corners` rim points around a centre, radii between half and all of
// `radius` (so it has notches), fanned from the centre.
islandtiler::TileChart starChart(std::mt19937& random, mathlib::Vector2 centre, double radius, int corners);
// An axis-aligned rectangle of two triangles.
islandtiler::TileChart rectangleChart(mathlib::Vector2 low, mathlib::Vector2 high);

// What a packing did to the charts, measured against their values before.
struct LayoutCheck {
  std::vector<std::string> faults;   // empty when every invariant holds
  double commonScale = 0.0;          // of the moved charts
  int moved = 0;
};

// Checks: fixed charts and charts that did not move are bit-identical to before; every moved chart
// lies in the unit square (when `inSquare`), is its old self turned by a quarter turn, scaled by one
// scale common to all moved charts, and moved; every moved chart keeps at least `gap` to every
// other chart. `tolerance`: the rounding allowed (relative for shapes, absolute for distances).
LayoutCheck checkLayout(const std::vector<islandtiler::TileChart>& before, const std::vector<islandtiler::TileChart>& after,
                        double gap, bool inSquare = true, double tolerance = 1e-9);

// Sum of |triangle area| of the charts over the area of the square that holds them (from 0).
double packingEfficiency(const std::vector<islandtiler::TileChart>& charts);

}  // namespace islandtiler_test
