// Splitting the points of one layer along the seams of a UV map: every UV island that holds a
// selected polygon gets points of its own where other UV values meet, and the per-polygon values of
// the other vertex maps follow its polygons to the new points.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/host_api.h"

namespace seamsplitter {

// One vertex map of the object.
struct VertexMapEntry {
  uint32_t type = 0;
  std::string name;
  int32_t dimension = 0;
};

// The object's vertex maps, each once, in the host's order.
std::vector<VertexMapEntry> listVertexMaps(const SceneObjectsService* sceneObjects);

// Per vertex map (its position in the list) and point, one polygon's own values.
using PolygonValueTable = std::map<std::pair<size_t, PointId>, std::vector<float>>;

// Reads the polygon's own values at the points from every map of the list (each map selected for
// reading in turn).
void readPolygonValues(EditOperation* edit, const std::vector<VertexMapEntry>& maps, PolygonValueTable& table,
                       PolygonId polygon, const std::vector<PointId>& points);

// Splits the primary layer's points along the seams of the UV map `mapName` for the islands that
// hold a polygon of `selected`, in a mesh edit of its own. Returns 0, 3 when no edit could be begun
// or the host refused a new point, or a scan's error code (the edit then ends with it).
int32_t splitLayerSeams(CommandLocal* command, const SceneObjectsService* sceneObjects, const std::string& mapName,
                        const std::unordered_set<PolygonId>& selected);

}  // namespace seamsplitter
