#pragma once
// The atlas driver: the selected polygons of an imported mesh in, a packed UV map written through
// the caller's open mesh edit out.
#include <cstdint>
#include <set>

#include "host/host_api.h"
#include "uvcore/atlas/chart_pipeline.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// Cuts the selected polygons into charts (by surface when divideBySurface, then by connectivity,
// then along seamEdges plus the irregular edges), or with remakeExistingUv takes the islands of
// the existing UV map `uvMapName`; runs every chart through parametrizeChart; drops the charts
// that cannot be flattened (telling the user once through `messages`, when given: "This mesh can
// not be developed" for a run of one chart, else "There are some charts which can not be
// developed"); reports progress through a monitor made from `monitorFuncs` and honours a cancel
// (the charts finished so far are kept, the rest dropped); then packs and writes the charts into
// the "TXUV" map `uvMapName` (packAndWriteAtlas), or with remakeExistingUv fits each chart back
// into the box of its old UVs and overwrites only values that the old map had.
// Runs inside the caller's open edit and never ends it. `points` grows by the split copies of
// the seam cutting. Polygons of dropped charts get selected = 0. std::bad_alloc inside a chart's
// pipeline is caught ("Memory exhausted" in a message box; that chart and every later one are
// dropped); out of memory anywhere else leaves the driver, with the monitor finished on the way.
// A chart whose layout is not finite everywhere is treated as not flattened.
// `storedLayouts` (optional): flattenings made before (the seam proposal's last check); a chart
// takes its stored layout where everything its flattening depends on is the same (ChartLayoutStore),
// and every chart's random stream is then made from the store's seed instead of the generator's
// state, so that a chart flattened again gives the bits of its stored layout.
void buildUvAtlas(const MonitorService* monitorFuncs, const MessageService* messages, EditOperation* op,
                  uvcore::PointList& points, const uvcore::PolygonList& polygons,
                  const uvcore::PolygonIdSet& selectedPolygonIds, const std::set<int>& boundaryPoints,
                  int32_t fillHole, const char* uvMapName, int32_t makeFast, int32_t divideBySurface,
                  const uvcore::VertexAdjacency& seamEdges, const PointIdSet& selectedPointIds,
                  int32_t remakeExistingUv, double approximation, double boundaryPreservationWeight,
                  int32_t relaxationIteration, double packingGap,
                  const ChartLayoutStore* storedLayouts = nullptr);

// Sets selected = 0 on every polygon of the list: how a chart is dropped from the write-back.
void clearPolygonSelection(const uvcore::PolygonList& polygons);

}  // namespace atlas
