// The proposal's last step: every chart must flatten. A chart that will not lie flat is divided
// here; the small charts the divisions leave join a neighbour in chart_joins.cpp.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "seams/chart_merging.h"
#include "seams/check_ahead.h"
#include "seams/check_trial.h"
#include "uvcore/atlas/chart_layout_pool.h"
#include "uvcore/mesh/geodesics.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/patch_triangulation.h"

namespace seams {

namespace {

// The corners of a measured triangle that the other one does not have, as the caller's vertices,
// leaving out the copies the trial's cut made.
std::vector<int32_t> triangleSources(const uvcore::TriangleRecord& t, const uvcore::TriangleRecord& other,
                                     const std::vector<int32_t>& callerVertex) {
  std::vector<int32_t> sources;
  for (int32_t v : t.vertices)
    if (std::find(other.vertices, other.vertices + 3, v) == other.vertices + 3 && callerVertex[size_t(v)] >= 0)
      sources.push_back(callerVertex[size_t(v)]);
  return sources;
}

// The level of `lean` that halves the chart's triangles (`triangles` per polygon), held within
// [-hold, hold]. A cut at equal distance from two close groups often shaved a sliver off a large
// chart that was then refused again for the same fold; halves of it mostly lie flat at once.
double balancedLevel(const std::vector<double>& lean, const uvcore::PolygonList& polygons,
                     const PolygonTriangulations& triangulations, double hold) {
  std::vector<std::pair<double, size_t>> order;  // (lean, triangles), polygons out of reach left out
  order.reserve(lean.size());
  size_t total = 0;
  for (size_t i = 0; i < lean.size(); ++i) {
    if (!(std::fabs(lean[i]) < DBL_MAX / 64)) continue;
    const size_t n = triangulations[size_t(polygons[i]->serial)].planar.size();
    order.emplace_back(lean[i], n);
    total += n;
  }
  std::sort(order.begin(), order.end());
  double median = 0.0;
  size_t below = 0;
  for (const auto& entry : order) {
    below += entry.second;
    median = entry.first;
    if (2 * below >= total) break;
  }
  return std::min(std::max(median, -hold), hold);
}

}  // namespace

size_t roundTriangleBudget(const std::vector<size_t>& triangles, size_t budget) {
  // A chart above the budget runs alone, so while it runs the process holds that many triangles'
  // flattening anyway: smaller charts may share as many at once without raising the peak.
  for (size_t n : triangles) budget = std::max(budget, n);
  return budget;
}

uvcore::PolygonList divisionSide(const uvcore::PolygonList& polygons, std::vector<int32_t> first,
                                 std::vector<int32_t> second, const uvcore::EdgePolygonMap& edgePolygons,
                                 const ProposalContext& context) {
  if (polygons.empty()) return {};
  uvcore::TriangleList fan;
  appendFanTriangles(fan, polygons, context.triangulations);
  uvcore::VertexAdjacency adjacency;
  uvcore::EdgeTriangleMap edges;
  uvcore::buildAdjacencyFromTriangles(adjacency, edges, fan);
  if (first.empty() || second.empty()) {
    uvcore::VertexPair ends;
    uvcore::findFarthestPairFromVertex(&ends, context.points, fan, adjacency, edges, polygons[0]->corners[0]);
    if (ends.first < 0 || ends.second < 0 || ends.first == ends.second) return {};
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
  // A polygon's lean: its corners' mean distance to the first group less that to the second. The
  // polygons nearest each group anchor its side.
  std::vector<double> lean(polygons.size());
  size_t anchor[2] = {0, 0};
  double nearest[2] = {DBL_MAX, DBL_MAX};
  for (size_t i = 0; i < polygons.size(); ++i) {
    double a = 0.0, b = 0.0;
    for (int32_t v : polygons[i]->corners) {
      const int32_t k = surface.compactIndex(v);
      a += k >= 0 ? fromFirst[size_t(k)] : DBL_MAX / 16;
      b += k >= 0 ? fromSecond[size_t(k)] : DBL_MAX / 16;
    }
    lean[i] = (a - b) / double(polygons[i]->corners.size());
    if (a < nearest[0]) {
      nearest[0] = a;
      anchor[0] = i;
    }
    if (b < nearest[1]) {
      nearest[1] = b;
      anchor[1] = i;
    }
  }
  // The halving level, held within half the groups' distance apart: a group's own corners lean
  // by at least that distance its way, so the level still passes between the groups.
  double apart = DBL_MAX;
  for (int32_t k : second)
    if (k >= 0) apart = std::min(apart, fromFirst[size_t(k)]);
  const double level = apart < DBL_MAX / 64 ? balancedLevel(lean, polygons, context.triangulations, apart / 2) : 0.0;
  std::vector<uint8_t> side(polygons.size(), 0);
  size_t moved = 0;
  for (size_t i = 0; i < polygons.size(); ++i) {
    side[i] = lean[i] > level ? 1 : 0;
    moved += side[i];
  }
  if (moved == 0 || moved == polygons.size()) return {};  // nothing moves

  // Each side keeps only one connected piece, the one holding its anchor (else its largest); the
  // other pieces go to the other side. Taken first for the moving side, then for the rest, both
  // sides end connected: a piece the first step hands over touches the kept piece, and a piece of
  // the rest left over touches it too. A division by distances alone leaves splinters round the
  // holes of a chart of higher genus; kept by size, a pair of overlapping triangles could end on
  // one side again and be refused for the same overlap.
  std::unordered_map<const uvcore::PolygonRecord*, int32_t> local;
  local.reserve(polygons.size());
  for (size_t i = 0; i < polygons.size(); ++i) local.emplace(polygons[i], int32_t(i));
  std::vector<int32_t> piece(polygons.size()), stack;
  for (uint8_t keep : {uint8_t(1), uint8_t(0)}) {
    std::fill(piece.begin(), piece.end(), -1);
    std::vector<size_t> sizes;
    for (size_t start = 0; start < polygons.size(); ++start) {
      if (side[start] != keep || piece[start] >= 0) continue;
      const int32_t id = int32_t(sizes.size());
      sizes.push_back(0);
      piece[start] = id;
      stack.assign(1, int32_t(start));
      while (!stack.empty()) {
        const size_t i = size_t(stack.back());
        stack.pop_back();
        ++sizes.back();
        const std::vector<int32_t>& c = polygons[i]->corners;
        for (size_t k = 0, n = c.size(); k < n; ++k) {
          const auto it = edgePolygons.find(uvcore::EdgeKey(c[k], c[(k + 1) % n]));
          if (it == edgePolygons.end()) continue;
          for (const uvcore::PolygonRecord* other : it->second) {
            const auto found = local.find(other);
            if (found == local.end()) continue;
            const size_t j = size_t(found->second);
            if (side[j] == keep && piece[j] < 0) {
              piece[j] = id;
              stack.push_back(int32_t(j));
            }
          }
        }
      }
    }
    const int32_t kept = side[anchor[keep]] == keep
                             ? piece[anchor[keep]]
                             : int32_t(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
    for (size_t i = 0; i < polygons.size(); ++i)
      if (side[i] == keep && piece[i] != kept) side[i] = uint8_t(1 - keep);
  }
  uvcore::PolygonList moving;
  for (size_t i = 0; i < polygons.size(); ++i)
    if (side[i]) moving.push_back(polygons[i]);
  return moving;
}

bool divideChart(const uvcore::PolygonList& polygons, std::vector<int32_t> first, std::vector<int32_t> second,
                 int32_t newGroup, const uvcore::EdgePolygonMap& edgePolygons, const ProposalContext& context) {
  const uvcore::PolygonList moving = divisionSide(polygons, std::move(first), std::move(second), edgePolygons, context);
  for (uvcore::PolygonRecord* polygon : moving) polygon->groupId = newGroup;
  return !moving.empty();
}

namespace {

// What the check found for one chart: its trial (the layout kept only for a chart that lies flat
// and a store that takes it), and the side its division gives a new number (empty: not divided).
struct CheckedChart {
  uvcore::PolygonList polygons;
  ChartTrial trial;
  bool flat = false;
  uvcore::PolygonList moving;
  std::vector<size_t> pieces;  // ahead of the rounds: the charts the division leaves, in regrouping order
  size_t depth = 0;            // divisions between the chart and the part's chart it comes from
};

// Tests the chart (whose borders are given) and, where it does not lie flat, works out its
// division: where two triangles overlap, between them; otherwise across its diameter.
void testAndDivide(CheckedChart& checked, const uvcore::EdgeKeySet& borders, const uvcore::EdgePolygonMap& edgePolygons,
                   const ProposalContext& context, bool holdToLimit, std::uint32_t seed) {
  ChartTrial& trial = checked.trial;
  const uvcore::PolygonList& chart = checked.polygons;
  std::pair<int32_t, int32_t> overlap;
  checked.flat = testChart(trial, overlap, chart, borders, context, holdToLimit, seed);
  // The layout's measures are read no further: they go before the budget lets the next chart
  // start, and the whole trial of a chart to divide (no layout of it is kept) before the
  // division's tables are made.
  const bool divides = !checked.flat && chart.size() >= 2;
  std::vector<int32_t> first, second;
  if (divides && overlap.first >= 0) {
    const uvcore::TriangleRecord& a = trial.measured[size_t(overlap.first)];
    const uvcore::TriangleRecord& b = trial.measured[size_t(overlap.second)];
    first = triangleSources(a, b, trial.callerVertex);
    second = triangleSources(b, a, trial.callerVertex);
  }
  uvcore::VertexUvMap().swap(trial.uv);
  uvcore::TriangleList().swap(trial.measured);
  std::vector<int32_t>().swap(trial.callerVertex);
  if (!checked.flat || context.layouts == nullptr) trial = ChartTrial();
  if (!divides) return;
  checked.moving = divisionSide(chart, std::move(first), std::move(second), edgePolygons, context);
  if (checked.moving.empty()) checked.moving = divisionSide(chart, {}, {}, edgePolygons, context);
}

// Tests the part's charts, divides those that do not lie flat and tests the pieces, each chart as
// soon as the division that made it is known, on several threads: a chain of divisions of one
// large chart no longer waits at every step for the slowest chart of a round. Changes no record:
// the divisions' new numbers go into a label table (a chart's borders are read from it, which are
// the same whichever neighbouring divisions are known yet: a division's new number is one no other
// chart has). The first entries are `charts`; every entry's pieces follow it.
std::deque<CheckedChart> checkChartsAhead(const uvcore::PatchList& charts, const uvcore::PolygonList& part,
                                          const uvcore::EdgePolygonMap& edgePolygons, const ProposalContext& context,
                                          bool holdToLimit, std::uint32_t seed, int32_t nextGroup) {
  PolygonLabels labels(part);
  auto labelOf = [&](const uvcore::PolygonRecord* polygon) { return labels.of(polygon); };
  std::atomic<int32_t> fresh{nextGroup};
  std::deque<CheckedChart> checked;  // grows while tasks run: its entries stay where they are
  std::mutex growing;
  std::vector<size_t> costs;
  for (const uvcore::PatchRecord& chart : charts) {
    checked.emplace_back().polygons = chart.polygons;
    costs.push_back(triangleCount(chart.polygons, context.triangulations));
  }
  // A piece's task id: after the part's charts, by its depth, then its first polygon (the pieces of
  // one depth are apart). It is above its chart's and does not depend on which division ended first,
  // so the runner passes the same exception whatever the timing.
  size_t serials = 0;
  for (const uvcore::PolygonRecord* polygon : part) serials = std::max(serials, size_t(polygon->serial) + 1);
  std::unordered_map<size_t, size_t> entryOf;  // a piece's task id -> its entry in `checked`
  const size_t fewest = fewestTrianglesDividedAhead();
  const bool reversed = piecesBelowFewestReversed();
  runGrowingTasks(costs, atlas::atlasThreadCount(), roundTriangleBudget(costs, checkTriangleBudget()),
                  [&](size_t id, const AddTask& add) {
    CheckedChart* chart;
    {
      std::lock_guard<std::mutex> lock(growing);
      chart = &checked[id < charts.size() ? id : entryOf.at(id)];
    }
    uvcore::EdgeKeySet borders;
    collectChartBorders(borders, chart->polygons, edgePolygons, labelOf);
    testAndDivide(*chart, borders, edgePolygons, context, holdToLimit, seed);
    if (chart->moving.empty()) return;
    const bool belowFewest = fewest > 0 && triangleCount(chart->polygons, context.triangulations) < fewest;
    if (belowFewest && !reversed) return;
    const int32_t label = fresh++;
    for (const uvcore::PolygonRecord* polygon : chart->moving)
      labels.set(polygon, label);
    std::vector<uvcore::PolygonList> pieces;
    piecesByLabel(pieces, chart->polygons, labels, edgePolygons);
    if (pieces.size() < 2) return;  // not foreseen: the round tests what the regrouping gives
    if (belowFewest) std::reverse(pieces.begin(), pieces.end());  // a test's wrong foresight: the right count
    std::lock_guard<std::mutex> lock(growing);
    for (uvcore::PolygonList& piece : pieces) {
      const size_t cost = triangleCount(piece, context.triangulations);
      const size_t pieceId = charts.size() + (chart->depth + 1) * serials + size_t(atlas::firstPolygonSerial(piece));
      chart->pieces.push_back(checked.size());
      entryOf.emplace(pieceId, checked.size());
      CheckedChart& entry = checked.emplace_back();
      entry.polygons = std::move(piece);
      entry.depth = chart->depth + 1;
      add(pieceId, cost);
    }
  });
  return checked;
}

constexpr size_t kNotChecked = SIZE_MAX;

}  // namespace

void splitUnflattenableCharts(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                              ProposalContext& context, bool holdToLimit) {
  int32_t nextGroup = 0;
  for (const uvcore::PolygonRecord* polygon : part) nextGroup = std::max(nextGroup, polygon->groupId + 1);
  uvcore::PatchList work;
  uvcore::groupSelectedPolygons(work, part, edgePolygons);
  const std::uint32_t seed = trialStreamSeed(context);
  size_t divisions = 0;
  // The charts are checked ahead, then taken in rounds: in a round, in reverse order, each
  // chart's layout goes to the store and a divided chart's moving side takes the next new number;
  // its pieces, regrouped from the records, make the next round. So the numbers, the charts and the
  // store's order are those of tests run round by round, and depend on the seed only. A chart the
  // run ahead did not foresee as it stands is tested in its round (the round's such charts at once).
  std::deque<CheckedChart> ahead;
  if (checkRunsAheadOn()) ahead = checkChartsAhead(work, part, edgePolygons, context, holdToLimit, seed, nextGroup);
  std::vector<size_t> known(work.size(), kNotChecked), roundKnown;  // each chart's entry in `ahead`
  for (size_t i = 0; i < ahead.size() && i < known.size(); ++i) known[i] = i;
  std::deque<CheckedChart> tested;  // of a round, its charts not checked ahead
  std::vector<size_t> testedIndex;  // each chart of the round: its entry in `tested`
  std::vector<size_t> costs;
  while (!work.empty()) {
    uvcore::PatchList round;
    round.swap(work);
    roundKnown.swap(known);
    known.clear();
    tested.clear();
    testedIndex.assign(round.size(), kNotChecked);
    costs.clear();
    for (size_t i = 0; i < round.size(); ++i) {
      if (roundKnown[i] != kNotChecked) continue;
      testedIndex[i] = tested.size();
      tested.emplace_back().polygons = round[i].polygons;
      costs.push_back(triangleCount(round[i].polygons, context.triangulations));
    }
    if (!tested.empty()) {
      countCheckAhead({0, tested.size(), 0});
      // The largest charts start first: a round waits for its slowest test.
      std::vector<size_t> order(tested.size());
      for (size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return costs[a] > costs[b]; });
      std::vector<size_t> started(order.size());
      for (size_t k = 0; k < order.size(); ++k) started[k] = costs[order[k]];
      atlas::runTasksWithinBudget(order.size(), atlas::atlasThreadCount(), started,
                                  roundTriangleBudget(started, checkTriangleBudget()), [&](size_t k) {
        CheckedChart& chart = tested[order[k]];
        uvcore::EdgeKeySet borders;
        collectChartBorders(borders, chart.polygons, edgePolygons, groupIdOf);
        testAndDivide(chart, borders, edgePolygons, context, holdToLimit, seed);
      });
    }
    for (size_t i = round.size(); i-- > 0;) {
      const bool wasAhead = roundKnown[i] != kNotChecked;
      CheckedChart& chart = wasAhead ? ahead[roundKnown[i]] : tested[testedIndex[i]];
      if (wasAhead) countCheckAhead({1, 0, 0});
      keepTrial(chart.trial, chart.flat, context);
      chart.trial = ChartTrial();
      if (chart.moving.empty()) continue;
      for (uvcore::PolygonRecord* polygon : chart.moving) polygon->groupId = nextGroup;
      ++nextGroup;
      ++divisions;
      if (context.stats != nullptr) ++context.stats->chartSplits;
      const size_t before = work.size();
      uvcore::groupSelectedPolygons(work, round[i].polygons, edgePolygons);
      // The pieces checked ahead are taken when the regrouping gives them as they were checked.
      bool foreseen = wasAhead && chart.pieces.size() == work.size() - before;
      for (size_t k = 0; foreseen && k < chart.pieces.size(); ++k)
        foreseen = ahead[chart.pieces[k]].polygons == work[before + k].polygons;
      for (size_t k = before; k < work.size(); ++k) known.push_back(foreseen ? chart.pieces[k - before] : kNotChecked);
      uvcore::PolygonList().swap(chart.moving);
    }
  }
  if (divisions > 0) joinSmallCharts(part, edgePolygons, context, holdToLimit);
}

}  // namespace seams
