#pragma once
// Charts from an existing UV map: the UV islands of the map become the charts, cut along the
// map's own seams.
#include "host/host_api.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// Reads every polygon corner's UV as seen from its polygon (slot 31 of `op`, in the map that the
// caller selected for reading), joins polygons that share an edge with the same two (vertex, UV)
// corners into islands, and appends one patch (only `polygons` filled) per island that holds at
// least one selected polygon; the whole island becomes the chart, unselected polygons included.
// A vertex that carries several UVs gets one new vertex per UV (appended to `points`, a copy of
// its record); the corners of the polygons in patches are rewritten to those copies and each copy
// is entered in `substitution` with the vertex it came from. Polygons with a corner without a
// finite UV join no chart and keep their corners. Writes "uv grp <patch count>" to the
// diagnostic stream.
void buildPatchesFromExistingUv(EditOperation* op, uvcore::PointList& points, uvcore::PatchList& patches,
                                uvcore::VertexSubstitutionMap& substitution, const uvcore::PolygonList& polygons);

}  // namespace atlas
