#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mesh_fixtures.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/seam_cutting.h"

namespace {

using meshtest::TestMesh;
using uvcore::EdgeKey;
using uvcore::PatchList;
using uvcore::VertexAdjacency;

using meshtest::groupAll;

VertexAdjacency seamPath(const std::vector<int32_t>& path, bool closed) {
  uvcore::EdgeKeySet edges;
  for (size_t i = 0; i + 1 < path.size(); ++i) edges.insert(EdgeKey(path[i], path[i + 1]));
  if (closed) edges.insert(EdgeKey(path.back(), path.front()));
  VertexAdjacency seams;
  uvcore::addEdgesToAdjacency(seams, edges);
  return seams;
}

// About 30% of the mesh's edges, drawn from `rng`.
VertexAdjacency randomSeams(const TestMesh& mesh, std::mt19937& rng) {
  uvcore::EdgePolygonMap allEdges;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &allEdges, mesh.polygons);
  uvcore::EdgeKeySet seamEdges;
  for (const auto& e : allEdges)
    if (rng() % 100 < 30) seamEdges.insert(e.first);
  VertexAdjacency seams;
  uvcore::addEdgesToAdjacency(seams, seamEdges);
  return seams;
}

// The driver's sequence: group, cut along the seams, give one run of copies its index back.
struct CutResult {
  PatchList patches;
  uvcore::VertexSubstitutionMap substitution;
};
CutResult cutAndSubstitute(TestMesh& mesh, const VertexAdjacency& seams) {
  CutResult r;
  r.patches = groupAll(mesh);
  if (!seams.empty()) uvcore::splitPatchesAlongSeams(mesh.points, r.patches, r.substitution, seams);
  uvcore::applyVertexSubstitution(mesh.polygons, r.substitution);
  return r;
}

std::set<int32_t> cornersOf(const uvcore::PatchRecord& patch) {
  std::set<int32_t> out;
  for (auto* p : patch.polygons) out.insert(p->corners.begin(), p->corners.end());
  return out;
}

TEST(SplitPatchesAlongSeams, ClosedLoopOnABoxMakesTwoPatches) {
  TestMesh box;
  box.buildBox();
  CutResult r = cutAndSubstitute(box, seamPath({0, 1, 2, 3}, true));
  ASSERT_EQ(r.patches.size(), 2u);
  // Copies are handed out seam vertex by seam vertex, group by group: 0 -> 8, 9; 1 -> 10, 11; ...
  const uvcore::VertexSubstitutionMap expected = {{8, 0}, {9, 0}, {10, 1}, {11, 1},
                                                  {12, 2}, {13, 2}, {14, 3}, {15, 3}};
  EXPECT_EQ(r.substitution, expected);
  ASSERT_EQ(box.points.size(), 16u);
  // The first walk starts at copy 8 (the bottom's) and claims the whole bottom loop; the other
  // side keeps its new indices.
  EXPECT_EQ(box.storage[0].corners, (std::vector<int32_t>{0, 3, 2, 1}));
  EXPECT_EQ(r.patches[0].polygons.size() + r.patches[1].polygons.size(), 6u);
  for (const auto& patch : r.patches) {
    if (patch.polygons.size() == 1) {
      EXPECT_EQ(cornersOf(patch), (std::set<int32_t>{0, 1, 2, 3}));
    } else {
      EXPECT_EQ(cornersOf(patch), (std::set<int32_t>{4, 5, 6, 7, 9, 11, 13, 15}));
    }
  }
}

TEST(SplitPatchesAlongSeams, SlitLeavesItsInnerEndVertexUnsplit) {
  // Open path 0-1-2 over the closed box: the two ends have one seam edge and are not on a
  // boundary, so only vertex 1 opens.
  TestMesh box;
  box.buildBox();
  CutResult r = cutAndSubstitute(box, seamPath({0, 1, 2}, false));
  ASSERT_EQ(r.patches.size(), 1u);
  std::set<int32_t> split;
  for (const auto& [copy, origin] : r.substitution) split.insert(origin);
  EXPECT_EQ(split, (std::set<int32_t>{1}));

  // On a grid, a seam from the boundary inwards splits the boundary end and the inner seam
  // vertices, but not the inner end.
  TestMesh grid;
  grid.buildTriangleGrid(4, 4, 1.0, [](int, int) { return true; });
  // Vertex (i, j) is j * 5 + i: the path (2, 0) - (2, 1) - (2, 2).
  CutResult g = cutAndSubstitute(grid, seamPath({2, 7, 12}, false));
  ASSERT_EQ(g.patches.size(), 1u);
  std::map<int32_t, int> copies;
  for (const auto& [copy, origin] : g.substitution) ++copies[origin];
  EXPECT_EQ(copies, (std::map<int32_t, int>{{2, 2}, {7, 2}}));
  // The slit is open up to its tip: each side of edges 2-7 and 7-12 has its own edge now.
  uvcore::EdgePolygonMap edges;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, grid.polygons);
  size_t sides = 0;
  for (const auto& [key, polys] : edges) {
    const auto& a = grid.points[size_t(key.first)].position;
    const auto& b = grid.points[size_t(key.second)].position;
    if (a.x == 2.0 && b.x == 2.0 && std::max(a.y, b.y) <= 2.0) {
      ++sides;
      EXPECT_EQ(polys.size(), 1u);
    }
  }
  EXPECT_EQ(sides, 4u);
}

// The seam vertices a grid's cut splits, with the seam list walked as it is and, when it is longer
// than the patch's edges (a path far off the grid added), looked up vertex by vertex of the patch:
// a seam end splits only on the border, a border edge is no interior seam edge.
TEST(CollectPatchSeamVertices, EndsSplitOnlyOnTheBorderWhicheverListIsWalked) {
  TestMesh grid;
  grid.buildTriangleGrid(4, 4, 1.0, [](int, int) { return true; });  // vertex (i, j) is j * 5 + i
  uvcore::EdgePolygonMap edges;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, grid.polygons);
  using Entries = std::vector<std::pair<int32_t, std::vector<int32_t>>>;
  struct Case {
    const char* name;
    std::vector<int32_t> path;
    Entries expected;
  };
  const Case cases[] = {{"slit from the border", {2, 7, 12}, {{2, {7}}, {7, {2, 12}}}},
                        {"along the border, then inwards", {0, 1, 6}, {{1, {6}}}},
                        {"both ends inside", {6, 7, 8}, {{7, {6, 8}}}}};
  std::vector<int32_t> far;
  for (int32_t v = 1000; v <= 1000 + int32_t(edges.size()); ++v) far.push_back(v);
  for (const Case& c : cases)
    for (const bool longList : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (longList ? ", long seam list" : ""));
      VertexAdjacency seams = seamPath(c.path, false);
      if (longList) {
        const VertexAdjacency farSeams = seamPath(far, false);
        seams.insert(farSeams.begin(), farSeams.end());
        ASSERT_GT(seams.size(), edges.size());
      }
      std::vector<uvcore::SeamVertexEntry> entries;
      uvcore::collectPatchSeamVertices(entries, edges, seams);
      Entries found;
      for (const uvcore::SeamVertexEntry& e : entries) found.emplace_back(e.vertex, e.seamNeighbours);
      EXPECT_EQ(found, c.expected);
    }
}

TEST(SplitPatchesAlongSeams, SeamsOnATorus) {
  const int ring = 8, tube = 6;
  auto meridian = [&](int i) {
    std::vector<int32_t> loop;
    for (int j = 0; j < tube; ++j) loop.push_back(int32_t(i * tube + j));
    return loop;
  };
  TestMesh one;
  one.buildTorus(ring, tube);
  EXPECT_EQ(cutAndSubstitute(one, seamPath(meridian(0), true)).patches.size(), 1u);  // a tube

  TestMesh two;
  two.buildTorus(ring, tube);
  VertexAdjacency seams = seamPath(meridian(0), true);
  for (const auto& [v, n] : seamPath(meridian(4), true)) seams[v] = n;
  CutResult r = cutAndSubstitute(two, seams);
  ASSERT_EQ(r.patches.size(), 2u);
  EXPECT_EQ(r.patches[0].polygons.size(), 24u);
  EXPECT_EQ(r.patches[1].polygons.size(), 24u);
}

TEST(SplitPatchesAlongSeams, SeamBetweenTwoPatchesSplitsNothing) {
  TestMesh box;
  box.buildBox();
  // Bottom and top in group 1, the sides in group 0: the loop 0-1-2-3 lies between patches.
  for (auto& p : box.storage) p.groupId = (p.serial <= 1) ? 1 : 0;
  CutResult r = cutAndSubstitute(box, seamPath({0, 1, 2, 3}, true));
  EXPECT_TRUE(r.substitution.empty());
  EXPECT_EQ(box.points.size(), 8u);
}

// For random seam sets on a box and a torus: copies equal their origins, every corner is an
// imported vertex or a split copy, the original corners come back through the substitution map,
// and every patch is still edge-connected.
TEST(SplitPatchesAlongSeams, RandomSeamSetsKeepTheRecordsConsistent) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 24; ++round) {
    TestMesh mesh;
    if (round % 2) mesh.buildTorus(7, 5); else mesh.buildBox();
    std::vector<std::vector<int32_t>> original;
    for (auto* p : mesh.polygons) original.push_back(p->corners);
    CutResult r = cutAndSubstitute(mesh, randomSeams(mesh, rng));
    SCOPED_TRACE(round);

    const int32_t imported = mesh.importedCount;
    for (const auto& [copy, origin] : r.substitution) {
      EXPECT_GE(copy, imported);
      EXPECT_LT(origin, imported);
      EXPECT_EQ(mesh.points[size_t(copy)].hostId, mesh.points[size_t(origin)].hostId);
      EXPECT_EQ(mesh.points[size_t(copy)].position, mesh.points[size_t(origin)].position);
    }
    size_t patched = 0;
    for (const auto& patch : r.patches) {
      patched += patch.polygons.size();
      for (auto* p : patch.polygons)
        for (int32_t c : p->corners)
          EXPECT_TRUE(c < imported || r.substitution.count(c)) << c;
      // Edge-connected: one flood fill over the patch's own edges reaches every polygon.
      uvcore::EdgePolygonMap edges;
      uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, patch.polygons);
      for (auto* p : patch.polygons) p->groupId = 0;
      PatchList regrouped;
      uvcore::groupSelectedPolygons(regrouped, patch.polygons, edges);
      EXPECT_EQ(regrouped.size(), 1u);
    }
    EXPECT_EQ(patched, mesh.polygons.size());
    uvcore::remapPolygonCorners(mesh.polygons, r.substitution);
    for (size_t j = 0; j < original.size(); ++j) EXPECT_EQ(mesh.polygons[j]->corners, original[j]);
  }
}

// The driver cuts with the edge map it grouped the whole list with, and builds the uncut mesh's
// vertex map after the cut: both give what the patches' own maps and a map built before the cut
// give. One or two patches (the second case has none that holds the whole list).
TEST(SplitPatchesAlongSeams, WholeListsEdgeMapAndUncutVertexMapMatchThePatchesOwn) {
  std::mt19937 rng(777);
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    TestMesh own, shared;
    for (TestMesh* mesh : {&own, &shared}) {
      if (round % 2) mesh->buildTorus(7, 5); else mesh->buildBox();
      if (round % 4 >= 2)
        for (auto& p : mesh->storage) p.groupId = p.serial % 3 == 0 ? 1 : 0;
    }
    uvcore::VertexPolygonMap uncut;
    uvcore::buildPolygonAdjacency(nullptr, &uncut, nullptr, own.polygons);
    const VertexAdjacency seams = randomSeams(own, rng);

    CutResult a = cutAndSubstitute(own, seams);
    CutResult b;
    b.patches = groupAll(shared);
    uvcore::EdgePolygonMap sharedEdges;
    uvcore::buildPolygonAdjacency(nullptr, nullptr, &sharedEdges, shared.polygons);
    uvcore::splitPatchesAlongSeams(shared.points, b.patches, b.substitution, seams, &sharedEdges,
                                   shared.polygons.size());
    uvcore::applyVertexSubstitution(shared.polygons, b.substitution);

    EXPECT_EQ(a.substitution, b.substitution);
    EXPECT_EQ(meshtest::serials(a.patches), meshtest::serials(b.patches));
    for (size_t j = 0; j < own.polygons.size(); ++j) EXPECT_EQ(own.polygons[j]->corners, shared.polygons[j]->corners);
    ASSERT_EQ(a.patches.size(), b.patches.size());
    for (size_t k = 0; k < a.patches.size(); ++k)
      EXPECT_EQ(a.patches[k].vertexPolygons.size(), b.patches[k].vertexPolygons.size());

    uvcore::VertexPolygonMap rebuilt;
    uvcore::buildVertexPolygonsBeforeCuts(rebuilt, own.polygons, a.substitution);
    EXPECT_EQ(rebuilt, uncut);
  }
}

TEST(CutPatchAlongSeams, UpdatesTheCallersMapsAndRemapRestores) {
  TestMesh box;
  box.buildBox();
  uvcore::VertexPolygonMap vertexPolygons;
  uvcore::EdgePolygonMap edges;
  uvcore::buildPolygonAdjacency(nullptr, &vertexPolygons, &edges, box.polygons);
  uvcore::VertexSubstitutionMap substitution;
  uvcore::cutPatchAlongSeams(box.points, substitution, vertexPolygons, edges, seamPath({0, 1, 2, 3}, true));
  EXPECT_EQ(substitution.size(), 8u);
  EXPECT_TRUE(vertexPolygons.at(0).empty());       // every polygon of 0 moved to a copy
  EXPECT_EQ(vertexPolygons.at(8).size(), 1u);      // the bottom's copy
  EXPECT_TRUE(edges.at(EdgeKey(0, 1)).empty());    // the old edge stays, empty
  EXPECT_EQ(edges.at(EdgeKey(8, 10)).size(), 1u);
  EXPECT_EQ(edges.at(EdgeKey(9, 11)).size(), 1u);
  uvcore::remapPolygonCorners(box.polygons, substitution);
  EXPECT_EQ(box.storage[0].corners, (std::vector<int32_t>{0, 3, 2, 1}));
  EXPECT_EQ(box.storage[2].corners, (std::vector<int32_t>{0, 1, 5, 4}));
}

TEST(CutPatchAlongSeams, RepeatedTrialCutsAfterAnEarlierCutEachRestoreExactly) {
  // The seam tool's sequence: the parts are first cut along a seam (its copies stay, nothing is
  // substituted back), then candidate charts are cut along more seams for a trial flattening and
  // restored, again and again. A trial cut with a map of its own records every copy with the
  // vertex it was split from (a copy of the first cut included), so the restore gives back
  // exactly the corners the first cut left.
  const int ring = 8, tube = 4;
  TestMesh torus;
  torus.buildTorus(ring, tube);
  auto id = [&](int i, int j) { return int32_t(((i + ring) % ring) * tube + (j + tube) % tube); };
  std::vector<int32_t> around;
  for (int i = 0; i < ring; ++i) around.push_back(id(i, 0));
  PatchList patches = groupAll(torus);
  uvcore::VertexSubstitutionMap first;
  uvcore::splitPatchesAlongSeams(torus.points, patches, first, seamPath(around, true));
  ASSERT_EQ(patches.size(), 1u);  // a tube now
  std::vector<std::vector<int32_t>> before;
  for (auto* p : torus.polygons) before.push_back(p->corners);
  const size_t pointCount = torus.points.size();

  for (const int i : {0, 3}) {
    SCOPED_TRACE(i);
    // Across the tube at ring position i: from one copy of id(i, 0) over id(i, 1..3) to the other.
    std::vector<int32_t> copies;
    for (const auto& [copy, origin] : first)
      if (origin == id(i, 0)) copies.push_back(copy);
    ASSERT_EQ(copies.size(), 2u);
    const VertexAdjacency seams = seamPath({copies[0], id(i, 1), id(i, 2), id(i, 3), copies[1]}, false);
    uvcore::VertexPolygonMap vertexPolygons;
    uvcore::EdgePolygonMap edges;
    uvcore::buildPolygonAdjacency(nullptr, &vertexPolygons, &edges, patches[0].polygons);
    uvcore::VertexSubstitutionMap trial;
    uvcore::cutPatchAlongSeams(torus.points, trial, vertexPolygons, edges, seams);
    ASSERT_FALSE(trial.empty());
    for (const auto& [copy, origin] : trial) {
      EXPECT_GE(copy, int32_t(pointCount));
      EXPECT_TRUE(origin < torus.importedCount || first.count(origin)) << copy << " from " << origin;
    }
    // The seam's two ends are copies of the first cut: they are split again, and their copies
    // name them, not the imported vertex.
    for (const int32_t end : copies) {
      EXPECT_TRUE(std::any_of(trial.begin(), trial.end(), [&](const auto& kv) { return kv.second == end; }));
    }
    uvcore::remapPolygonCorners(patches[0].polygons, trial);
    torus.points.resize(pointCount);
    for (size_t q = 0; q < torus.polygons.size(); ++q) EXPECT_EQ(torus.polygons[q]->corners, before[q]) << q;
  }
}

TEST(ApplyVertexSubstitution, LongSeamWalkNeedsNoDeepRecursion) {
  // A closed loop of 8000 seam vertices around a long tube: the claiming walk runs along it.
  const int ring = 8000, tube = 3;
  TestMesh mesh;
  mesh.buildTorus(ring, tube);
  std::vector<int32_t> loop;
  for (int i = 0; i < ring; ++i) loop.push_back(int32_t(i * tube));
  CutResult r = cutAndSubstitute(mesh, seamPath(loop, true));
  EXPECT_EQ(r.patches.size(), 1u);
  size_t keptOld = 0;
  for (auto* p : mesh.polygons)
    for (int32_t c : p->corners) keptOld += (c < mesh.importedCount && c % tube == 0);
  EXPECT_EQ(keptOld, size_t(ring) * 2);  // one side of the seam got the imported indices back
}

}  // namespace
