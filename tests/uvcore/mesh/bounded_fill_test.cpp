// The fills of the patch grouping against the plain last-in-first-out fills they replace, and their
// work where thousands of polygons share one edge (duplicated faces, fans).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "mesh_fixtures.h"
#include "uvcore/mesh/depth_first_fill.h"
#include "uvcore/mesh/patch_grouping.h"

namespace {

using meshtest::TestMesh;
using meshtest::Vector3;
using uvcore::EdgeKey;
using uvcore::EdgePolygonMap;
using uvcore::PatchList;
using uvcore::PolygonList;
using uvcore::PolygonRecord;

using meshtest::serials;

// The plain fill: pushes every unvisited neighbour, skips visited ones when popped.
PatchList plainGroupSelected(const PolygonList& polygons, const EdgePolygonMap& edges) {
  PatchList patches;
  for (PolygonRecord* p : polygons) p->visited = 0;
  for (PolygonRecord* p : polygons) {
    if (p->visited || !p->selected) continue;
    patches.emplace_back();
    std::vector<PolygonRecord*> stack{p};
    while (!stack.empty()) {
      PolygonRecord* q = stack.back();
      stack.pop_back();
      if (q->visited) continue;
      q->visited = 1;
      patches.back().polygons.push_back(q);
      for (size_t k = 0, n = q->corners.size(); k < n; ++k) {
        auto it = edges.find(EdgeKey(q->corners[k], q->corners[(k + 1) % n]));
        if (it == edges.end()) continue;
        for (PolygonRecord* r : it->second)
          if (!r->visited && r->selected && r->groupId == q->groupId) stack.push_back(r);
      }
    }
  }
  return patches;
}

// The plain component labelling: every polygon's best-aligned neighbour per edge, set by set.
std::vector<int32_t> plainComponents(const PolygonList& polygons, const EdgePolygonMap& edges) {
  const double minDot = std::cos(mathlib::degreesToRadians(179.5));
  for (PolygonRecord* p : polygons) p->visited = 0;
  int32_t component = -1;
  for (PolygonRecord* p : polygons) {
    if (p->visited) continue;
    ++component;
    std::vector<PolygonRecord*> stack{p};
    while (!stack.empty()) {
      PolygonRecord* q = stack.back();
      stack.pop_back();
      q->visited = 1;
      q->groupId = component;
      for (size_t k = 0, n = q->corners.size(); k < n; ++k) {
        auto it = edges.find(EdgeKey(q->corners[k], q->corners[(k + 1) % n]));
        if (it == edges.end()) continue;
        PolygonRecord* best = nullptr;
        double bestDot = 0.0;
        for (PolygonRecord* r : it->second) {
          if (r == q) continue;
          const double d = mathlib::dot(r->normal, q->normal);
          if (!(d >= minDot)) continue;
          if (!best || d > bestDot) {
            best = r;
            bestDot = d;
          }
        }
        if (best && !best->visited) stack.push_back(best);
      }
    }
  }
  std::vector<int32_t> labels;
  for (PolygonRecord* p : polygons) labels.push_back(p->groupId);
  return labels;
}

// Triangles over a handful of points, so that edges are shared by many polygons (some by more
// than the fill scans directly), copies of the same triangle among them, in shuffled list order.
void buildSoup(TestMesh& mesh, std::mt19937& rng, int pointCount, int triangleCount, int copies) {
  std::vector<Vector3> positions;
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
  for (int i = 0; i < pointCount; ++i) positions.push_back({coordinate(rng), coordinate(rng), coordinate(rng)});
  std::uniform_int_distribution<int> point(0, pointCount - 1);
  std::vector<std::vector<int32_t>> faces;
  while (int(faces.size()) < triangleCount) {
    const int a = point(rng), b = point(rng), c = point(rng);
    if (a == b || b == c || a == c) continue;
    for (int k = 0; k < copies && int(faces.size()) < triangleCount; ++k) faces.push_back({a, b, c});
  }
  mesh.build(positions, faces);
  std::shuffle(mesh.polygons.begin(), mesh.polygons.end(), rng);
}

TEST(BoundedFill, GroupsAsThePlainFillOnRandomSoups) {
  struct Case {
    int points, triangles, copies, groups;
    double selected;
  };
  const Case cases[] = {{6, 300, 1, 1, 1.0},  {6, 300, 1, 3, 0.8},   {9, 400, 7, 2, 0.9},
                        {40, 200, 1, 1, 1.0}, {12, 500, 40, 4, 0.7}, {5, 120, 3, 1, 0.5}};
  std::mt19937 rng(11);
  for (const Case& c : cases)
    for (int round = 0; round < 4; ++round) {
      TestMesh mesh;
      buildSoup(mesh, rng, c.points, c.triangles, c.copies);
      std::uniform_int_distribution<int> group(0, c.groups - 1);
      std::bernoulli_distribution selected(c.selected);
      for (auto& p : mesh.storage) {
        p.groupId = group(rng);
        p.selected = selected(rng) ? 1 : 0;
      }
      EdgePolygonMap edges;
      uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, mesh.polygons);
      const auto expected = serials(plainGroupSelected(mesh.polygons, edges));
      PatchList patches;
      uvcore::groupSelectedPolygons(patches, mesh.polygons, edges);
      EXPECT_EQ(serials(patches), expected) << c.points << " points, " << c.triangles << " triangles, round " << round;

      // A sublist regrouped over the whole map, as a part's chart is: polygons outside the list keep
      // their marks and are entered only when unmarked.
      PolygonList half(mesh.polygons.begin(), mesh.polygons.begin() + long(mesh.polygons.size() / 2));
      for (auto* p : mesh.polygons) p->visited = uint8_t(p->serial % 3 == 0);
      const auto expectedHalf = serials(plainGroupSelected(half, edges));
      for (auto* p : mesh.polygons) p->visited = uint8_t(p->serial % 3 == 0);
      PatchList halfPatches;
      uvcore::groupSelectedPolygons(halfPatches, half, edges);
      EXPECT_EQ(serials(halfPatches), expectedHalf) << c.points << " points, round " << round;
    }
}

TEST(BoundedFill, ComponentsAsThePlainSearchOnRandomSoups) {
  std::mt19937 rng(5);
  for (int copies : {1, 3, 25})
    for (int round = 0; round < 4; ++round) {
      TestMesh mesh;
      buildSoup(mesh, rng, 7, 240, copies);
      // Normals that are not numbers, and flipped copies, take part in the choice too.
      mesh.storage[3].normal = Vector3(std::nan(""), 0.0, 0.0);
      for (size_t i = 0; i < mesh.storage.size(); i += 5) mesh.storage[i].normal = -mesh.storage[i].normal;
      EdgePolygonMap edges;
      uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, mesh.polygons);
      const std::vector<int32_t> expected = plainComponents(mesh.polygons, edges);
      uvcore::labelPolygonComponents(mesh.polygons, edges);
      std::vector<int32_t> labels;
      for (auto* p : mesh.polygons) labels.push_back(p->groupId);
      EXPECT_EQ(labels, expected) << copies << " copies, round " << round;
    }
}

// `count` copies of one triangle, or a fan of `count` triangles around the edge 0-1.
void buildCrowdedEdge(TestMesh& mesh, bool copies, int count) {
  std::vector<Vector3> positions{{0, 0, 0}, {0, 0, 1}};
  std::vector<std::vector<int32_t>> faces;
  for (int i = 0; i < count; ++i) {
    if (copies) {
      faces.push_back({0, 1, 2});
      continue;
    }
    const double a = 2.0 * mathlib::kPi * i / count;
    positions.push_back({std::cos(a), std::sin(a), 0.5});
    faces.push_back({0, 1, int32_t(i + 2)});
  }
  if (copies) positions.push_back({1, 0, 0});
  mesh.build(positions, faces);
}

TEST(BoundedFill, ThousandsOfPolygonsOnOneEdgeCostLinearWork) {
  for (bool copies : {true, false}) {
    SCOPED_TRACE(copies ? "4000 copies of a triangle" : "a fan of 4000 triangles on one edge");
    TestMesh mesh;
    buildCrowdedEdge(mesh, copies, 4000);
    EdgePolygonMap edges;
    uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, mesh.polygons);
    uvcore::DepthFirstFill fill;
    PatchList patches;
    uvcore::groupSelectedPolygons(patches, mesh.polygons, edges, fill);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].polygons.size(), 4000u);
    // The plain fill looks at 3 x 4000 x 4000 entries and holds as many on its stack.
    EXPECT_LE(fill.entriesLooked(), 10u * 4000u);
    EXPECT_LE(fill.deepestPath(), 4000u);

    // Each copy its own group (as the component labelling leaves copies): 4000 patches, still linear.
    for (size_t i = 0; i < mesh.storage.size(); ++i) mesh.storage[i].groupId = int32_t(i);
    uvcore::DepthFirstFill separate;
    PatchList single;
    uvcore::groupSelectedPolygons(single, mesh.polygons, edges, separate);
    EXPECT_EQ(single.size(), 4000u);
    EXPECT_LE(separate.entriesLooked(), 10u * 4000u);
  }
}

TEST(BoundedFill, ClosedEdgesAreNotCrossed) {
  // 3 x 2 quads (polygon 3 j + i at column i, row j) with the edges between the second and third
  // columns closed: two parts, each visited last edge first as the plain fill pops them.
  TestMesh mesh;
  std::vector<Vector3> pos;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) pos.push_back({double(i), double(j), 0});
  std::vector<std::vector<int32_t>> faces;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 3; ++i) faces.push_back({4 * j + i, 4 * j + i + 1, 4 * j + i + 5, 4 * j + i + 4});
  mesh.build(pos, faces);
  EdgePolygonMap edges;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &edges, mesh.polygons);
  auto edgeSet = [&](const PolygonRecord* q, size_t k) -> const uvcore::PolygonSet* {
    const EdgeKey key(q->corners[k], q->corners[(k + 1) % q->corners.size()]);
    return key == EdgeKey(2, 6) || key == EdgeKey(6, 10) ? nullptr : &edges.at(key);
  };
  std::vector<std::vector<int>> parts;
  uvcore::DepthFirstFill fill;
  for (auto* p : mesh.polygons) p->visited = 0;
  for (auto* p : mesh.polygons) {
    if (p->visited) continue;
    parts.emplace_back();
    fill.fill(p, edgeSet, [](const PolygonRecord*) -> int64_t { return 0; },
              [&](PolygonRecord* q) { parts.back().push_back(q->serial); });
  }
  EXPECT_EQ(parts, (std::vector<std::vector<int>>{{0, 3, 4, 1}, {2, 5}}));
}

}  // namespace
