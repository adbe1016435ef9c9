// Absorption merging: a small chart joins a large neighbour when it flattens together with the part
// of the large one nearest their shared border.
#include <algorithm>
#include <cfloat>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "mathlib/random.h"
#include "seams/chart_graph.h"
#include "seams/chart_merging.h"
#include "seams/merge_steps.h"
#include "seams/refused_trials.h"
#include "seams/trial_flattening.h"
#include "seams/trials_ahead.h"
#include "uvcore/mesh/geodesics.h"
#include "uvcore/mesh/map_building.h"
#include "uvcore/mesh/patch_grouping.h"

namespace seams {

namespace {

struct Growth {
  double key;
  uint64_t order;
  uvcore::PolygonRecord* polygon;
  bool operator>(const Growth& o) const { return key > o.key || (key == o.key && order > o.order); }
};

// What the trials of absorption into one large chart share: its polygons, as the chart stands or
// as merges ahead would leave it, and the tables grown over, made by the first trial that needs
// them (on its own thread) and kept while the chart may still be so: a chart beside many small
// ones is grown many times.
class LargeChart {
 public:
  explicit LargeChart(const uvcore::PolygonList& polygons) : polygons_(polygons) {}

  const uvcore::PolygonList& polygons() const { return polygons_; }
  // The surface over the fan triangles of its polygons.
  const uvcore::GeodesicGraph& surface(const ProposalContext& context) const {
    make(context);
    return *surface_;
  }
  // True when the polygon is one of the chart's; after surface().
  bool holds(int32_t serial) const { return std::binary_search(serials_.begin(), serials_.end(), serial); }

 private:
  void make(const ProposalContext& context) const {
    std::call_once(made_, [&] {
      uvcore::TriangleList triangles;
      uvcore::VertexAdjacency adjacency;
      uvcore::EdgeTriangleMap edges;
      appendFanTriangles(triangles, polygons_, context.triangulations);
      uvcore::buildAdjacencyFromTriangles(adjacency, edges, triangles);
      surface_.emplace(context.points, triangles, adjacency, edges);
      serials_.reserve(polygons_.size());
      for (const uvcore::PolygonRecord* polygon : polygons_) serials_.push_back(polygon->serial);
      std::sort(serials_.begin(), serials_.end());
    });
  }

  uvcore::PolygonList polygons_;
  mutable std::once_flag made_;
  mutable std::optional<uvcore::GeodesicGraph> surface_;
  mutable std::vector<int32_t> serials_;  // of its polygons, sorted
};

// The large charts made so far, by chart: the one a trial takes is the one with exactly its
// polygons, so a trial reads the same tables whichever charts it was launched on.
class LargeCharts {
 public:
  std::shared_ptr<const LargeChart> of(int32_t chart, const uvcore::PolygonList& polygons) {
    std::vector<std::shared_ptr<const LargeChart>>& made = byChart_[chart];
    for (const std::shared_ptr<const LargeChart>& large : made)
      if (large->polygons() == polygons) return large;
    made.push_back(std::make_shared<const LargeChart>(polygons));
    return made.back();
  }
  // After chart `into` took in chart `from`: a chart only grows, so those of `into` smaller than
  // it is now, and all of `from`, cannot be taken again.
  void merged(int32_t into, size_t size, int32_t from) {
    byChart_.erase(from);
    std::vector<std::shared_ptr<const LargeChart>>& made = byChart_[into];
    made.erase(std::remove_if(made.begin(), made.end(), [&](const auto& l) { return l->polygons().size() < size; }),
               made.end());
  }

 private:
  std::unordered_map<int32_t, std::vector<std::shared_ptr<const LargeChart>>> byChart_;
};

// What a trial of absorption reads of the charts, copied as it starts: the pass merges others
// while it runs.
struct AbsorbTrial {
  uvcore::PolygonList small;                  // the small chart's polygons
  int32_t smallChart = -1;                    // its node in the chart graph
  std::shared_ptr<const LargeChart> large;    // held on to while the trial runs
  std::vector<uvcore::EdgeKey> shared;                 // the border they share
  std::uint32_t stream = 0;
};

// The small chart flattened with the large one's polygons nearest their shared border (by
// surface distance, up to sizeLimit polygons in all). Reads the proposal's records only: without
// seams the trial cuts nothing.
bool absorbs(const AbsorbTrial& in, const uvcore::PartEdgeLookup& lookup,
             size_t sizeLimit, RefusedTrials& refused, ProposalContext& context) {
  const uvcore::GeodesicGraph& surface = in.large->surface(context);
  std::vector<int32_t> sources;
  for (const uvcore::EdgeKey& e : in.shared) {
    sources.push_back(e.first);
    sources.push_back(e.second);
  }
  std::sort(sources.begin(), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  for (int32_t& v : sources) v = surface.compactIndex(v);  // -1 (not on the surface) is left out
  std::vector<double> distances;  // per vertex of the large chart's surface graph
  uvcore::GeodesicGraph::MarchScratch scratch;
  surface.march(distances, sources, DBL_MAX, scratch);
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
  std::unordered_set<int32_t> entered;  // only what is grown and its rim
  uint64_t order = 0;
  auto enter = [&](uvcore::PolygonRecord* polygon) {
    const int32_t serial = polygon->serial;
    if (!in.large->holds(serial) || !entered.insert(serial).second) return;
    growth.push(Growth{keyOf(polygon), order++, polygon});
  };
  for (const uvcore::EdgeKey& e : in.shared)
    if (const uvcore::PolygonSet* set = lookup.find(e.packed))
      for (uvcore::PolygonRecord* polygon : *set) enter(polygon);
  uvcore::PolygonList grown;
  while (!growth.empty()) {
    uvcore::PolygonRecord* polygon = growth.top().polygon;
    growth.pop();
    grown.push_back(polygon);
    if (grown.size() + in.small.size() >= sizeLimit) break;
    const std::vector<int32_t>& corners = polygon->corners;
    for (size_t k = 0, n = corners.size(); k < n; ++k)
      if (const uvcore::PolygonSet* set = lookup.find(uvcore::EdgeKey(corners[k], corners[(k + 1) % n]).packed))
        for (uvcore::PolygonRecord* other : *set) enter(other);
  }

  const uvcore::PolygonList both = joined(in.small, grown);
  TrialKey key;
  key.polygons.reserve(both.size());
  for (const uvcore::PolygonRecord* polygon : both) key.polygons.push_back(polygon->serial);
  key.shared = in.shared;
  key.stream = in.stream;
  if (refused.holds(in.smallChart, key)) return false;
  uvcore::VertexUvMap uv;
  std::uint32_t stream = in.stream;
  mathlib::RandomStreamScope scope(stream);
  const double error = flattenCandidate(uv, context.points, both, context.triangulations, uvcore::EdgeKeySet());
  const bool accepted = acceptsDistortion(error, context.errorLimit) &&
                        !uvHalvesOverlap(uv, in.small, grown, in.shared, context.triangulations);
  if (!accepted) refused.add(in.smallChart, std::move(key));
  return accepted;
}

}  // namespace

void mergeAbsorb(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                 ProposalContext& context) {
  if (!(context.errorLimit > 0.0)) return;
  ChartGraph graph(context.points, context.scale, 10.0, 1.0);
  graph.build(part, edgePolygons, context.moments);
  const uvcore::PartEdgeLookup lookup(edgePolygons);
  const size_t sizeLimit = size_t(std::max(context.sizeLimit, 0));

  LargeCharts larges;
  RefusedTrials refused;
  auto gate = [&](const ChartGraph& g, const ChartCandidate& c) {
    const ChartNode& A = g.nodes()[size_t(c.a)];
    const ChartNode& B = g.nodes()[size_t(c.b)];
    const size_t a = A.polygons.size(), b = B.polygons.size(), smaller = std::min(a, b);
    return a + b > sizeLimit && smaller < sizeLimit / 4 &&
           sharedBorders(A.borders, B.borders).size() + smaller < sizeLimit / 2;
  };
  auto launch = [&](const ChartGraph& g, const ChartCandidate& c, std::uint32_t stream) {
    const ChartNode& A = g.nodes()[size_t(c.a)];
    const ChartNode& B = g.nodes()[size_t(c.b)];
    const bool smallIsA = A.polygons.size() <= B.polygons.size();
    const int32_t large = smallIsA ? c.b : c.a;
    auto trial = std::make_shared<AbsorbTrial>();
    trial->small = (smallIsA ? A : B).polygons;
    trial->smallChart = smallIsA ? c.a : c.b;
    trial->large = larges.of(large, g.nodes()[size_t(large)].polygons);
    trial->shared = sharedBorders(A.borders, B.borders);
    trial->stream = stream;
    return [trial, &lookup, sizeLimit, &refused, &context](bool& accepted) {
      accepted = absorbs(*trial, lookup, sizeLimit, refused, context);
    };
  };
  // Most absorptions pass, one small chart after another into the same large one: the trials of
  // those that come next start on the charts as the pending ones would leave them.
  TrialsAhead<bool> trials(graph, context, gate, launch, true);

  while (const ChartCandidate* first = graph.first()) {
    const ChartCandidate candidate = *first;
    if (gate(graph, candidate) && trials.outcomeOf(candidate)) {
      noteMerge(context);
      for (uvcore::PolygonRecord* polygon : graph.nodes()[size_t(candidate.b)].polygons)
        polygon->groupId = candidate.a;
      refused.forget(candidate.a);
      refused.forget(candidate.b);
      graph.merge(candidate);
      larges.merged(candidate.a, graph.nodes()[size_t(candidate.a)].polygons.size(), candidate.b);
    } else {
      graph.rejectFirst();
    }
  }
  graph.renumber();
  if (context.stats != nullptr) context.stats->repeatedTrials += refused.repeats();
}

}  // namespace seams
