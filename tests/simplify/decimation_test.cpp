// The simplification end to end: goals, shape, topology and soundness of the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "simplify/work.h"
#include "simplify/work_state.h"

namespace {

using namespace simplify_test;
using simplify::DecimationContext;
using simplify::SimplifyMesh;

// Every living triangle faces away from the origin (the inside of a sphere) and keeps a real area.
void expectOutwardAndNotDegenerate(const SimplifyMesh& mesh, double minimumArea) {
  for (const auto& t : mesh.triangles) {
    if (!t.alive) continue;
    const Vector3& a = mesh.vertices[size_t(t.corners[0])].position;
    const Vector3& b = mesh.vertices[size_t(t.corners[1])].position;
    const Vector3& c = mesh.vertices[size_t(t.corners[2])].position;
    const Vector3 n = cross(b - a, c - a);
    EXPECT_GT(dot(n, a + b + c), 0.0) << "flipped triangle " << (&t - mesh.triangles.data());
    EXPECT_GT(length(n) / 2.0, minimumArea) << "degenerate triangle " << (&t - mesh.triangles.data());
  }
}

TEST(Decimation, GoalsRunLargestFirstOnOneStateAndAStopEndsCleanly) {
  for (const bool stopInSecondGoal : {false, true}) {
    SimplifyMesh mesh = buildMesh(icosphere(4));
    ASSERT_EQ(mesh.triangles.size(), 5120u);
    auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
    RecordingMonitor monitor;
    DecimationContext context;
    context.monitor = &monitor.record;
    std::vector<int32_t> reached;
    for (const double goal : {0.5, 0.25, 0.1}) {
      const int32_t target = int32_t(5120 * goal);
      if (stopInSecondGoal && goal == 0.25) monitor.stopFrom = monitor.steps + 10;
      const int32_t result =
          simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, target, context);
      reached.push_back(livingTriangles(mesh));
      EXPECT_EQ(simplify::triangleCount(*work), reached.back());
      // Every goal's result is a sound closed surface of the same topology.
      EXPECT_EQ(boundaryEdgeCount(mesh), 0);
      EXPECT_EQ(crowdedEdgeCount(mesh), 0);
      EXPECT_EQ(eulerCharacteristic(mesh), 2);
      expectOutwardAndNotDegenerate(mesh, 0.0);
      if (result < 0) {
        EXPECT_TRUE(stopInSecondGoal);
        EXPECT_EQ(goal, 0.25);
        break;
      }
      EXPECT_EQ(result, 0);
      // A closed surface loses two triangles per contraction: the goal or one below.
      EXPECT_LE(reached.back(), target);
      EXPECT_GE(reached.back(), target - 1);
    }
    EXPECT_EQ(monitor.removed, uint32_t(5120 - reached.back()));
    if (stopInSecondGoal) {
      ASSERT_EQ(reached.size(), 2u);
      EXPECT_EQ(reached[1], reached[0] - 2 * 10);
    } else {
      EXPECT_EQ(reached.size(), 3u);
    }
  }
}

}  // namespace

namespace {

TEST(Decimation, CubeDownToTwelveTrianglesKeepsItsCorners) {
  SimplifyMesh mesh = buildMesh(tessellatedCube(6));
  auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
  EXPECT_EQ(simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, 12, {}), 0);
  EXPECT_EQ(livingTriangles(mesh), 12);
  const std::vector<int32_t> used = usedVertices(mesh);
  ASSERT_EQ(used.size(), 8u);
  for (int32_t v : used) {
    const Vector3& p = mesh.vertices[size_t(v)].position;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::fabs(p[i]), 1.0, 1e-9) << v;
  }
  EXPECT_NEAR(enclosedVolume(mesh), 8.0, 1e-9);
}

TEST(Decimation, ClosedSurfacesStayClosedWithTheirGenus) {
  struct Case {
    const char* name;
    Surface surface;
    int32_t euler;
  };
  for (const Case& c : {Case{"sphere", icosphere(3), 2}, Case{"torus", torus(32, 16), 0}}) {
    SCOPED_TRACE(c.name);
    SimplifyMesh mesh = buildMesh(c.surface);
    auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
    const int32_t target = int32_t(c.surface.triangles.size() / 20);
    simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, target, {});
    EXPECT_LE(livingTriangles(mesh), target + 2);
    EXPECT_EQ(boundaryEdgeCount(mesh), 0);
    EXPECT_EQ(crowdedEdgeCount(mesh), 0);
    EXPECT_EQ(eulerCharacteristic(mesh), c.euler);
  }
}

TEST(Decimation, PreserveVolumeKeepsTheEnclosedVolume) {
  // An ellipsoid: curved everywhere, so that plain contractions change its volume.
  Surface ellipsoid = icosphere(4);
  const Vector3 axes(1.0, 0.7, 0.5);
  for (Vector3& p : ellipsoid.points) p = Vector3(p.x * axes.x, p.y * axes.y, p.z * axes.z);
  double drift[2];
  for (const bool preserve : {false, true}) {
    SimplifyMesh mesh = buildMesh(ellipsoid);
    const double before = enclosedVolume(mesh);
    simplify::WorkOptions options;
    options.preserveVolume = preserve;
    auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, options);
    simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, 300, {});
    EXPECT_LE(livingTriangles(mesh), 300);
    drift[preserve] = std::fabs(enclosedVolume(mesh) - before) / before;
    EXPECT_EQ(crowdedEdgeCount(mesh), 0);
    EXPECT_EQ(eulerCharacteristic(mesh), 2);
    expectOutwardAndNotDegenerate(mesh, 0.0);
  }
  EXPECT_LT(drift[1], 1e-9);
  EXPECT_GT(drift[0], 1e-4);
}

}  // namespace

namespace {

// Living triangles with the same three corners as another living triangle.
int32_t doubledTriangles(const SimplifyMesh& mesh) {
  std::vector<std::array<int32_t, 3>> sets;
  for (const auto& t : mesh.triangles) {
    if (!t.alive) continue;
    std::array<int32_t, 3> set{t.corners[0], t.corners[1], t.corners[2]};
    std::sort(set.begin(), set.end());
    sets.push_back(set);
  }
  std::sort(sets.begin(), sets.end());
  return int32_t(sets.size() - size_t(std::unique(sets.begin(), sets.end()) - sets.begin()));
}

TEST(Decimation, AGoalBelowWhatASurfaceCanKeepLeavesItsSmallestSoundForm) {
  Surface tetrahedron;
  tetrahedron.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  tetrahedron.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  Surface twoPieces = gridPlane(1);
  twoPieces.points.push_back({3, 0, 0});
  twoPieces.points.push_back({4, 0, 0});
  twoPieces.points.push_back({3, 1, 0});
  twoPieces.triangles.push_back({4, 5, 6});
  struct Case {
    const char* name;
    Surface surface;
    int32_t smallest;   // triangles left however small the goal
    bool closed;
  };
  for (const Case& c : {Case{"tetrahedron", tetrahedron, 4, true}, Case{"cube", tessellatedCube(2), 4, true},
                        Case{"sphere", icosphere(1), 4, true}, Case{"square", gridPlane(1), 1, false},
                        Case{"grid", gridPlane(4), 1, false}, Case{"two pieces", twoPieces, 2, false}}) {
    SCOPED_TRACE(c.name);
    SimplifyMesh mesh = buildMesh(c.surface);
    auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
    EXPECT_EQ(simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, 0, {}), 0);
    EXPECT_EQ(livingTriangles(mesh), c.smallest);
    EXPECT_EQ(doubledTriangles(mesh), 0);
    EXPECT_EQ(crowdedEdgeCount(mesh), 0);
    if (c.closed) {
      EXPECT_EQ(boundaryEdgeCount(mesh), 0);
    }
    EXPECT_EQ(flippedAgainstInput(c.surface, mesh), 0);
    EXPECT_GT(smallestArea(mesh), 0.0);
  }
}

// An envelope that refuses every triangle whose centre lies in one of a set of slanted slabs.
struct SlabEnvelope : simplify::EnvelopeCheck {
  bool isTrianglePermitted(const Vector3& a, const Vector3& b, const Vector3& c) const override {
    const Vector3 m = (a + b + c) / 3.0;
    return std::fmod(std::floor(7.0 * m.x + 5.0 * m.y + 3.0 * m.z), 4.0) != 0.0;
  }
  bool isSegmentPermitted(const Vector3&, const Vector3&) const override { return true; }
};

// The edges waiting after a refusal, as the state holds them: each marked in its neighbour entry
// with a record that names the edge, counted at both ends and in `waitingEdges()`; every other record
// free and on the free list. Returns the number of marked edges.
int64_t expectWaitingEdgesConsistent(simplify::Work_& w, const std::string& when) {
  const simplify::LoopScratch& loop = w.loop;
  std::vector<int32_t> marksAt(loop.pendingAt.size(), 0);
  std::vector<int32_t> marksOf(loop.refused.size(), 0);
  int64_t marks = 0;
  for (int32_t v = 0; v < w.neighbourSets.listCount(); ++v)
    for (const simplify::Neighbour* n = w.neighbourSets.begin(v); n != w.neighbourSets.end(v); ++n) {
      if (n->pair > -2) continue;
      const size_t record = size_t(-2 - n->pair);
      EXPECT_LT(v, n->vertex) << when << ": a mark in the larger vertex's entry";
      if (record >= loop.refused.size()) {
        ADD_FAILURE() << when << ": edge " << v << "-" << n->vertex << " marked with a missing record";
        continue;
      }
      const simplify::RefusedPair& r = loop.refused[record];
      EXPECT_EQ(std::min(r.first, r.second), v) << when << ": record " << record;
      EXPECT_EQ(std::max(r.first, r.second), n->vertex) << when << ": record " << record;
      ++marksOf[record], ++marksAt[size_t(v)], ++marksAt[size_t(n->vertex)], ++marks;
    }
  // Freed records are reused, so the list grows with the edges waiting at once, not the refusals:
  // a record neither marked nor on the free list counts as waiting here.
  EXPECT_EQ(loop.waitingEdges(), marks) << when;
  for (size_t v = 0; v < marksAt.size(); ++v) EXPECT_EQ(loop.pendingAt[v], marksAt[v]) << when << ": vertex " << v;
  for (size_t record = 0; record < marksOf.size(); ++record)
    EXPECT_EQ(marksOf[record] == 0, loop.refused[record].first < 0) << when << ": record " << record;
  return marks;
}

// Many pairs of the cube's flat faces are refused, wait, and come back: at the end of every goal
// the waiting edges agree with their records and counts, and a new goal starts with none.
TEST(Decimation, WaitingEdgesStayCountedAndANewGoalStartsWithoutThem) {
  SimplifyMesh mesh = buildMesh(tessellatedCube(12));
  auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
  simplify::Work_& w = simplify::workState(*work);
  const DecimationContext context;
  int64_t mostWaiting = 0;
  for (const double goal : {0.5, 0.2, 0.05}) {
    const std::string when = "goal " + std::to_string(goal);
    const int32_t target = int32_t(goal * double(mesh.triangles.size()));
    ASSERT_EQ(simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, target, context), 0);
    mostWaiting = std::max(mostWaiting, expectWaitingEdgesConsistent(w, "after " + when));
    // A goal already met sets up its loop and ends at once.
    ASSERT_EQ(simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles,
                                         simplify::triangleCount(*work), context),
              0);
    EXPECT_EQ(expectWaitingEdgesConsistent(w, "next to " + when), 0);
  }
  EXPECT_GT(mostWaiting, 10);  // the check above had edges to look at
  EXPECT_GT(w.refusedPairs, 100);
}

// Every candidate lives in its edge's smaller end's neighbour entry, and the heap and the entries
// agree both ways. The walks that hand an entry along instead of searching for it rely on this: a
// candidate recorded in the larger end's entry, or in another edge's, is found by no search.
void expectCandidatesInTheirEdgesEntries(simplify::Work_& w, const std::string& when) {
  size_t inEntries = 0;
  for (int32_t v = 0; v < w.neighbourSets.listCount(); ++v)
    for (const simplify::Neighbour* n = w.neighbourSets.begin(v); n != w.neighbourSets.end(v); ++n) {
      if (n->pair < 0) continue;
      ++inEntries;
      EXPECT_LT(v, n->vertex) << when << ": a candidate in the larger end's entry";
      const simplify::CandidatePair& c = w.pairs[size_t(n->pair)];
      EXPECT_EQ(std::min(c.first, c.second), v) << when << ": slot " << n->pair;
      EXPECT_EQ(std::max(c.first, c.second), n->vertex) << when << ": slot " << n->pair;
      const int32_t slot = w.heapIndices[size_t(n->pair)];
      const bool onHeap = slot >= 0 && size_t(slot) < w.contractionHeap.size() &&
                          w.contractionHeap[size_t(slot)].pair == n->pair;
      EXPECT_TRUE(onHeap) << when << ": edge " << v << "-" << n->vertex << " has a candidate off the heap";
    }
  EXPECT_EQ(inEntries, w.contractionHeap.size()) << when;
  for (const simplify::HeapEntry& e : w.contractionHeap) {
    const simplify::CandidatePair& c = w.pairs[size_t(e.pair)];
    const simplify::Neighbour* n = w.neighbourSets.find(std::min(c.first, c.second), std::max(c.first, c.second));
    EXPECT_TRUE(n != nullptr && n->pair == e.pair) << when << ": heap slot " << e.pair << " not found from its edge";
  }
}

// After the set-up and after every single contraction, on a closed sphere and on a cube whose flat
// faces make many edges wait: candidates sit where the walks look for them.
TEST(Decimation, CandidatesStayInTheirEdgesEntriesContractionAfterContraction) {
  const DecimationContext context;
  for (const bool cube : {false, true}) {
    SimplifyMesh mesh = buildMesh(cube ? tessellatedCube(4) : icosphere(2));
    auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
    simplify::Work_& w = simplify::workState(*work);
    const std::string name = cube ? "cube" : "sphere";
    expectCandidatesInTheirEdgesEntries(w, name + " after set-up");
    int64_t waitedAtSomePoint = 0;
    for (int step = 0; step < 200 && !HasFailure(); ++step) {
      const int32_t before = simplify::triangleCount(*work);
      if (before <= 8) break;
      ASSERT_EQ(simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, before - 1, context), 0);
      if (simplify::triangleCount(*work) == before) break;  // nothing left to contract
      expectCandidatesInTheirEdgesEntries(w, name + " after contraction " + std::to_string(step));
      waitedAtSomePoint = std::max(waitedAtSomePoint, w.loop.waitingEdges());
    }
    if (cube) EXPECT_GT(waitedAtSomePoint, 0) << "the cube had no waiting edge to walk past";
  }
}

// The loop reuses what an evaluation found: the position of a candidate pushed lately, the cost
// and position of a pair refused for its geometry when it is evaluated again after a contraction
// next to it (neither of its vertices has changed then), and the triangle that refused it, tested
// first when the pair comes up again (only without an envelope: with one, an earlier triangle that
// leaves it refuses the pair for good instead). Turned off, every one is worked out again; the two
// runs must contract the same pairs to the same places, goal after goal.
TEST(Decimation, ReusedEvaluationsGiveTheSameResultAsEvaluationsDoneAgain) {
  const SlabEnvelope slabs;
  for (const int fixture : {0, 1, 2}) {
    const bool tessellated = fixture != 0;
    const Surface surface = tessellated ? tessellatedCube(12) : wavyField(40);
    DecimationContext context;
    if (fixture == 2) context.envelope = &slabs;
    SimplifyMesh meshes[2] = {buildMesh(surface), buildMesh(surface)};
    std::unique_ptr<simplify::Work> works[2];
    for (int run = 0; run < 2; ++run) {
      works[run] = simplify::createWork(meshes[run].vertices, meshes[run].channels, meshes[run].triangles,
                                        fixture == 2 ? simplify_test::envelopeOptions() : plainOptions());
      simplify::workState(*works[run]).reuseEvaluations = run == 0;
    }
    // A table of 16 positions: many slots share an entry, and a freed slot is taken again.
    simplify::workState(*works[0]).recentPositions.assign(16, simplify::Work_::RecentPosition());
    simplify::workState(*works[0]).recentRefusals.assign(16, simplify::Work_::RecentRefusal());
    for (const double goal : {0.5, 0.2, 0.05}) {
      const int32_t target = int32_t(goal * double(surface.triangles.size()));
      for (int run = 0; run < 2; ++run)
        ASSERT_EQ(simplify::decimateToTarget(*works[run], meshes[run].vertices, meshes[run].channels,
                                             meshes[run].triangles, target, context),
                  0);
      for (size_t t = 0; t < meshes[0].triangles.size(); ++t) {
        const simplify::SimplifyTriangle& a = meshes[0].triangles[t];
        const simplify::SimplifyTriangle& b = meshes[1].triangles[t];
        ASSERT_EQ(a.alive, b.alive) << "triangle " << t << " at goal " << goal;
        if (!a.alive) continue;
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(a.corners[k], b.corners[k]) << "triangle " << t << " at goal " << goal;
          const Vector3& p = meshes[0].vertices[size_t(a.corners[k])].position;
          const Vector3& q = meshes[1].vertices[size_t(b.corners[k])].position;
          ASSERT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << "vertex " << a.corners[k] << " at goal " << goal;
        }
      }
    }
    const simplify::Work_& reused = simplify::workState(*works[0]);
    const simplify::Work_& again = simplify::workState(*works[1]);
    EXPECT_GT(reused.reusedPositions, 0);
    EXPECT_GT(reused.reusedCosts, 0);
    // The cube's flat faces refuse many pairs again at the same triangle; the field few.
    if (fixture == 1) {
      EXPECT_GT(reused.reusedRefusals, 100);
    }
    // The envelope's loop never tests a remembered refusal, so none is kept.
    if (fixture == 2) {
      for (const simplify::Work_::RecentRefusal& r : reused.recentRefusals) EXPECT_EQ(r.slot, -1);
    }
    EXPECT_EQ(again.reusedPositions + again.reusedCosts + again.reusedRefusals, 0);
  }
}

}  // namespace
