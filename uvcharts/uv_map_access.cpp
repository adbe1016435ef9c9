/*
 * Picks the UV map to work on, and writes one corner's UV back as a per-polygon or per-point
 * value, depending on which kind the corner already has.
 */
#include "uvcharts/uv_map_access.h"

#include <cmath>

namespace uvcharts {

bool chooseUvMapName(const StateQueryService* stateQuery, const SceneObjectsService* sceneObjects,
                     const MessageService* messages, std::string& name) {
  const uint32_t type = kMapTypeUv;
  if (const char* current = stateQuery->currentMap(1, &type)) {
    name = current;
    return true;
  }
  // Zero or several UV maps give no default, so the error is shown.
  if (sceneObjects->mapCount(kMapTypeUv) == 1) {
    if (const char* only = sceneObjects->mapName(kMapTypeUv, 0)) {
      name = only;
      return true;
    }
  }
  messages->error("No UV map selected", nullptr);
  return false;
}

bool writeCornerUv(EditOperation* edit, PointId point, PolygonId polygon, const char* mapName, double u, double v) {
  // Checked after narrowing: a finite double beyond float range becomes infinite and is rejected.
  const float value[2] = {float(u), float(v)};
  if (!std::isfinite(value[0]) || !std::isfinite(value[1])) return false;
  float present[2];
  // The polygon's own value is checked first, so a corner on a seam keeps its split value instead
  // of changing the shared point value.
  if (edit->readPolygonOwnValue(edit->state, point, polygon, present) != 0)
    return edit->setPolygonOwnValue(edit->state, point, polygon, kMapTypeUv, mapName, 2, value) == kEditOk;
  if (edit->readPointValue(edit->state, point, present) != 0)
    return edit->setPointValue(edit->state, point, kMapTypeUv, mapName, 2, value) == kEditOk;
  return false;
}

}  // namespace uvcharts
