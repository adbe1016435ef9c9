// Import of the host's mesh into the working records: the only place where the UV atlas core
// reads host geometry.
#pragma once

#include <vector>

#include "host/host_api.h"
#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// Reads every point and polygon through the open mesh edit (slot 5 point information, slot 6
// polygon information, one call per identifier in list order) and fills:
// - points: resized to pointIds.size(); point i = (pointIds[i], its position);
// - pointIndex: pointIds[i] -> i (an identifier listed twice maps to its last position);
// - storage: resized to polygonIds.size(); slot j holds polygon j when it is kept;
// - polygons: appended with a pointer to every kept polygon, in scan order;
// - surfaceNames: every surface name met (polygon records point at these strings).
// Corners are the host's corners reversed, with consecutive repeats and closing repeats of the
// first corner removed; polygons left with fewer than 3 corners are skipped but keep their slot, so
// `serial` is always the polygon's position in polygonIds. selected = id is in selectedPolygonIds.
// A polygon with a corner that is not among pointIds, or whose information the host does not give,
// is skipped the same way (it keeps its slot and is not listed). A point whose information the host
// does not give keeps its slot with a zero position and stays out of pointIndex.
// `storage` must not be resized afterwards: the polygon list and every map point into it.
void importHostMesh(EditOperation* op, PointList& points, PolygonStorage& storage,
                    PolygonList& polygons, PointIndex& pointIndex, SurfaceNameSet& surfaceNames,
                    const std::vector<PointId>& pointIds, const std::vector<PolygonId>& polygonIds,
                    const PolygonIdSet& selectedPolygonIds);

// The corner cleaning of the import, on host point identifiers: reverses `corners`, then, when
// some identifier occurs more than once, removes consecutive repeats (keeping the first of each
// run) and, while more than one corner remains, a last corner equal to the first.
void cleanPolygonCorners(std::vector<PointId>& corners);

}  // namespace uvcore
