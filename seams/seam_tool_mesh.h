// The seam tool's view of the mesh in the working records of the UV atlas core, and the seams
// read off the mesh's polygon tags ("Make Atlas from Surface").
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_api.h"
#include "seams/selected_edges.h"
#include "uvcore/mesh/mesh_records.h"

namespace seams {

// One import of the scanned mesh. The polygon storage is never resized after the import (the
// polygon list and every map point into it), so the record is moved, never copied.
struct SeamToolMesh {
  uvcore::PointList points;
  uvcore::PolygonStorage storage;
  uvcore::PolygonList polygons;
  uvcore::PointIndex pointIndex;
  uvcore::SurfaceNameSet surfaceNames;
  uvcore::PolygonIdSet selectedPolygons;  // scanned polygons whose information flags bit 0; all when none

  SeamToolMesh() = default;
  SeamToolMesh(SeamToolMesh&&) = default;
  SeamToolMesh& operator=(SeamToolMesh&&) = default;
  SeamToolMesh(const SeamToolMesh&) = delete;
  SeamToolMesh& operator=(const SeamToolMesh&) = delete;
};

// Fills `mesh` (which must be empty) from the scanned identifiers: the selected polygons (every
// scanned polygon when none is selected), then importHostMesh over all scanned points and
// polygons with that set.
void importSeamToolMesh(SeamToolMesh& mesh, EditOperation* op, const std::vector<PointId>& pointIds,
                        const std::vector<PolygonId>& polygonIds);

// "Make Atlas from Surface": every edge whose polygons carry more than one distinct tag text of
// `tagType` (a polygon without the tag counts as the empty text) is added to `selected`; edges of
// one polygon (mesh borders) never are. The polygons' selection takes no part. Returns the number
// of edges that were not selected before.
size_t seamsFromSurfaceTags(EditOperation* op, SelectedEdgeMap& selected, const std::vector<PointId>& pointIds,
                            const std::vector<PolygonId>& polygonIds, uint32_t tagType);

}  // namespace seams
