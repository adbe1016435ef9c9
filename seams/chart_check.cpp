// The proposal's last step: every chart must flatten.
#include <algorithm>
#include <cfloat>

#include "seams/chart_merging.h"
#include "seams/trial_flattening.h"
#include "uvcore/mesh/geodesics.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/patch_triangulation.h"

namespace seams {

namespace {

// Divides the chart between two groups of source vertices: the polygons nearer (by summed corner
// distance over the surface) to the second group take `newGroup`. With no sources given, the ends
// of the chart's approximate diameter are used. False when nothing or everything would move.
bool divideChart(const uvcore::PolygonList& polygons, std::vector<int32_t> first, std::vector<int32_t> second,
                 int32_t newGroup, ProposalContext& context) {
  uvcore::TriangleList fan;
  appendFanTriangles(fan, polygons, context.triangulations);
  uvcore::VertexAdjacency adjacency;
  uvcore::EdgeTriangleMap edges;
  uvcore::buildAdjacencyFromTriangles(adjacency, edges, fan);
  if (first.empty() || second.empty()) {
    uvcore::VertexPair ends;
    uvcore::findFarthestPairFromVertex(&ends, context.points, fan, adjacency, edges, polygons[0]->corners[0]);
    if (ends.first < 0 || ends.second < 0 || ends.first == ends.second) return false;
    first.assign(1, ends.first);
    second.assign(1, ends.second);
  }
  // One surface graph for both distance fields.
  uvcore::GeodesicGraph surface(context.points, fan, adjacency, edges);
  for (std::vector<int32_t>* sources : {&first, &second})
    for (int32_t& v : *sources) v = surface.compactIndex(v);  // -1 (not on the surface) is left out
  std::vector<double> fromFirst, fromSecond;
  surface.march(fromFirst, first, DBL_MAX);
  surface.march(fromSecond, second, DBL_MAX);
  size_t moved = 0;
  for (uvcore::PolygonRecord* polygon : polygons) {
    double a = 0.0, b = 0.0;
    for (int32_t v : polygon->corners) {
      const int32_t k = surface.compactIndex(v);
      a += k >= 0 ? fromFirst[size_t(k)] : DBL_MAX / 16;
      b += k >= 0 ? fromSecond[size_t(k)] : DBL_MAX / 16;
    }
    if (b < a) {
      polygon->groupId = newGroup;
      ++moved;
    }
  }
  return moved > 0 && moved < polygons.size();
}

// The corners of a measured triangle that the other one does not have, leaving out the copies the
// trial's cut made (they are gone again: `pointCount` is the count of the records left).
std::vector<int32_t> triangleSources(const uvcore::TriangleRecord& t, const uvcore::TriangleRecord& other,
                                     size_t pointCount) {
  std::vector<int32_t> sources;
  for (int32_t v : t.vertices)
    if (size_t(v) < pointCount && std::find(other.vertices, other.vertices + 3, v) == other.vertices + 3)
      sources.push_back(v);
  return sources;
}

// The chart's edges that the part shares with another chart: the atlas cuts the part along them.
void collectChartBorders(uvcore::EdgeKeySet& borders, const uvcore::PolygonList& chart,
                         const uvcore::EdgePolygonMap& edgePolygons) {
  borders.clear();
  for (const uvcore::PolygonRecord* polygon : chart) {
    const std::vector<int32_t>& c = polygon->corners;
    for (size_t k = 0, n = c.size(); k < n; ++k) {
      const auto it = edgePolygons.find(uvcore::EdgeKey(c[k], c[(k + 1) % n]));
      if (it != edgePolygons.end() && it->second.size() == 2 && it->second[0]->groupId != it->second[1]->groupId)
        borders.insert(it->first);
    }
  }
}

}  // namespace

void splitUnflattenableCharts(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                              ProposalContext& context) {
  int32_t nextGroup = 0;
  for (const uvcore::PolygonRecord* polygon : part) nextGroup = std::max(nextGroup, polygon->groupId + 1);
  const uvcore::EdgeKeySet& cuts = context.cuts();
  uvcore::PatchList work;
  uvcore::groupSelectedPolygons(work, part, edgePolygons);
  uvcore::VertexUvMap uv;
  uvcore::TriangleList measured;
  uvcore::EdgeKeySet borders;
  while (!work.empty()) {
    const uvcore::PolygonList chart = std::move(work.back().polygons);
    work.pop_back();
    // Flattened as the atlas will cut it: along the seams and the borders with the part's other charts.
    collectChartBorders(borders, chart, edgePolygons);
    const double error = trialFlatten(uv, context, chart, cuts, &measured, &borders);
    if (context.stats != nullptr) ++context.stats->checkTrials;
    std::pair<int32_t, int32_t> overlap{-1, -1};
    if (error < DBL_MAX && !layoutOverlapsItself(uv, measured, &overlap) &&
        findCollapsedTriangle(uv, measured, context.points) < 0)
      continue;
    if (chart.size() < 2) continue;
    // Where two triangles overlap, the chart is divided between them; otherwise across its diameter.
    std::vector<int32_t> first, second;
    if (overlap.first >= 0) {
      const uvcore::TriangleRecord& a = measured[size_t(overlap.first)];
      const uvcore::TriangleRecord& b = measured[size_t(overlap.second)];
      first = triangleSources(a, b, context.points.size());
      second = triangleSources(b, a, context.points.size());
    }
    if (!divideChart(chart, first, second, nextGroup, context) && !divideChart(chart, {}, {}, nextGroup, context))
      continue;
    ++nextGroup;
    if (context.stats != nullptr) ++context.stats->chartSplits;
    uvcore::groupSelectedPolygons(work, chart, edgePolygons);
  }
}

}  // namespace seams
