/*
 * Finds a polygon mesh's boundary loops, which are chains of edges owned by exactly one polygon,
 * and the butterfly points where separate fans of polygons meet at a single point. The
 * point→polygons and edge→polygons tables are built once from the corner lists and feed
 * fansAtPoint and collectButterflyPoints. traceBoundaryLoops walks a graph of the boundary edges.
 * traceBoundaryLoopsSplit first renumbers each butterfly fan's corner to its own negative number,
 * so that touching loops separate, then traces the loops, maps the numbers back and restores the
 * corners.
 */
#include "plugins/rimpicker/boundary_loops.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

namespace rimpicker {

namespace {

// Polygon lists of an edge longer than this are walked once per point's fans; shorter ones at
// every polygon that has the edge.
constexpr size_t kWalkedOnce = 16;

using BoundaryGraph = std::map<int32_t, std::set<int32_t>>;

// Adjacency of boundary points, keyed in ascending point order, with each neighbour set also
// ascending. A polygon counts once per edge, because buildEdgePolygons never lists the same
// polygon twice for one edge.
BoundaryGraph buildBoundaryGraph(const CornerLists& corners, const EdgePolygons& edgePolygons) {
  BoundaryGraph graph;
  for (const std::vector<int32_t>& polygon : corners) {
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
      int32_t a = polygon[i], b = polygon[(i + 1) % n];
      const std::vector<int32_t>* owners = edgePolygons.find(a, b);
      // Edges with no entry, or shared by two or more polygons, are not boundary.
      if (owners == nullptr || owners->size() != 1) continue;
      graph[a].insert(b);
      graph[b].insert(a);
    }
  }
  return graph;
}

// The first corner position i of the polygon whose edge (i, i + 1) is {a, b}; -1 when none.
long firstEdgePosition(const std::vector<int32_t>& polygon, int32_t a, int32_t b) {
  const size_t n = polygon.size();
  for (size_t i = 0; i < n; ++i) {
    int32_t p = polygon[i], q = polygon[(i + 1) % n];
    if ((p == a && q == b) || (p == b && q == a)) return long(i);
  }
  return -1;
}

}  // namespace

uint64_t EdgePolygons::key(int32_t a, int32_t b) {
  // Both argument orders give the same key, for example key(7, 3) == key(3, 7) == (3 << 32) | 7.
  // The swap compares signed values, while the packing reinterprets negative numbers as unsigned.
  if (b < a) std::swap(a, b);
  return (uint64_t(uint32_t(a)) << 32) | uint64_t(uint32_t(b));
}

const std::vector<int32_t>* EdgePolygons::find(int32_t a, int32_t b) const {
  auto found = polygonsOf.find(key(a, b));
  // The pointer is into the map's own list and lasts only while polygonsOf is unchanged.
  return found == polygonsOf.end() ? nullptr : &found->second;
}

PointPolygons buildPointPolygons(const CornerLists& corners, size_t pointCount) {
  PointPolygons result(pointCount);
  for (size_t p = 0; p < corners.size(); ++p)
    for (int32_t corner : corners[p]) {
      // Negative corners and corners at or beyond pointCount are skipped.
      if (corner < 0 || size_t(corner) >= pointCount) continue;
      std::vector<int32_t>& list = result[size_t(corner)];
      // Polygons are visited in ascending order, so a repeat can only be the last entry. A corner
      // list such as [4, 4, 5] records its polygon once at point 4.
      if (list.empty() || list.back() != int32_t(p)) list.push_back(int32_t(p));   // polygons come in order
    }
  return result;
}

EdgePolygons buildEdgePolygons(const CornerLists& corners) {
  EdgePolygons edges;
  size_t total = 0;
  for (const auto& polygon : corners) total += polygon.size();
  // Each corner begins exactly one edge, so the corner total bounds the number of distinct keys.
  edges.polygonsOf.reserve(total);
  for (size_t p = 0; p < corners.size(); ++p) {
    const std::vector<int32_t>& polygon = corners[p];
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
      std::vector<int32_t>& owners = edges.polygonsOf[EdgePolygons::key(polygon[i], polygon[(i + 1) % n])];
      // Each list stays ascending and repeat-free, because polygons arrive in ascending order.
      if (owners.empty() || owners.back() != int32_t(p)) owners.push_back(int32_t(p));
    }
  }
  return edges;
}

bool fansAtPoint(const CornerLists& corners, const PointPolygons& pointPolygons, const EdgePolygons& edgePolygons,
                 int32_t point, std::vector<std::vector<int32_t>>* fans, size_t* entriesLooked) {
  fans->clear();
  const std::vector<int32_t>& around = pointPolygons[size_t(point)];
  // fans has already been cleared, so a false result always leaves it empty.
  if (around.size() < 2) return false;
  // Marked when pushed, by position in `around`, so the stack never holds a polygon twice; an
  // edge shared by many polygons has all of theirs pushed at its first walk and is not walked again.
  std::vector<uint8_t> reached(around.size(), 0);
  std::unordered_set<const std::vector<int32_t>*> walked;
  std::vector<int32_t> stack;
  auto reach = [&](int32_t polygon) {
    // around is ascending, which allows a binary search; polygons not at this point are ignored.
    auto it = std::lower_bound(around.begin(), around.end(), polygon);
    if (it == around.end() || *it != polygon) return;
    uint8_t& mark = reached[size_t(it - around.begin())];
    if (mark) return;
    mark = 1;
    stack.push_back(polygon);
  };
  for (size_t s = 0; s < around.size(); ++s) {
    if (reached[s]) continue;
    std::vector<int32_t> fan;
    reached[s] = 1;
    stack.assign(1, around[s]);
    while (!stack.empty()) {
      const int32_t polygon = stack.back();
      stack.pop_back();
      fan.push_back(polygon);
      // Every edge of the ring is followed, not just the edges that touch the point.
      const std::vector<int32_t>& ring = corners[size_t(polygon)];
      for (size_t i = 0; i < ring.size(); ++i) {
        const std::vector<int32_t>* owners = edgePolygons.find(ring[i], ring[(i + 1) % ring.size()]);
        if (owners == nullptr) continue;
        // walked is keyed by the list's address and persists across all fans of this call.
        if (owners->size() > kWalkedOnce && !walked.insert(owners).second) continue;
        for (int32_t other : *owners) reach(other);
        if (entriesLooked != nullptr) *entriesLooked += owners->size();
      }
    }
    fans->push_back(std::move(fan));
  }
  // Example: polygons 0 and 1 share an edge, 2 and 3 share another, and nothing else is shared.
  // This gives the fans {0, 1} and {2, 3}, and the result is true.
  return fans->size() > 1;
}

std::vector<ButterflyPoint> collectButterflyPoints(const CornerLists& corners, const PointPolygons& pointPolygons,
                                                   const EdgePolygons& edgePolygons) {
  std::vector<ButterflyPoint> result;
  std::vector<std::vector<int32_t>> fans;
  for (size_t point = 0; point < pointPolygons.size(); ++point) {
    // The fans buffer is reused for every point and copied into each butterfly.
    if (!fansAtPoint(corners, pointPolygons, edgePolygons, int32_t(point), &fans)) continue;
    ButterflyPoint butterfly;
    butterfly.point = int32_t(point);
    butterfly.fans = fans;
    result.push_back(std::move(butterfly));
  }
  return result;
}

std::vector<BoundaryLoop> traceBoundaryLoops(const CornerLists& corners, const EdgePolygons& edgePolygons) {
  std::vector<BoundaryLoop> loops;
  BoundaryGraph graph = buildBoundaryGraph(corners, edgePolygons);
  std::set<int32_t> visited;
  for (const auto& entry : graph) {
    const int32_t c = entry.first;
    if (visited.count(c)) continue;
    // The start is the smallest unvisited point and its smallest neighbour. find cannot return
    // null here, because the graph was built only from edges that exist.
    const int32_t f = *entry.second.begin();
    const std::vector<int32_t>& owner = corners[size_t(edgePolygons.find(c, f)->front())];
    long i = firstEdgePosition(owner, c, f);
    BoundaryLoop loop;
    // The loop starts in the order the owning polygon lists the edge, so loop[0] may be f rather
    // than c.
    loop.push_back(owner[size_t(i)]);
    loop.push_back(owner[(size_t(i) + 1) % owner.size()]);
    visited.insert(loop[0]);
    visited.insert(loop[1]);
    // Each step moves to the smallest unvisited neighbour and stops when none remains; the start
    // is not repeated. For a square boundary 1-2-3-4 whose polygon lists the edge as (2, 1), the
    // result is [2, 1, 4, 3].
    for (;;) {
      const std::set<int32_t>& next = graph[loop.back()];
      auto unvisited = std::find_if(next.begin(), next.end(), [&](int32_t v) { return !visited.count(v); });
      if (unvisited == next.end()) break;
      visited.insert(*unvisited);
      loop.push_back(*unvisited);
    }
    loops.push_back(std::move(loop));
  }
  return loops;
}

std::vector<BoundaryLoop> traceBoundaryLoopsSplit(CornerLists& corners, const std::vector<ButterflyPoint>& butterflies) {
  struct Change {
    int32_t polygon;
    size_t corner;
    int32_t point;
  };
  std::vector<Change> changes;
  std::unordered_map<int32_t, int32_t> standsFor;   // temporary number -> butterfly point
  int32_t temporary = 0;
  for (const ButterflyPoint& butterfly : butterflies)
    for (const std::vector<int32_t>& fan : butterfly.fans) {
      // Each fan gets a new number: -1, then -2, and so on.
      --temporary;
      standsFor[temporary] = butterfly.point;
      for (int32_t polygon : fan) {
        std::vector<int32_t>& ring = corners[size_t(polygon)];
        // Only the first corner that equals the butterfly point is renumbered.
        auto corner = std::find(ring.begin(), ring.end(), butterfly.point);
        if (corner == ring.end()) continue;
        changes.push_back({polygon, size_t(corner - ring.begin()), butterfly.point});
        *corner = temporary;
      }
    }
  // The edge map is rebuilt because the renumbered corners create different edges.
  std::vector<BoundaryLoop> loops = traceBoundaryLoops(corners, buildEdgePolygons(corners));
  for (BoundaryLoop& loop : loops)
    for (int32_t& entry : loop)
      if (entry < 0) entry = standsFor[entry];
  // Each recorded corner gets its butterfly point back, leaving corners as it was on entry.
  for (const Change& change : changes) corners[size_t(change.polygon)][change.corner] = change.point;
  return loops;
}

}  // namespace rimpicker
