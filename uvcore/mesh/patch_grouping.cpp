#include "uvcore/mesh/patch_grouping.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "mathlib/vector3.h"
#include "uvcore/mesh/map_building.h"

namespace uvcore {

namespace {

// True when every polygon is selected and of the first one's groupId.
bool oneSelectedGroup(const PolygonList& polygons) {
  for (const PolygonRecord* polygon : polygons)
    if (!polygon->selected || polygon->groupId != polygons.front()->groupId) return false;
  return true;
}

// Regroups the patch into `result`; a patch in fill order whose polygons are selected and share one
// groupId is its own regrouping (the same fill from the same first polygon over the same polygons).
void regroupPatch(PatchList& result, const PatchRecord& patch, const EdgePolygonMap& edges,
                  const GroupingHints& hints) {
  if (hints.inFillOrder && !patch.polygons.empty() && oneSelectedGroup(patch.polygons)) {
    for (PolygonRecord* polygon : patch.polygons) polygon->visited = 1;
    result.emplace_back();
    result.back().polygons = patch.polygons;
    return;
  }
  groupSelectedPolygons(result, patch.polygons, edges);
}

// The live scope's map and table; null when none lives. Set before the passes' threads read it
// and cleared after they are done, so readers see a whole state or none.
std::atomic<const SharedEdgeLookup::State*> sharedLookup{nullptr};

thread_local size_t tablesBuilt = 0;

}  // namespace

namespace detail {

// The edge sets of the map's polygons by corner, in rows of `stride` entries by serial: row s holds
// the set of the edge from corner k of the polygon with serial first + s at entry k. A fill reads
// one row per polygon where the hash table costs a cache miss per edge (most of a regrouping's
// time on a large part). Rows of polygons the map does not hold start with kOutside; they, and
// polygons of more corners than any row holds, are looked up in the hash table. So is a polygon
// that the set of one of its own edges does not list (a map not made from its present corners):
// its row would say "no such edge" where the map may have one. Made only where the map's polygons
// have at most kMaxStride corners and its (edge, polygon) entries are at least as many as the
// rows (so the rows cost at most a few words an entry).
class CornerEdgeSets {
 public:
  static constexpr size_t kMaxStride = 4;

  explicit CornerEdgeSets(const EdgePolygonMap& map) {
    int32_t lowest = INT32_MAX, highest = -1;
    size_t entries = 0, corners = 0;
    for (const auto& entry : map)
      for (const PolygonRecord* p : entry.second) {
        lowest = std::min(lowest, p->serial);
        highest = std::max(highest, p->serial);
        corners = std::max(corners, p->corners.size());
        ++entries;
      }
    if (highest < 0 || corners > kMaxStride || entries < size_t(highest - lowest + 1)) return;
    first_ = lowest;
    stride_ = corners;
    rows_ = size_t(highest - lowest + 1);
    sets_.assign(rows_ * stride_, kOutside);
    others_.assign(rows_ * stride_, nullptr);
    // Per row: the polygon's corners, and how many of its edges' sets list it.
    std::vector<uint8_t> cornersOf(rows_, 0), listed(rows_, 0);
    for (const auto& [key, set] : map)
      for (const PolygonRecord* p : set) {
        const size_t s = size_t(p->serial - first_);
        const PolygonSet** row = sets_.data() + s * stride_;
        if (row[0] == kOutside) std::fill(row, row + stride_, nullptr);
        const std::vector<int32_t>& c = p->corners;
        cornersOf[s] = uint8_t(c.size());
        for (size_t k = 0, n = c.size(); k < n; ++k)
          if (EdgeKey(c[k], c[(k + 1) % n]).packed == key.packed) {
            row[k] = &set;
            if (set.size() == 2) others_[s * stride_ + k] = set[0] == p ? set[1] : set[0];
            ++listed[s];
          }
      }
    for (size_t s = 0; s < rows_; ++s)
      if (listed[s] != cornersOf[s]) sets_[s * stride_] = kOutside;
  }

  // Whether any row is held (else every polygon is looked up elsewhere).
  bool holdsRows() const { return rows_ > 0; }

  // The row of `polygon`, or null when it is not a polygon of the map held here.
  const PolygonSet* const* row(const PolygonRecord* polygon) const {
    const size_t s = size_t(int64_t(polygon->serial) - first_);
    if (s >= rows_ || polygon->corners.size() > stride_) return nullptr;
    const PolygonSet* const* r = sets_.data() + s * stride_;
    return r[0] == kOutside ? nullptr : r;
  }

  // The edge of corner k of `polygon` as a fill steps over it: the one other polygon where the
  // edge's set holds two, else the set (null for an edge the map does not have). `polygon` must
  // have a row.
  EdgeStep step(const PolygonRecord* polygon, size_t k) const {
    const size_t at = size_t(int64_t(polygon->serial) - first_) * stride_ + k;
    return others_[at] != nullptr ? EdgeStep{nullptr, others_[at]} : EdgeStep{sets_[at], nullptr};
  }

 private:
  static inline const PolygonSet* const kOutside = reinterpret_cast<const PolygonSet*>(alignof(PolygonSet));
  int32_t first_ = 0;
  size_t stride_ = 0;
  size_t rows_ = 0;
  std::vector<const PolygonSet*> sets_;
  // By the same index: the other polygon of a two-polygon set, else null. A fill reads it instead
  // of the set, which would cost a cache miss an edge.
  std::vector<PolygonRecord*> others_;
};

}  // namespace detail

struct SharedEdgeLookup::State {
  const EdgePolygonMap* map;
  detail::EdgeLookup<EdgePolygonMap> lookup;
  detail::CornerEdgeSets corners;
  explicit State(const EdgePolygonMap& edges) : map(&edges), lookup(edges), corners(edges) {}
};

SharedEdgeLookup::SharedEdgeLookup(const EdgePolygonMap& edgePolygons) {
  if (sharedLookup.load(std::memory_order_acquire) != nullptr) return;
  std::unique_ptr<State> state = std::make_unique<State>(edgePolygons);
  const State* none = nullptr;
  if (sharedLookup.compare_exchange_strong(none, state.get(), std::memory_order_acq_rel)) state_ = state.release();
}

SharedEdgeLookup::~SharedEdgeLookup() {
  if (state_ == nullptr) return;
  sharedLookup.store(nullptr, std::memory_order_release);
  delete state_;
}

size_t groupingTablesBuilt() { return tablesBuilt; }

namespace {

// The live scope's state when it was made over this very map, else null.
const SharedEdgeLookup::State* sharedStateOf(const EdgePolygonMap& edgePolygons) {
  const SharedEdgeLookup::State* shared = sharedLookup.load(std::memory_order_acquire);
  return shared != nullptr && shared->map == &edgePolygons ? shared : nullptr;
}

}  // namespace

const detail::EdgeLookup<EdgePolygonMap>* sharedEdgeLookupOf(const EdgePolygonMap& edgePolygons) {
  const SharedEdgeLookup::State* shared = sharedStateOf(edgePolygons);
  return shared != nullptr ? &shared->lookup : nullptr;
}

namespace detail {

const CornerEdgeSets* sharedCornerEdgeSetsOf(const EdgePolygonMap& edgePolygons) {
  const SharedEdgeLookup::State* shared = sharedStateOf(edgePolygons);
  return shared != nullptr ? &shared->corners : nullptr;
}

const PolygonSet* const* cornerEdgeSetsRow(const CornerEdgeSets& rows, const PolygonRecord* polygon) {
  return rows.row(polygon);
}

}  // namespace detail

const EdgePolygonMap& patchEdgeMap(const PatchRecord& patch, const GroupingHints& hints, EdgePolygonMap& own) {
  if (hints.wholeEdges != nullptr && patch.polygons.size() == hints.polygonCount) return *hints.wholeEdges;
  buildPolygonAdjacency(nullptr, nullptr, &own, patch.polygons);
  return own;
}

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
  DepthFirstFill fill;
  groupSelectedPolygons(patches, polygons, edgePolygons, fill);
}

void groupSelectedPolygons(PatchList& patches, const PolygonList& polygons, const EdgePolygonMap& edgePolygons,
                           DepthFirstFill& fill) {
  for (PolygonRecord* p : polygons) p->visited = 0;
  size_t cornerCount = 0;
  for (const PolygonRecord* p : polygons) cornerCount += p->corners.size();
  // A chart regrouped inside a large part looks its few edges up in the part's tree; a fill over
  // most of the map reads rows by corner of it instead (the shared ones when a scope holds this
  // map), the polygons without a row the scope's hash table or the tree. Rows of its own cost less
  // to make and to read than a hash table (a cache miss a polygon, not one an edge); a map that
  // cannot have rows gets the table.
  std::unique_ptr<detail::EdgeLookup<EdgePolygonMap>> own;
  std::optional<detail::CornerEdgeSets> ownRows;
  const SharedEdgeLookup::State* shared = sharedStateOf(edgePolygons);
  const detail::EdgeLookup<EdgePolygonMap>* lookup = shared != nullptr ? &shared->lookup : nullptr;
  const detail::CornerEdgeSets* corners = shared != nullptr ? &shared->corners : nullptr;
  if (lookup == nullptr && cornerCount >= edgePolygons.size() / 4) {
    ownRows.emplace(edgePolygons);
    if (ownRows->holdsRows()) {
      corners = &*ownRows;
    } else {
      own = std::make_unique<detail::EdgeLookup<EdgePolygonMap>>(edgePolygons);
      lookup = own.get();
    }
    ++tablesBuilt;
  }
  auto edgeSet = [&](const PolygonRecord* q, size_t k) -> EdgeStep {
    if (corners != nullptr && corners->row(q) != nullptr) return corners->step(q, k);
    const std::vector<int32_t>& c = q->corners;
    const EdgeKey key(c[k], c[(k + 1) % c.size()]);
    if (lookup) return EdgeStep{lookup->find(key.packed), nullptr};
    auto it = edgePolygons.find(key);
    return EdgeStep{it == edgePolygons.end() ? nullptr : &it->second, nullptr};
  };
  auto classOf = [](const PolygonRecord* r) -> int64_t { return r->selected ? r->groupId : DepthFirstFill::kNoClass; };
  for (PolygonRecord* p : polygons) {
    if (p->visited || !p->selected) continue;
    patches.emplace_back();
    PolygonList& patch = patches.back().polygons;
    fill.fill(p, edgeSet, classOf, [&](PolygonRecord* q) { patch.push_back(q); });
  }
}

void splitPatchesBySurface(PatchList& patches, const GroupingHints& hints) {
  PatchList result;
  // Keyed by the text (not the interned pointer), without copying it: the names outlive the call.
  std::unordered_map<std::string_view, int32_t> surfaceIndex;
  for (const PatchRecord& patch : patches) {
    EdgePolygonMap own;
    const EdgePolygonMap& edges = patchEdgeMap(patch, hints, own);
    for (PolygonRecord* polygon : patch.polygons) {
      const std::string_view name = polygon->surfaceName ? polygon->surfaceName : "";
      auto inserted = surfaceIndex.emplace(name, int32_t(surfaceIndex.size()));
      polygon->groupId = inserted.first->second;
    }
    regroupPatch(result, patch, edges, hints);
  }
  patches.swap(result);
}

namespace {

// The polygons of a large edge set by distinct normal: the best-aligned neighbour of a polygon is
// then found per normal instead of per polygon, so that thousands of copies of one face cost
// linear time. Per normal: the first polygon of the set with it, and the second (for that first).
struct NormalClass {
  mathlib::Vector3 normal;
  uint32_t first, second;
};
constexpr uint32_t kNone = UINT32_MAX;

struct NormalBits {
  uint64_t x, y, z;
  bool operator==(const NormalBits& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct NormalBitsHash {
  size_t operator()(const NormalBits& b) const {
    return size_t((b.x * 0x9E3779B97F4A7C15ull) ^ (b.y * 0xC2B2AE3D27D4EB4Full) ^ (b.z * 0x165667B19E3779F9ull));
  }
};

NormalBits bitsOf(const mathlib::Vector3& n) {
  NormalBits b;
  std::memcpy(&b.x, &n.x, 8);
  std::memcpy(&b.y, &n.y, 8);
  std::memcpy(&b.z, &n.z, 8);
  return b;
}

void classifyNormals(std::vector<NormalClass>& classes, const PolygonSet& set) {
  std::unordered_map<NormalBits, uint32_t, NormalBitsHash> index;
  for (uint32_t i = 0; i < uint32_t(set.size()); ++i) {
    auto inserted = index.emplace(bitsOf(set[i]->normal), uint32_t(classes.size()));
    if (inserted.second)
      classes.push_back(NormalClass{set[i]->normal, i, kNone});
    else if (classes[inserted.first->second].second == kNone)
      classes[inserted.first->second].second = i;
  }
}

}  // namespace

void labelPolygonComponents(const PolygonList& polygons, const EdgePolygonMap& edgePolygons) {
  // A neighbour turned by more than 179.5 degrees is the sheet folded back onto itself.
  const double minDot = std::cos(mathlib::degreesToRadians(179.5));
  for (PolygonRecord* p : polygons) p->visited = 0;
  const PartEdgeLookup lookup(edgePolygons);  // the live scope's table when it serves this map
  if (!lookup.readsShared()) ++tablesBuilt;
  std::unordered_map<const PolygonSet*, std::vector<NormalClass>> largeSets;
  // The largest dot product, the first in set order on ties.
  auto bestNeighbour = [&](const PolygonSet& set, const PolygonRecord* q) -> PolygonRecord* {
    PolygonRecord* best = nullptr;
    double bestDot = 0.0;
    if (set.size() <= DepthFirstFill::kDirectSetSize) {
      for (PolygonRecord* r : set) {
        if (r == q) continue;
        const double d = mathlib::dot(r->normal, q->normal);
        if (!(d >= minDot)) continue;  // also a neighbour whose normal is not a number
        if (!best || d > bestDot) {
          best = r;
          bestDot = d;
        }
      }
      return best;
    }
    auto inserted = largeSets.try_emplace(&set);
    if (inserted.second) classifyNormals(inserted.first->second, set);
    uint32_t bestAt = kNone;
    for (const NormalClass& c : inserted.first->second) {
      const uint32_t at = set[c.first] != q ? c.first : c.second;
      if (at == kNone) continue;
      const double d = mathlib::dot(c.normal, q->normal);
      if (!(d >= minDot)) continue;
      if (bestAt == kNone || d > bestDot || (d == bestDot && at < bestAt)) {
        bestAt = at;
        bestDot = d;
      }
    }
    return bestAt == kNone ? nullptr : set[bestAt];
  };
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
      const PolygonSet* const* row = lookup.cornerSets(q);  // the scope's row, when it holds one
      for (size_t k = 0; k < n; ++k) {
        const PolygonSet* set = row != nullptr ? row[k] : lookup.find(EdgeKey(c[k], c[(k + 1) % n]).packed);
        if (!set) continue;
        PolygonRecord* best = bestNeighbour(*set, q);
        if (best && !best->visited) stack.push_back(best);
      }
    }
  }
}

void splitPatchesByConnectivity(PatchList& patches, const GroupingHints& hints) {
  PatchList result;
  for (const PatchRecord& patch : patches) {
    EdgePolygonMap own;
    const EdgePolygonMap& edges = patchEdgeMap(patch, hints, own);
    labelPolygonComponents(patch.polygons, edges);
    regroupPatch(result, patch, edges, hints);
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

void findIrregularEdges(EdgeKeySet& edges, const PatchList& patches, const GroupingHints& hints) {
  for (const PatchRecord& patch : patches) {
    EdgePolygonMap own;
    const EdgePolygonMap& edgeMap = patchEdgeMap(patch, hints, own);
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
