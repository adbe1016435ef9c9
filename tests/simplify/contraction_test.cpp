// One contraction and the loop's checks, on small meshes, with the state looked at directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "fixtures.h"
#include "state_fixtures.h"
#include "simplify/contraction_heap.h"
#include "simplify/mesh_quadrics.h"
#include "simplify/pair_evaluation.h"
#include "simplify/work_state.h"

namespace {

using namespace simplify_test;
using simplify::SimplifyMesh;

// Every set of the state that could still name a vertex.
bool stateNames(simplify::Work_& w, int32_t v) {
  for (int32_t u = 0; u < w.faceSets.listCount(); ++u)
    for (const simplify::Neighbour* n = w.neighbourSets.begin(u); n != w.neighbourSets.end(u); ++n)
      if (n->vertex == v) return true;
  for (const simplify::HeapEntry& e : w.contractionHeap)
    if (w.pairs[size_t(e.pair)].first == v || w.pairs[size_t(e.pair)].second == v) return true;
  return !w.faceSets.empty(v) || !w.neighbourSets.empty(v);
}

TEST(ContractionUpdate, AStopAnswersAfterOneCompleteContraction) {
  for (const bool boundary : {false, true}) {
    SCOPED_TRACE(boundary ? "open plane" : "closed sphere");
    Simplification run = start(buildMesh(boundary ? gridPlane(4) : icosphere(2)));
    const int32_t before = simplify::triangleCount(*run.work);
    const simplify::CandidatePair first = run.top();
    const Vector3 firstAt = run.topPosition();
    RecordingMonitor monitor;
    monitor.stopFrom = 1;
    simplify::DecimationContext context;
    context.monitor = &monitor.record;
    EXPECT_EQ(run.decimate(0, context), -1);
    EXPECT_EQ(monitor.steps, 1);
    const int32_t removed = before - simplify::triangleCount(*run.work);
    EXPECT_EQ(uint32_t(removed), monitor.removed);
    // The cheapest edge of a closed surface takes two triangles; on the plane it is a border edge
    // (the interior ones are flat and cost nothing... but so do the border's along a straight rim).
    if (!boundary) {
      EXPECT_EQ(removed, 2);
    }
    // The contraction is complete: f is gone from every set and s stands at the pair's position.
    EXPECT_FALSE(stateNames(run.state(), first.first));
    EXPECT_EQ(run.mesh.vertices[size_t(first.second)].position, firstAt);
    for (const auto& t : run.mesh.triangles) {
      if (!t.alive) continue;
      EXPECT_TRUE(std::find(t.corners, t.corners + 3, first.first) == t.corners + 3);
    }
  }
}

TEST(ContractionUpdate, PlainModeSumsTheQuadricsOfBothVertices) {
  Simplification run = start(buildMesh(icosphere(2)));
  const simplify::CandidatePair first = run.top();
  simplify::Quadric expected = run.mesh.vertices[size_t(first.second)].quadric;
  expected += run.mesh.vertices[size_t(first.first)].quadric;
  run.decimate(simplify::triangleCount(*run.work) - 2);
  const simplify::Quadric& q = run.mesh.vertices[size_t(first.second)].quadric;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(q.A[i], expected.A[i]);
  EXPECT_EQ(q.weight, expected.weight);
}

// In the Continuous mode a vertex's quadric is its own term plus the terms of its edges as the
// mesh stands; contractions must keep it so, also for vertices at the rim of a rebuild.
TEST(ContractionUpdate, ContinuousModeKeepsEveryVertexQuadricCurrent) {
  Surface plane = gridPlane(8);
  for (Vector3& p : plane.points) p.z = 0.05 * std::sin(7 * p.x) * std::cos(5 * p.y);  // curved, with a rim
  simplify::WorkOptions options;
  options.continuous = true;
  Simplification run = start(buildMesh(plane), options);
  run.decimate(60);
  simplify::Work_& w = run.state();
  // Rebuild every quadric from scratch on a copy and compare.
  std::vector<simplify::SimplifyVertex> fresh = run.mesh.vertices;
  for (int32_t v = 0; v < int32_t(fresh.size()); ++v)
    simplify::buildContinuousVertexQuadric(v, w.faceSets.begin(v), w.faceSets.size(v), w.neighbourSets.begin(v),
                                           w.neighbourSets.size(v), fresh, w.shapes, w.triangleQuadrics, 0.0,
                                           false);
  std::vector<uint8_t> seams;
  for (int32_t a = 0; a < int32_t(fresh.size()); ++a)
    for (const simplify::Neighbour* n = w.neighbourSets.begin(a); n != w.neighbourSets.end(a); ++n) {
      if (n->vertex < a) continue;
      std::vector<int32_t> shared;
      std::set_intersection(w.faceSets.begin(a), w.faceSets.end(a), w.faceSets.begin(n->vertex),
                            w.faceSets.end(n->vertex), std::back_inserter(shared));
      simplify::findChannelSeams(run.mesh.triangles, 0, a, n->vertex, shared.data(), int32_t(shared.size()), seams);
      simplify::EdgeTerms edge;
      edge.smaller = a;
      edge.larger = n->vertex;
      edge.triangles = shared.data();
      edge.triangleCount = int32_t(shared.size());
      edge.channelSeams = seams.data();
      simplify::buildEdgeQuadric(fresh, run.mesh.triangles, w.shapes, edge, run.mesh.channels, options.boundaryWeight,
                                 options.surfaceBorderWeight, true);
    }
  for (int32_t v : usedVertices(run.mesh)) {
    const simplify::Quadric& kept = run.mesh.vertices[size_t(v)].quadric;
    const simplify::Quadric& rebuilt = fresh[size_t(v)].quadric;
    EXPECT_NEAR(kept.weight, rebuilt.weight, 1e-9) << v;
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(kept.A[i], rebuilt.A[i], 1e-9 * (1 + std::fabs(rebuilt.A[i]))) << v;
  }
}

}  // namespace

namespace {

bool hasCandidate(Simplification& run, int32_t a, int32_t b) {
  const simplify::Neighbour* entry = run.state().neighbourSets.find(std::min(a, b), std::max(a, b));
  return entry && entry->pair >= 0;
}

// gridPlane(4): vertex j·5 + i at (i/4, j/4); 12 is the centre, 13 right of it, 17 above it.
TEST(DecimationChecks, AFlippingPairWaitsForAContractionNextToIt) {
  const Vector3 beyond(1.2, 0.5, 0.0);  // 12 moved past 13 and 14: its triangles turn over
  struct Case {
    bool continuous;
    int32_t nextF, nextS;  // the contraction that follows the refused one
    bool pendingAfter, backAfter;
  };
  const Case cases[] = {
      {false, 21, 20, true, false},   // plain mode, far away: the pair waits
      {false, 18, 17, false, true},   // plain mode, next to it: evaluated again
      {false, 11, 10, false, true},   // next to 12 alone, the edge's smaller end: evaluated again
      {true, 21, 20, false, false},   // Continuous: simply dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.continuous ? "continuous " : "plain ") << c.nextF << "->" << c.nextS);
    simplify::WorkOptions options;
    options.continuous = c.continuous;
    Simplification run = start(buildMesh(gridPlane(4)), options);
    const int32_t before = simplify::triangleCount(*run.work);
    forceNext(run, c.nextF, c.nextS, run.mesh.vertices[size_t(c.nextS)].position);
    forceNext(run, 12, 13, beyond, -2.0);  // first in line
    simplify::Work_& w = run.state();
    const int32_t removed = c.nextF == 21 ? 1 : 2;  // a border edge takes one triangle
    run.decimate(before - removed);
    EXPECT_EQ(simplify::triangleCount(*run.work), before - removed);
    EXPECT_EQ(w.isPending(simplify::SimplifyEdgeKey(12, 13)), c.pendingAfter);
    ASSERT_EQ(hasCandidate(run, 12, 13), c.backAfter);  // the read below needs the candidate
    if (c.backAfter) {
      EXPECT_NE(simplify::candidatePosition(w, run.mesh.vertices, w.neighbourSets.find(12, 13)->pair), beyond);
    }
    EXPECT_EQ(run.mesh.vertices[12].position, Vector3(0.5, 0.5, 0.0));
  }
}

// Runs the decimation until its first contraction ends it.
void decimateOnce(Simplification& run) {
  RecordingMonitor monitor;
  monitor.stopFrom = 1;
  simplify::DecimationContext context;
  context.monitor = &monitor.record;
  run.decimate(0, context);
}

// gridPlane(4) again. Moving 12 along y = 0.5 turns none of its surviving triangles over going
// right, and turns them over once it passes x = 0.25 going left; 13's turn over once it passes
// x = 1 going right. With 8 lowered to (0.75, 0.1), (0.7, 0.2) turns over 12's triangle (6, 7, 12)
// and none of 13's, though 13 lies nearer. Whichever vertex lies nearer the new position, a
// triangle of either one that turns over refuses the pair.

TEST(DecimationChecks, ATriangleOfEitherVertexThatTurnsOverRefusesThePair) {
  struct Case {
    const char* name;
    int32_t f, s;
    Vector3 x;
    bool taken;
    bool lowered8 = false;
  };
  const Case cases[] = {
      {"nothing turns over", 12, 13, Vector3(0.6, 0.5, 0.0), true},
      {"s nearer, its triangles turn over", 12, 13, Vector3(1.1, 0.5, 0.0), false},
      {"f nearer, its triangles turn over", 13, 12, Vector3(1.1, 0.5, 0.0), false},
      {"f nearer, its triangles turn over, going left", 12, 13, Vector3(0.1, 0.5, 0.0), false},
      {"s nearer, its triangles turn over, going left", 13, 12, Vector3(0.1, 0.5, 0.0), false},
      {"both turn over", 12, 13, Vector3(0.75, 0.1, 0.0), false},
      {"f farther, its triangle turns over", 12, 13, Vector3(0.7, 0.2, 0.0), false, true},
      {"s farther, its triangle turns over", 13, 12, Vector3(0.7, 0.2, 0.0), false, true},
      {"nothing turns over, 8 lowered", 12, 13, Vector3(0.7, 0.3, 0.0), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface grid = gridPlane(4);
    if (c.lowered8) grid.points[8] = Vector3(0.75, 0.1, 0.0);
    Simplification run = start(buildMesh(grid));
    forceNext(run, c.f, c.s, c.x, -2.0);  // first in line
    decimateOnce(run);
    EXPECT_EQ(run.mesh.vertices[size_t(c.s)].position == c.x, c.taken);
    EXPECT_EQ(run.state().isPending(simplify::SimplifyEdgeKey(c.f, c.s)), !c.taken);
  }
}

// An envelope that refuses triangles with a corner at one point, and records segment tests.
struct FakeEnvelope : simplify::EnvelopeCheck {
  Vector3 forbidden{99.0, 99.0, 99.0};
  mutable std::vector<std::pair<Vector3, Vector3>> segments;
  bool isTrianglePermitted(const Vector3& a, const Vector3& b, const Vector3& c) const override {
    return !(a == forbidden || b == forbidden || c == forbidden);
  }
  bool isSegmentPermitted(const Vector3& a, const Vector3& b) const override {
    segments.emplace_back(a, b);
    return true;
  }
};

TEST(DecimationChecks, TheSquaredAreaThresholdDecidesAsTheRootDoes) {
  // The loop compares squared lengths with squaredLengthThreshold(least) instead of lengths with
  // least: the two must agree on every double, so the threshold passes and the double just below it
  // does not, under the root. Thresholds whose plain square lies on either side of the boundary,
  // tiny ones whose square underflows, and the edge values.
  const double lengths[] = {1e-7,    1e-7 / 128, 1e-3,   0.1,     1.0 / 3.0, 0.7,     2.0,
                            1e10,    3e-5,       1e-170, 1e-160,  4e-320,    1e200,   HUGE_VAL};
  for (double least : lengths) {
    SCOPED_TRACE(least);
    const double t = simplify::squaredLengthThreshold(least);
    EXPECT_GE(std::sqrt(t), least);
    ASSERT_GT(t, 0.0);
    EXPECT_LT(std::sqrt(std::nextafter(t, 0.0)), least);
  }
  // At or below zero every length passes; not a number lets none pass.
  EXPECT_EQ(simplify::squaredLengthThreshold(0.0), 0.0);
  EXPECT_LE(simplify::squaredLengthThreshold(-1.0), 0.0);
  EXPECT_TRUE(std::isnan(simplify::squaredLengthThreshold(std::nan(""))));
}

TEST(DecimationChecks, ATriangleLeftBelowTheSmallestAreaIsRefused) {
  // The square A B D C in two triangles; C goes into A, which moves to (1 - area, 0, 0): the
  // surviving triangle (A, B, D) keeps a doubled area of `area`, tested against the threshold
  // clearly apart, within rounding of it (where only the exact length decides), turned over, and
  // at a position that is not a number. Then A lifted off the plane by z, for a least of 0.01 whose
  // plain square is an ulp above the exact threshold: a squared length exactly at the threshold is
  // taken, the double below it refused.
  const double least = 1e-3;
  struct Case {
    const char* name;
    double least;
    Vector3 x;
    bool taken;
  };
  auto at = [](double area) { return Vector3(1.0 - area, 0.0, 0.0); };
  const Case cases[] = {{"clearly above", least, at(least * 1.001), true},
                        {"clearly below", least, at(least * 0.999), false},
                        {"just above", least, at(least * (1.0 + 1e-11)), true},
                        {"just below", least, at(least * (1.0 - 1e-11)), false},
                        {"turned over", least, at(-1.0), false},
                        {"not a number", least, at(std::nan("")), false},
                        {"exactly at the threshold", 0.01, Vector3(0.9901, 0.0, 0.0014106735979664419), true},
                        {"a double below the threshold", 0.01, Vector3(0.9901, 0.0, 0.001410673597966437), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s;
    s.points = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0)};  // A B C D
    s.triangles = {{0, 1, 3}, {0, 3, 2}};
    Simplification run = start(buildMesh(s));
    run.state().minimumDoubleArea = c.least;
    const Vector3 x = c.x;
    forceNext(run, 2, 0, x);
    decimateOnce(run);
    // Ours is first in line: taken, nothing was refused before the run stopped.
    EXPECT_EQ(run.state().refusedPairs == 0, c.taken);
    if (c.taken) {
      EXPECT_EQ(run.mesh.vertices[0].position, x);
    }
  }
}

TEST(DecimationChecks, ATriangleFlatBeforeTheContractionCannotTurnOver) {
  // The square A B D C in two triangles and a flat triangle along A B: A, B and E(2, 0, 0) lie on
  // one line. C goes into A, which moves off the line: the flat triangle gains an area but had no
  // side to turn from, so the pair is taken, with A at each of the flat triangle's corners.
  const std::array<int32_t, 3> flats[] = {{0, 1, 4}, {4, 0, 1}, {1, 4, 0}};
  for (const auto& flat : flats) {
    SCOPED_TRACE(testing::Message() << "flat triangle " << flat[0] << " " << flat[1] << " " << flat[2]);
    Surface s;
    s.points = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0), Vector3(2, 0, 0)};
    s.triangles = {{0, 1, 3}, {0, 3, 2}, {flat[0], flat[1], flat[2]}};
    Simplification run = start(buildMesh(s));
    const Vector3 x(0.0, -0.1, 0.0);
    forceNext(run, 2, 0, x);
    decimateOnce(run);
    EXPECT_EQ(run.state().refusedPairs, 0);
    EXPECT_EQ(run.mesh.vertices[0].position, x);
  }
}

TEST(DecimationChecks, TheEnvelopeRefusesATriangleOutsideIt) {
  const Vector3 outside(0.6, 0.45, 0.0);
  for (const bool useEnvelope : {true, false}) {
    Simplification run = start(buildMesh(gridPlane(4)), useEnvelope ? envelopeOptions() : plainOptions());
    FakeEnvelope envelope;
    envelope.forbidden = outside;
    simplify::DecimationContext context;
    context.envelope = useEnvelope ? &envelope : nullptr;
    forceNext(run, 12, 13, outside);
    run.decimate(simplify::triangleCount(*run.work) - 2, context);
    EXPECT_EQ(run.mesh.vertices[13].position == outside, !useEnvelope);
    // An envelope refusal is final for the call: the pair does not wait.
    EXPECT_FALSE(run.state().isPending(simplify::SimplifyEdgeKey(12, 13)));
  }
}

TEST(DecimationChecks, BorderEdgesToMarkedVerticesAreTestedAgainstTheBorderEnvelope) {
  // Sliding 2 along the bottom border into 1: the border edges that meet 1 afterwards, (0, 1) and
  // (1, 3), lead to marked vertices and are tested; the interior edge (1, 7) to a marked vertex is
  // not a border and is not.
  Simplification run = start(buildMesh(gridPlane(4)), envelopeOptions());
  for (int32_t v : {0, 1, 2, 3, 4, 7}) run.mesh.vertices[size_t(v)].envelopeFeature = 1;
  FakeEnvelope envelope;
  simplify::DecimationContext context;
  context.envelope = &envelope;
  const Vector3 x(0.3, 0.0, 0.0);
  forceNext(run, 2, 1, x);
  run.decimate(simplify::triangleCount(*run.work) - 1, context);
  ASSERT_EQ(run.mesh.vertices[1].position, x);
  const std::vector<std::pair<Vector3, Vector3>> expected = {{run.mesh.vertices[0].position, x},
                                                             {x, run.mesh.vertices[3].position}};
  EXPECT_EQ(envelope.segments, expected);
}

TEST(DecimationChecks, AFoldIsABorderEdgeOnlyBeyondItsThreshold) {
  // A flap B folded back over flap A along the hinge h0-h1 (vertices 0, 1); contracting h0 into g
  // moves the hinge to g-h1, which ends at a marked vertex and is tested when it is a border.
  for (const double cosine : {-0.995, -0.98}) {
    const double y = -cosine, z = std::sqrt(1.0 - y * y);
    Surface s;
    s.points = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0.5, 1, 0), Vector3(0.5, y, z), Vector3(-0.3, 0.3, 0)};
    s.triangles = {{0, 1, 2}, {1, 0, 3}, {4, 0, 2}};
    Simplification run = start(buildMesh(s), envelopeOptions());
    EXPECT_NEAR(dot(run.state().shapes[0].normal, run.state().shapes[1].normal), cosine, 1e-12);
    run.mesh.vertices[0].envelopeFeature = run.mesh.vertices[1].envelopeFeature = 1;  // the hinge's ends
    FakeEnvelope envelope;
    simplify::DecimationContext context;
    context.envelope = &envelope;
    forceNext(run, 0, 4, s.points[4]);
    run.decimate(simplify::triangleCount(*run.work) - 1, context);
    EXPECT_EQ(envelope.segments.size(), cosine < -0.99 ? 1u : 0u) << cosine;
  }
}

TEST(DecimationChecks, AContractionMayNotCrowdAnEdge) {
  // A triangular bipyramid: the equator a b c bounds no triangle, so contracting a into b would
  // give the edge (b, c) four triangles.
  Surface s;
  s.points = {Vector3(1, 0, 0), Vector3(-0.5, 0.8, 0), Vector3(-0.5, -0.8, 0), Vector3(0, 0, 1), Vector3(0, 0, -1)};
  s.triangles = {{3, 0, 1}, {3, 1, 2}, {3, 2, 0}, {4, 1, 0}, {4, 2, 1}, {4, 0, 2}};
  Simplification run = start(buildMesh(s));
  forceNext(run, 0, 1, Vector3(0.25, 0.4, 0.0));
  run.decimate(simplify::triangleCount(*run.work) - 2);
  EXPECT_EQ(run.mesh.vertices[1].position, s.points[1]);  // refused ...
  EXPECT_FALSE(run.state().isPending(simplify::SimplifyEdgeKey(0, 1)));  // ... and not for its geometry
  EXPECT_EQ(crowdedEdgeCount(run.mesh), 0);
}

TEST(DecimationChecks, ATriangleDoubledAcrossOthersIsFound) {
  // A tetrahedron with a flap at vertex 0 listed between its two faces (0, 3, 2) and (1, 2, 3):
  // contracting 0 into 1 would make those two one triangle twice, with the flap between them in
  // the list.
  Surface s;
  s.points = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(-1, -1, 0),
              Vector3(-1, -1, -1)};
  s.triangles = {{0, 2, 1}, {0, 3, 2}, {0, 4, 5}, {1, 2, 3}, {0, 1, 3}};
  Simplification run = start(buildMesh(s));
  forceNext(run, 0, 1, s.points[1]);
  run.decimate(simplify::triangleCount(*run.work) - 2);
  std::vector<std::array<int32_t, 3>> sets;
  for (const simplify::SimplifyTriangle& t : run.mesh.triangles) {
    if (!t.alive) continue;
    sets.push_back({t.corners[0], t.corners[1], t.corners[2]});
    std::sort(sets.back().begin(), sets.back().end());
  }
  std::sort(sets.begin(), sets.end());
  EXPECT_TRUE(std::unique(sets.begin(), sets.end()) == sets.end()) << "a triangle twice";
}

TEST(DecimationChecks, AnEdgeCrowdedInPlaceOfAnotherPasses) {
  // Three triangles round the edge (0, 1), and two triangles of 0 and one of 1 on the side (0, 5)
  // and (1, 5): contracting 0 into 1 takes the crowded edge (0, 1) away and makes (1, 5) one of
  // three triangles, so that the count of crowded edges stays at one.
  Surface s;
  s.points = {Vector3(0, 0, 0),        Vector3(1, 0, 0),       Vector3(0.5, 1, 0),   Vector3(0.5, -0.5, 0.87),
              Vector3(0.5, -0.5, -0.87), Vector3(0.3, 0, 1),   Vector3(0.3, 1, 1),   Vector3(0.3, -1, 1),
              Vector3(0.6, 0.5, 1.5)};
  s.triangles = {{0, 1, 2}, {0, 1, 3}, {0, 1, 4}, {0, 5, 6}, {0, 5, 7}, {1, 5, 8}};
  Simplification run = start(buildMesh(s));
  forceNext(run, 0, 1, s.points[1]);
  run.decimate(simplify::triangleCount(*run.work) - 3);
  for (const simplify::SimplifyTriangle& t : run.mesh.triangles) {
    if (!t.alive) continue;
    EXPECT_TRUE(std::find(t.corners, t.corners + 3, 0) == t.corners + 3) << "0 stays";
  }
  EXPECT_EQ(livingTriangles(run.mesh), 3);
  EXPECT_EQ(crowdedEdgeCount(run.mesh), 1);
}

// n triangles round the one edge (0, 1), their apexes on a wavy circle round it.
Surface fanRoundOneEdge(int n) {
  Surface s;
  s.points = {Vector3(0, 0, -1), Vector3(0, 0, 1)};
  for (int i = 0; i < n; ++i) {
    const double a = 2 * 3.141592653589793 * i / n;
    s.points.emplace_back(std::cos(a), std::sin(a), 0.3 * std::sin(3 * a));
    s.triangles.push_back({0, 1, int32_t(i + 2)});
  }
  return s;
}

TEST(DecimationChecks, TheCrowdingCheckOfAFanGrowsWithItsSize) {
  // n triangles round the one edge (0, 1): every contraction moves an apex into 0 or 1 and leaves
  // about n triangles to check, whose opposite sides the crowding check compares. Comparing each
  // with each would be n^2 a check, n^3 in all.
  const int n = 2000;
  const Surface s = fanRoundOneEdge(n);
  Simplification run = start(buildMesh(s));
  run.decimate(n / 2);
  EXPECT_EQ(livingTriangles(run.mesh), n / 2);
  EXPECT_EQ(crowdedEdgeCount(run.mesh), 1);  // the shared edge, and no other
  EXPECT_GT(run.state().loop.crowdingSteps, int64_t(n));
  EXPECT_LE(run.state().loop.crowdingSteps, int64_t(n) * n / 2);  // 3/4 of it today
  // The shared edge is crowded after every contraction as before it, but no triangle is doubled:
  // the doubled triangles before it are never sorted.
  EXPECT_EQ(run.state().loop.doubledChecked, 0);
}

TEST(DecimationChecks, TheUpdateOfAFanGathersEachCornersEdgesOnce) {
  // n triangles round the edge (0, 1): every apex has 0 and 1 as neighbours, each with about n
  // neighbours of its own. The update after a contraction gathers the edges at the corners round
  // the surviving vertex (Preserve Volume) or at their neighbours (Continuous): walking 0's and 1's
  // lists once per apex gathered n^2 keys a contraction, once per vertex a few n.
  const int n = 600;
  const Surface s = fanRoundOneEdge(n);
  for (const bool continuous : {false, true}) {
    SCOPED_TRACE(continuous ? "Continuous" : "Preserve Volume");
    simplify::WorkOptions options = plainOptions();
    options.continuous = continuous;
    options.preserveVolume = !continuous;
    Simplification run = start(buildMesh(s), options);
    run.decimate(n / 2);
    EXPECT_EQ(livingTriangles(run.mesh), n / 2);
    EXPECT_GT(run.state().loop.gatheredKeys, int64_t(n));
    EXPECT_LE(run.state().loop.gatheredKeys, 8 * int64_t(n) * n);  // n/2 contractions of a few n each
  }
}

TEST(DecimationChecks, NoContractionGathersMoreThanTheMostNeighbours) {
  // On a flat grid every contraction costs nothing, and the vertex just contracted, evaluated
  // first, goes next into a neighbour, taking its neighbours along: one vertex gathers a whole
  // region (64 neighbours on this grid, one per grid row on larger ones, and a 64,000-corner star
  // polygon gathered 6,500), and every contraction at it walks them all. With the most set low,
  // the grid still reaches its goal and no vertex goes past it.
  const int32_t most = 16;
  simplify::WorkOptions options = plainOptions();
  options.maxValence = most;
  Simplification run = start(buildMesh(gridPlane(50)), options);
  run.decimate(50);
  EXPECT_LE(livingTriangles(run.mesh), 50);  // the last contraction may take two
  EXPECT_LE(run.state().loop.mostNeighbours, most);
  EXPECT_LE(run.state().loop.crowdingSteps, 20 * 5000);  // about 9 sides a contraction
}

TEST(DecimationChecks, AVertexAlreadyAboveTheMostNeighboursMayStillTakeAContraction) {
  // A flat fan of 40 triangles round vertex 0: contracting rim vertex 1 into the centre leaves the
  // centre 39 neighbours, above the most (16) but fewer than it had, so the bound lets it pass;
  // a bound that refused it would leave such a vertex unable to contract ever again.
  const int32_t rim = 40;
  Surface fan;
  fan.points.push_back(Vector3(0.0, 0.0, 0.0));
  for (int32_t k = 0; k < rim; ++k) {
    const double a = 2.0 * M_PI * k / rim;
    fan.points.push_back(Vector3(std::cos(a), std::sin(a), 0.0));
    fan.triangles.push_back({0, 1 + k, 1 + (k + 1) % rim});
  }
  simplify::WorkOptions options = plainOptions();
  options.maxValence = 16;
  Simplification run = start(buildMesh(fan), options);
  forceNext(run, 1, 0, fan.points[0]);
  run.decimate(rim - 2);
  EXPECT_EQ(livingTriangles(run.mesh), rim - 2);
  EXPECT_EQ(run.state().neighbourSets.size(0), rim - 1);
  EXPECT_EQ(run.mesh.vertices[0].position, fan.points[0]);
}

TEST(DecimationChecks, WhenEveryPairIsRefusedTheGoalEndsAboveItsTarget) {
  // A five-pointed star with a fixed rim around one inner vertex: wherever that vertex goes on the
  // rim, a triangle turns over or loses its area.
  Surface star;
  star.points.emplace_back(0.0, 0.0, 0.0);
  const double pi = 3.141592653589793, inner = std::cos(2 * pi / 5) / std::cos(pi / 5);
  for (int k = 0; k < 10; ++k) {
    const double angle = pi / 2 + k * pi / 5, r = k % 2 ? inner : 1.0;
    star.points.emplace_back(r * std::cos(angle), r * std::sin(angle), 0.0);
  }
  for (int32_t k = 0; k < 10; ++k) star.triangles.push_back({0, 1 + k, 1 + (k + 1) % 10});
  SimplifyMesh mesh = buildMesh(star);
  for (int32_t v = 1; v <= 10; ++v) mesh.vertices[size_t(v)].preserved = 1;
  Simplification run = start(std::move(mesh));
  EXPECT_EQ(run.state().contractionHeap.size(), 10u);
  EXPECT_EQ(run.decimate(2), 0);
  EXPECT_EQ(simplify::triangleCount(*run.work), 10);
  EXPECT_TRUE(run.state().contractionHeap.empty());
}

TEST(DecimationChecks, CollinearTrianglesLeaveEveryCostAndValueFinite) {
  // A sliver B between A and C closes a T-junction: zero area, no plane for its UVs.
  Surface s;
  s.points = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(1, 1, 0), Vector3(1, -1, 0),
              Vector3(0, 1, 0), Vector3(2, 1, 0)};
  s.triangles = {{0, 1, 3}, {1, 2, 3}, {0, 4, 2}, {0, 2, 1}, {0, 3, 5}, {2, 6, 3}};
  SimplifyMesh mesh = buildMesh(s, {fieldChannel(s, simplify::kUvChannel, [](const Vector3& p) {
                                  return std::vector<double>{0.3 * p.x, 0.2 * p.y + 0.1};
                                })});
  Simplification run = start(std::move(mesh));
  EXPECT_GT(run.state().minimumDoubleArea, 0.0);  // the sliver does not switch the test off
  for (const simplify::HeapEntry& e : run.state().contractionHeap) EXPECT_FALSE(std::isnan(e.cost()));
  run.decimate(2);
  for (int32_t v : usedVertices(run.mesh)) {
    const Vector3& p = run.mesh.vertices[size_t(v)].position;
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << v;
  }
  for (const auto& t : run.mesh.triangles) {
    if (!t.alive) continue;
    for (int k = 0; k < 3; ++k) {
      for (double u : run.mesh.channels[0].values[size_t(t.cornerValue(0, k))].value) EXPECT_TRUE(std::isfinite(u));
    }
  }
}

}  // namespace
