// The last check's joins: a small chart that a division left joins a neighbour where the union
// still lies flat.
#include <algorithm>
#include <functional>
#include <unordered_map>

#include "seams/chart_merging.h"
#include "seams/check_trial.h"
#include "uvcore/atlas/chart_layout_pool.h"
#include "uvcore/mesh/patch_grouping.h"

namespace seams {

namespace {

// A small chart's first join tried ahead: the union as the charts stood (the neighbour's polygons,
// then the small chart's) and what its test gave.
struct JoinAhead {
  int32_t into = -1;  // the neighbour's groupId; -1: nothing tried
  uvcore::PolygonList polygons;
  size_t smallCount = 0;  // the union's last polygons: the small chart's
  ChartTrial trial;
  bool flat = false;
};

// The charts a small chart shares border edges with, as (shared edges, groupId), most first.
void sharedNeighbours(std::vector<std::pair<size_t, int32_t>>& neighbours, const uvcore::PolygonList& polygons,
                      const uvcore::EdgePolygonMap& edgePolygons, const std::unordered_map<int32_t, size_t>& chartOf) {
  const int32_t own = polygons.front()->groupId;
  std::unordered_map<int32_t, size_t> shared;  // neighbour groupId -> shared border edges
  for (const uvcore::PolygonRecord* polygon : polygons) {
    const std::vector<int32_t>& c = polygon->corners;
    for (size_t k = 0, n = c.size(); k < n; ++k) {
      const auto it = edgePolygons.find(uvcore::EdgeKey(c[k], c[(k + 1) % n]));
      if (it == edgePolygons.end()) continue;
      for (const uvcore::PolygonRecord* other : it->second)
        if (other->groupId != own && chartOf.count(other->groupId)) ++shared[other->groupId];
    }
  }
  neighbours.clear();
  for (const auto& entry : shared) neighbours.emplace_back(entry.second, entry.first);
  std::sort(neighbours.begin(), neighbours.end(), std::greater<std::pair<size_t, int32_t>>());
}

// Tests, on several threads, the first join of each small chart of order[from, from + joins.size())
// as the charts stand now; changes no record.
void tryJoinsAhead(std::vector<JoinAhead>& joins, size_t from, const std::vector<size_t>& order,
                   const uvcore::PatchList& charts, const std::unordered_map<int32_t, size_t>& chartOf,
                   const uvcore::EdgePolygonMap& edgePolygons, const ProposalContext& context, bool holdToLimit,
                   std::uint32_t seed) {
  std::vector<std::pair<size_t, int32_t>> neighbours;
  std::vector<size_t> tried, costs;
  for (size_t j = 0; j < joins.size(); ++j) {
    JoinAhead& join = joins[j];
    const uvcore::PolygonList& polygons = charts[order[from + j]].polygons;
    if (polygons.empty() || triangleCount(polygons, context.triangulations) >= kSmallChartTriangles) continue;
    sharedNeighbours(neighbours, polygons, edgePolygons, chartOf);
    if (neighbours.empty()) continue;
    join.into = neighbours.front().second;
    join.polygons = charts[chartOf.at(join.into)].polygons;
    join.polygons.insert(join.polygons.end(), polygons.begin(), polygons.end());
    join.smallCount = polygons.size();
    tried.push_back(j);
    costs.push_back(triangleCount(join.polygons, context.triangulations));
  }
  atlas::runTasksWithinBudget(tried.size(), atlas::atlasThreadCount(), costs,
                              roundTriangleBudget(costs, checkTriangleBudget()), [&](size_t k) {
    JoinAhead& join = joins[tried[k]];
    const auto small = join.polygons.end() - long(join.smallCount);
    // The small chart's polygons count as the neighbour's, as they will when the join is made.
    auto labelOf = [&](const uvcore::PolygonRecord* polygon) {
      return std::find(small, join.polygons.end(), polygon) != join.polygons.end() ? join.into : polygon->groupId;
    };
    uvcore::EdgeKeySet borders;
    collectChartBorders(borders, join.polygons, edgePolygons, labelOf);
    std::pair<int32_t, int32_t> overlap;
    join.flat = testChart(join.trial, overlap, join.polygons, borders, context, holdToLimit, seed);
    uvcore::VertexUvMap().swap(join.trial.uv);
    uvcore::TriangleList().swap(join.trial.measured);
    std::vector<int32_t>().swap(join.trial.callerVertex);
    if (!join.flat || context.layouts == nullptr) join.trial = ChartTrial();
  });
}

}  // namespace

// A division cuts at the fold it found, which often lies near the chart's border: the sliver it
// leaves usually fits the chart on its other side. Each small chart's first join is tried ahead
// for several charts at once, as the charts stand before them; a join whose union has changed by
// the time its turn comes (an earlier small chart joined the same neighbour) is tried again then.
void joinSmallCharts(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                     ProposalContext& context, bool holdToLimit) {
  uvcore::PatchList charts;
  uvcore::groupSelectedPolygons(charts, part, edgePolygons);
  std::unordered_map<int32_t, size_t> chartOf;  // groupId -> index in charts
  for (size_t i = 0; i < charts.size(); ++i) {
    for (uvcore::PolygonRecord* polygon : charts[i].polygons) polygon->visited = 0;
    chartOf[charts[i].polygons.front()->groupId] = i;
  }
  std::vector<size_t> order(charts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return charts[a].polygons.size() < charts[b].polygons.size(); });
  ChartTrial trial;
  std::pair<int32_t, int32_t> overlap;
  const std::uint32_t seed = trialStreamSeed(context);
  const unsigned threads = atlas::atlasThreadCount();
  const size_t batch = checkRunsAheadOn() && threads > 1 ? 2 * size_t(threads) : 0;
  std::vector<JoinAhead> joins;
  size_t joinsFrom = 0;
  std::vector<std::pair<size_t, int32_t>> neighbours;
  for (size_t k = 0; k < order.size(); ++k) {
    uvcore::PolygonList& polygons = charts[order[k]].polygons;
    if (polygons.empty() || triangleCount(polygons, context.triangulations) >= kSmallChartTriangles) continue;
    if (batch > 0 && k >= joinsFrom + joins.size()) {
      joins.clear();
      joins.resize(std::min(batch, order.size() - k));
      joinsFrom = k;
      tryJoinsAhead(joins, joinsFrom, order, charts, chartOf, edgePolygons, context, holdToLimit, seed);
    }
    JoinAhead* ahead = batch > 0 && joins[k - joinsFrom].into >= 0 ? &joins[k - joinsFrom] : nullptr;
    const int32_t own = polygons.front()->groupId;
    sharedNeighbours(neighbours, polygons, edgePolygons, chartOf);
    for (const auto& neighbour : neighbours) {
      uvcore::PolygonList& into = charts[chartOf[neighbour.second]].polygons;
      const size_t before = into.size();
      // The union tried ahead is taken when it is this very union.
      const bool foreseen = ahead != nullptr && ahead->into == neighbour.second &&
                            ahead->polygons.size() == before + polygons.size() &&
                            std::equal(into.begin(), into.end(), ahead->polygons.begin()) &&
                            std::equal(polygons.begin(), polygons.end(), ahead->polygons.begin() + long(before));
      into.insert(into.end(), polygons.begin(), polygons.end());
      for (uvcore::PolygonRecord* polygon : polygons) polygon->groupId = neighbour.second;
      bool flat;
      if (foreseen) {
        flat = ahead->flat;
        keepTrial(ahead->trial, flat, context);
        ahead->trial = ChartTrial();
        countCheckAhead({0, 0, 1});
      } else {
        flat = chartLiesFlat(trial, overlap, into, edgePolygons, context, holdToLimit, seed);
      }
      ahead = nullptr;  // only the first neighbour is tried ahead
      if (flat) {
        polygons.clear();
        chartOf.erase(own);
        if (context.stats != nullptr) ++context.stats->chartJoins;
        break;
      }
      into.resize(before);
      for (uvcore::PolygonRecord* polygon : polygons) polygon->groupId = own;
    }
  }
}

}  // namespace seams
