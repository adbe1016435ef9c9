// The two passes of the seam proposal that work on chart borders: two-chart joining and border
// smoothing.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "mathlib/geometry.h"
#include "seams/chart_merging.h"
#include "seams/proposal_context.h"
#include "seams/trial_flattening.h"
#include "uvcore/mesh/geodesics.h"
#include "uvcore/mesh/map_building.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/patch_triangulation.h"

namespace seams {

namespace {


// Euclidean distance between the positions of the two points.
double edgeLength(const uvcore::PointList& points, int32_t a, int32_t b) {
  return mathlib::length(points[size_t(a)].position - points[size_t(b)].position);
}

// Leaves each value once, in ascending order.
void sortUnique(std::vector<int32_t>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

// The walk along the dividing edges from `start`: at each vertex the first edge (in key order)
// whose other end is not visited yet; stops where there is none.
std::vector<int32_t> walkPath(const std::vector<uvcore::EdgeKey>& dividing, int32_t start) {
  // Each dividing edge is listed under both of its ends. Sorting by (vertex, edge index) lets
  // lower_bound reach a vertex's edges in key order. Example: edges (1,2) and (2,3) walked from 1
  // give the path 1, 2, 3.
  std::vector<std::pair<int32_t, int32_t>> ends;  // (vertex, index of the edge in key order)
  for (size_t i = 0; i < dividing.size(); ++i) {
    ends.emplace_back(dividing[i].first, int32_t(i));
    ends.emplace_back(dividing[i].second, int32_t(i));
  }
  std::sort(ends.begin(), ends.end());
  std::vector<int32_t> path{start};
  std::unordered_set<int32_t> visited{start};
  for (;;) {
    const int32_t current = path.back();
    int32_t next = -1;
    // (current, INT32_MIN) sorts before every entry of current, so the scan starts at its first
    // edge.
    for (auto it = std::lower_bound(ends.begin(), ends.end(), std::make_pair(current, INT32_MIN));
         it != ends.end() && it->first == current; ++it) {
      const uvcore::EdgeKey& e = dividing[size_t(it->second)];
      const int32_t other = e.first == current ? e.second : e.first;
      if (visited.count(other) == 0) {
        next = other;
        break;
      }
    }
    // Stops at a dead end or where every neighbour is already on the path; no vertex is added
    // twice, so the loop ends.
    if (next < 0) break;
    path.push_back(next);
    visited.insert(next);
  }
  return path;
}

}  // namespace

void joinTwoCharts(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                   ProposalContext& context) {
  // A limit that is zero, negative or NaN turns the pass off; the negated test also catches NaN.
  if (!(context.errorLimit > 0.0)) return;
  // The trial draws from a stream of the two charts' own, taken before the diameter's draws.
  const std::uint32_t seed = trialStreamSeed(context);
  uvcore::PatchList charts;
  uvcore::groupSelectedPolygons(charts, part, edgePolygons);
  // Only a part that groups into exactly two charts is joined.
  if (charts.size() != 2) return;

  std::vector<uvcore::EdgeKey> border, dividing;
  // An edge with one polygon lies on the part's border. An edge whose first two polygons differ in
  // group id lies on the line dividing the charts.
  for (const auto& [key, polygons] : edgePolygons) {
    if (polygons.size() == 1)
      border.push_back(key);
    else if (polygons.size() > 1 && polygons[0]->groupId != polygons[1]->groupId)
      dividing.push_back(key);
  }
  // The border edges must form one connected component.
  if (edgeComponents(border).size() != 1) return;
  std::vector<int32_t> borderVertices;
  for (const uvcore::EdgeKey& e : border) {
    borderVertices.push_back(e.first);
    borderVertices.push_back(e.second);
  }
  sortUnique(borderVertices);
  auto onBorder = [&](int32_t v) { return std::binary_search(borderVertices.begin(), borderVertices.end(), v); };
  // The dividing line's ends are its vertices on the border; exactly two are required.
  std::vector<int32_t> pathEnds;
  for (const uvcore::EdgeKey& e : dividing)
    for (int32_t v : {e.first, e.second})
      if (onBorder(v)) pathEnds.push_back(v);
  sortUnique(pathEnds);
  if (pathEnds.size() != 2) return;

  uvcore::TriangleList fan;
  // The diameter and the geodesic distances are both computed on the fan triangulation of the
  // part.
  appendFanTriangles(fan, part, context.triangulations);
  uvcore::VertexAdjacency adjacency;
  uvcore::EdgeTriangleMap fanEdges;
  uvcore::buildAdjacencyFromTriangles(adjacency, fanEdges, fan);
  uvcore::VertexPair diameter;
  uvcore::findFarthestVertexPair(&diameter, context.points, fan, adjacency, fanEdges);
  // The pass gives up when both vertices of the farthest pair lie on the border.
  if (onBorder(diameter.first) && onBorder(diameter.second)) return;

  // The walk starts at the smaller of the two border ends.
  const std::vector<int32_t> path = walkPath(dividing, pathEnds[0]);
  if (path.size() < 2) return;
  uvcore::DistanceTable distances;
  uvcore::computeAllGeodesicDistances(distances, context.points, fan, adjacency, fanEdges, borderVertices);
  // A vertex missing from the distance table counts as distance 0.
  auto distanceOf = [&](int32_t v) {
    const double* d = distances.find(v);
    return d == nullptr ? 0.0 : *d;
  };
  // farthest is the first path vertex with the largest distance.
  size_t farthest = 0;
  for (size_t i = 1; i < path.size(); ++i)
    if (distanceOf(path[i]) > distanceOf(path[farthest])) farthest = i;
  const double largest = distanceOf(path[farthest]);
  // split moves to the last later vertex whose distance is within 3% of that largest. Example:
  // distances 0, 5, 10, 9.8, 4 give farthest 2 and split 3, since |9.8 - 10| = 0.2 < 0.3.
  size_t split = farthest;
  for (size_t i = farthest + 1; i < path.size(); ++i)
    if (std::fabs(distanceOf(path[i]) - largest) < 0.03 * largest) split = i;

  // before sums the lengths of the path edges ahead of split; total sums all of them.
  double before = 0.0, total = 0.0;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const double length = edgeLength(context.points, path[i], path[i + 1]);
    total += length;
    if (i < split) before += length;
  }
  uvcore::EdgeKeySet cut;
  // The cut is the longer side of split. Example: total 10 and before 6 cut the edges from vertex
  // 0 up to split; before 4 cuts those from split to the end.
  const size_t from = before > total - before ? 0 : split;
  const size_t to = before > total - before ? split : path.size() - 1;
  for (size_t i = from; i < to; ++i) cut.insert(uvcore::EdgeKey(path[i], path[i + 1]));
  // Guards a chosen side with no edges.
  if (cut.empty()) return;

  uvcore::VertexUvMap uv;
  const double error = trialFlattenOnStream(uv, context, part, cut,
                                            pairTrialStream(seed, charts[0].polygons, charts[1].polygons));
  // The charts are merged only when the trial flattening with this cut keeps its error within the
  // limit.
  if (!acceptsDistortion(error, context.errorLimit)) return;
  if (context.stats != nullptr) ++context.stats->acceptedMerges;
  // Every polygon of the part takes the first chart's group id, and the cut edges become seams.
  const int32_t groupId = charts[0].polygons[0]->groupId;
  for (uvcore::PolygonRecord* polygon : part) polygon->groupId = groupId;
  context.addSeams(cut.begin(), cut.end());
}

namespace {

// Border smoothing over one part: the chart pair records and the moves between two charts.
class BorderSmoother {
 public:
  // cosLimit_ is cos 43°: a polygon may move only when every polygon across its edges has a normal
  // whose dot product with its own reaches this value.
  BorderSmoother(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                 const uvcore::PointList& points)
      : part_(part),
        edgePolygons_(edgePolygons),
        lookup_(edgePolygons),
        points_(points),
        cosLimit_(std::cos(mathlib::degreesToRadians(43.0))) {}

  // The records are built once, then each chart pair is smoothed in key order. Moves made for one
  // pair change the group ids and perimeters that later pairs see.
  void run() {
    buildRecords();
    for (const auto& [pair, edges] : pairEdges_) smoothPair(pair, edges);
  }

 private:
  // entry points into byGain_, so a candidate can leave the gain order without a search.
  struct Candidate {
    std::multimap<double, uvcore::PolygonRecord*>::iterator entry;
    std::vector<uint8_t> bordersOther;  // per edge: borders the other chart of the pair
  };

  void buildRecords() {
    uvcore::PatchList charts;
    uvcore::groupSelectedPolygons(charts, part_, edgePolygons_);
    // Charts are renumbered 0 to n-1 in groupId, replacing earlier ids, so group ids index
    // perimeter_.
    perimeter_.assign(charts.size(), 0.0);
    for (size_t i = 0; i < charts.size(); ++i)
      for (uvcore::PolygonRecord* polygon : charts[i].polygons) polygon->groupId = int32_t(i);
    // A border edge adds its length to its one chart's perimeter. An edge shared by several
    // distinct charts adds it to each of them and is recorded for every pair of them.
    for (const auto& [key, polygons] : edgePolygons_) {
      const double length = edgeLength(points_, key.first, key.second);
      if (polygons.size() == 1) {
        perimeter_[size_t(polygons[0]->groupId)] += length;
        continue;
      }
      // Every chart on the edge borders every other chart on it.
      std::vector<int32_t> groups;
      for (const uvcore::PolygonRecord* polygon : polygons) groups.push_back(polygon->groupId);
      sortUnique(groups);
      if (groups.size() < 2) continue;
      for (int32_t g : groups) perimeter_[size_t(g)] += length;
      for (size_t x = 0; x < groups.size(); ++x)
        for (size_t y = x + 1; y < groups.size(); ++y) {
          const uint64_t pair = unorderedPairKey(groups[x], groups[y]);
          pairEdges_[pair].push_back(key);
          addVertexPair(key.first, pair);
          addVertexPair(key.second, pair);
        }
    }
    // vertexPolygons_ lists, for each vertex, every polygon of the part that uses it as a corner.
    for (uvcore::PolygonRecord* polygon : part_)
      for (int32_t v : polygon->corners) vertexPolygons_[v].push_back(polygon);
  }

  // Each pair is kept once per vertex.
  void addVertexPair(int32_t vertex, uint64_t pair) {
    std::vector<uint64_t>& pairs = vertexPairs_[vertex];
    if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
  }

  // A vertex is on a chart border while any pair is recorded for it; smoothPair clears the records
  // at a moved polygon's corners.
  bool onChartBorder(int32_t vertex) const {
    auto it = vertexPairs_.find(vertex);
    return it != vertexPairs_.end() && !it->second.empty();
  }

  // The move test of one polygon between the two charts of `pair`.
  bool testMove(double& gain, std::vector<uint8_t>& bordersOther, uvcore::PolygonRecord* polygon, uint64_t pair) {
    // The key holds the first chart in its high 32 bits and the second in its low 32 bits.
    const int32_t first = int32_t(pair >> 32), second = int32_t(pair & 0xFFFFFFFFu);
    const int32_t chart = polygon->groupId;
    if (chart != first && chart != second) return false;
    const std::vector<int32_t>& c = polygon->corners;
    const size_t n = c.size();
    // A polygon with a corner on the border of any other chart pair cannot move.
    for (int32_t v : c) {
      auto it = vertexPairs_.find(v);
      if (it != vertexPairs_.end() && !it->second.empty() && !(it->second.size() == 1 && it->second[0] == pair))
        return false;
    }
    // Also refused: any corner on a border whose two neighbouring corners are both off every
    // border.
    for (size_t k = 0; k < n; ++k)
      if (onChartBorder(c[k]) && !onChartBorder(c[(k + n - 1) % n]) && !onChartBorder(c[(k + 1) % n])) return false;
    // own sums the lengths shared with neighbours of the polygon's own chart, other the lengths
    // shared with any other group. Each neighbour across an edge counts once. Example: own 1.0 and
    // other 3.0 give gain -2.0; the more negative the gain, the more the polygon borders the other
    // chart.
    double own = 0.0, other = 0.0;
    bordersOther.assign(n, 0);
    for (size_t k = 0; k < n; ++k) {
      const uvcore::PolygonSet* set = lookup_.find(uvcore::EdgeKey(c[k], c[(k + 1) % n]).packed);
      if (set == nullptr) continue;
      for (const uvcore::PolygonRecord* q : *set) {
        if (q == polygon) continue;
        // A neighbour whose normal is too far from this one, or whose dot product is NaN, stops
        // the move.
        if (!(mathlib::dot(q->normal, polygon->normal) >= cosLimit_)) return false;
        const double length = edgeLength(points_, c[k], c[(k + 1) % n]);
        if (q->groupId == chart) {
          own += length;
        } else {
          other += length;
          bordersOther[k] = 1;
        }
      }
    }
    // Counts the runs of consecutive edges that border the other chart, going round the polygon. A
    // polygon bordering it on every edge counts none. Two or more runs reject the polygon and
    // record it.
    int stretches = 0;
    for (size_t k = 0; k < n; ++k) stretches += (bordersOther[k] && !bordersOther[(k + 1) % n]) ? 1 : 0;
    if (stretches >= 2) {
      rejected_.insert(polygon);
      return false;
    }
    gain = own - other;
    return true;
  }

  // Removes the polygon from both the candidate map and the gain order; a polygon that is not a
  // candidate is ignored.
  void dropCandidate(uvcore::PolygonRecord* polygon) {
    auto it = candidates_.find(polygon);
    if (it == candidates_.end()) return;
    byGain_.erase(it->second.entry);
    candidates_.erase(it);
  }

  // The polygons across the edges of `polygon`.
  template <class Visit>
  void forEdgeNeighbours(const uvcore::PolygonRecord* polygon, Visit visit) const {
    const std::vector<int32_t>& c = polygon->corners;
    for (size_t k = 0, n = c.size(); k < n; ++k)
      if (const uvcore::PolygonSet* set = lookup_.find(uvcore::EdgeKey(c[k], c[(k + 1) % n]).packed))
        for (uvcore::PolygonRecord* q : *set)
          if (q != polygon) visit(q);
  }

  void smoothPair(uint64_t pair, const std::vector<uvcore::EdgeKey>& edges) {
    const int32_t first = int32_t(pair >> 32), second = int32_t(pair & 0xFFFFFFFFu);
    // Only gains below minus 1/512 of the smaller perimeter qualify. Example: perimeters 1024 and
    // 2048 give -2, so a gain of -1 is too small.
    const double threshold = -std::min(perimeter_[size_t(first)], perimeter_[size_t(second)]) / 512.0;
    candidates_.clear();
    byGain_.clear();
    rejected_.clear();
    double gain = 0.0;
    std::vector<uint8_t> flags;
    // The first candidates are polygons on the pair's shared edges, each tested once.
    for (const uvcore::EdgeKey& e : edges) {
      const uvcore::PolygonSet* set = lookup_.find(e.packed);
      if (set == nullptr) continue;
      for (uvcore::PolygonRecord* polygon : *set) {
        if (candidates_.count(polygon)) continue;
        if (testMove(gain, flags, polygon, pair) && gain < threshold)
          candidates_.emplace(polygon, Candidate{byGain_.emplace(gain, polygon), flags});
      }
    }
    // A candidate next to a rejected polygon stays only when it has another candidate beside it.
    for (uvcore::PolygonRecord* r : rejected_) {
      forEdgeNeighbours(r, [&](uvcore::PolygonRecord* s) {
        if (!candidates_.count(s)) return;
        bool supported = false;
        forEdgeNeighbours(s, [&](uvcore::PolygonRecord* t) {
          if (t != r && candidates_.count(t)) supported = true;
        });
        if (!supported) dropCandidate(s);
      });
    }

    // The most negative gain moves first, since the multimap is ascending; polygons move one at a
    // time until no candidate remains.
    while (!byGain_.empty()) {
      const double moveGain = byGain_.begin()->first;
      uvcore::PolygonRecord* polygon = byGain_.begin()->second;
      // Copied because dropCandidate erases the record that holds it.
      const std::vector<uint8_t> bordered = candidates_.at(polygon).bordersOther;
      dropCandidate(polygon);
      // testMove admits only polygons of first or second, so this moves the polygon to the other
      // chart.
      polygon->groupId = polygon->groupId == first ? second : first;
      // Edges shared with its old chart become border and edges shared with the new one stop being
      // border, so each perimeter changes by own - other.
      perimeter_[size_t(first)] += moveGain;
      perimeter_[size_t(second)] += moveGain;
      const std::vector<int32_t>& c = polygon->corners;
      const size_t n = c.size();
      // The moved polygon's corners lose all their pair records, then get this pair back below
      // along the edges that are now border.
      for (int32_t v : c) {
        auto it = vertexPairs_.find(v);
        if (it != vertexPairs_.end()) it->second.clear();
      }
      for (size_t k = 0; k < n; ++k) {
        const uvcore::EdgeKey key(c[k], c[(k + 1) % n]);
        // Edges that bordered the other chart are now inside it, and the polygons across them stop
        // being candidates; every other edge now lies on the pair's border.
        if (k < bordered.size() && bordered[k]) {
          if (const uvcore::PolygonSet* set = lookup_.find(key.packed))
            for (uvcore::PolygonRecord* q : *set)
              if (q != polygon) dropCandidate(q);
        } else {
          addVertexPair(key.first, pair);
          addVertexPair(key.second, pair);
        }
      }
      // Candidates sharing a corner with the moved polygon are tested again. Those that fail are
      // dropped, and the others get fresh border flags.
      for (int32_t v : c) {
        auto around = vertexPolygons_.find(v);
        if (around == vertexPolygons_.end()) continue;
        for (uvcore::PolygonRecord* q : around->second) {
          auto candidate = candidates_.find(q);
          if (candidate == candidates_.end()) continue;
          if (!testMove(gain, candidate->second.bordersOther, q, pair)) dropCandidate(q);
        }
      }
    }
  }

  // The part and the edge map are only referenced, so both must outlive the smoother.
  const uvcore::PolygonList& part_;
  const uvcore::EdgePolygonMap& edgePolygons_;
  // Finds the polygons on an edge by its packed key.
  uvcore::PartEdgeLookup lookup_;
  const uvcore::PointList& points_;
  double cosLimit_;
  // Indexed by the group ids that buildRecords assigns.
  std::vector<double> perimeter_;
  std::map<uint64_t, std::vector<uvcore::EdgeKey>> pairEdges_;  // ordered by (smaller, larger) chart
  // For each vertex, the chart pairs whose border passes through it.
  std::unordered_map<int32_t, std::vector<uint64_t>> vertexPairs_;
  std::unordered_map<int32_t, std::vector<uvcore::PolygonRecord*>> vertexPolygons_;
  // Candidates of the pair being smoothed; every smoothPair call clears it.
  std::unordered_map<uvcore::PolygonRecord*, Candidate> candidates_;
  std::multimap<double, uvcore::PolygonRecord*> byGain_;
  std::set<uvcore::PolygonRecord*> rejected_;   // in scan order: the records lie in one array
};

}  // namespace

// Changes the group ids of the part's polygons in place: first the renumbering, then the moves
// between charts.
void smoothBorders(const uvcore::PolygonList& part, const uvcore::EdgePolygonMap& edgePolygons,
                   const uvcore::PointList& points) {
  BorderSmoother smoother(part, edgePolygons, points);
  smoother.run();
}

}  // namespace seams
