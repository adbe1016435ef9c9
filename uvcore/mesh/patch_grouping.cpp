#include "uvcore/mesh/patch_grouping.h"

#include <cmath>
#include <string_view>
#include <unordered_map>

#include "mathlib/vector3.h"
#include "uvcore/mesh/map_building.h"

namespace uvcore {

namespace {

// Edge map of the patch's own polygons.
EdgePolygonMap patchEdgeMap(const PatchRecord& patch) {
  EdgePolygonMap edges;
  buildPolygonAdjacency(nullptr, nullptr, &edges, patch.polygons);
  return edges;
}

}  // namespace

void buildPolygonAdjacency(VertexAdjacency* adjacency, VertexPolygonMap* vertexPolygons,
                           EdgePolygonMap* edgePolygons, const PolygonList& polygons) {
  if (adjacency) adjacency->clear();
  if (vertexPolygons) vertexPolygons->clear();
  if (edgePolygons) edgePolygons->clear();
  size_t cornerCount = 0;
  for (const PolygonRecord* polygon : polygons) cornerCount += polygon->corners.size();
  // Collected as pairs and added in bulk: the same maps as adding corner by corner.
  if (adjacency) {
    std::vector<std::pair<int32_t, int32_t>> pairs;
    pairs.reserve(2 * cornerCount);
    for (const PolygonRecord* polygon : polygons) {
      const std::vector<int32_t>& c = polygon->corners;
      for (size_t k = 0, n = c.size(); k < n; ++k) {
        pairs.emplace_back(c[k], c[(k + 1) % n]);
        pairs.emplace_back(c[(k + 1) % n], c[k]);
      }
    }
    detail::addPairsToMap(*adjacency, pairs);
  }
  if (vertexPolygons) {
    std::vector<std::pair<int32_t, PolygonRecord*>> pairs;
    pairs.reserve(cornerCount);
    for (PolygonRecord* polygon : polygons)
      for (int32_t v : polygon->corners) pairs.emplace_back(v, polygon);
    detail::addPairsToMap(*vertexPolygons, pairs);
  }
  if (edgePolygons) {
    std::vector<std::pair<EdgeKey, PolygonRecord*>> pairs;
    pairs.reserve(cornerCount);
    for (PolygonRecord* polygon : polygons) {
      const std::vector<int32_t>& c = polygon->corners;
      for (size_t k = 0, n = c.size(); k < n; ++k) pairs.emplace_back(EdgeKey(c[k], c[(k + 1) % n]), polygon);
    }
    detail::addPairsToMap(*edgePolygons, pairs);
  }
}

void groupSelectedPolygons(PatchList& patches, const PolygonList& polygons, const EdgePolygonMap& edgePolygons) {
  for (PolygonRecord* p : polygons) p->visited = 0;
  const detail::EdgeLookup<EdgePolygonMap> lookup(edgePolygons);
  std::vector<PolygonRecord*> stack;
  for (PolygonRecord* p : polygons) {
    if (p->visited || !p->selected) continue;
    patches.emplace_back();
    PatchRecord& patch = patches.back();
    stack.clear();
    stack.push_back(p);
    while (!stack.empty()) {
      PolygonRecord* q = stack.back();
      stack.pop_back();
      if (q->visited) continue;
      q->visited = 1;
      patch.polygons.push_back(q);
      const std::vector<int32_t>& c = q->corners;
      const size_t n = c.size();
      for (size_t k = 0; k < n; ++k) {
        const PolygonSet* set = lookup.find(EdgeKey(c[k], c[(k + 1) % n]).packed);
        if (!set) continue;
        for (PolygonRecord* r : *set)
          if (!r->visited && r->selected && r->groupId == q->groupId) stack.push_back(r);
      }
    }
  }
}

void splitPatchesBySurface(PatchList& patches) {
  PatchList result;
  // Keyed by the text (not the interned pointer), without copying it: the names outlive the call.
  std::unordered_map<std::string_view, int32_t> surfaceIndex;
  for (const PatchRecord& patch : patches) {
    const EdgePolygonMap edges = patchEdgeMap(patch);
    for (PolygonRecord* polygon : patch.polygons) {
      const std::string_view name = polygon->surfaceName ? polygon->surfaceName : "";
      auto inserted = surfaceIndex.emplace(name, int32_t(surfaceIndex.size()));
      polygon->groupId = inserted.first->second;
    }
    groupSelectedPolygons(result, patch.polygons, edges);
  }
  patches.swap(result);
}

void labelPolygonComponents(const PolygonList& polygons, const EdgePolygonMap& edgePolygons) {
  // A neighbour turned by more than 179.5 degrees is the sheet folded back onto itself.
  const double minDot = std::cos(mathlib::degreesToRadians(179.5));
  for (PolygonRecord* p : polygons) p->visited = 0;
  const detail::EdgeLookup<EdgePolygonMap> lookup(edgePolygons);
  int32_t component = -1;
  std::vector<PolygonRecord*> stack;
  for (PolygonRecord* p : polygons) {
    if (p->visited) continue;
    ++component;
    stack.clear();
    stack.push_back(p);
    while (!stack.empty()) {
      PolygonRecord* q = stack.back();
      stack.pop_back();
      q->visited = 1;
      q->groupId = component;
      const std::vector<int32_t>& c = q->corners;
      const size_t n = c.size();
      for (size_t k = 0; k < n; ++k) {
        const PolygonSet* set = lookup.find(EdgeKey(c[k], c[(k + 1) % n]).packed);
        if (!set) continue;
        PolygonRecord* best = nullptr;
        double bestDot = 0.0;
        for (PolygonRecord* r : *set) {
          if (r == q) continue;
          const double d = mathlib::dot(r->normal, q->normal);
          if (!(d >= minDot)) continue;  // also a neighbour whose normal is not a number
          if (!best || d > bestDot) {
            best = r;
            bestDot = d;
          }
        }
        if (best && !best->visited) stack.push_back(best);
      }
    }
  }
}

void splitPatchesByConnectivity(PatchList& patches) {
  PatchList result;
  for (const PatchRecord& patch : patches) {
    const EdgePolygonMap edges = patchEdgeMap(patch);
    labelPolygonComponents(patch.polygons, edges);
    groupSelectedPolygons(result, patch.polygons, edges);
  }
  patches.swap(result);
}

namespace {

// The vertex at which the polygon enters the edge: corners[k] of its first corner k whose edge
// (corners[k], corners[k + 1]) has this key; -1 when none has.
int32_t entryVertex(const PolygonRecord& polygon, const EdgeKey& key) {
  const std::vector<int32_t>& c = polygon.corners;
  const size_t n = c.size();
  for (size_t k = 0; k < n; ++k)
    if (EdgeKey(c[k], c[(k + 1) % n]) == key) return c[k];
  return -1;
}

}  // namespace

void findIrregularEdges(EdgeKeySet& edges, const PatchList& patches) {
  for (const PatchRecord& patch : patches) {
    const EdgePolygonMap edgeMap = patchEdgeMap(patch);
    for (const auto& [key, polygons] : edgeMap) {
      if (polygons.size() > 2) {
        edges.insert(key);
      } else if (polygons.size() == 2) {
        if (entryVertex(*polygons[0], key) == entryVertex(*polygons[1], key)) edges.insert(key);
      }
    }
  }
}

}  // namespace uvcore
