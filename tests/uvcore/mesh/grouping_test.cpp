#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mathlib/zeroed_allocator.h"
#include "mesh_fixtures.h"
#include "uvcore/mesh/map_building.h"
#include "uvcore/mesh/patch_grouping.h"

namespace {

using meshtest::TestMesh;
using uvcore::EdgeKey;
using uvcore::PatchList;

using meshtest::groupAll;
using meshtest::serials;

std::vector<int32_t> groupIds(const uvcore::PolygonList& polygons) {
  std::vector<int32_t> ids;
  for (const uvcore::PolygonRecord* p : polygons) ids.push_back(p->groupId);
  return ids;
}

// 2 x 2 quads:  6 7 8 / 3 4 5 / 0 1 2, polygons Q0 (0 1 4 3), Q1 (1 2 5 4), Q2 (3 4 7 6), Q3 (4 5 8 7).
void buildQuadGrid(TestMesh& mesh, const std::vector<std::string>& surfaces = {}) {
  mesh.build({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}},
             {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}}, surfaces);
}

TEST(BuildPolygonAdjacency, FillsOnlyTheGivenMapsAfterClearingThem) {
  TestMesh mesh;
  buildQuadGrid(mesh);
  uvcore::VertexAdjacency adjacency = {{99, {98}}};
  uvcore::VertexPolygonMap vertexPolygons;
  uvcore::buildPolygonAdjacency(&adjacency, &vertexPolygons, nullptr, mesh.polygons);
  EXPECT_EQ(adjacency.count(99), 0u);
  EXPECT_EQ(adjacency.at(4), (uvcore::VertexIndexSet{1, 3, 5, 7}));
  EXPECT_EQ(vertexPolygons.at(4).size(), 4u);
  EXPECT_EQ(vertexPolygons.at(0).size(), 1u);
}

TEST(BuildPolygonAdjacency, SameMapsAsInsertingCornerByCorner) {
  TestMesh mesh;
  mesh.buildTorus(9, 7);
  std::swap(mesh.polygons[3], mesh.polygons[40]);  // list order differs from storage order
  uvcore::VertexAdjacency adjacency, expectedAdjacency;
  uvcore::VertexPolygonMap vertexPolygons, expectedVertexPolygons;
  uvcore::EdgePolygonMap edges, expectedEdges;
  uvcore::buildPolygonAdjacency(&adjacency, &vertexPolygons, &edges, mesh.polygons);
  for (auto* p : mesh.polygons)
    for (size_t k = 0, n = p->corners.size(); k < n; ++k) {
      const int32_t a = p->corners[k], b = p->corners[(k + 1) % n];
      expectedAdjacency[a].insert(b);
      expectedAdjacency[b].insert(a);
      expectedVertexPolygons[a].insert(p);
      expectedEdges[EdgeKey(a, b)].insert(p);
    }
  EXPECT_EQ(adjacency, expectedAdjacency);
  EXPECT_EQ(vertexPolygons, expectedVertexPolygons);
  EXPECT_EQ(edges, expectedEdges);
}

// The hashed lookup finds every edge's own set (keys that share a slot included) and no other.
TEST(EdgeLookup, FindsEveryEdgeOfTheMapAndNothingElse) {
  TestMesh mesh;
  mesh.buildTorus(40, 30);
  uvcore::EdgePolygonMap edges;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, mesh.polygons);
  const uvcore::detail::EdgeLookup<uvcore::EdgePolygonMap> lookup(edges);
  for (const auto& [key, set] : edges) EXPECT_EQ(lookup.find(key.packed), &set);
  for (int32_t a = 0; a < 1200; a += 7)
    for (int32_t b : {a + 2, a + 41, a + 600, a + 5000}) {
      const EdgeKey key(a, b);
      if (edges.count(key) == 0) {
        EXPECT_EQ(lookup.find(key.packed), nullptr) << a << " " << b;
      }
    }
}

// The lookup's tables start empty (all slots zero) also where the allocator hands back memory a
// freed table left full. Only the small table can show a table left unzeroed: a table of 48 MiB
// comes as fresh pages from the system, which are zero whether or not the allocator clears them,
// so that case only shows a large table coming whole.
TEST(EdgeLookup, TablesComeZeroedSmallAndLarge) {
  struct Slot {
    int64_t key;
    const void* set;
  };
  for (size_t count : {size_t(1000), size_t(3) << 20}) {  // 16 KB, 48 MiB
    for (int round = 0; round < 2; ++round) {
      std::vector<Slot, mathlib::ZeroedAllocator<Slot>> table(count);
      for (size_t i : {size_t(0), size_t(1), count / 2, count - 1})
        EXPECT_TRUE(table[i].key == 0 && table[i].set == nullptr) << count << " slots, slot " << i;
      std::memset(static_cast<void*>(table.data()), 0xff, count * sizeof(Slot));  // left full for the next round
    }
  }
}

// The pair sort behind every bulk-built map gives the comparison sort's order for each key and
// value type the maps use: negative indices (the sign), keys or values that differ from their
// neighbours only in a high byte (a byte pass left out), duplicates, offsets too wide for one
// 64-bit code (the comparison sort's fallback), and sizes on both sides of the radix threshold.
TEST(SortPairs, SameOrderAsTheComparisonSort) {
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  struct Case {
    const char* name;
    size_t count;
    int32_t low, span;  // values drawn from [low, low + span), a third byte flipped on every 7th
    bool full = false;  // values over all 32 bits
  };
  const Case cases[] = {{"below the threshold", uvcore::detail::kRadixSortFrom - 1, -50, 100},
                        {"at the threshold", uvcore::detail::kRadixSortFrom, 0, 40},
                        {"one byte", 300, 0, 200},
                        {"negative and positive", 1000, -3000, 6000},
                        {"duplicates", 2000, 0, 9},
                        {"wide", 5000, -(1 << 30), 1 << 30},
                        {"beyond 63 bits", 500, 0, 1, true}};
  std::vector<uvcore::PolygonRecord> records(64);
  for (const Case& c : cases) {
    auto draw = [&](size_t i) {
      if (c.full) return int32_t(next() * 2654435761u);
      int32_t x = c.low + int32_t(next() % uint32_t(c.span));
      if (i % 7 == 3) x ^= 1 << 20;
      return x;
    };
    std::vector<std::pair<int32_t, int32_t>> ints;
    std::vector<std::pair<EdgeKey, int32_t>> edges;
    std::vector<std::pair<int32_t, uvcore::PolygonRecord*>> polygons;
    for (size_t i = 0; i < c.count; ++i) {
      ints.emplace_back(draw(i), draw(i + 1));
      edges.emplace_back(EdgeKey(draw(i) & 0x7fffffff, draw(i + 2) & 0x7fffffff), draw(i));
      polygons.emplace_back(draw(i), &records[next() % records.size()]);
    }
    auto expectSorted = [&](auto pairs) {
      auto expected = pairs;
      std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        if (a.first < b.first) return true;
        if (b.first < a.first) return false;
        return std::less<decltype(a.second)>()(a.second, b.second);
      });
      uvcore::detail::sortPairs(pairs);
      EXPECT_TRUE(pairs == expected) << c.name;
    };
    expectSorted(ints);
    expectSorted(edges);
    expectSorted(polygons);
    // Edge keys compare by `packed`: their two ends must come back too.
    uvcore::detail::sortPairs(edges);
    for (const auto& [key, value] : edges) {
      const EdgeKey rebuilt(key.first, key.second);
      EXPECT_TRUE(rebuilt.packed == key.packed && rebuilt.first == key.first) << c.name;
    }
  }
}

TEST(GroupSelectedPolygons, LastInFirstOutOrderWorkedOutByHand) {
  TestMesh mesh;
  buildQuadGrid(mesh);
  // Pop Q0: pushes Q1 (edge 1-4), then Q2 (edge 4-3). Pop Q2: pushes Q3 (edge 4-7). Pop Q3:
  // pushes Q1 again (edge 4-5). Pop Q1; the second Q1 is already visited.
  EXPECT_EQ(serials(groupAll(mesh)), (std::vector<std::vector<int>>{{0, 2, 3, 1}}));
}

TEST(GroupSelectedPolygons, SelectionAndVertexContacts) {
  TestMesh mesh;
  // Two triangles sharing only vertex 2, and a third one sharing an edge with the second.
  mesh.build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {3, 2, 0}},
             {{0, 1, 2}, {2, 3, 4}, {3, 5, 4}});
  EXPECT_EQ(serials(groupAll(mesh)), (std::vector<std::vector<int>>{{0}, {1, 2}}));
  mesh.storage[1].selected = 0;  // unselected polygons join no patch and do not connect others
  EXPECT_EQ(serials(groupAll(mesh)), (std::vector<std::vector<int>>{{0}, {2}}));
  for (auto& p : mesh.storage) p.selected = 0;
  EXPECT_TRUE(groupAll(mesh).empty());
}

// A shared table serves the fills, the component labels and look-ups over its own map only, gives
// the patches and labels they give without it, and is there for one scope at a time.
TEST(SharedEdgeLookup, ServesItsOwnMapAloneWithTheSamePatches) {
  TestMesh torus, grid;
  torus.buildTorus(9, 7);
  for (auto& p : torus.storage) p.groupId = p.serial % 5 == 0 ? 1 : 0;  // charts of several patches
  buildQuadGrid(grid);
  uvcore::EdgePolygonMap torusEdges, gridEdges;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &torusEdges, torus.polygons);
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &gridEdges, grid.polygons);
  const uvcore::PolygonList chart(torus.polygons.begin(), torus.polygons.begin() + 6);
  struct Case {
    const char* name;
    const uvcore::PolygonList* polygons;
    const uvcore::EdgePolygonMap* edges;
    size_t tablesWithout, tablesWithin;  // built without a scope, and within the torus's
  };
  const Case cases[] = {{"whole torus", &torus.polygons, &torusEdges, 1, 0},
                        {"a few torus polygons", &chart, &torusEdges, 0, 0},
                        {"another map", &grid.polygons, &gridEdges, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchList without, within;
    size_t before = uvcore::groupingTablesBuilt();
    uvcore::groupSelectedPolygons(without, *c.polygons, *c.edges);
    EXPECT_EQ(uvcore::groupingTablesBuilt() - before, c.tablesWithout);
    // The labels cross into polygons outside the list (a visit mark of a fill would stop them) and
    // overwrite the charts' groupIds, which the fill within the scope reads: both are put back.
    const std::vector<int32_t> charts = groupIds(torus.polygons);
    auto resetTorus = [&](bool charted) {
      for (size_t i = 0; i < torus.polygons.size(); ++i) {
        torus.polygons[i]->visited = 0;
        torus.polygons[i]->groupId = charted ? charts[i] : -7;
      }
      for (uvcore::PolygonRecord* p : grid.polygons) p->visited = 0;
    };
    resetTorus(false);
    before = uvcore::groupingTablesBuilt();
    uvcore::labelPolygonComponents(*c.polygons, *c.edges);  // always builds one without a scope
    EXPECT_EQ(uvcore::groupingTablesBuilt() - before, 1u);
    const std::vector<int32_t> labelsWithout = groupIds(*c.polygons);
    resetTorus(true);
    {
      const uvcore::SharedEdgeLookup shared(torusEdges);
      ASSERT_TRUE(shared.serves());
      EXPECT_FALSE(uvcore::SharedEdgeLookup(gridEdges).serves());  // one scope at a time
      EXPECT_EQ(uvcore::sharedEdgeLookupOf(*c.edges) != nullptr, c.edges == &torusEdges);
      // A pass's own lookup takes the scope's table for that map alone, and finds every edge's set.
      const uvcore::PartEdgeLookup lookup(*c.edges);
      EXPECT_EQ(lookup.readsShared(), c.edges == &torusEdges);
      for (const auto& [key, set] : *c.edges) EXPECT_EQ(lookup.find(key.packed), &set);
      before = uvcore::groupingTablesBuilt();
      uvcore::groupSelectedPolygons(within, *c.polygons, *c.edges);
      EXPECT_EQ(uvcore::groupingTablesBuilt() - before, c.tablesWithin);
      resetTorus(false);
      before = uvcore::groupingTablesBuilt();
      uvcore::labelPolygonComponents(*c.polygons, *c.edges);
      EXPECT_EQ(uvcore::groupingTablesBuilt() - before, c.edges == &torusEdges ? 0u : 1u);
      EXPECT_EQ(groupIds(*c.polygons), labelsWithout);
      resetTorus(true);
    }
    EXPECT_EQ(serials(within), serials(without));
    EXPECT_FALSE(without.empty());
  }
  // The scope's end frees the place for the next.
  EXPECT_EQ(uvcore::sharedEdgeLookupOf(torusEdges), nullptr);
  EXPECT_TRUE(uvcore::SharedEdgeLookup(gridEdges).serves());
}

// Within a scope, a fill reads the edges of the map's own polygons from rows by corner; a polygon
// the map does not hold (a neighbour outside the part, before, among or after the map's polygons
// in storage order) still finds, through the hash table, the sets of its edges that the map holds,
// so the patches are those of a fill without the scope.
TEST(SharedEdgeLookup, PolygonsOutsideTheMapFindItsEdgesAsWithoutAScope) {
  TestMesh torus;
  torus.buildTorus(9, 7);
  for (auto& p : torus.storage) p.groupId = p.serial % 5 == 0 ? 1 : 0;
  const size_t half = torus.polygons.size() / 2;
  uvcore::PolygonList firstHalf, secondHalf, even, odd;
  for (uvcore::PolygonRecord* p : torus.polygons) {
    (size_t(p->serial) < half ? firstHalf : secondHalf).push_back(p);
    (p->serial % 2 == 0 ? even : odd).push_back(p);
  }
  uvcore::EdgePolygonMap wholeEdges, firstHalfEdges, secondHalfEdges, evenEdges;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &wholeEdges, torus.polygons);
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &firstHalfEdges, firstHalf);
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &secondHalfEdges, secondHalf);
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &evenEdges, even);
  struct Case {
    const char* name;
    const uvcore::PolygonList* polygons;
    const uvcore::EdgePolygonMap* edges;
  };
  const Case cases[] = {{"the map's own polygons", &torus.polygons, &wholeEdges},
                        {"a map of the first half, all polygons", &torus.polygons, &firstHalfEdges},
                        {"a map of the second half, all polygons", &torus.polygons, &secondHalfEdges},
                        {"a map of every other polygon, all polygons", &torus.polygons, &evenEdges},
                        {"a map of every other polygon, the others", &odd, &evenEdges}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& p : torus.storage) p.visited = 0;
    PatchList without, within;
    uvcore::groupSelectedPolygons(without, *c.polygons, *c.edges);
    for (auto& p : torus.storage) p.visited = 0;
    {
      const uvcore::SharedEdgeLookup shared(*c.edges);
      ASSERT_TRUE(shared.serves());
      uvcore::groupSelectedPolygons(within, *c.polygons, *c.edges);
    }
    EXPECT_EQ(serials(within), serials(without));
    EXPECT_GT(without.size(), size_t(1));
  }
}

// The fill the grouping is defined by, kept plain: a stack of every push, each edge's set found in
// the tree. Resets `visited` of the listed polygons first, as the grouping does.
std::vector<std::vector<int>> plainGrouping(const uvcore::PolygonList& polygons, const uvcore::EdgePolygonMap& edges) {
  for (uvcore::PolygonRecord* p : polygons) p->visited = 0;
  std::vector<std::vector<int>> patches;
  for (uvcore::PolygonRecord* start : polygons) {
    if (start->visited || !start->selected) continue;
    patches.emplace_back();
    std::vector<uvcore::PolygonRecord*> stack = {start};
    while (!stack.empty()) {
      uvcore::PolygonRecord* p = stack.back();
      stack.pop_back();
      if (p->visited) continue;
      p->visited = 1;
      patches.back().push_back(p->serial);
      const std::vector<int32_t>& c = p->corners;
      for (size_t k = 0; k < c.size(); ++k) {
        const auto found = edges.find(EdgeKey(c[k], c[(k + 1) % c.size()]));
        if (found == edges.end()) continue;
        for (uvcore::PolygonRecord* q : found->second)
          if (!q->visited && q->selected && q->groupId == start->groupId) stack.push_back(q);
      }
    }
  }
  return patches;
}

// Without a scope, a fill over most of a map reads rows by corner made for it: the patches are
// those of the plain fill on triangles and quads mixed (rows longer than some polygons), with
// unselected polygons and groups, on a list of part of the map's polygons, and on a map that no
// longer matches the corners (one polygon moved onto another's edge: the map's set of that edge
// does not list it, yet the plain fill crosses it there).
TEST(GroupSelectedPolygons, RowsOfItsOwnGiveThePlainFill) {
  TestMesh mixed;
  {
    TestMesh torus;
    torus.buildTorus(24, 16);
    std::vector<mathlib::Vector3> positions;
    for (const uvcore::PointRecord& point : torus.points) positions.push_back(point.position);
    std::vector<std::vector<int32_t>> faces;
    for (const uvcore::PolygonRecord& quad : torus.storage) {
      const std::vector<int32_t> c(quad.corners.rbegin(), quad.corners.rend());  // the host's order
      if (quad.serial % 3 == 1) {
        faces.push_back({c[0], c[1], c[2]});
        faces.push_back({c[0], c[2], c[3]});
      } else {
        faces.push_back(c);
      }
    }
    mixed.build(positions, faces);
  }
  for (uvcore::PolygonRecord& p : mixed.storage) {
    p.groupId = (p.serial / 7) % 3 == 0 ? 1 : 0;
    p.selected = p.serial % 11 == 5 ? 0 : 1;
  }
  uvcore::EdgePolygonMap edges;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, mixed.polygons);
  const uvcore::PolygonList most(mixed.polygons.begin() + 40, mixed.polygons.end());
  uvcore::PolygonList reversed(mixed.polygons.rbegin(), mixed.polygons.rend());
  auto check = [&](const char* name, const uvcore::PolygonList& polygons, size_t fewestPatches) {
    SCOPED_TRACE(name);
    for (uvcore::PolygonRecord& p : mixed.storage) p.visited = 0;  // the fills enter unlisted polygons too
    const std::vector<std::vector<int>> expected = plainGrouping(polygons, edges);
    for (uvcore::PolygonRecord& p : mixed.storage) p.visited = 0;
    PatchList patches;
    const size_t before = uvcore::groupingTablesBuilt();
    uvcore::groupSelectedPolygons(patches, polygons, edges);
    EXPECT_EQ(uvcore::groupingTablesBuilt() - before, 1u);  // rows were made, no tree walk alone
    EXPECT_EQ(serials(patches), expected);
    EXPECT_GE(expected.size(), fewestPatches);
  };
  check("the map's own polygons", mixed.polygons, 4);
  check("most of them", most, 4);
  check("in reverse", reversed, 4);
  // Polygon 100 (a quad) takes another corner of a polygon beside it: its new edge to that corner is
  // an edge of that later polygon, whose set does not list polygon 100; only the two are of group 2.
  uvcore::PolygonRecord& moved = mixed.storage[100];
  ASSERT_EQ(moved.corners.size(), 4u);
  uvcore::PolygonRecord* across = nullptr;
  for (const auto& [key, set] : edges) {
    if (key.first != moved.corners[2] && key.second != moved.corners[2]) continue;
    const int32_t other = key.first == moved.corners[2] ? key.second : key.first;
    if (std::find(moved.corners.begin(), moved.corners.end(), other) != moved.corners.end()) continue;
    for (uvcore::PolygonRecord* q : set)
      if (q->serial > 100 && q->selected) across = q;
    if (across == nullptr) continue;
    moved.corners[3] = other;
    break;
  }
  ASSERT_NE(across, nullptr);
  for (uvcore::PolygonRecord& p : mixed.storage) p.groupId = &p == &moved || &p == across ? 2 : 0;
  moved.selected = 1;
  check("a polygon on an edge that does not list it", mixed.polygons, 2);
}

// A fill steps over an edge of two polygons straight to the other one, and walks the set of an edge
// of one polygon or of three and more: with rows of its own and within a scope, on a strip of quads
// whose edges hold one, two, three (a fin) and four polygons (a quad twice), with groups and
// unselected polygons, the patches are those of the plain fill.
TEST(GroupSelectedPolygons, EdgesOfTwoPolygonsAndOfManyGiveThePlainFill) {
  TestMesh strip;
  {
    std::vector<mathlib::Vector3> positions;
    std::vector<std::vector<int32_t>> faces;
    const int32_t columns = 12;
    for (int32_t i = 0; i <= columns; ++i) {
      positions.push_back({double(i), 0, 0});
      positions.push_back({double(i), 1, 0});
    }
    for (int32_t i = 0; i < columns; ++i) {
      faces.push_back({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
      if (i % 4 == 1) faces.push_back(faces.back());  // the same quad twice: four polygons on its edges
    }
    // Fins standing on the strip's inner edges: three polygons on each such edge.
    for (int32_t i = 2; i < columns; i += 3) {
      positions.push_back({double(i), 0.5, 1});
      faces.push_back({2 * i, 2 * i + 1, int32_t(positions.size()) - 1});
    }
    strip.build(positions, faces);
  }
  for (uvcore::PolygonRecord& p : strip.storage) {
    p.groupId = p.serial % 7 == 3 ? 1 : 0;
    p.selected = p.serial % 9 == 4 ? 0 : 1;
  }
  uvcore::EdgePolygonMap edges;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, strip.polygons);
  size_t sizes[5] = {0, 0, 0, 0, 0};
  for (const auto& entry : edges) ++sizes[std::min<size_t>(entry.second.size(), 4)];
  ASSERT_GT(sizes[1], 0u);
  ASSERT_GT(sizes[2], 0u);
  ASSERT_GT(sizes[3], 0u);
  ASSERT_GT(sizes[4], 0u);
  const uvcore::PolygonList forward = strip.polygons;
  const uvcore::PolygonList reversed(strip.polygons.rbegin(), strip.polygons.rend());
  for (const bool scoped : {false, true}) {
    for (const uvcore::PolygonList* polygons : {&forward, &reversed}) {
      SCOPED_TRACE(std::string(scoped ? "within a scope" : "rows of its own") +
                   (polygons == &reversed ? ", in reverse" : ""));
      const std::vector<std::vector<int>> expected = plainGrouping(*polygons, edges);
      ASSERT_GE(expected.size(), 3u);
      PatchList patches;
      if (scoped) {
        const uvcore::SharedEdgeLookup shared(edges);
        ASSERT_TRUE(shared.serves());
        uvcore::groupSelectedPolygons(patches, *polygons, edges);
      } else {
        uvcore::groupSelectedPolygons(patches, *polygons, edges);
      }
      EXPECT_EQ(serials(patches), expected);
    }
  }
}

TEST(SplitPatchesBySurface, NumbersSurfacesInTheOrderFirstMet) {
  TestMesh mesh;
  buildQuadGrid(mesh, {"B", "A", "B", "A"});
  PatchList patches = groupAll(mesh);
  ASSERT_EQ(patches.size(), 1u);  // one patch while surfaces are not looked at
  uvcore::splitPatchesBySurface(patches);
  // The patch visits Q0 (B), Q2 (B), Q3 (A), Q1 (A): B is surface 0, A surface 1.
  EXPECT_EQ(serials(patches), (std::vector<std::vector<int>>{{0, 2}, {3, 1}}));
  EXPECT_EQ(mesh.storage[0].groupId, 0);
  EXPECT_EQ(mesh.storage[1].groupId, 1);
}

// Three triangles on edge 0-1: A and B in one plane, C standing up.
void buildFin(TestMesh& mesh, const std::vector<int>& order) {
  const std::vector<std::vector<int32_t>> faces = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
  std::vector<std::vector<int32_t>> ordered;
  for (int i : order) ordered.push_back(faces[size_t(i)]);
  mesh.build({{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}, {0.5, 1, 0}, {0.5, 0, 1}}, ordered);
}

// Within a scope over its map, labelling builds no table of its own and the fin in each order gets
// the labels it gets without a scope, worked out by hand. From a flat triangle only the other flat
// one is followed; from the standing one (started first) the first flat one in set order is.
TEST(LabelPolygonComponents, WithinAScopeGivesTheSameLabelsWithoutBuildingATable) {
  struct Case {
    std::vector<int> order;
    std::vector<int32_t> labels;  // by storage position
  };
  // A torus, one component, crosses edges from every corner (the fin's shared edge is at each
  // triangle's first corner).
  const Case cases[] = {{{0, 1, 2}, {0, 0, 1}}, {{2, 0, 1}, {0, 0, 0}}, {{1, 2, 0}, {0, 1, 0}}, {{}, {}}};
  for (const Case& c : cases) {
    TestMesh fin;
    std::vector<int32_t> expected = c.labels;
    if (c.order.empty()) {
      fin.buildTorus(9, 7);
      expected.assign(fin.polygons.size(), 0);
    } else {
      buildFin(fin, c.order);
    }
    uvcore::EdgePolygonMap edges;
    uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, fin.polygons);
    uvcore::labelPolygonComponents(fin.polygons, edges);
    const int first = c.order.empty() ? -1 : c.order[0];
    EXPECT_EQ(groupIds(fin.polygons), expected) << "without a scope, order " << first;
    for (auto& p : fin.storage) p.groupId = -7;
    const uvcore::SharedEdgeLookup shared(edges);
    ASSERT_TRUE(shared.serves());
    const size_t before = uvcore::groupingTablesBuilt();
    uvcore::labelPolygonComponents(fin.polygons, edges);
    EXPECT_EQ(uvcore::groupingTablesBuilt(), before);
    EXPECT_EQ(groupIds(fin.polygons), expected) << "within a scope, order " << first;
  }
}

TEST(SplitPatchesByConnectivity, FollowsOnlyTheBestAlignedNeighbour) {
  TestMesh mesh;
  buildFin(mesh, {0, 1, 2});
  PatchList patches = groupAll(mesh);
  ASSERT_EQ(patches.size(), 1u);
  uvcore::splitPatchesByConnectivity(patches);
  EXPECT_EQ(serials(patches), (std::vector<std::vector<int>>{{0, 1}, {2}}));
  EXPECT_EQ(mesh.storage[2].groupId, 1);
}

TEST(SplitPatchesByConnectivity, SheetFoldedBackOntoItselfIsCut) {
  struct Case {
    double lift;
    size_t patches;
  };
  // The second triangle lies almost on the first, turned by 180 degrees minus atan(lift).
  for (const Case& c : {Case{0.001, 2u}, Case{0.02, 1u}}) {
    TestMesh mesh;
    mesh.build({{0, 0, 0}, {1, 0, 0}, {0.5, -1, 0}, {0.5, -1, c.lift}}, {{0, 1, 2}, {1, 0, 3}});
    PatchList patches = groupAll(mesh);
    uvcore::splitPatchesByConnectivity(patches);
    EXPECT_EQ(patches.size(), c.patches) << "lift " << c.lift;
  }
}

TEST(SplitPatchesByConnectivity, NeighbourWithoutANormalIsNotFollowed) {
  // A polygon whose normal is not a number fails the alignment test from both sides.
  TestMesh mesh;
  mesh.build({{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}}, {{0, 1, 2}, {1, 0, 3}});
  mesh.storage[1].normal = mathlib::Vector3(std::nan(""), 0.0, 0.0);
  PatchList patches = groupAll(mesh);
  ASSERT_EQ(patches.size(), 1u);
  uvcore::splitPatchesByConnectivity(patches);
  EXPECT_EQ(serials(patches), (std::vector<std::vector<int>>{{0}, {1}}));
}

// The whole list's edge map stands in for a patch's own only when the patch holds every polygon
// of the list: on the fin with the standing triangle left out, the whole map would show three
// polygons on edge 0-1 and two patches joined along it.
TEST(GroupingHints, WholeEdgeMapServesOnlyAPatchThatHoldsTheWholeList) {
  for (const bool standingSelected : {true, false}) {
    SCOPED_TRACE(standingSelected);
    TestMesh fin;
    buildFin(fin, {0, 1, 2});
    fin.storage[2].selected = standingSelected ? 1 : 0;
    uvcore::EdgePolygonMap edges;
    uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, fin.polygons);
    const uvcore::GroupingHints whole{&edges, fin.polygons.size(), false};

    uvcore::EdgeKeySet expected, found;
    uvcore::findIrregularEdges(expected, groupAll(fin));
    uvcore::findIrregularEdges(found, groupAll(fin), whole);
    EXPECT_EQ(found, expected);
    EXPECT_EQ(found.empty(), !standingSelected);

    PatchList bySurface = groupAll(fin), bySurfaceWhole = groupAll(fin);
    uvcore::splitPatchesBySurface(bySurface);
    uvcore::splitPatchesBySurface(bySurfaceWhole, whole);
    EXPECT_EQ(serials(bySurfaceWhole), serials(bySurface));

    // By connectivity: the patches as grouped (all one group), then with the second flat
    // triangle in a group of its own.
    for (const int lone : {-1, 1}) {
      for (auto& p : fin.storage) p.groupId = p.serial == lone ? 1 : 0;
      PatchList parts = groupAll(fin), partsWhole = groupAll(fin);
      uvcore::splitPatchesByConnectivity(parts);
      uvcore::splitPatchesByConnectivity(partsWhole, whole);
      EXPECT_EQ(serials(partsWhole), serials(parts)) << "lone " << lone;
    }
  }
}

// Patches in fill order that a split leaves whole are kept as they are: the same patches as the
// regrouping gives, on surfaces and components that split and that do not. Out of fill order (a
// patch listed backwards) the regrouping still runs.
TEST(GroupingHints, PatchInFillOrderThatStaysWholeIsKept) {
  const uvcore::GroupingHints inOrder{nullptr, 0, true};
  for (const auto& surfaces : std::vector<std::vector<std::string>>{{"A", "A", "A", "A"}, {"B", "A", "B", "A"}}) {
    TestMesh mesh;
    buildQuadGrid(mesh, surfaces);
    PatchList expected = groupAll(mesh), kept = groupAll(mesh);
    uvcore::splitPatchesBySurface(expected);
    uvcore::splitPatchesBySurface(kept, inOrder);
    EXPECT_EQ(serials(kept), serials(expected)) << surfaces[1];
  }
  for (const std::vector<int>& order : {std::vector<int>{0, 1}, std::vector<int>{0, 1, 2}}) {
    TestMesh fin;
    buildFin(fin, order);
    PatchList expected = groupAll(fin), kept = groupAll(fin);
    uvcore::splitPatchesByConnectivity(expected);
    uvcore::splitPatchesByConnectivity(kept, inOrder);
    EXPECT_EQ(serials(kept), serials(expected)) << order.size();
  }
  TestMesh torus;
  torus.buildTorus(9, 7);
  PatchList backwards = groupAll(torus);
  ASSERT_EQ(backwards.size(), 1u);
  std::reverse(backwards[0].polygons.begin(), backwards[0].polygons.end());
  const std::vector<std::vector<int>> listed = serials(backwards);
  uvcore::splitPatchesByConnectivity(backwards, uvcore::GroupingHints{nullptr, 0, false});
  ASSERT_EQ(backwards.size(), 1u);
  EXPECT_EQ(backwards[0].polygons.size(), listed[0].size());
  EXPECT_NE(serials(backwards), listed);  // filled again from its first polygon
}

TEST(FindIrregularEdges, FinEdgesAndMisorientedNeighbours) {
  TestMesh fin;
  buildFin(fin, {0, 1, 2});
  uvcore::EdgeKeySet edges;
  uvcore::findIrregularEdges(edges, groupAll(fin));
  EXPECT_EQ(edges, (uvcore::EdgeKeySet{EdgeKey(0, 1)}));

  // A strip of four quads: 0..4 along the bottom, 5..9 along the top.
  auto strip = [](TestMesh& mesh, bool reverseSecond) {
    std::vector<meshtest::Vector3> pos;
    for (int i = 0; i < 5; ++i) pos.push_back({double(i), 0, 0});
    for (int i = 0; i < 5; ++i) pos.push_back({double(i), 1, 0});
    std::vector<std::vector<int32_t>> faces;
    for (int i = 0; i < 4; ++i) faces.push_back({i, i + 1, i + 6, i + 5});
    if (reverseSecond) faces[1] = {6, 7, 2, 1};
    mesh.build(pos, faces);
  };
  TestMesh good;
  strip(good, false);
  uvcore::EdgeKeySet none;
  uvcore::findIrregularEdges(none, groupAll(good));
  EXPECT_TRUE(none.empty());

  TestMesh bad;
  strip(bad, true);
  uvcore::EdgeKeySet found;
  uvcore::findIrregularEdges(found, groupAll(bad));
  EXPECT_EQ(found, (uvcore::EdgeKeySet{EdgeKey(1, 6), EdgeKey(2, 7)}));

  // Split into two patches at the reversed quad's edges, no edge is examined across patches.
  for (auto& p : bad.storage) p.groupId = p.serial == 1 ? 1 : 0;
  uvcore::EdgeKeySet acrossPatches;
  uvcore::findIrregularEdges(acrossPatches, groupAll(bad));
  EXPECT_TRUE(acrossPatches.empty());
}

}  // namespace
