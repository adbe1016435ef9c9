#pragma once
// Triangulation of one host polygon, as corner indices into the polygon's own point list.
#include <cstdint>
#include <vector>

#include "host/host_api.h"

namespace hostwrap {

// Appends the triangles of the polygon to `triangles` as index lists into the polygon's point list
// (as the host's polygon information gives it). Repeated neighbouring corners and a last corner
// equal to the first are dropped first; a polygon left with fewer than `minimumCorners` corners
// appends nothing; fewer than four corners append one list 0..k-1; larger polygons are laid into
// the plane of their normal and triangulated there. Earlier entries of `triangles` are never changed.
void triangulateHostPolygon(EditOperation* edit, std::vector<std::vector<int32_t>>& triangles, PolygonId polygon,
                            int32_t minimumCorners);

}  // namespace hostwrap
