/*
 * Brings the scanned host mesh into the atlas core's working records for the seam tool and reads
 * seams off polygon tags. importSeamToolMesh settles the selected-polygon set first and passes it
 * to importHostMesh. seamsFromSurfaceTags imports the mesh and builds the edge-to-polygon map. It
 * then reads each polygon's tag text once into a vector indexed by the polygon's serial, marks the
 * shared edges whose polygons disagree, and hands them to addEdgeKeysToSelection.
 */
#include "seams/seam_tool_mesh.h"

#include <algorithm>
#include <string>

#include "uvcore/mesh/mesh_import.h"
#include "uvcore/mesh/patch_grouping.h"

namespace seams {

void importSeamToolMesh(SeamToolMesh& mesh, EditOperation* op, const std::vector<PointId>& pointIds,
                        const std::vector<PolygonId>& polygonIds) {
  std::vector<PolygonId> selected;
  for (PolygonId id : polygonIds) {
    const PolygonInfo* info = op->polygonInfo(op->state, id);
    // A polygon the host gives no information for counts as unselected.
    if (info != nullptr && (info->flags & kInfoSelected) != 0) selected.push_back(id);
  }
  // Nothing selected means the whole mesh, as everywhere in the host (and in `unfolder`).
  if (selected.empty()) selected = polygonIds;
  mesh.selectedPolygons = uvcore::PolygonIdSet(std::move(selected));
  uvcore::importHostMesh(op, mesh.points, mesh.storage, mesh.polygons, mesh.pointIndex, mesh.surfaceNames, pointIds,
                         polygonIds, mesh.selectedPolygons);
}

size_t seamsFromSurfaceTags(EditOperation* op, SelectedEdgeMap& selected, const std::vector<PointId>& pointIds,
                            const std::vector<PolygonId>& polygonIds, uint32_t tagType) {
  SeamToolMesh mesh;
  importSeamToolMesh(mesh, op, pointIds, polygonIds);
  uvcore::EdgePolygonMap edgePolygons;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &edgePolygons, mesh.polygons);

  // One tag read per polygon (the host's text is valid only until its next call).
  std::vector<std::string> tags(mesh.storage.size());
  for (const uvcore::PolygonRecord* polygon : mesh.polygons) {
    const char* text = op->polygonTag(op->state, polygon->hostId, tagType);
    // An untagged polygon keeps the empty string, so it differs from any tagged neighbour: an edge
    // between a polygon tagged "A" and an untagged one becomes a seam.
    if (text != nullptr) tags[size_t(polygon->serial)] = text;
  }

  uvcore::EdgeKeySet edges;
  for (const auto& [key, polygons] : edgePolygons) {
    if (polygons.size() < 2) continue;
    const std::string& firstTag = tags[size_t(polygons[0]->serial)];
    for (const uvcore::PolygonRecord* polygon : polygons) {
      if (tags[size_t(polygon->serial)] != firstTag) {
        edges.insert(key);
        break;
      }
    }
  }
  return addEdgeKeysToSelection(op, selected, mesh.points, edges);
}

}  // namespace seams
