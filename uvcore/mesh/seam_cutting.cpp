#include "uvcore/mesh/seam_cutting.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "uvcore/mesh/map_building.h"
#include "uvcore/mesh/patch_grouping.h"

namespace uvcore {

void splitPatchesAlongSeams(PointList& points, PatchList& patches, VertexSubstitutionMap& substitution,
                            const VertexAdjacency& seams, EdgePolygonMap* wholeEdges, size_t wholeCount) {
  PatchList result;
  std::vector<SeamVertexEntry> entries;
  for (PatchRecord& patch : patches) {
    EdgePolygonMap edgePolygons;
    if (wholeEdges != nullptr && patch.polygons.size() == wholeCount) {
      edgePolygons.swap(*wholeEdges);
      wholeEdges = nullptr;  // taken: no other patch can hold the whole list
      buildPolygonAdjacency(nullptr, &patch.vertexPolygons, nullptr, patch.polygons);
    } else {
      buildPolygonAdjacency(nullptr, &patch.vertexPolygons, &edgePolygons, patch.polygons);
    }
    entries.clear();
    collectPatchSeamVertices(entries, edgePolygons, seams);
    splitSeamVertices(substitution, points, patch.vertexPolygons, edgePolygons, entries);
    groupSelectedPolygons(result, patch.polygons, edgePolygons);
  }
  patches.swap(result);
}

void cutPatchAlongSeams(PointList& points, VertexSubstitutionMap& substitution, VertexPolygonMap& vertexPolygons,
                        EdgePolygonMap& edgePolygons, const VertexAdjacency& seams) {
  std::vector<SeamVertexEntry> entries;
  collectPatchSeamVertices(entries, edgePolygons, seams);
  splitSeamVertices(substitution, points, vertexPolygons, edgePolygons, entries);
}

namespace {

bool isInteriorEdge(const EdgePolygonMap& edgePolygons, int32_t a, int32_t b) {
  auto it = edgePolygons.find(EdgeKey(a, b));
  return it != edgePolygons.end() && it->second.size() != 1;
}

bool containsSorted(const std::vector<int32_t>& sorted, int32_t v) {
  return std::binary_search(sorted.begin(), sorted.end(), v);
}

void sortUnique(std::vector<int32_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

void collectPatchSeamVertices(std::vector<SeamVertexEntry>& entries, const EdgePolygonMap& edgePolygons,
                              const VertexAdjacency& seams) {
  // The patch's border vertices, made on first need: only the end of a seam asks.
  std::vector<int32_t> boundary;
  bool boundaryMade = false;
  auto onBoundary = [&](int32_t s) {
    if (!boundaryMade) {
      for (const auto& [key, polygons] : edgePolygons)
        if (polygons.size() == 1) {
          boundary.push_back(key.first);
          boundary.push_back(key.second);
        }
      sortUnique(boundary);
      boundaryMade = true;
    }
    return containsSorted(boundary, s);
  };

  auto visit = [&](int32_t s, const VertexIndexSet& neighbours) {
    SeamVertexEntry entry;
    entry.vertex = s;
    if (neighbours.size() == 1) {
      const int32_t t = neighbours[0];
      if (!isInteriorEdge(edgePolygons, s, t) || !onBoundary(s)) return;
      entry.seamNeighbours.push_back(t);
    } else {
      for (int32_t t : neighbours)
        if (isInteriorEdge(edgePolygons, s, t)) entry.seamNeighbours.push_back(t);
      if (entry.seamNeighbours.empty()) return;
    }
    entries.push_back(std::move(entry));
  };

  // Only vertices of the patch can have an interior seam edge, and a vertex outside it finds none:
  // a seam list no longer than the patch's edges is walked as it is, each vertex looked up in the
  // edge map; a longer one (many small patches against one seam set) is looked up vertex by
  // vertex of the patch, ascending.
  if (seams.size() <= edgePolygons.size()) {
    for (const auto& [s, neighbours] : seams) visit(s, neighbours);
    return;
  }
  std::vector<int32_t> patchVertices;
  patchVertices.reserve(edgePolygons.size() * 2);
  for (const auto& entry : edgePolygons) {
    patchVertices.push_back(entry.first.first);
    patchVertices.push_back(entry.first.second);
  }
  sortUnique(patchVertices);
  for (int32_t s : patchVertices) {
    auto it = seams.find(s);
    if (it != seams.end()) visit(s, it->second);
  }
}

void splitSeamVertices(VertexSubstitutionMap& substitution, PointList& points, VertexPolygonMap& vertexPolygons,
                       EdgePolygonMap& edgePolygons, const std::vector<SeamVertexEntry>& entries) {
  EdgeKeySet seamEdges;
  for (const SeamVertexEntry& entry : entries)
    for (int32_t t : entry.seamNeighbours) seamEdges.insert(EdgeKey(entry.vertex, t));

  std::vector<FanGroup> groups;
  for (const SeamVertexEntry& entry : entries) {
    const int32_t s = entry.vertex;
    auto it = vertexPolygons.find(s);
    if (it == vertexPolygons.end()) continue;
    PolygonSet remaining = it->second;
    while (!remaining.empty()) {
      FanGroup group;
      group.vertex = s;
      collectFanGroup(group.polygons, remaining, seamEdges, edgePolygons, remaining.front());
      const int32_t copy = int32_t(points.size());
      const PointRecord record = points[size_t(s)];
      points.push_back(record);
      group.copy = copy;
      auto origin = substitution.find(s);
      substitution[copy] = origin == substitution.end() ? s : origin->second;
      groups.push_back(std::move(group));
    }
  }

  // Rewrite only once every group exists, so all groups were found on the uncut patch.
  for (const FanGroup& group : groups) {
    const int32_t s = group.vertex;
    const int32_t copy = group.copy;
    for (PolygonRecord* q : group.polygons) {
      std::vector<int32_t>& c = q->corners;
      const size_t n = c.size();
      for (size_t k = 0; k < n; ++k) {
        int32_t a = c[k];
        int32_t b = c[(k + 1) % n];
        if (a != s && b != s) continue;
        auto old = edgePolygons.find(EdgeKey(a, b));
        if (old != edgePolygons.end()) old->second.erase(q);  // an emptied entry stays
        if (a == s) a = copy;
        if (b == s) b = copy;
        edgePolygons[EdgeKey(a, b)].insert(q);
      }
      PolygonSet& fromSet = vertexPolygons[s];
      PolygonSet& toSet = vertexPolygons[copy];
      for (int32_t& corner : c) {
        if (corner != s) continue;
        fromSet.erase(q);
        toSet.insert(q);
        corner = copy;
      }
    }
  }
}

void collectFanGroup(PolygonSet& group, PolygonSet& remaining, const EdgeKeySet& seamEdges,
                     const EdgePolygonMap& edgePolygons, PolygonRecord* start) {
  // Depth first, each neighbour's fill finished before the next edge: a stack of (polygon, next
  // corner) frames instead of nested calls, since a fan can hold thousands of polygons.
  struct Frame {
    PolygonRecord* polygon;
    size_t corner;
  };
  std::vector<Frame> stack;
  auto enter = [&](PolygonRecord* p) {
    if (!group.insert(p).second) return;
    remaining.erase(p);
    stack.push_back(Frame{p, 0});
  };
  enter(start);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const std::vector<int32_t>& c = frame.polygon->corners;
    const size_t n = c.size();
    if (frame.corner >= n) {
      stack.pop_back();
      continue;
    }
    PolygonRecord* p = frame.polygon;
    const EdgeKey key(c[frame.corner], c[(frame.corner + 1) % n]);
    ++frame.corner;
    if (seamEdges.count(key)) continue;
    auto it = edgePolygons.find(key);
    if (it == edgePolygons.end() || it->second.size() <= 1) continue;
    PolygonRecord* neighbour = it->second[0] == p ? it->second[1] : it->second[0];
    if (remaining.contains(neighbour)) enter(neighbour);
  }
}

void applyVertexSubstitution(const PolygonList& polygons, const VertexSubstitutionMap& substitution) {
  if (substitution.empty()) return;
  // The walks and the rewrite look up copies only, whose neighbours and polygons all come from
  // the polygons that have a copy among their corners: the maps of those polygons alone hold the
  // same sets for every copy as the maps of the whole mesh.
  std::vector<uint8_t> isCopy(size_t(std::max<int32_t>(substitution.rbegin()->first, 0)) + 1, 0);
  for (const auto& entry : substitution)
    if (entry.first >= 0) isCopy[size_t(entry.first)] = 1;
  PolygonList touched;
  for (PolygonRecord* polygon : polygons)
    for (int32_t corner : polygon->corners)
      if (corner >= 0 && size_t(corner) < isCopy.size() && isCopy[size_t(corner)]) {
        touched.push_back(polygon);
        break;
      }
  VertexAdjacency adjacency;
  VertexPolygonMap vertexPolygons;
  buildPolygonAdjacency(&adjacency, &vertexPolygons, nullptr, touched);

  VertexSet unclaimed;
  for (const auto& entry : substitution) unclaimed.insert(entry.second);
  VertexSet claimed;
  for (const auto& [copy, origin] : substitution) {
    if (unclaimed.empty()) break;
    auto adj = adjacency.find(copy);
    if (adj == adjacency.end() || !unclaimed.count(origin)) continue;
    unclaimed.erase(origin);
    claimed.insert(copy);
    for (int32_t m : adj->second) claimSplitCopies(claimed, unclaimed, substitution, adjacency, m);
  }

  for (int32_t copy : claimed) {
    const int32_t origin = substitution.at(copy);
    auto it = vertexPolygons.find(copy);
    if (it == vertexPolygons.end()) continue;
    for (PolygonRecord* q : it->second)
      for (int32_t& corner : q->corners)
        if (corner == copy) corner = origin;
    vertexPolygons.erase(it);
  }
}

void claimSplitCopies(VertexSet& claimed, VertexSet& unclaimed, const VertexSubstitutionMap& substitution,
                      const VertexAdjacency& adjacency, int32_t vertex) {
  // Claims m when it is a copy in the adjacency whose imported vertex is unclaimed; returns its
  // neighbours to walk next, or null.
  auto tryClaim = [&](int32_t m) -> const VertexIndexSet* {
    auto sub = substitution.find(m);
    if (sub == substitution.end()) return nullptr;
    auto adj = adjacency.find(m);
    if (adj == adjacency.end()) return nullptr;
    auto un = unclaimed.find(sub->second);
    if (un == unclaimed.end()) return nullptr;
    unclaimed.erase(un);
    claimed.insert(m);
    return &adj->second;
  };
  struct Frame {
    const VertexIndexSet* neighbours;
    size_t next;
  };
  std::vector<Frame> stack;
  if (const VertexIndexSet* n = tryClaim(vertex)) stack.push_back(Frame{n, 0});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.neighbours->size()) {
      stack.pop_back();
      continue;
    }
    const int32_t m = (*frame.neighbours)[frame.next++];
    if (const VertexIndexSet* n = tryClaim(m)) stack.push_back(Frame{n, 0});
  }
}

void buildVertexPolygonsBeforeCuts(VertexPolygonMap& vertexPolygons, const PolygonList& polygons,
                                   const VertexSubstitutionMap& substitution) {
  vertexPolygons.clear();
  // The copies' vertices by copy index (-1: not a copy).
  std::vector<int32_t> uncut(substitution.empty() ? 0 : size_t(std::max<int32_t>(substitution.rbegin()->first, 0)) + 1, -1);
  for (const auto& entry : substitution)
    if (entry.first >= 0) uncut[size_t(entry.first)] = entry.second;
  size_t cornerCount = 0;
  for (const PolygonRecord* polygon : polygons) cornerCount += polygon->corners.size();
  std::vector<std::pair<int32_t, PolygonRecord*>> pairs;
  pairs.reserve(cornerCount);
  for (PolygonRecord* polygon : polygons)
    for (int32_t v : polygon->corners) {
      const bool copy = v >= 0 && size_t(v) < uncut.size() && uncut[size_t(v)] >= 0;
      pairs.emplace_back(copy ? uncut[size_t(v)] : v, polygon);
    }
  detail::addPairsToMap(vertexPolygons, pairs);
}

void remapPolygonCorners(const PolygonList& polygons, const VertexSubstitutionMap& substitution) {
  if (substitution.empty()) return;
  for (PolygonRecord* polygon : polygons)
    for (int32_t& corner : polygon->corners) {
      auto it = substitution.find(corner);
      if (it != substitution.end()) corner = it->second;
    }
}

void addEdgesToAdjacency(VertexAdjacency& adjacency, const EdgeKeySet& edges) {
  for (const EdgeKey& key : edges) {
    adjacency[key.first].insert(key.second);
    adjacency[key.second].insert(key.first);
  }
}

}  // namespace uvcore
