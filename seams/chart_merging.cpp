#include "seams/chart_merging.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_map>

#include "mathlib/geometry.h"
#include "mathlib/random.h"
#include "seams/chart_graph.h"
#include "seams/merge_steps.h"
#include "seams/trial_flattening.h"
#include "seams/trials_ahead.h"
#include "uvcore/atlas/chart_layout_pool.h"
#include "uvcore/mesh/map_building.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/patch_triangulation.h"

namespace seams {

namespace {

double edgeLength(const uvcore::PointList& points, const uvcore::EdgeKey& e) {
  return mathlib::length(points[size_t(e.first)].position - points[size_t(e.second)].position);
}

bool belowSizeLimit(size_t count, const ProposalContext& context) {
  return context.sizeLimit > 0 && count < size_t(context.sizeLimit);
}

// Every polygon (with a direction) within 89 degrees of `direction`.
bool withinNormalCone(const uvcore::PolygonList& polygons, const mathlib::Vector3& direction) {
  const double limit = mathlib::degreesToRadians(89.0);
  for (const uvcore::PolygonRecord* polygon : polygons)
    if (hasDirection(polygon->normal) && mathlib::angleBetween(polygon->normal, direction) > limit) return false;
  return true;
}

}  // namespace

void mergeNormalCone(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                     ProposalContext& context) {
  ChartGraph graph(context.points, context.scale, 10.0, 1.0);
  graph.build(part, edgePolygons, context.moments);
  while (const ChartCandidate* first = graph.first()) {
    const ChartCandidate candidate = *first;
    const ChartNode& A = graph.nodes()[size_t(candidate.a)];
    const ChartNode& B = graph.nodes()[size_t(candidate.b)];
    const mathlib::Vector3 direction = A.sums.normalSum + B.sums.normalSum;
    if (withinNormalCone(A.polygons, direction) && withinNormalCone(B.polygons, direction))
      graph.merge(candidate);
    else
      graph.rejectFirst();
  }
  graph.renumber();
}

void mergeDevelopable(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                      ProposalContext& context) {
  if (!(context.errorLimit > 0.0)) return;
  ChartGraph graph(context.points, context.scale, 10.0, 1.0);
  graph.build(part, edgePolygons, context.moments);
  const uvcore::EdgeKeySet noSeams;
  auto gate = [&](const ChartGraph& g, const ChartCandidate& c) {
    return belowSizeLimit(g.nodes()[size_t(c.a)].polygons.size() + g.nodes()[size_t(c.b)].polygons.size(), context);
  };
  TrialsAhead<bool> trials(graph, context, gate, [&](const ChartGraph& g, const ChartCandidate& c, std::uint32_t stream) {
    const ChartNode& A = g.nodes()[size_t(c.a)];
    const ChartNode& B = g.nodes()[size_t(c.b)];
    // The charts are copied, as the pass merges others while the trial runs. The trial reads the
    // proposal's records only: without seams it cuts nothing.
    return [&context, &noSeams, a = A.polygons, b = B.polygons, aBorders = A.borders, bBorders = B.borders,
            stream](bool& accepted) {
      uvcore::VertexUvMap uv;
      std::uint32_t state = stream;
      mathlib::RandomStreamScope scope(state);
      // A union with a handle cannot lie flat without overlapping itself, so it is refused before
      // any work (the last argument).
      const double error = flattenCandidate(uv, context.points, joined(a, b), context.triangulations, noSeams,
                                            nullptr, nullptr, true);
      accepted = acceptsDistortion(error, context.errorLimit) &&
                 !halvesOverlap(uv, b, bBorders, a, aBorders, context.triangulations);
    };
  });
  while (const ChartCandidate* first = graph.first()) {
    const ChartCandidate candidate = *first;
    const bool accepted = gate(graph, candidate) && trials.outcomeOf(candidate);
    if (accepted) {
      noteMerge(context);
      graph.merge(candidate);
    } else {
      graph.rejectFirst();
    }
  }
  graph.renumber();
}

void mergeRings(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons, ProposalContext& context) {
  if (!(context.errorLimit > 0.0)) return;
  ChartGraph graph(context.points, 0.0, 0.0, 1.0);
  graph.build(part, edgePolygons, context.moments);
  // The cut of a candidate: the longer of the two pieces its charts' shared border falls into (on
  // equal lengths the second); the union stays joined along the other. Empty when the union is not
  // below the size limit or the border is not in two pieces.
  auto cutOf = [&](const ChartGraph& g, const ChartCandidate& c) {
    const ChartNode& A = g.nodes()[size_t(c.a)];
    const ChartNode& B = g.nodes()[size_t(c.b)];
    std::vector<uvcore::EdgeKey> cut;
    if (!belowSizeLimit(A.polygons.size() + B.polygons.size(), context)) return cut;
    std::vector<std::vector<uvcore::EdgeKey>> pieces = edgeComponents(sharedBorders(A.borders, B.borders));
    if (pieces.size() == 2)
      cut.swap(g.edgeLength(pieces[0]) > g.edgeLength(pieces[1]) ? pieces[0] : pieces[1]);
    return cut;
  };
  auto gate = [&](const ChartGraph& g, const ChartCandidate& c) { return !cutOf(g, c).empty(); };
  // The trial's outcome is its cut, emptied when the union is refused. Each draws from a stream of
  // the two charts' own, so one refused for a handle shifts no later trial's draws.
  TrialsAhead<uvcore::EdgeKeySet> trials(graph, context, gate, [&](const ChartGraph& g, const ChartCandidate& c,
                                                                    std::uint32_t stream) {
    const std::vector<uvcore::EdgeKey> cut = cutOf(g, c);
    // The cut adds split copies of the points and renumbers the polygons' corners while the trial
    // runs, and the pass merges other charts meanwhile: the union's polygons are copied here, the
    // points (which nothing else changes during the pass) as the trial starts.
    auto copies = std::make_shared<PolygonCopies>(
        joined(g.nodes()[size_t(c.a)].polygons, g.nodes()[size_t(c.b)].polygons));
    return [&context, copies, cut, stream](uvcore::EdgeKeySet& accepted) {
      accepted.insert(cut.begin(), cut.end());
      // Room for the cut's split copies, so that the first of them does not copy the list again.
      uvcore::PointList points;
      points.reserve(context.points.size() + 2 * (cut.size() + 1));
      points.assign(context.points.begin(), context.points.end());
      uvcore::VertexUvMap uv;
      std::uint32_t state = stream;
      mathlib::RandomStreamScope scope(state);
      const double error = flattenCandidate(uv, points, copies->polygons, context.triangulations, accepted, nullptr,
                                            nullptr, true);
      if (!acceptsDistortion(error, context.errorLimit)) accepted.clear();
    };
  });
  while (const ChartCandidate* first = graph.first()) {
    const ChartCandidate candidate = *first;
    const uvcore::EdgeKeySet cut = gate(graph, candidate) ? trials.outcomeOf(candidate) : uvcore::EdgeKeySet();
    if (!cut.empty()) {
      noteMerge(context);
      context.addSeams(cut.begin(), cut.end());
      graph.merge(candidate);
    } else {
      graph.rejectFirst();
    }
  }
  graph.renumber();
}

namespace {

// The path along a chart's polygon edges from its vertex farthest from `sources` (by edge length)
// back to the nearest source; empty when every vertex is a source or none is reached.
std::vector<uvcore::EdgeKey> farthestPath(const uvcore::PolygonList& chart, const std::vector<int32_t>& sources,
                                          const uvcore::PointList& points) {
  std::unordered_map<int32_t, std::vector<int32_t>> neighbours;
  for (const uvcore::PolygonRecord* polygon : chart) {
    const std::vector<int32_t>& c = polygon->corners;
    for (size_t k = 0, n = c.size(); k < n; ++k) {
      neighbours[c[k]].push_back(c[(k + 1) % n]);
      neighbours[c[(k + 1) % n]].push_back(c[k]);
    }
  }
  std::unordered_map<int32_t, std::pair<double, int32_t>> reached;  // vertex -> (distance, previous)
  using Entry = std::pair<double, int32_t>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
  for (int32_t v : sources)
    if (neighbours.count(v) && reached.emplace(v, std::make_pair(0.0, -1)).second) queue.emplace(0.0, v);
  while (!queue.empty()) {
    const auto [distance, v] = queue.top();
    queue.pop();
    if (distance > reached[v].first) continue;
    for (int32_t w : neighbours[v]) {
      const double through = distance + mathlib::length(points[size_t(w)].position - points[size_t(v)].position);
      const auto it = reached.find(w);
      if (it != reached.end() && it->second.first <= through) continue;
      reached[w] = {through, v};
      queue.emplace(through, w);
    }
  }
  int32_t far = -1;
  double farthest = 0.0;
  for (const auto& [v, entry] : reached)
    if (entry.first > farthest || (entry.first == farthest && far >= 0 && v < far)) {
      farthest = entry.first;
      far = v;
    }
  std::vector<uvcore::EdgeKey> path;
  for (int32_t v = far; v >= 0 && reached[v].second >= 0; v = reached[v].second)
    path.emplace_back(v, reached[v].second);
  return path;
}

// The sum of the polygon corner angles at each of the (sorted) vertices over the polygons.
std::vector<double> cornerAngleSums(const uvcore::PolygonList& polygons, const std::vector<int32_t>& vertices,
                                    const uvcore::PointList& points) {
  std::vector<double> sums(vertices.size(), 0.0);
  for (const uvcore::PolygonRecord* polygon : polygons) {
    const std::vector<int32_t>& c = polygon->corners;
    for (size_t k = 0, n = c.size(); k < n; ++k) {
      const auto it = std::lower_bound(vertices.begin(), vertices.end(), c[k]);
      if (it == vertices.end() || *it != c[k]) continue;
      const mathlib::Vector3& at = points[size_t(c[k])].position;
      sums[size_t(it - vertices.begin())] += mathlib::angleBetween(points[size_t(c[(k + n - 1) % n])].position - at,
                                                                   points[size_t(c[(k + 1) % n])].position - at);
    }
  }
  return sums;
}

}  // namespace

void joinClosedTwoCharts(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                         ProposalContext& context) {
  if (!(context.errorLimit > 0.0)) return;
  uvcore::PatchList charts;
  uvcore::groupSelectedPolygons(charts, part, edgePolygons);
  if (charts.size() != 2) return;
  std::vector<uvcore::EdgeKey> loop;
  for (const auto& [key, polygons] : edgePolygons) {
    if (polygons.size() != 2) return;  // a border or an irregular edge: not a closed surface
    if (polygons[0]->groupId != polygons[1]->groupId) loop.push_back(key);
  }
  std::sort(loop.begin(), loop.end());
  if (loop.size() < 3 || edgeComponents(loop).size() != 1) return;
  // A simple loop: every vertex on it ends exactly two of its edges.
  std::vector<int32_t> loopVertices;
  for (const uvcore::EdgeKey& e : loop) {
    loopVertices.push_back(e.first);
    loopVertices.push_back(e.second);
  }
  std::sort(loopVertices.begin(), loopVertices.end());
  for (size_t i = 0; i < loopVertices.size(); i += 2) {
    const bool twice = loopVertices[i] == loopVertices[i + 1];
    if (!twice || (i + 2 < loopVertices.size() && loopVertices[i + 2] == loopVertices[i])) return;
  }
  loopVertices.erase(std::unique(loopVertices.begin(), loopVertices.end()), loopVertices.end());

  // Hinged at a single edge, no vertex of the loop turns inner: each half lies as it would alone.
  // The longest edge holds them together best; the hinge runs on along the loop over vertices
  // where the surface is flat (their corners make a full turn), which add nothing to flatten.
  size_t hinge = 0;
  for (size_t i = 1; i < loop.size(); ++i)
    if (edgeLength(context.points, loop[i]) > edgeLength(context.points, loop[hinge])) hinge = i;
  uvcore::EdgeKeySet cut(loop.begin(), loop.end());
  cut.erase(loop[hinge]);
  const std::vector<double> turns = cornerAngleSums(part, loopVertices, context.points);
  auto flat = [&](int32_t v) {
    const size_t k = size_t(std::lower_bound(loopVertices.begin(), loopVertices.end(), v) - loopVertices.begin());
    return std::fabs(turns[k] - 2.0 * mathlib::kPi) < 1e-9;
  };
  std::vector<std::pair<int32_t, size_t>> edgesAt;  // (vertex, loop edge), two per vertex
  for (size_t i = 0; i < loop.size(); ++i) {
    edgesAt.emplace_back(loop[i].first, i);
    edgesAt.emplace_back(loop[i].second, i);
  }
  std::sort(edgesAt.begin(), edgesAt.end());
  for (int32_t from : {loop[hinge].first, loop[hinge].second})
    for (int32_t v = from, along = int32_t(hinge); flat(v) && cut.size() > 1;) {
      const auto at = std::lower_bound(edgesAt.begin(), edgesAt.end(), std::make_pair(v, size_t(0)));
      const size_t next = at->second == size_t(along) ? (at + 1)->second : at->second;
      if (cut.erase(loop[next]) == 0) break;  // the hinge met itself round the loop
      along = int32_t(next);
      v = loop[next].first == v ? loop[next].second : loop[next].first;
    }
  // The union is one chart cut open, so it is held to what the last check asks of a chart: its
  // layout (keyed by the cut's copies of the vertices) must not overlap itself nor collapse.
  // Each of the two cuts has a stream of its own, made from the two charts.
  const std::uint32_t stream = pairTrialStream(trialStreamSeed(context), charts[0].polygons, charts[1].polygons);
  uvcore::VertexUvMap uv;
  uvcore::TriangleList measured;
  auto distortion = [&](const uvcore::EdgeKeySet& edges, std::uint32_t own) {
    const double error = trialFlattenOnStream(uv, context, part, edges, own, &measured);
    const bool lies = acceptsDistortion(error, context.errorLimit) && !layoutOverlapsItself(uv, measured) &&
                      findCollapsedTriangle(uv, measured, context.points) < 0;
    return lies ? error : DBL_MAX;
  };
  // Each half still keeps the curvature round its far end (a cube's corner): slit from there to
  // the loop as well, as two-chart joining slits a cup from its rim to its far end, the halves
  // open out (a cube into a cross). The slits are kept where they lower the distortion.
  uvcore::EdgeKeySet slit = cut;
  for (const uvcore::PatchRecord& half : charts)
    for (const uvcore::EdgeKey& e : farthestPath(half.polygons, loopVertices, context.points)) slit.insert(e);
  const double hinged = distortion(cut, stream);
  const double slitted = slit.size() > cut.size() ? distortion(slit, mathlib::randomStreamState(stream, 1)) : DBL_MAX;
  if (slitted < hinged) cut.swap(slit);
  if (std::min(hinged, slitted) == DBL_MAX) return;
  noteMerge(context);
  const int32_t groupId = charts[0].polygons[0]->groupId;
  for (uvcore::PolygonRecord* polygon : part) polygon->groupId = groupId;
  context.addSeams(cut.begin(), cut.end());
}

std::vector<std::vector<uvcore::EdgeKey>> edgeComponents(const std::vector<uvcore::EdgeKey>& edges) {
  // Edges at each vertex, as (vertex, edge index) pairs sorted by vertex.
  std::vector<std::pair<int32_t, int32_t>> ends;
  ends.reserve(2 * edges.size());
  for (size_t i = 0; i < edges.size(); ++i) {
    ends.emplace_back(edges[i].first, int32_t(i));
    ends.emplace_back(edges[i].second, int32_t(i));
  }
  std::sort(ends.begin(), ends.end());
  auto edgesAt = [&](int32_t vertex) {
    auto lo = std::lower_bound(ends.begin(), ends.end(), std::make_pair(vertex, INT32_MIN));
    auto hi = std::upper_bound(ends.begin(), ends.end(), std::make_pair(vertex, INT32_MAX));
    return std::make_pair(lo, hi);
  };

  std::vector<std::vector<uvcore::EdgeKey>> components;
  std::vector<uint8_t> visited(edges.size(), 0);
  std::vector<int32_t> stack;
  for (size_t start = 0; start < edges.size(); ++start) {
    if (visited[start]) continue;
    components.emplace_back();
    std::vector<uvcore::EdgeKey>& component = components.back();
    visited[start] = 1;
    stack.assign(1, int32_t(start));
    while (!stack.empty()) {
      const uvcore::EdgeKey edge = edges[size_t(stack.back())];
      stack.pop_back();
      component.push_back(edge);
      for (int32_t v : {edge.first, edge.second}) {
        const auto range = edgesAt(v);
        for (auto it = range.first; it != range.second; ++it)
          if (!visited[size_t(it->second)]) {
            visited[size_t(it->second)] = 1;
            stack.push_back(it->second);
          }
      }
    }
    std::sort(component.begin(), component.end());
  }
  return components;
}

std::uint32_t trialStreamSeed(const ProposalContext& context) {
  return context.layouts != nullptr ? context.layouts->seed : mathlib::randomState();
}

std::uint32_t pairTrialStream(std::uint32_t seed, const uvcore::PolygonList& a, const uvcore::PolygonList& b) {
  return mathlib::randomStreamState(mathlib::randomStreamState(seed, std::uint32_t(a.front()->serial)),
                                    std::uint32_t(b.front()->serial));
}

}  // namespace seams
