#pragma once
// The per-chart pipeline: one chart of the atlas driver from its polygons to its placed UV layout
// (triangulate, flatten, relax, then orient it or fit it to the old UVs the user kept).
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "host/host_api.h"
#include "mathlib/vector2.h"
#include "uvcore/atlas/local_chart.h"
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

// Settings of one atlas run that every chart's pipeline reads.
struct ChartSettings {
  const uvcore::PointList* points = nullptr;
  const std::set<int>* boundaryPoints = nullptr;
  LocalFlattenSettings flatten;  // also what a stored layout must have been flattened with
  bool keepUnrelaxed = false;  // keep each chart's layout before relaxation, to replay a stop
  const ChartLayoutStore* storedLayouts = nullptr;  // flattenings to take instead of flattening again
};

// What layoutChart leaves for placeChart.
struct ChartLayoutWork {
  int32_t result = kChartFailed;  // kChartPlaced once the chart is flattened and relaxed
  int32_t relaxSteps = 0;         // steps the relaxation reported
  std::uint32_t relaxStream = 0;  // the chart's random stream when its relaxation started
  std::vector<std::pair<int, mathlib::Vector2>> unrelaxed;  // with keepUnrelaxed: the layout before it
  std::vector<int> chartVertices;  // its vertices as the flattening saw them, ascending
  bool storedLayout = false;  // the flattening was taken from settings.storedLayouts
  double flatteningSeconds = 0.0;
  double relaxationSeconds = 0.0;
};

// The part of a chart's pipeline that needs no host and touches nothing but the chart: triangulates
// `chart`, flattens it (flattenLocalChart, numbered on its own; or takes the layout that
// settings.storedLayouts holds for it) and relaxes it with relaxationIteration sweeps. Every random
// draw comes from the stream that starts at `stream`, so the result depends on the chart and that
// state only, whatever runs on other threads or however the caller numbered its vertices. Fills the chart's vertexPolygons, triangles and uv.
// std::bad_alloc from the solvers passes.
void layoutChart(uvcore::PatchRecord& chart, const ChartSettings& settings, std::uint32_t stream,
                 ChartLayoutWork& work);

// The rest, on the host's thread: reports the relaxation's steps to `progress` (exactly
// relaxationIteration per chart; when the monitor answers "stop" at one of them the chart is
// relaxed again from its flattened layout up to that step and the result is kChartCancelled), then
// places the chart:
// - no selected point of `selectedPointIds` with an old UV in the chart: orientChart;
// - one or two such kept points: orientChart, then fitChartToKeptUvs onto the old UVs; with one
//   point the chart is then turned about it towards the old layout of all its vertices;
// - three or more: the relaxed layout is re-solved by LSCM with the kept points pinned on their
//   old UVs.
// When the old UVs run clockwise over the chart, the fit happens in the mirrored frame and v is
// negated at the end, so kept points still land on their old UVs. Old UVs are read from the map
// that the caller selected for reading on `op`. Sets fixedCount (and fixedU / fixedV when it is 1).
// Every vertex of the chart's polygons has a finite UV when the result is not kChartFailed.
// Returns kChartPlaced, kChartFailed or kChartCancelled.
int32_t placeChart(EditOperation* op, uvcore::ProgressContext& progress, uvcore::PatchRecord& chart,
                   const ChartSettings& settings, const PointIdSet& selectedPointIds, ChartLayoutWork& work);

}  // namespace atlas
