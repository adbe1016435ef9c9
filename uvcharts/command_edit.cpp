/*
 * Fills the point and polygon ID lists of the edit's primary layer through the host's collecting
 * callbacks, scanning polygons only when the point scan returned 0.
 */
#include "uvcharts/command_edit.h"

#include "host/scan_callbacks.h"

namespace uvcharts {

int32_t scanPrimaryLayer(EditOperation* edit, std::vector<PointId>& points, std::vector<PolygonId>& polygons) {
  const int32_t result = edit->scanPoints(edit->state, host::collectPointId, &points, kScanPrimaryLayer);
  if (result != 0) return result;
  return edit->scanPolygons(edit->state, host::collectPolygonId, &polygons, kScanPrimaryLayer);
}

}  // namespace uvcharts
