// Scan callbacks that collect the host identifiers of the scanned points and polygons.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_api.h"

namespace host {

// Point-scan callback. data: a std::vector<PointId>*. Appends info->id and returns 0 so the scan
// visits every point.
int32_t collectPointId(void* data, const PointInfo* info);

// Polygon-scan callback. data: a std::vector<PolygonId>*. Appends info->id and returns 0.
int32_t collectPolygonId(void* data, const PolygonInfo* info);

}  // namespace host
