// The working view of a UV map shared by the small UV commands: the map's values per polygon
// corner reduced to distinct UV values and UV corners, and the polygons grouped into charts.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_api.h"

namespace uvcharts {

// A UV pair as read from the host (two float32 widened). Two values are the same only when both
// coordinates compare equal.
struct UvValue {
  double u = 0.0;
  double v = 0.0;
};

// A distinct (point, UV value) pair: one point as the polygons on one side of a UV seam see it.
struct UvCorner {
  PointId point = nullptr;
  int32_t value = 0;   // index into UvCornerMesh::values
};

// A counted host polygon; its corners' UvCorner indices are UvCornerMesh::polygonCorners
// [firstCorner, firstCorner + cornerCount), in the host's corner order.
struct UvPolygon {
  PolygonId id = nullptr;
  int32_t firstCorner = 0;
  int32_t cornerCount = 0;
};

// Two UvCorner indices of consecutive polygon corners, smaller first.
struct UvEdgeKey {
  int32_t first = 0;
  int32_t second = 0;
};

// One reading of the map. Values and corners are numbered in first-seen order, polygons in the
// order they were counted. The corner map and the edge map list, per UvCorner and per UV edge, the
// polygons that use it in ascending order, each once (flat lists indexed by *Start arrays).
struct UvCornerMesh {
  std::vector<UvValue> values;
  std::vector<UvCorner> corners;
  std::vector<UvPolygon> polygons;
  std::vector<int32_t> polygonCorners;   // UvCorner index per polygon corner
  std::vector<int32_t> polygonEdges;     // edge index of corner i -> i + 1 (cyclic), per polygon corner
  std::vector<UvEdgeKey> edges;
  std::vector<int32_t> cornerPolygonStart, cornerPolygons;   // corner map
  std::vector<int32_t> edgePolygonStart, edgePolygons;       // edge map

  const int32_t* cornersOf(int32_t polygon) const { return polygonCorners.data() + polygons[size_t(polygon)].firstCorner; }
  const int32_t* edgesOf(int32_t polygon) const { return polygonEdges.data() + polygons[size_t(polygon)].firstCorner; }
  int32_t cornerCount(int32_t polygon) const { return polygons[size_t(polygon)].cornerCount; }
  // Number of polygons that use the UvCorner, and the polygons themselves.
  int32_t polygonCountOfCorner(int32_t corner) const {
    return cornerPolygonStart[size_t(corner) + 1] - cornerPolygonStart[size_t(corner)];
  }
  const int32_t* polygonsOfCorner(int32_t corner) const { return cornerPolygons.data() + cornerPolygonStart[size_t(corner)]; }
  int32_t polygonCountOfEdge(int32_t edge) const {
    return edgePolygonStart[size_t(edge) + 1] - edgePolygonStart[size_t(edge)];
  }
  const int32_t* polygonsOfEdge(int32_t edge) const { return edgePolygons.data() + edgePolygonStart[size_t(edge)]; }
  const UvValue& valueOfCorner(int32_t corner) const { return values[size_t(corners[size_t(corner)].value)]; }
};

// One chart (UV island): indices of its polygons in the order the flood fill reached them.
struct UvChart {
  std::vector<int32_t> polygons;
};

// Reads the UV map through the open edit, which must have the map selected for reading, over the
// given polygons in their order. A polygon counts when it has at least `minimumCorners` corners and
// every corner's point has a finite value as the polygon sees it (its own per-polygon value, else
// the point's value); other polygons belong to no chart and are never written.
UvCornerMesh buildUvCornerMesh(EditOperation* edit, const std::vector<PolygonId>& polygons, int32_t minimumCorners = 0);

// How polygons are joined into charts: across a shared UV corner or across a shared UV edge.
enum class ChartJoin { SharedCorner, SharedEdge };
// The order in which the flood fill takes polygons from its work list.
enum class FloodOrder { FirstInFirstOut, LastInFirstOut };

// The charts of a mesh, numbered in the order of their first polygon; inside a chart the polygons
// come in the order the flood fill reached them.
std::vector<UvChart> findUvCharts(const UvCornerMesh& mesh, ChartJoin join, FloodOrder order);

// True when the polygon information of at least one of the chart's polygons has the selected flag.
bool chartHasSelectedPolygon(EditOperation* edit, const UvCornerMesh& mesh, const UvChart& chart);

}  // namespace uvcharts
