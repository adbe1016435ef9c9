#pragma once
// The per-chart pipeline: one chart of the atlas driver from its polygons to its placed UV layout
// (triangulate, flatten, relax, then orient it or fit it to the old UVs the user kept).
#include <cstdint>
#include <set>

#include "host/host_api.h"
#include "mathlib/vector2.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// Results of parametrizeChart.
constexpr int32_t kChartPlaced = 0;      // the chart has its finished layout
constexpr int32_t kChartFailed = 1;      // the chart cannot be flattened; the driver drops it
constexpr int32_t kChartCancelled = -1;  // the user stopped during the relaxation; the layout is complete

// Host point identifiers (ordered).
using PointIdSet = std::set<PointId>;

// The old UV of host point `point` as seen from the first polygon of `polygons` that shows one
// (its own value there, else the point's value), read from the map selected for reading on `op`.
// False when no polygon shows one, or when the value shown is not finite.
bool readUvSeenFromPolygons(EditOperation* op, PointId point, const uvcore::PolygonSet& polygons,
                            mathlib::Vector2& out);

// Triangulates `chart`, flattens it (flattenChart), relaxes it with `relaxationIteration` sweeps
// (advancing `progress` by exactly that many steps), then places it:
// - no selected point of `selectedPointIds` with an old UV in the chart: orientChart;
// - one or two such kept points: orientChart, then fitChartToKeptUvs onto the old UVs; with one
//   point the chart is then turned about it towards the old layout of all its vertices;
// - three or more: the relaxed layout is re-solved by LSCM with the kept points pinned on their
//   old UVs.
// When the old UVs run clockwise over the chart, the fit happens in the mirrored frame and v is
// negated at the end, so kept points still land on their old UVs. Old UVs are read from the map
// that the caller selected for reading on `op`.
// Fills the chart's vertexPolygons, triangles, uv, fixedCount (and fixedU / fixedV when it is 1).
// Every vertex of the chart's polygons gets a finite UV when the result is not kChartFailed.
// Returns kChartPlaced, kChartFailed or kChartCancelled. std::bad_alloc from the solvers passes.
int32_t parametrizeChart(EditOperation* op, uvcore::ProgressContext& progress, uvcore::PatchRecord& chart,
                         const uvcore::PointList& points, const std::set<int>& boundaryPoints, int32_t fillHole,
                         const PointIdSet& selectedPointIds, int32_t makeFast, double approximation,
                         double boundaryPreservationWeight, double normScale, int32_t relaxationIteration);

}  // namespace atlas
