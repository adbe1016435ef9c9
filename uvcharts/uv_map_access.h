// Which UV map the small UV commands work on, and the corner-by-corner write-back of new UVs.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_api.h"

namespace uvcharts {

// The UV map to work on: the host's current "TXUV" map, else the only "TXUV" map of the object.
// Otherwise shows "No UV map selected" through the error operation of `messages` and returns false
// (the command then ends with 0, before any mesh edit).
bool chooseUvMapName(const StateQueryService* stateQuery, const SceneObjectsService* sceneObjects,
                     const MessageService* messages, std::string& name);

// Writes one corner's new UV, narrowed to float32, into the map `mapName` (which the edit must have
// selected for reading): as the polygon's own value when the polygon has one at the point, else as
// the point's value when the point has one; otherwise nothing. Non-finite values are never written.
// Returns true when a value was written.
bool writeCornerUv(EditOperation* edit, PointId point, PolygonId polygon, const char* mapName, double u, double v);

}  // namespace uvcharts
