// Adjacency over polygons, the flood fills that group selected polygons into patches, the two
// refinements of the patches (by surface, by aligned connectivity), and the search for edges that
// must become seams because the surface is not a clean two-sided sheet there.
#pragma once

#include <cstddef>
#include <optional>

#include "uvcore/mesh/depth_first_fill.h"
#include "uvcore/mesh/map_building.h"
#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// Clears each given output (null outputs are skipped) and fills it from the polygons: for every
// polygon in order and every corner k, with a = corners[k], b = corners[(k + 1) % n]: a and b become
// neighbours, the polygon joins the set of a and the set of the edge (a, b).
void buildPolygonAdjacency(VertexAdjacency* adjacency, VertexPolygonMap* vertexPolygons,
                           EdgePolygonMap* edgePolygons, const PolygonList& polygons);

// Clears `visited` of every listed polygon, then appends one patch per edge-connected group of
// selected polygons of equal groupId: a last-in-first-out flood fill started at each unvisited
// selected polygon in list order, pushing neighbours edge by edge in corner order and, per edge, in
// set order. A patch's polygons come in the order they were popped. Unselected polygons join none.
// Each edge is crossed once per patch however many polygons share it, and the fill holds one
// entry per polygon on its current path: linear in the corners even where thousands of polygons
// share an edge.
void groupSelectedPolygons(PatchList& patches, const PolygonList& polygons,
                           const EdgePolygonMap& edgePolygons);
// The same with the caller's fill, not used before, which then reports the work done (for tests
// and benchmarks).
void groupSelectedPolygons(PatchList& patches, const PolygonList& polygons, const EdgePolygonMap& edgePolygons,
                           DepthFirstFill& fill);

// While one lives, groupSelectedPolygons over `edgePolygons` (that very map, which must neither
// change nor die meanwhile), on any thread, reads one lookup table built here instead of building
// its own: the passes of a proposal regroup the charts of one part over the part's edge map about
// twenty times, and a million-polygon part's table is 64 MiB. One scope at a time: a scope made
// while another lives shares nothing. Results are those without it.
class SharedEdgeLookup {
 public:
  explicit SharedEdgeLookup(const EdgePolygonMap& edgePolygons);
  ~SharedEdgeLookup();
  SharedEdgeLookup(const SharedEdgeLookup&) = delete;
  SharedEdgeLookup& operator=(const SharedEdgeLookup&) = delete;
  // Whether this scope's table serves (no other scope lived when it was made).
  bool serves() const { return state_ != nullptr; }

  struct State;

 private:
  State* state_ = nullptr;
};

// The table of the live SharedEdgeLookup when that was made over this very map (and serves), else
// null: passes that look a part's edges up themselves read it instead of building a table.
const detail::EdgeLookup<EdgePolygonMap>* sharedEdgeLookupOf(const EdgePolygonMap& edgePolygons);

namespace detail {
class CornerEdgeSets;
// The live scope's corner rows when it serves this very map and holds them, else null.
const CornerEdgeSets* sharedCornerEdgeSetsOf(const EdgePolygonMap& edgePolygons);
// The row of `polygon` in `rows` (see PartEdgeLookup::cornerSets).
const PolygonSet* const* cornerEdgeSetsRow(const CornerEdgeSets& rows, const PolygonRecord* polygon);
}  // namespace detail

// A part's edges looked up in one hash table: the live SharedEdgeLookup's when it serves this very
// map, else one built here. Valid while the map is not changed.
class PartEdgeLookup {
 public:
  explicit PartEdgeLookup(const EdgePolygonMap& edgePolygons)
      : table_(sharedEdgeLookupOf(edgePolygons)), rows_(detail::sharedCornerEdgeSetsOf(edgePolygons)) {
    if (table_ == nullptr) table_ = &own_.emplace(edgePolygons);
  }
  PartEdgeLookup(const PartEdgeLookup&) = delete;
  PartEdgeLookup& operator=(const PartEdgeLookup&) = delete;
  // The set of the edge, or null when the map has no such key.
  const PolygonSet* find(int64_t packed) const { return table_->find(packed); }
  // The sets of a polygon's edges by corner (entry k: the edge from corner k to the next, null
  // when the map has no such key) from the live scope's rows, one read where find() costs a cache
  // miss an edge; null when no row holds the polygon (no scope, a polygon outside the map), and
  // then find() serves.
  const PolygonSet* const* cornerSets(const PolygonRecord* polygon) const {
    return rows_ != nullptr ? detail::cornerEdgeSetsRow(*rows_, polygon) : nullptr;
  }
  // Whether it reads the live scope's table instead of one of its own.
  bool readsShared() const { return !own_.has_value(); }

 private:
  std::optional<detail::EdgeLookup<EdgePolygonMap>> own_;
  const detail::EdgeLookup<EdgePolygonMap>* table_;
  const detail::CornerEdgeSets* rows_;
};

// Lookup tables groupSelectedPolygons and labelPolygonComponents built in this thread so far: their
// work, for tests and benchmarks.
size_t groupingTablesBuilt();

// What the caller knows of the patches it hands to the steps below, to spare them work.
struct GroupingHints {
  // The edge map of the whole polygon list the patches were grouped from, and that list's length:
  // a patch made of the list's polygons (each at most once) that holds polygonCount of them holds
  // them all, and its own edge map is this one. It must describe the polygons' current corners.
  const EdgePolygonMap* wholeEdges = nullptr;  // null: every patch builds its own
  size_t polygonCount = 0;
  // Every patch lists its polygons in the order a fill from its first polygon visits them (as
  // groupSelectedPolygons and these steps leave them): a patch whose polygons all get one groupId
  // is then its own regrouping, and is kept as it is.
  bool inFillOrder = false;
};

// The edge map of the patch's own polygons: the hints' whole map when the patch holds every
// polygon of that list, else `own`, built here. Valid while the map it returns lives.
const EdgePolygonMap& patchEdgeMap(const PatchRecord& patch, const GroupingHints& hints, EdgePolygonMap& own);

// Per patch, numbers its polygons' surface names (0, 1, ... in the order first met over all
// patches of this call) into their groupId, then regroups the patch; replaces the patch list.
void splitPatchesBySurface(PatchList& patches, const GroupingHints& hints = GroupingHints());

// Numbers the components of the polygons into their groupId (from 0, in list order): a flood fill
// that crosses each edge only to the best-aligned other polygon of the edge (largest normal dot
// product, first in set order on ties), and only when that dot product is >= cos(179.5 degrees).
// `selected` is not looked at. Reads the live SharedEdgeLookup's table when it serves this map.
void labelPolygonComponents(const PolygonList& polygons, const EdgePolygonMap& edgePolygons);

// Per patch, labels its components (labelPolygonComponents over its own edge map) and regroups it;
// replaces the patch list.
void splitPatchesByConnectivity(PatchList& patches, const GroupingHints& hints = GroupingHints());

// Adds to `edges` the irregular edges of each patch (over the patch's own polygons only): edges
// with more than two polygons, and edges whose two polygons enter them at the same vertex (their
// orientations disagree).
void findIrregularEdges(EdgeKeySet& edges, const PatchList& patches, const GroupingHints& hints = GroupingHints());

}  // namespace uvcore
