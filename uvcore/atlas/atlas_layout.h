#pragma once
// Atlas layout and UV write-back: the new charts are brought to the UV density of the islands that
// stay, packed around those islands and the charts fitted to kept UVs, and written into the UV map
// per point where that is safe and per polygon corner where it is not.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "uvcore/mesh/mesh_records.h"

namespace atlas {

// Runs inside the caller's open mesh edit, after the map ("TXUV", uvMapName) was selected for
// reading.
//   op                  the mesh edit: polygon info, value reads (slots 26, 30, 31), writes (21, 32)
//   charts              the charts in driver order; their `uv` maps are scaled, moved and written
//   points              vertex records (hostId of each vertex, positions for triangulation)
//   polygons            every imported polygon; unselected ones (selected == 0, which includes the
//                       polygons of dropped charts) with a value at every corner are kept islands
//   wholeMesh           the VertexPolygonMap of all imported polygons
//   selectedPolygonIds  the host polygons the run was given as selected
//   uvMapName           the map written ("TXUV", dimension 2)
//   importedPointCount  vertices at or above it are seam copies, always written per polygon
//   packingGap          gap between packed charts
// Guarantees: free charts do not overlap each other, the kept islands or the fixed charts; no
// value that an unselected polygon (or a dropped chart's polygon) shows is changed; a point written
// once per point is never overwritten by a later chart; non-finite UVs are never written.
void packAndWriteAtlas(EditOperation* op, uvcore::PatchList& charts, const uvcore::PointList& points,
                       const uvcore::PolygonList& polygons, const uvcore::VertexPolygonMap& wholeMesh,
                       const uvcore::PolygonIdSet& selectedPolygonIds, const std::string& uvMapName,
                       int32_t importedPointCount, double packingGap);

// Gives the VertexPolygonMap of all imported polygons, the same map at every call; asked only where
// a point about to be written per point already has a value in the map (on a mesh without old UVs
// never), so a caller can make the map on the first call.
using WholeMeshSource = std::function<const uvcore::VertexPolygonMap&()>;

// The same, asking `wholeMesh` for the map only where a point's old value may stay in view; the
// host sees the same calls in the same order as with the map made beforehand.
void packAndWriteAtlas(EditOperation* op, uvcore::PatchList& charts, const uvcore::PointList& points,
                       const uvcore::PolygonList& polygons, const WholeMeshSource& wholeMesh,
                       const uvcore::PolygonIdSet& selectedPolygonIds, const std::string& uvMapName,
                       int32_t importedPointCount, double packingGap);

// A corner of a polygon in an old UV layout: its vertex index and the index of its UV point
// (equal UVs share one index).
struct UvCorner {
    int32_t vertex;
    int32_t uvPoint;
};

// Groups polygons, given by their corners in order, into UV islands: two polygons are in one
// island exactly when a chain of polygons joins them, each sharing an edge with the next whose two
// corners (vertex and UV point) are the same on both sides. Polygons on either side of a seam cut in
// this run (a vertex and its copy) or of a seam in the old layout (two UV points) stay apart.
// Islands stand in the order of their first polygon, each listing its polygons in ascending order.
std::vector<std::vector<int32_t>> groupUvIslands(const std::vector<std::vector<UvCorner>>& polygons);

}  // namespace atlas
