// Rules of the set-up, the loop's checks, the update and the heap that a whole run hides: each on a
// small mesh where breaking the rule shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "state_fixtures.h"
#include "simplify/contraction_heap.h"
#include "simplify/pair_evaluation.h"
#include "simplify/work_state.h"

namespace {

using namespace simplify_test;
using simplify::SimplifyMesh;

// The cost of the candidate of edge (a, b); NaN when the edge has none.
double candidateCost(simplify::Work_& w, int32_t a, int32_t b) {
  const simplify::Neighbour* entry = w.neighbourSets.find(std::min(a, b), std::max(a, b));
  if (!entry || entry->pair < 0 || w.heapIndices[size_t(entry->pair)] < 0) return std::nan("");
  return w.contractionHeap[size_t(w.heapIndices[size_t(entry->pair)])].cost();
}

// The edges of the living triangles, smaller vertex first.
std::set<std::pair<int32_t, int32_t>> livingEdges(const SimplifyMesh& mesh) {
  std::set<std::pair<int32_t, int32_t>> edges;
  for (const simplify::SimplifyTriangle& t : mesh.triangles) {
    if (!t.alive) continue;
    for (int k = 0; k < 3; ++k)
      edges.insert({std::min(t.corners[k], t.corners[(k + 1) % 3]), std::max(t.corners[k], t.corners[(k + 1) % 3])});
  }
  return edges;
}

}  // namespace

namespace {

// A colour seam's edge term is weighed by its colour jump against the largest jump of the mesh: a
// faint seam holds its edge less than a strong one. gridPlane(2): vertex j·3 + i at (i/2, j/2), the
// seam down x = 0.5 through 1, 4 and 7; the right side's colour jumps by 0.4 at 1 and by 0.1 at 4
// and 7, so that edge (1, 4) carries the largest jump and edge (4, 7) a quarter of it.
TEST(SetUpRules, AColourSeamWeighsByItsJump) {
  const Surface plane = gridPlane(2);
  auto channel = [&](bool seam) {
    CornerChannel colour;
    colour.kind = simplify::kColourChannel;
    colour.borderWeight = 8.0;
    for (const Triangle& t : plane.triangles) {
      const Vector3 centroid =
          (plane.points[size_t(t[0])] + plane.points[size_t(t[1])] + plane.points[size_t(t[2])]) / 3.0;
      for (int32_t v : t) {
        const Vector3& p = plane.points[size_t(v)];
        const double jump = seam && centroid.x > 0.5 ? (v == 1 ? 0.4 : 0.1) : 0.0;
        colour.cornerValues.push_back({0.2 + 0.3 * p.x + jump, 0.5, 0.1 + 0.2 * p.y});
      }
    }
    return colour;
  };
  Simplification smooth = start(buildMesh(plane, {channel(false)}));
  Simplification seamed = start(buildMesh(plane, {channel(true)}));
  // The edge terms that the seam adds, at a vertex of one seam edge and at one of both.
  const double at7 = seamed.mesh.vertices[7].quadric.weight - smooth.mesh.vertices[7].quadric.weight;
  const double at4 = seamed.mesh.vertices[4].quadric.weight - smooth.mesh.vertices[4].quadric.weight;
  EXPECT_NEAR(at7, 8.0 * 0.25, 1e-9);
  EXPECT_NEAR(at4, 8.0 * (1.0 + 0.25), 1e-9);
}

}  // namespace

namespace {

// The neighbours each vertex holds against the other corners of its living triangles.
void expectNeighboursOfLivingTriangles(Simplification& run) {
  simplify::Work_& w = run.state();
  std::vector<std::set<int32_t>> expected(run.mesh.vertices.size());
  for (const auto& e : livingEdges(run.mesh)) {
    expected[size_t(e.first)].insert(e.second);
    expected[size_t(e.second)].insert(e.first);
  }
  for (int32_t v = 0; v < int32_t(run.mesh.vertices.size()); ++v) {
    std::set<int32_t> held;
    for (const simplify::Neighbour* n = w.neighbourSets.begin(v); n != w.neighbourSets.end(v); ++n)
      held.insert(n->vertex);
    EXPECT_EQ(held, expected[size_t(v)]) << "vertex " << v;
  }
}

// After contractions a vertex's neighbours are exactly the other corners of its living triangles:
// a corner it shared only a collapsed triangle with is no neighbour, and has no candidate with it.
TEST(UpdateRules, AnEarsTipIsNoNeighbourOnceItsTriangleCollapses) {
  // The ear (0, 2, 1) hangs below edge (0, 1) of the quad 0 1 4 3; 1 goes into 0.
  Surface s;
  s.points = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0.5, -0.6, 0), Vector3(0, 1, 0), Vector3(1, 1, 0)};
  s.triangles = {{0, 2, 1}, {0, 1, 4}, {0, 4, 3}};
  Simplification run = start(buildMesh(s));
  forceNext(run, 1, 0, s.points[0]);
  run.decimate(1);
  ASSERT_EQ(simplify::triangleCount(*run.work), 1);
  expectNeighboursOfLivingTriangles(run);
  EXPECT_TRUE(std::isnan(candidateCost(run.state(), 0, 2)));
}

TEST(UpdateRules, NeighboursAreTheCornersOfLivingTrianglesOnly) {
  for (const bool continuous : {false, true}) {
    SCOPED_TRACE(continuous ? "continuous" : "plain");
    simplify::WorkOptions options = plainOptions();
    options.continuous = continuous;
    Simplification run = start(buildMesh(wavyField(9)), options);
    for (const int32_t target : {100, 40, 12}) {
      SCOPED_TRACE(target);
      run.decimate(target);
      expectNeighboursOfLivingTriangles(run);
    }
  }
}

// In the Continuous mode a contraction changes the terms of the whole ring around it: every edge of
// the mesh keeps a candidate, at the cost a fresh evaluation gives.
TEST(UpdateRules, ContinuousModeEvaluatesTheWholeRingAgain) {
  Surface field = gridPlane(8);
  for (Vector3& p : field.points) p.z = 0.08 * std::sin(5 * p.x + 1) * std::cos(4 * p.y);
  simplify::WorkOptions options = plainOptions();
  options.continuous = true;
  Simplification run = start(buildMesh(field), options);
  const int32_t before = simplify::triangleCount(*run.work);
  run.decimate(before - 2);
  ASSERT_LT(simplify::triangleCount(*run.work), before);
  simplify::Work_& w = run.state();
  std::vector<std::pair<std::pair<int32_t, int32_t>, double>> held;
  for (const auto& e : livingEdges(run.mesh)) {
    const double cost = candidateCost(w, e.first, e.second);
    EXPECT_FALSE(std::isnan(cost)) << "edge " << e.first << "-" << e.second << " has no candidate";
    held.push_back({e, cost});
  }
  for (const auto& [e, cost] : held) {
    simplify::evaluateVertexPair(w, run.mesh.vertices, run.mesh.channels, run.mesh.triangles, e.first, e.second);
    EXPECT_NEAR(candidateCost(w, e.first, e.second), cost, 1e-12 * (1.0 + std::fabs(cost)))
        << "edge " << e.first << "-" << e.second;
  }
}

}  // namespace

namespace {

// An envelope that permits everything and records the border segments it is asked about.
struct RecordingEnvelope : simplify::EnvelopeCheck {
  mutable std::vector<std::pair<Vector3, Vector3>> segments;
  bool isTrianglePermitted(const Vector3&, const Vector3&, const Vector3&) const override { return true; }
  bool isSegmentPermitted(const Vector3& a, const Vector3& b) const override {
    segments.emplace_back(a, b);
    return true;
  }
};

// A UV seam is a border edge: where it leads from the kept vertex to a marked vertex it is tested
// against the border envelope, though it is an interior edge of one surface. gridPlane(4): vertex
// j·5 + i at (i/4, j/4); the seam runs down x = 0.5 through 2, 7, 12, 17, 22. Contracting 13 into
// 12 leaves the seam edges (7, 12) and (12, 17) and the plain edges (11, 12), (12, 16), ... at 12.
TEST(LoopChecks, AUvSeamToAMarkedVertexIsTestedAsABorder) {
  const Surface plane = gridPlane(4);
  CornerChannel uv;
  for (const Triangle& t : plane.triangles) {
    const Vector3 centroid =
        (plane.points[size_t(t[0])] + plane.points[size_t(t[1])] + plane.points[size_t(t[2])]) / 3.0;
    for (int32_t v : t) {
      const Vector3& p = plane.points[size_t(v)];
      uv.cornerValues.push_back({0.4 * p.x + (centroid.x > 0.5 ? 0.5 : 0.0), 0.8 * p.y});
    }
  }
  Simplification run = start(buildMesh(plane, {uv}), envelopeOptions());
  for (int32_t v : {7, 11, 12, 16, 17}) run.mesh.vertices[size_t(v)].envelopeFeature = 1;
  RecordingEnvelope envelope;
  simplify::DecimationContext context;
  context.envelope = &envelope;
  context.uvChannelCount = 1;
  context.firstUvChannel = 0;
  const Vector3 x = run.mesh.vertices[12].position;
  forceNext(run, 13, 12, x);
  run.decimate(simplify::triangleCount(*run.work) - 2, context);
  ASSERT_EQ(simplify::triangleCount(*run.work), int32_t(plane.triangles.size()) - 2);
  const std::vector<std::pair<Vector3, Vector3>> expected = {{run.mesh.vertices[7].position, x},
                                                             {x, run.mesh.vertices[17].position}};
  EXPECT_EQ(envelope.segments, expected);
}

// An edge that more than two triangles share already may stay so: only a contraction that adds
// such edges is refused. Three triangles share (0, 1); contracting 5 into 0 leaves that as it is.
TEST(LoopChecks, AnEdgeCrowdedBeforeMayStayCrowded) {
  Surface s;
  s.points = {Vector3(0, 0, 0),  Vector3(1, 0, 0),       Vector3(0.5, 1, 0),    Vector3(0.5, -1, 0),
              Vector3(0.5, 0, 1), Vector3(-0.5, 0.5, 0), Vector3(-0.5, -0.5, 0)};
  s.triangles = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {0, 2, 5}, {0, 5, 6}, {0, 6, 3}};
  Simplification run = start(buildMesh(s));
  ASSERT_EQ(crowdedEdgeCount(run.mesh), 1);
  forceNext(run, 5, 0, s.points[0]);
  run.decimate(simplify::triangleCount(*run.work) - 2);
  EXPECT_EQ(simplify::triangleCount(*run.work), 4);
  EXPECT_FALSE(run.mesh.triangles[3].alive || run.mesh.triangles[4].alive);
  EXPECT_EQ(crowdedEdgeCount(run.mesh), 1);
}

}  // namespace
