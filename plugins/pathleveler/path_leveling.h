// Laying the UVs of a path of selected points on a straight line, chart by chart: the path's
// corners in point order (gaps bridged by shortest paths along UV edges when asked), spaced by UV
// distance, 3D distance or UV projection, along u, along v or between the end points.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "host/host_api.h"
#include "mathlib/vector3.h"
#include "uvcharts/uv_corner_mesh.h"

namespace pathleveler {

enum class Direction { U = 0, V = 1, EndPoints = 2 };
enum class ShortestPath { No = 0, Yes = 1, OnlyBoundary = 2 };
enum class Interval { UvDistance = 0, Distance3d = 1, UvProjection = 2 };

struct LevelOptions {
  Direction direction = Direction::U;
  ShortestPath shortestPath = ShortestPath::Yes;
  Interval interval = Interval::UvDistance;
};

// The UV corners joined by polygon edges (both ways), with the 3D positions of their points.
struct CornerGraph {
  std::vector<std::vector<int32_t>> neighbours;   // per UV corner, ascending
  std::vector<uint8_t> present;                   // 0: the corner has no entry
  std::vector<mathlib::Vector3> positions;        // per UV corner: its point's position
};

// Every UV edge of the mesh's polygons; with `boundaryOnly` only the UV edges that one polygon has,
// and only corners on such an edge have an entry.
CornerGraph buildCornerGraph(EditOperation* edit, const uvcharts::UvCornerMesh& mesh, bool boundaryOnly);

// Dijkstra from `to` over the graph, edges weighted by their 3D length (edges of non-finite length
// are not passable). Returns the length of the shortest path, with its edges (smaller corner first)
// in order from `from` to `to`; -1 when there is none (or an end has no entry). Costs the region it
// explores, not the whole graph.
double findShortestCornerPath(const CornerGraph& graph, int32_t from, int32_t to,
                              std::vector<std::pair<int32_t, int32_t>>& pathEdges);

// What straightening one chart did.
enum class ChartOutcome { Moved, Unchanged, NotConnected };

// Straightens the chart's path of selected corners (see the header comment) and writes the new UVs
// through the edit into `mapName` (selected for reading). `scanIndex` orders points; points written
// are added to `moved`. A chart with fewer than two selected corners, or whose spacing would not be
// finite (all intervals 0, or end points on one UV with "End Points"), is left unchanged.
ChartOutcome levelChart(EditOperation* edit, const uvcharts::UvCornerMesh& mesh, const uvcharts::UvChart& chart,
                        const CornerGraph& graph, const std::vector<int32_t>& scanIndexOfCorner,
                        const LevelOptions& options, const char* mapName, std::set<PointId>& moved);

}  // namespace pathleveler
