#pragma once
// Chart box packing: the bounding boxes of the new charts are set side by side in UV space by a
// skyline placement, clear of each other, of the UV islands that stay, and of the charts fitted
// to kept UVs. The skyline runs along v; boxes are stacked along u.
//
// Two modes:
// - normalised (nothing kept, no fixed chart): boxes padded by a margin proportional to the
//   charts' size, scaled to a total area of 1, packed into a strip of width 1, made squarer once,
//   and the result scaled into the unit square;
// - obstacle (kept UV points or fixed charts): boxes keep their UV size, are padded by the gap and
//   placed in the free space around the kept islands and fixed charts, without final scaling.
#include <map>
#include <vector>

#include "mathlib/vector2.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// The box of one chart. `cellWidth` runs along u, `cellHeight` along v.
struct ChartBox {
    uvcore::PatchRecord* chart = nullptr;
    double minU = 0.0, minV = 0.0, maxU = 0.0, maxV = 0.0;  // bounding box of the chart's UVs
    double width = 0.0, height = 0.0;                       // maxU - minU, maxV - minV
    double cellWidth = 0.0, cellHeight = 0.0;               // the size placed (padded, scaled)
    double placedU = 0.0, placedV = 0.0;                    // lower corner of the placed cell
};

// An axis-aligned rectangle in UV that free charts must stay clear of.
struct ObstacleRect {
    double minU = 0.0, minV = 0.0, maxU = 0.0, maxV = 0.0;
};

// Position along v -> height along u of the skyline from that position up to the next key. Two
// keys with the largest double as height wall it in at both ends.
using Skyline = std::map<double, double>;

// Builds one box per chart, in list order: the bounding box of the finite UVs of its `uv` map
// (a chart without a finite UV gets an empty box at the origin); cells start at the box size.
std::vector<ChartBox> buildChartBoxes(uvcore::PatchList& charts);

// Places the charts. keptPoints: every UV point that the unselected polygons keep; islands: one
// triangle list per kept island whose `vertices` index keptPoints; gap: the packing gap.
// Normalised mode when there are neither kept points nor fixed charts (fixedCount >= 1), else
// obstacle mode. Only free charts (fixedCount < 1) are moved; their `uv` maps are rewritten.
void packCharts(uvcore::PatchList& charts, const std::vector<mathlib::Vector2>& keptPoints,
                const std::vector<uvcore::TriangleList>& islands, double gap);

// The normalised mode over the free charts' boxes: afterwards every UV of those charts lies in
// [0, 1] x [0, 1], each chart centred in its cell, and the cells do not overlap.
void packChartsInUnitSquare(const std::vector<ChartBox*>& boxes, double gap);

// Runs placeBoxesOnSkyline on the fresh skyline {-1: wall, 0: 0, 1: wall}; returns its result.
bool placeOnEmptySkyline(const std::vector<ChartBox*>& boxes);

// Skyline placement. Boxes go longest-along-v first (stable for equal lengths); each step takes
// the lowest skyline key (equal heights: lowest v first) whose run of keys at or below its height
// holds a remaining box, puts the longest such box at the run's start, and raises the skyline
// there by the box's cellWidth. Sets placedU / placedV of every placed box. Returns false when a
// box found no room (the boxes placed so far keep their positions). Same placements as re-sorting
// every key after every box, in O(log n) per step for ordinary layouts.
bool placeBoxesOnSkyline(const std::vector<ChartBox*>& boxes, Skyline& skyline);

// Raises the span [a, b) of the skyline to height t: b keeps the height that was in force there,
// a gets t, and the keys strictly between a and b are removed.
void raiseSkylineSpan(Skyline& skyline, double a, double b, double t);

// (largest placedU + cellWidth, largest placedV + cellHeight) over the boxes of free charts,
// starting at (0, 0).
mathlib::Vector2 measurePlacedExtent(const std::vector<ChartBox*>& boxes);

// Multiplies cellWidth and cellHeight of every box by factor.
void scaleCells(const std::vector<ChartBox*>& boxes, double factor);

}  // namespace atlas
