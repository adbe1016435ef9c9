// Picking along the view line of the last recorded mouse event: the polygon under the cursor, the
// corner point near the hit and the edge near the hit; and the backface tests of handles.
#pragma once

#include <vector>

#include "host/host_api.h"
#include "mathlib/vector3.h"
#include "plugins/seamtool/seam_tool_instance.h"

namespace seamtool {

// The polygon that the view line (through eventPosition along eventAxis, unbounded both ways)
// hits nearest along the axis, with the hit on its plane, its corner identifiers and positions and
// its size (the larger side of its corners' box in its own plane).
struct PolygonPick {
  PolygonId polygon = nullptr;   // null: nothing hit
  mathlib::Vector3 hit;
  std::vector<PointId> cornerIds;
  std::vector<mathlib::Vector3> corners;
  double size = 0.0;
};

// Polygons facing away (with "Ignore Backface" on) and polygons seen within 0.001 of edge-on are
// never hit; polygons the host no longer knows are skipped. Of equal depths the first polygon in
// scan order wins.
PolygonPick pickPolygon(EditOperation* op, const SeamToolInstance& tool);

// The corner of the picked polygon nearest the hit, when it lies within 0.15 x the polygon's size
// of the hit or of the view line's crossing with its corner plane; identifier null otherwise.
PointHandle pickPoint(EditOperation* op, const SeamToolInstance& tool);

// The polygon edge nearest the hit, when the hit projects strictly inside its middle three fifths
// and lies within 0.15 x the polygon's size of it (or the view line crosses a neighbouring corner
// plane that close); a null key otherwise. Zero-length edges are never picked.
seams::PointPairKey pickEdge(EditOperation* op, const SeamToolInstance& tool);

// Whether a polygon faces the viewer of the last recorded event (its normal against eventAxis).
bool facesViewer(EditOperation* op, const SeamToolInstance& tool, PolygonId polygon);

// The key of the edge handle at handleIndex; a null key for an index outside the handles, or with
// "Ignore Backface" on when no polygon of the edge faces the viewer.
seams::PointPairKey handleEdgeKey(const SeamToolInstance& tool, EditOperation* op);

// Whether the point handle at handleIndex can be used: the index is inside the handles and
// "Ignore Backface" is off or a polygon at the point faces the viewer.
bool isPointHandleVisible(const SeamToolInstance& tool, EditOperation* op);

}  // namespace seamtool
