#include "seams/chart_merging.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <functional>
#include <memory>
#include <queue>
#include <unordered_map>
#include <unordered_set>

#include "mathlib/geometry.h"
#include "mathlib/random.h"
#include "seams/chart_graph.h"
#include "seams/trial_flattening.h"
#include "uvcore/atlas/chart_layout_pool.h"
#include "uvcore/mesh/geodesics.h"
#include "uvcore/mesh/map_building.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/patch_triangulation.h"

namespace seams {

namespace {

void noteMerge(ProposalContext& context) {
  if (context.stats != nullptr) ++context.stats->acceptedMerges;
}

uvcore::PolygonList joined(const uvcore::PolygonList& first, const uvcore::PolygonList& second) {
  uvcore::PolygonList all;
  all.reserve(first.size() + second.size());
  all.insert(all.end(), first.begin(), first.end());
  all.insert(all.end(), second.begin(), second.end());
  return all;
}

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

// The trials of a merging pass, run ahead of its decisions. When the graph's first candidate has no
// outcome yet, the trials of it and of the candidates queued after it that pass the pass's gate are
// run at once, one thread each. Each draws from a stream of its own, made from the pass's seed and
// the first polygons of its two charts, so an outcome depends on the two charts alone: not on the
// trials before it, nor on the threads. An outcome holds while both charts are as they were; a
// merge only ever grows a chart, so their polygon counts tell. The decisions are taken in queue
// order as before, so the charts depend on the seed only.
template <class Outcome>
class TrialsAhead {
 public:
  using Gate = std::function<bool(const ChartCandidate&)>;
  using Trial = std::function<void(Outcome&, const ChartCandidate&, std::uint32_t stream)>;
  using Prepare = std::function<void(const ChartCandidate&)>;

  // `prepare` (optional) runs on the caller's thread for each candidate before the trials start.
  TrialsAhead(const ChartGraph& graph, ProposalContext& context, Gate gate, Trial trial, Prepare prepare = nullptr)
      : graph_(graph),
        context_(context),
        gate_(std::move(gate)),
        trial_(std::move(trial)),
        prepare_(std::move(prepare)),
        seed_(trialStreamSeed(context)),
        threads_(atlas::atlasThreadCount()) {}

  // The outcome of the trial of `first`, the graph's first candidate, which passes the gate. The
  // outcome is handed over once: the candidate leaves the queue or one of its charts changes.
  Outcome outcomeOf(const ChartCandidate& first) {
    if (context_.stats != nullptr) ++context_.stats->trialFlattenings;
    for (size_t i = 0; i < entries_.size(); ++i)
      if (holds(entries_[i], first)) return take(i);
    // Outcomes whose charts have changed since are dropped; the first runs with the candidates
    // after it, up to one per thread, that share no chart with one before them that the gate lets
    // through and have no outcome yet: a merge changes only its own two charts, so their outcomes
    // hold whatever the earlier ones decide. A look a few times further down the queue finds
    // enough of them.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return !holds(entry, entry.candidate); }),
                   entries_.end());
    const size_t kept = entries_.size();
    entries_.push_back(entryOf(first));
    if (threads_ > 1) {
      graph_.upcoming(upcoming_, 8 * size_t(threads_));
      std::vector<int32_t> taken{first.a, first.b};
      auto isTaken = [&](int32_t chart) { return std::find(taken.begin(), taken.end(), chart) != taken.end(); };
      for (const ChartCandidate& c : upcoming_) {
        if (entries_.size() - kept >= threads_) break;
        // One the gate refuses as its charts stand is refused without a trial, unless an earlier
        // merge changes its charts first, which already holds up those after it that share them.
        if (!gate_(c)) continue;
        const bool free = !isTaken(c.a) && !isTaken(c.b);
        taken.push_back(c.a);
        taken.push_back(c.b);
        if (!free) continue;
        const bool known = std::any_of(entries_.begin(), entries_.begin() + std::ptrdiff_t(kept),
                                       [&](const Entry& entry) { return holds(entry, c); });
        if (!known) entries_.push_back(entryOf(c));
      }
    }
    if (context_.stats != nullptr) {
      context_.stats->mergeTrialsRun += entries_.size() - kept;
      ++context_.stats->mergeTrialRounds;
    }
    if (prepare_)
      for (size_t k = kept; k < entries_.size(); ++k) prepare_(entries_[k].candidate);
    atlas::runIndependentTasks(entries_.size() - kept, threads_, [&](size_t k) {
      Entry& entry = entries_[kept + k];
      const ChartNode& A = graph_.nodes()[size_t(entry.candidate.a)];
      const ChartNode& B = graph_.nodes()[size_t(entry.candidate.b)];
      const std::uint32_t stream = mathlib::randomStreamState(
          mathlib::randomStreamState(seed_, std::uint32_t(A.polygons.front()->serial)),
          std::uint32_t(B.polygons.front()->serial));
      trial_(entry.outcome, entry.candidate, stream);
    });
    return take(kept);
  }

 private:
  struct Entry {
    ChartCandidate candidate;
    size_t countA = 0, countB = 0;
    Outcome outcome{};
  };
  Entry entryOf(const ChartCandidate& c) const {
    Entry entry;
    entry.candidate = c;
    entry.countA = graph_.nodes()[size_t(c.a)].polygons.size();
    entry.countB = graph_.nodes()[size_t(c.b)].polygons.size();
    return entry;
  }
  Outcome take(size_t i) {
    Outcome outcome = std::move(entries_[i].outcome);
    entries_.erase(entries_.begin() + std::ptrdiff_t(i));
    return outcome;
  }
  bool holds(const Entry& entry, const ChartCandidate& c) const {
    return entry.candidate.a == c.a && entry.candidate.b == c.b &&
           entry.countA == graph_.nodes()[size_t(c.a)].polygons.size() &&
           entry.countB == graph_.nodes()[size_t(c.b)].polygons.size();
  }

  const ChartGraph& graph_;
  ProposalContext& context_;
  Gate gate_;
  Trial trial_;
  Prepare prepare_;
  std::uint32_t seed_;
  unsigned threads_;
  std::vector<Entry> entries_;
  std::vector<ChartCandidate> upcoming_;
};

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
  auto gate = [&](const ChartCandidate& c) {
    return belowSizeLimit(graph.nodes()[size_t(c.a)].polygons.size() + graph.nodes()[size_t(c.b)].polygons.size(),
                          context);
  };
  // Reads the proposal's records only: without seams the trial cuts nothing.
  TrialsAhead<bool> trials(graph, context, gate, [&](bool& accepted, const ChartCandidate& c, std::uint32_t stream) {
    const ChartNode& A = graph.nodes()[size_t(c.a)];
    const ChartNode& B = graph.nodes()[size_t(c.b)];
    uvcore::VertexUvMap uv;
    mathlib::RandomStreamScope scope(stream);
    const double error =
        flattenCandidate(uv, context.points, joined(A.polygons, B.polygons), context.triangulations, noSeams);
    accepted = acceptsDistortion(error, context.errorLimit) &&
               !halvesOverlap(uv, B.polygons, B.borders, A.polygons, A.borders, context.triangulations);
  });
  while (const ChartCandidate* first = graph.first()) {
    const ChartCandidate candidate = *first;
    const bool accepted = gate(candidate) && trials.outcomeOf(candidate);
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
  uvcore::VertexUvMap uv;
  while (const ChartCandidate* first = graph.first()) {
    const ChartCandidate candidate = *first;
    const ChartNode& A = graph.nodes()[size_t(candidate.a)];
    const ChartNode& B = graph.nodes()[size_t(candidate.b)];
    uvcore::EdgeKeySet cut;
    if (belowSizeLimit(A.polygons.size() + B.polygons.size(), context)) {
      const std::vector<std::vector<uvcore::EdgeKey>> pieces = edgeComponents(sharedBorders(A.borders, B.borders));
      if (pieces.size() == 2) {
        // The longer piece is cut (on equal lengths the second); the union stays joined along the other.
        const std::vector<uvcore::EdgeKey>& longer =
            graph.edgeLength(pieces[0]) > graph.edgeLength(pieces[1]) ? pieces[0] : pieces[1];
        cut.insert(longer.begin(), longer.end());
        const double error = trialFlatten(uv, context, joined(A.polygons, B.polygons), cut);
        if (!acceptsDistortion(error, context.errorLimit)) cut.clear();
      }
    }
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

void mergeAbsorb(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                 ProposalContext& context) {
  if (!(context.errorLimit > 0.0)) return;
  ChartGraph graph(context.points, context.scale, 10.0, 1.0);
  graph.build(part, edgePolygons, context.moments);
  const uvcore::detail::EdgeLookup<uvcore::EdgePolygonMap> lookup(edgePolygons);
  const size_t sizeLimit = size_t(std::max(context.sizeLimit, 0));

  // The surface-distance graph over the fan triangles of each large chart, built when the chart
  // is first grown and kept until it changes: a chart beside many small ones is grown many times.
  // Built on the caller's thread; a trial marches on its large chart's graph alone, as the trials
  // run at once share no chart.
  std::unordered_map<int32_t, std::unique_ptr<uvcore::GeodesicGraph>> surfaces;
  auto largeOf = [&](const ChartCandidate& c) {
    return graph.nodes()[size_t(c.a)].polygons.size() <= graph.nodes()[size_t(c.b)].polygons.size() ? c.b : c.a;
  };
  auto prepare = [&](const ChartCandidate& c) {
    const int32_t chart = largeOf(c);
    std::unique_ptr<uvcore::GeodesicGraph>& surface = surfaces[chart];
    if (surface) return;
    uvcore::TriangleList triangles;
    uvcore::VertexAdjacency adjacency;
    uvcore::EdgeTriangleMap edges;
    appendFanTriangles(triangles, graph.nodes()[size_t(chart)].polygons, context.triangulations);
    uvcore::buildAdjacencyFromTriangles(adjacency, edges, triangles);
    surface = std::make_unique<uvcore::GeodesicGraph>(context.points, triangles, adjacency, edges);
  };
  auto gate = [&](const ChartCandidate& c) {
    const ChartNode& A = graph.nodes()[size_t(c.a)];
    const ChartNode& B = graph.nodes()[size_t(c.b)];
    const size_t a = A.polygons.size(), b = B.polygons.size(), smaller = std::min(a, b);
    return a + b > sizeLimit && smaller < sizeLimit / 4 &&
           sharedBorders(A.borders, B.borders).size() + smaller < sizeLimit / 2;
  };

  struct Growth {
    double key;
    uint64_t order;
    uvcore::PolygonRecord* polygon;
    bool operator>(const Growth& o) const { return key > o.key || (key == o.key && order > o.order); }
  };
  // Reads the proposal's records only: without seams the trial cuts nothing, and the growth keeps
  // its own marks.
  auto trial = [&](bool& accepted, const ChartCandidate& c, std::uint32_t stream) {
    const ChartNode& A = graph.nodes()[size_t(c.a)];
    const ChartNode& B = graph.nodes()[size_t(c.b)];
    const bool smallIsA = A.polygons.size() <= B.polygons.size();
    const ChartNode& S = smallIsA ? A : B;
    const int32_t large = smallIsA ? c.b : c.a;
    const std::vector<uvcore::EdgeKey> shared = sharedBorders(A.borders, B.borders);
    uvcore::GeodesicGraph& surface = *surfaces.at(large);

    std::vector<int32_t> sources;
    for (const uvcore::EdgeKey& e : shared) {
      sources.push_back(e.first);
      sources.push_back(e.second);
    }
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
    for (int32_t& v : sources) v = surface.compactIndex(v);  // -1 (not on the surface) is left out
    std::vector<double> distances;  // per vertex of the large chart's surface graph
    surface.march(distances, sources, DBL_MAX);
    auto keyOf = [&](const uvcore::PolygonRecord* polygon) {
      double key = -1.0;
      for (int32_t v : polygon->corners) {
        const int32_t k = surface.compactIndex(v);
        const double d = k >= 0 ? distances[size_t(k)] : DBL_MAX;
        key = std::max(key, d == DBL_MAX ? 0.0 : d);
      }
      return key;
    };

    // Grow the large chart's side from the shared border, nearest first.
    std::priority_queue<Growth, std::vector<Growth>, std::greater<Growth>> growth;
    std::unordered_set<const uvcore::PolygonRecord*> entered;
    uint64_t order = 0;
    auto enter = [&](uvcore::PolygonRecord* polygon) {
      if (polygon->groupId != large || !entered.insert(polygon).second) return;
      growth.push(Growth{keyOf(polygon), order++, polygon});
    };
    for (const uvcore::EdgeKey& e : shared)
      if (const uvcore::PolygonSet* set = lookup.find(e.packed))
        for (uvcore::PolygonRecord* polygon : *set) enter(polygon);
    uvcore::PolygonList grown;
    while (!growth.empty()) {
      uvcore::PolygonRecord* polygon = growth.top().polygon;
      growth.pop();
      grown.push_back(polygon);
      if (grown.size() + S.polygons.size() >= sizeLimit) break;
      const std::vector<int32_t>& corners = polygon->corners;
      for (size_t k = 0, n = corners.size(); k < n; ++k)
        if (const uvcore::PolygonSet* set = lookup.find(uvcore::EdgeKey(corners[k], corners[(k + 1) % n]).packed))
          for (uvcore::PolygonRecord* other : *set) enter(other);
    }

    uvcore::VertexUvMap uv;
    mathlib::RandomStreamScope scope(stream);
    const double error =
        flattenCandidate(uv, context.points, joined(S.polygons, grown), context.triangulations, uvcore::EdgeKeySet());
    accepted = acceptsDistortion(error, context.errorLimit) &&
               !uvHalvesOverlap(uv, S.polygons, grown, shared, context.triangulations);
  };
  TrialsAhead<bool> trials(graph, context, gate, trial, prepare);

  while (const ChartCandidate* first = graph.first()) {
    const ChartCandidate candidate = *first;
    if (gate(candidate) && trials.outcomeOf(candidate)) {
      noteMerge(context);
      for (uvcore::PolygonRecord* polygon : graph.nodes()[size_t(candidate.b)].polygons)
        polygon->groupId = candidate.a;
      surfaces.erase(candidate.a);
      surfaces.erase(candidate.b);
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
  uvcore::VertexUvMap uv;
  uvcore::TriangleList measured;
  auto distortion = [&](const uvcore::EdgeKeySet& edges) {
    const double error = trialFlatten(uv, context, part, edges, &measured);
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
  const double hinged = distortion(cut);
  const double slitted = slit.size() > cut.size() ? distortion(slit) : DBL_MAX;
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

}  // namespace seams
