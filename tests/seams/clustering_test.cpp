// The plane-fit measure and face clustering on small polygon sets, and the merge queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "mathlib/geometry.h"
#include "seams/face_clustering.h"
#include "seams/merge_queue.h"
#include "seams/proposal_measures.h"
#include "seams/seam_tool_mesh.h"
#include "uvcore/mesh/patch_triangulation.h"
#include "uvcore/mesh/triangle_list.h"
#include "seams_test_support.h"

namespace {

using namespace seams_test;

// The scene imported as the proposal imports it, with its polygon moments.
struct Imported {
  explicit Imported(const modeler::Scene& scene) : host(scene) {
    EditSession session(host);
    seams::importSeamToolMesh(mesh, session.op, session.pointIds, session.polygonIds);
    seams::computePolygonMoments(moments, mesh.storage.size(), mesh.points, mesh.polygons);
  }
  // Number of distinct groupIds after clustering from `first`; checks the returned next number.
  size_t cluster(int32_t first) {
    const int32_t next = seams::clusterFaces(mesh.points, moments, mesh.polygons, 1.0, 100.0, first);
    std::set<int32_t> groups;
    for (const uvcore::PolygonRecord* p : mesh.polygons) groups.insert(p->groupId);
    EXPECT_EQ(next - first, int32_t(groups.size()));
    EXPECT_EQ(*groups.begin(), first);
    return groups.size();
  }
  modeler::Host host;
  seams::SeamToolMesh mesh;
  seams::PolygonMoments moments;
};

seams::MomentSums sumsOf(const Imported& imported) {
  seams::MomentSums sums;
  for (const uvcore::PolygonRecord* p : imported.mesh.polygons)
    sums.addPolygon(*p, imported.moments[size_t(p->serial)]);
  return sums;
}

TEST(PlaneFit, PlanarPolygonsFitTheirPlaneExactly) {
  modeler::Scene tilted = makeGrid(3);
  for (modeler::ScenePoint& p : tilted.points) p.position[2] = 0.5 * p.position[0] - 0.25 * p.position[1] + 2.0;
  Imported imported(tilted);
  const seams::MomentSums sums = sumsOf(imported);
  mathlib::Vector3 normal;
  EXPECT_NEAR(seams::planeFitError(normal, sums.second, sums.first, sums.area), 0.0, 1e-12);
  const mathlib::Vector3 expected = mathlib::normalize(mathlib::Vector3(-0.5, 0.25, 1.0));
  EXPECT_NEAR(std::fabs(mathlib::dot(normal, expected)), 1.0, 1e-9);
  EXPECT_NEAR(mathlib::length(normal), 1.0, 1e-12);

  // Two parallel unit squares 0.2 apart, facing one way: every point is 0.1 from the middle plane.
  modeler::Scene two = makeGrid(1);
  const uint32_t base = uint32_t(two.points.size());
  for (uint32_t p = 0; p < base; ++p) two.addPoint(two.points[p].position[0], two.points[p].position[1], 0.2);
  std::vector<uint32_t> corners;
  for (uint32_t k = 0; k < 4; ++k) corners.push_back(base + two.polygonCorners(0)[k]);
  two.addPolygon(corners);
  Imported pair(two);
  const seams::MomentSums twoSums = sumsOf(pair);
  EXPECT_NEAR(seams::planeFitError(normal, twoSums.second, twoSums.first, twoSums.area), 0.01, 1e-9);
  const seams::PlaneFit fit = seams::fitPlane(twoSums);
  EXPECT_GE(fit.normal.z, 0.0);  // turned to agree with the polygons' normals
}

// Two unit quads sharing the edge x = 0, the second turned up by `degrees` about it.
modeler::Scene hinge(double degrees) {
  modeler::Scene scene;
  const double a = degrees * M_PI / 180.0;
  const uint32_t p0 = scene.addPoint(0, 0, 0), p1 = scene.addPoint(0, 1, 0), p2 = scene.addPoint(-1, 1, 0),
                 p3 = scene.addPoint(-1, 0, 0);
  const uint32_t q2 = scene.addPoint(std::cos(a), 1, std::sin(a)), q3 = scene.addPoint(std::cos(a), 0, std::sin(a));
  scene.addPolygon({p0, p1, p2, p3});
  scene.addPolygon({p1, p0, q3, q2});
  return scene;
}

TEST(FaceClustering, MergesNeighboursWithin45Degrees) {
  struct Case {
    const char* name;
    modeler::Scene scene;
    size_t clusters;
  };
  const Case cases[] = {
      {"flat grid", makeGrid(6), 1},           {"cube of grids", makeQuadCube(4, false), 6},
      {"hinge at 40 degrees", hinge(40.0), 1}, {"hinge at 44.9 degrees", hinge(44.9), 1},
      {"hinge at 50 degrees", hinge(50.0), 2},
  };
  for (const Case& c : cases) {
    Imported imported(c.scene);
    EXPECT_EQ(imported.cluster(0), c.clusters) << c.name;
  }
  Imported cube(makeQuadCube(2, false));
  EXPECT_EQ(cube.cluster(17), 6u);  // the numbers of a later part continue
}

TEST(FaceClustering, TheClosestPairMergesFirst) {
  // Three quads in a row, each turned from the last. Both neighbouring pairs are within 45 degrees,
  // but once the closer pair is one cluster (its normal halfway between them), the third quad is
  // more than 45 degrees from it; merged the other way round, all three would be one cluster.
  struct Case {
    const char* name;
    std::vector<double> degrees;
    std::set<std::set<int32_t>> clusters;  // polygon serials
  };
  const Case cases[] = {
      {"first pair closer", {0.0, 10.0, 54.0}, {{0, 1}, {2}}},
      {"second pair closer", {0.0, 44.0, 54.0}, {{0}, {1, 2}}},
  };
  for (const Case& c : cases) {
    Imported imported(makeFoldedStrip(c.degrees));
    imported.cluster(0);
    std::map<int32_t, std::set<int32_t>> byCluster;
    for (const uvcore::PolygonRecord* p : imported.mesh.polygons) byCluster[p->groupId].insert(p->serial);
    std::set<std::set<int32_t>> clusters;
    for (const auto& entry : byCluster) clusters.insert(entry.second);
    EXPECT_EQ(clusters, c.clusters) << c.name;
  }
}

TEST(FaceClustering, PolygonsWithoutAreaJoinTheirNeighbours) {
  modeler::Scene scene = makeGrid(2);
  // A sliver of no area along the grid's right border.
  const uint32_t a = 2, b = 5, c = scene.addPoint(1.0, 0.75, 0.0);
  scene.addPolygon({b, a, c});
  Imported imported(scene);
  EXPECT_EQ(imported.cluster(0), 1u);
}

// Face clustering done the plain way: every candidate in an ordered map by (cost, queueing
// number), a merged cluster's candidates erased from it, the union's candidates queued in the
// order of its neighbours. Returns the clusters as sets of polygon serials.
std::set<std::set<int32_t>> clusterPlainly(const Imported& imported) {
  const uvcore::PolygonList& part = imported.mesh.polygons;
  const size_t n = part.size();
  std::vector<seams::MomentSums> sums(n);
  std::vector<mathlib::Vector3> normals(n);
  std::vector<std::set<int32_t>> neighbours(n), members(n);
  std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> edgePolygons;
  for (size_t i = 0; i < n; ++i) {
    sums[i].addPolygon(*part[i], imported.moments[size_t(part[i]->serial)]);
    normals[i] = part[i]->normal;
    members[i].insert(part[i]->serial);
    const std::vector<int32_t>& c = part[i]->corners;
    for (size_t k = 0; k < c.size(); ++k)
      edgePolygons[std::minmax(c[k], c[(k + 1) % c.size()])].push_back(int32_t(i));
  }
  for (const auto& entry : edgePolygons)
    for (int32_t p : entry.second)
      for (int32_t q : entry.second)
        if (p != q) neighbours[size_t(p)].insert(q);
  std::map<std::pair<double, uint64_t>, std::pair<int32_t, int32_t>> queue;
  std::vector<std::vector<std::pair<double, uint64_t>>> keysOf(2 * n);  // by node: its candidates' keys
  uint64_t number = 0;
  auto evaluate = [&](int32_t a, int32_t b) {
    if (!seams::withinClusterAngle(normals[size_t(a)], normals[size_t(b)])) return;
    seams::MomentSums both = sums[size_t(a)];
    both.add(sums[size_t(b)]);
    const seams::PlaneFit fit = seams::fitPlane(both);
    const std::pair<double, uint64_t> key(seams::orderableCost(fit.fitError + 100.0 * fit.directionError), number++);
    queue.emplace(key, std::make_pair(a, b));
    keysOf[size_t(a)].push_back(key);
    keysOf[size_t(b)].push_back(key);
  };
  auto eraseCandidates = [&](int32_t node) {
    for (const auto& key : keysOf[size_t(node)]) queue.erase(key);
  };
  for (int32_t c = 0; c < int32_t(n); ++c)
    for (int32_t x : neighbours[size_t(c)])
      if (c < x) evaluate(c, x);
  while (!queue.empty()) {
    const auto [a, b] = queue.begin()->second;
    const int32_t g = int32_t(sums.size());
    eraseCandidates(a);
    eraseCandidates(b);
    sums.push_back(sums[size_t(a)]);
    sums.back().add(sums[size_t(b)]);
    normals.push_back(seams::fitPlane(sums.back()).normal);
    members.emplace_back(std::move(members[size_t(a)]));
    members.back().insert(members[size_t(b)].begin(), members[size_t(b)].end());
    members[size_t(a)].clear();
    members[size_t(b)].clear();
    std::set<int32_t> joined = std::move(neighbours[size_t(a)]);
    joined.insert(neighbours[size_t(b)].begin(), neighbours[size_t(b)].end());
    joined.erase(a);
    joined.erase(b);
    neighbours.push_back(joined);
    for (int32_t q : joined) {
      neighbours[size_t(q)].erase(a);
      neighbours[size_t(q)].erase(b);
      neighbours[size_t(q)].insert(g);
      evaluate(g, q);
    }
  }
  std::set<std::set<int32_t>> clusters;
  for (const std::set<int32_t>& m : members)
    if (!m.empty()) clusters.insert(m);
  return clusters;
}

// The clusters come out as the plain ordered merging makes them, ties included: flat faces (whose
// costs tie or differ by rounding only, with large clusters of many neighbours re-queued merge
// after merge, enough to compact the heap), a bumpy grid and a torus.
TEST(FaceClustering, MergesInTheOrderOfAnOrderedMapOfCandidates) {
  modeler::Scene bumpy = makeGrid(14);
  std::mt19937 random(11);
  for (modeler::ScenePoint& p : bumpy.points) p.position[2] = 0.02 * double(random() % 9);
  struct Case {
    const char* name;
    modeler::Scene scene;
  };
  const Case cases[] = {
      {"cube of 12 x 12 grids", makeQuadCube(12, false)},
      {"bumpy grid", bumpy},
      {"torus", makeTorus(24, 10, 1.0, 0.4)},
  };
  for (const Case& c : cases) {
    Imported imported(c.scene);
    const std::set<std::set<int32_t>> expected = clusterPlainly(imported);
    imported.cluster(0);
    std::map<int32_t, std::set<int32_t>> byCluster;
    for (const uvcore::PolygonRecord* p : imported.mesh.polygons) byCluster[p->groupId].insert(p->serial);
    std::set<std::set<int32_t>> clusters;
    for (const auto& entry : byCluster) clusters.insert(entry.second);
    EXPECT_EQ(clusters, expected) << c.name;
    EXPECT_GT(expected.size(), 3u) << c.name;  // the case does merge, and does not merge all
  }
}

// The clusters of a part of several ranges (a bumpy grid), set up range by range: those of the
// plain ordered merging, with 1, 2 and 8 threads; the larger part is set up on several threads.
TEST(FaceClustering, APartOfSeveralRangesClustersAsThePlainMergingWithAnyThreadCount) {
  struct Case {
    int cells;           // per side of the grid
    bool threaded;       // the part is large enough to be set up on several threads
  };
  for (const Case& c : {Case{40, false}, Case{182, true}}) {
    modeler::Scene bumpy = makeGrid(c.cells);
    std::mt19937 random(5);
    for (modeler::ScenePoint& p : bumpy.points) p.position[2] = 0.2 * double(random() % 9) / double(c.cells);
    Imported imported(bumpy);
    const size_t polygons = imported.mesh.polygons.size();
    ASSERT_GT(polygons, 3 * seams::detail::kRangePolygons);
    ASSERT_EQ(polygons >= seams::detail::kThreadedPolygons, c.threaded);
    const std::set<std::set<int32_t>> expected = clusterPlainly(imported);
    EXPECT_GT(expected.size(), 3u);
    for (const char* threads : {"1", "2", "8"}) {
      setenv("MESHTOOLS_THREADS", threads, 1);
      imported.cluster(0);  // each run numbers every polygon afresh
      std::map<int32_t, std::set<int32_t>> byCluster;
      for (const uvcore::PolygonRecord* p : imported.mesh.polygons) byCluster[p->groupId].insert(p->serial);
      std::set<std::set<int32_t>> clusters;
      for (const auto& entry : byCluster) clusters.insert(entry.second);
      EXPECT_EQ(clusters, expected) << polygons << " polygons, " << threads << " threads";
    }
  }
  unsetenv("MESHTOOLS_THREADS");
}

// The polygon moments of a list large enough to be computed on several threads: with 1, 2 and 8
// threads, every listed polygon's slot holds the same bytes as its moment computed alone, and the
// slots of polygons left out of the list stay zero.
TEST(PolygonMoments, ALargeListGivesEachPolygonItsOwnMomentWithAnyThreadCount) {
  modeler::Scene bumpy = makeGrid(290);
  std::mt19937 random(7);
  for (modeler::ScenePoint& p : bumpy.points) p.position[2] = 0.01 * double(random() % 9);
  Imported imported(bumpy);
  uvcore::PolygonList listed;
  for (uvcore::PolygonRecord* p : imported.mesh.polygons)
    if (p->serial % 5 != 3) listed.push_back(p);
  ASSERT_GE(listed.size(), seams::detail::kThreadedMoments);
  ASSERT_NE(listed.size() % seams::detail::kMomentRange, 0u);  // a last range that is not full
  const size_t slots = imported.mesh.storage.size();
  seams::PolygonMoments moments;  // reused, and left dirty before each call: unlisted slots are cleared
  for (const char* threads : {"1", "2", "8"}) {
    setenv("MESHTOOLS_THREADS", threads, 1);
    seams::PolygonMoment junk;
    junk.centroid = mathlib::Vector3(std::nan(""));
    moments.assign(slots, junk);
    seams::computePolygonMoments(moments, slots, imported.mesh.points, listed);
    ASSERT_EQ(moments.size(), slots);
    size_t wrong = 0, filled = 0;
    for (const uvcore::PolygonRecord* p : imported.mesh.polygons) {
      const seams::PolygonMoment& got = moments[size_t(p->serial)];
      seams::PolygonMoment want;
      if (p->serial % 5 != 3) {
        std::vector<mathlib::Vector3> corners;
        for (int32_t v : p->corners) corners.push_back(imported.mesh.points[size_t(v)].position);
        mathlib::polygonSecondMoment(want.second, want.centroid, int(corners.size()), corners.data(), p->normal);
        ++filled;
      }
      if (std::memcmp(&got.second, &want.second, sizeof want.second) != 0 ||
          std::memcmp(&got.centroid, &want.centroid, sizeof want.centroid) != 0)
        ++wrong;
    }
    EXPECT_EQ(filled, listed.size());
    EXPECT_EQ(wrong, 0u) << threads << " threads";
  }
  unsetenv("MESHTOOLS_THREADS");
}

// The set-up's sort in ranges gives std::sort's order with 1, 2 and 8 threads: too few to share,
// just enough, ranges of odd sizes, many equal keys (pairs alike when equal).
TEST(FaceClustering, ItsSortInRangesSortsAsTheStandardSort) {
  const size_t least = 4 * seams::detail::kThreadedPolygons;
  std::mt19937 random(3);
  for (size_t size : {size_t(0), size_t(1), size_t(1000), least - 1, least, 2 * least + 7, 5 * least + 5}) {
    std::vector<std::pair<int64_t, int32_t>> values(size);
    for (auto& v : values) v = {int64_t(random() % (size / 3 + 1)), int32_t(random() % 4)};
    std::vector<std::pair<int64_t, int32_t>> expected = values;
    std::sort(expected.begin(), expected.end());
    for (const char* threads : {"1", "2", "8"}) {
      setenv("MESHTOOLS_THREADS", threads, 1);
      std::vector<std::pair<int64_t, int32_t>> sorted = values;
      seams::detail::sortInRanges(sorted);
      EXPECT_EQ(sorted, expected) << size << " values, " << threads << " threads";
    }
  }
  unsetenv("MESHTOOLS_THREADS");
}

// Face clustering's queue against an ordered map of every candidate, dead ones (either cluster
// merged) skipped: costs from a few values (ties go in queueing order), lists of first clusters
// and of unions, and enough dead candidates to compact the pool several times while lists it moved
// still have candidates to be read, some behind a dead first one.
TEST(FaceClustering, ItsQueuePopsAsAnOrderedMapOfLiveCandidatesThroughCompactions) {
  const int32_t firstNodes = 3000;
  std::mt19937 random(5);
  seams::detail::ClusterQueue queue(2 * size_t(firstNodes));
  std::vector<uint8_t> merged(2 * size_t(firstNodes), 0);
  std::map<std::pair<double, uint64_t>, std::pair<int32_t, int32_t>> plain;
  uint64_t number = 0;
  std::vector<int32_t> live;  // clusters not merged
  for (int32_t n = 0; n < firstNodes; ++n) live.push_back(n);
  auto openList = [&](int32_t owner, unsigned count) {
    queue.open(owner, merged);
    for (unsigned k = 0; k < count; ++k) {
      const int32_t b = live[random() % live.size()];
      if (b == owner) continue;
      const double cost = double(random() % 7);
      queue.add(owner, b, cost);
      plain.emplace(std::make_pair(cost, number++), std::make_pair(owner, b));
    }
    queue.close(owner);
  };
  for (int32_t n = 0; n < firstNodes; ++n) openList(n, random() % 7);
  int32_t next = firstNodes;
  size_t merges = 0;
  for (;;) {
    while (!plain.empty() && (merged[size_t(plain.begin()->second.first)] || merged[size_t(plain.begin()->second.second)]))
      plain.erase(plain.begin());
    seams::detail::MergeCandidate got;
    const bool popped = queue.pop(got, merged);
    ASSERT_EQ(popped, !plain.empty()) << "after " << merges << " merges";
    if (!popped) break;
    const auto [a, b] = plain.begin()->second;
    ASSERT_EQ(std::make_pair(got.a, got.b), std::make_pair(a, b)) << "merge " << merges;
    plain.erase(plain.begin());
    ++merges;
    merged[size_t(a)] = merged[size_t(b)] = 1;
    queue.retire(a);
    queue.retire(b);
    live.erase(std::find(live.begin(), live.end(), a));
    live.erase(std::find(live.begin(), live.end(), b));
    if (next + 1 < 2 * firstNodes && !live.empty()) {
      const int32_t g = next++;
      live.push_back(g);
      openList(g, 1 + random() % 8);
    }
  }
  EXPECT_GT(merges, size_t(firstNodes / 2));
  EXPECT_GE(queue.compactions(), 3u);
}

}  // namespace

namespace {

// The merge queue against the ordered multimap with erasure by node that it stands for: random
// costs from a few values (many ties), nodes changed between pops, pops and rejections mixed, and
// enough entries to compact the heap several times.
TEST(MergeQueue, PopsAndLooksAheadAsAnOrderedMapWithErasureWould) {
  struct Pair {
    int32_t a, b;
  };
  seams::MergeQueue<Pair> queue;
  std::multimap<std::pair<double, uint64_t>, Pair> reference;
  std::mt19937 random(7);
  const int nodes = 300;
  uint64_t number = 0;
  auto push = [&](int32_t a, int32_t b) {
    const double cost = double(random() % 16) * 0.25;
    queue.push(a, b, cost, Pair{a, b});
    reference.emplace(std::make_pair(cost, number++), Pair{a, b});
  };
  auto change = [&](int32_t node) {
    queue.changed(node);
    for (auto it = reference.begin(); it != reference.end();)
      it = (it->second.a == node || it->second.b == node) ? reference.erase(it) : std::next(it);
  };
  for (int i = 0; i < 20000; ++i) push(int32_t(random() % nodes), int32_t(random() % nodes));
  size_t popped = 0;
  std::vector<Pair> upcoming;
  while (const Pair* first = queue.first()) {
    ASSERT_FALSE(reference.empty());
    // The look ahead gives the next candidates in order, live ones only, and takes none off.
    queue.upcoming(upcoming, 6);
    ASSERT_EQ(upcoming.size(), std::min<size_t>(6, reference.size())) << "pop " << popped;
    auto expectedNext = reference.begin();
    for (size_t k = 0; k < upcoming.size(); ++k, ++expectedNext) {
      ASSERT_EQ(upcoming[k].a, expectedNext->second.a) << "pop " << popped << " ahead " << k;
      ASSERT_EQ(upcoming[k].b, expectedNext->second.b) << "pop " << popped << " ahead " << k;
    }
    first = queue.first();
    const Pair expected = reference.begin()->second;
    ASSERT_EQ(first->a, expected.a) << "pop " << popped;
    ASSERT_EQ(first->b, expected.b) << "pop " << popped;
    ++popped;
    if (popped % 3 == 0) {
      queue.popFirst();  // rejected
      reference.erase(reference.begin());
      continue;
    }
    // Accepted: both nodes change, and the merged node gets new candidates.
    const Pair taken = *first;
    change(taken.a);
    change(taken.b);
    for (int k = 0; k < 4 && number < 40000; ++k) push(taken.a, int32_t(random() % nodes));
  }
  EXPECT_TRUE(reference.empty());
  EXPECT_GT(popped, 1000u);
}

}  // namespace

namespace {

// The flat table of both triangulations against the per-polygon triangulations it stands for: a
// triangle, a quad, a non-convex hexagon and a polygon past the fan limit, filled in two calls in
// another order than their serials and one polygon set twice. Every run holds the triples the
// triangulation functions give (the planar one as the fan past the limit), and the chart triangles
// made from a run are those made from the lists.
TEST(PolygonTriangulations, HoldTheTriplesOfEachPolygonInOneFlatList) {
  modeler::Scene scene;
  auto polygon = [&](std::vector<std::array<double, 3>> corners) {
    std::vector<uint32_t> ids;
    for (const auto& c : corners) ids.push_back(scene.addPoint(c[0], c[1], c[2]));
    scene.addPolygon(ids);
  };
  polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  polygon({{2, 0, 0}, {3, 0, 0.2}, {3, 1, 0}, {2, 1, 0.1}});
  polygon({{4, 0, 0}, {7, 0, 0}, {7, 2, 0}, {6, 1, 0}, {5, 2, 0}, {4, 1, 0}});  // a notch: not a fan
  const size_t big = uvcore::kFanCornerLimit + 1;
  std::vector<std::array<double, 3>> ring;
  for (size_t k = 0; k < big; ++k) {
    const double a = 2.0 * M_PI * double(k) / double(big);
    ring.push_back({10 + std::cos(a), std::sin(a), 0});
  }
  polygon(ring);
  Imported imported(scene);
  const uvcore::PolygonList& all = imported.mesh.polygons;
  ASSERT_EQ(all.size(), 4u);
  seams::PolygonTriangulations table;
  table.resize(imported.mesh.storage.size());
  EXPECT_EQ(table[size_t(all[2]->serial)].planar.size(), 0u);  // not set yet
  seams::computePolygonTriangulations(table, imported.mesh.points, {all[3], all[2]});
  seams::computePolygonTriangulations(table, imported.mesh.points, {all[1], all[0], all[2]});

  auto triples = [](const uvcore::CornerTriangleRun& run) {
    std::vector<std::vector<int>> out;
    for (const uvcore::CornerTriple& t : run) out.push_back({t[0], t[1], t[2]});
    return out;
  };
  const size_t expectedPlanar[] = {1, 2, 4, big - 2}, expectedFan[] = {1, 4, 18, big - 2};
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    uvcore::PolygonRecord& p = *all[i];
    uvcore::CornerTriangles planar, fan;
    uvcore::triangulatePolygon(planar, imported.mesh.points, p);
    if (p.corners.size() <= uvcore::kFanCornerLimit)
      uvcore::fanTriangulatePolygon(fan, p);
    else
      fan = planar;
    const seams::PolygonTriangulation entry = table[size_t(p.serial)];
    EXPECT_EQ(triples(entry.planar), planar);
    EXPECT_EQ(triples(entry.fan), fan);
    EXPECT_EQ(entry.planar.size(), expectedPlanar[i]);
    EXPECT_EQ(entry.fan.size(), expectedFan[i]);
    EXPECT_EQ(entry.fan == entry.planar, i == 0 || i == 3);
    uvcore::TriangleList fromRun, fromLists;
    uvcore::appendPolygonTriangles(fromRun, p, entry.fan);
    uvcore::appendPolygonTriangles(fromLists, p, fan);
    ASSERT_EQ(fromRun.size(), fromLists.size());
    for (size_t t = 0; t < fromRun.size(); ++t) {
      EXPECT_EQ(fromRun[t].sourcePolygon, &p);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(fromRun[t].vertices[k], fromLists[t].vertices[k]);
    }
  }
  // Equal triples held apart compare equal; the same count of other triples does not.
  seams::PolygonTriangulations other;
  other.resize(2);
  other.set(0, {{0, 2, 3}, {0, 1, 2}}, nullptr);
  other.set(1, {{0, 2, 3}, {0, 1, 2}}, nullptr);
  EXPECT_TRUE(other[0].planar == other[1].planar);
  other.set(1, {{0, 2, 3}, {0, 1, 3}}, nullptr);
  EXPECT_FALSE(other[0].planar == other[1].planar);
  EXPECT_EQ(triples(other[1].fan), (std::vector<std::vector<int>>{{0, 2, 3}, {0, 1, 3}}));
}

}  // namespace

namespace {

// Equal costs merge in the order their pairs were queued: first pairs from the lower polygon's
// list, lists in polygon order. A sliver of no area lies on the line where a unit square in the
// plane z = 0 and one in the plane x = 0 meet it, one at each half, so it costs each square exactly
// that square's own cost (zero: each lies in a coordinate plane). Whichever square takes the
// sliver, the union is 90 degrees from the other; so the tie alone decides which one gets it.
TEST(FaceClustering, EqualCostsMergeInTheOrderTheirPairsWereQueued) {
  enum Piece { Flat, Sliver, Upright };  // the square in z = 0, the sliver, the square in x = 0
  struct Case {
    std::array<Piece, 3> order;  // the pieces in polygon order
    Piece sliverJoins;
  };
  const Case cases[] = {
      {{Sliver, Flat, Upright}, Flat},     // both pairs in the sliver's list: its first neighbour
      {{Sliver, Upright, Flat}, Upright},  // the same, the squares' numbers swapped
      {{Flat, Sliver, Upright}, Flat},     // the flat square's list comes first
      {{Upright, Sliver, Flat}, Upright},  // the upright square's list comes first
  };
  for (const Case& c : cases) {
    modeler::Scene scene;
    const uint32_t o = scene.addPoint(0, 0, 0), m = scene.addPoint(0, 1, 0), e = scene.addPoint(0, 2, 0);
    const uint32_t f1 = scene.addPoint(-1, 1, 0), f2 = scene.addPoint(-1, 0, 0);
    const uint32_t u1 = scene.addPoint(0, 2, 1), u2 = scene.addPoint(0, 1, 1);
    for (Piece piece : c.order) {
      if (piece == Flat) scene.addPolygon({o, m, f1, f2});  // facing +z
      if (piece == Sliver) scene.addPolygon({m, o, e});
      if (piece == Upright) scene.addPolygon({m, e, u1, u2});  // facing +x
    }
    Imported imported(scene);
    const uvcore::PolygonList& polygons = imported.mesh.polygons;
    ASSERT_EQ(polygons.size(), 3u);
    auto polygonOf = [&](Piece piece) -> const uvcore::PolygonRecord& {
      return *polygons[size_t(std::find(c.order.begin(), c.order.end(), piece) - c.order.begin())];
    };
    auto serialOf = [&](Piece piece) { return polygonOf(piece).serial; };
    // The fixture holds only if both pairs cost the same to the bit.
    auto pairCost = [&](Piece square) {
      seams::MomentSums sums, sliver;
      sums.addPolygon(polygonOf(square), imported.moments[size_t(serialOf(square))]);
      sliver.addPolygon(polygonOf(Sliver), imported.moments[size_t(serialOf(Sliver))]);
      sums.add(sliver);
      const seams::PlaneFit fit = seams::fitPlane(sums);
      return fit.fitError + 100.0 * fit.directionError;
    };
    ASSERT_EQ(pairCost(Flat), pairCost(Upright));
    EXPECT_EQ(imported.cluster(0), 2u);
    const Piece alone = c.sliverJoins == Flat ? Upright : Flat;
    std::map<int32_t, std::set<int32_t>> byCluster;
    for (const uvcore::PolygonRecord* p : polygons) byCluster[p->groupId].insert(p->serial);
    std::set<std::set<int32_t>> clusters;
    for (const auto& entry : byCluster) clusters.insert(entry.second);
    const std::set<std::set<int32_t>> expected = {{serialOf(c.sliverJoins), serialOf(Sliver)}, {serialOf(alone)}};
    EXPECT_EQ(clusters, expected) << "polygon order " << c.order[0] << c.order[1] << c.order[2];
    EXPECT_EQ(clusterPlainly(imported), expected);
  }
}

}  // namespace

namespace {

// The angle gate decides as the angle itself does: pairs of directions at angles a hair either side
// of 45 degrees (where it looks at the cosine alone or takes the angle), at 45 degrees as the
// rotation makes it, far from it, and of other lengths than one; a direction of zero length passes.
TEST(FaceClustering, ItsAngleGateDecidesAsTheAngleDoes) {
  std::mt19937 random(9);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const double limit = mathlib::degreesToRadians(45.0);
  const double offsets[] = {0.0, 1e-12, 1e-9, 1e-6, 5e-5, 1.1e-4, 1.5e-4, 1e-3, 0.01, 0.3, 1.0};
  size_t within = 0, beyond = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const mathlib::Vector3 a(unit(random), unit(random), unit(random));
    mathlib::Vector3 side = mathlib::cross(a, mathlib::Vector3(unit(random), unit(random), unit(random)));
    side = mathlib::normalize(side) * mathlib::length(a);
    for (double offset : offsets)
      for (double sign : {-1.0, 1.0}) {
        const double angle = limit + sign * offset;
        const mathlib::Vector3 b = (a * std::cos(angle) + side * std::sin(angle)) * (0.5 + double(trial % 3));
        const bool expected = !(mathlib::angleBetween(a, b) > limit);
        ASSERT_EQ(seams::withinClusterAngle(a, b), expected) << "trial " << trial << " offset " << sign * offset;
        ++(expected ? within : beyond);
      }
  }
  EXPECT_GT(within, 1000u);
  EXPECT_GT(beyond, 1000u);
  EXPECT_TRUE(seams::withinClusterAngle(mathlib::Vector3(0, 0, 0), mathlib::Vector3(1, 0, 0)));
  EXPECT_TRUE(seams::withinClusterAngle(mathlib::Vector3(0, 0, 1), mathlib::Vector3(0, 0, 0)));
}

}  // namespace
