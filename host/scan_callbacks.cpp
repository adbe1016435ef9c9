/*
 * Scan callbacks cast the opaque data pointer back to the caller's identifier vector and append
 * each visited element's id in scan order.
 */
#include "host/scan_callbacks.h"

namespace host {

int32_t collectPointId(void* data, const PointInfo* info) {
  static_cast<std::vector<PointId>*>(data)->push_back(info->id);
  return 0;
}

int32_t collectPolygonId(void* data, const PolygonInfo* info) {
  static_cast<std::vector<PolygonId>*>(data)->push_back(info->id);
  return 0;
}

}  // namespace host
