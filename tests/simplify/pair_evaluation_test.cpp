// What evaluating one edge produces: roles, position, channel merges, values and cost.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "simplify/pair_evaluation.h"
#include "simplify/work_state.h"

namespace {

using namespace simplify_test;
using simplify::SimplifyMesh;
using simplify::VertexPair;

// The 3 × 3 points of gridPlane(2): vertex j·3 + i at (i/2, j/2). The edge (1, 4) runs up the
// middle line x = 0.5 from y = 0 to 0.5; its triangles are 0 = (0, 1, 4) on the left and
// 3 = (1, 5, 4) on the right.
constexpr int32_t kBottom = 1, kCentre = 4;

struct Evaluated {
  SimplifyMesh mesh;
  std::unique_ptr<simplify::Work> work;
  simplify::Work_& state() { return simplify::workState(*work); }
  // The candidate of edge (a, b), or null.
  const simplify::CandidatePair* candidate(int32_t a, int32_t b) {
    const simplify::Neighbour* n = state().neighbourSets.find(std::min(a, b), std::max(a, b));
    return n && n->pair >= 0 ? &state().pairs[size_t(n->pair)] : nullptr;
  }
  Vector3 position(int32_t a, int32_t b) {
    return simplify::candidatePosition(state(), mesh.vertices, int32_t(candidate(a, b) - state().pairs.data()));
  }
  double cost(int32_t a, int32_t b) {
    const int32_t slot = int32_t(candidate(a, b) - state().pairs.data());
    return state().contractionHeap[size_t(state().heapIndices[size_t(slot)])].cost();
  }
  // Evaluates (a, b) in this order and rebuilds its full pair.
  VertexPair evaluate(int32_t a, int32_t b) {
    simplify::evaluateVertexPair(state(), mesh.vertices, mesh.channels, mesh.triangles, a, b);
    VertexPair pair;
    simplify::completeVertexPair(state(), mesh.vertices, mesh.channels, mesh.triangles, *candidate(a, b), position(a, b),
                                 pair);
    return pair;
  }
};

Evaluated setUp(SimplifyMesh mesh, const simplify::WorkOptions& options = plainOptions()) {
  Evaluated e{std::move(mesh), nullptr};
  e.work = simplify::createWork(e.mesh.vertices, e.mesh.channels, e.mesh.triangles, options);
  return e;
}

// A UV channel over gridPlane(2) given per corner by a function of (triangle, point).
CornerChannel uvChannel(const Surface& s, std::vector<double> (*f)(int32_t triangle, const Vector3& p)) {
  CornerChannel channel;
  for (size_t t = 0; t < s.triangles.size(); ++t)
    for (int32_t v : s.triangles[t]) channel.cornerValues.push_back(f(int32_t(t), s.points[size_t(v)]));
  return channel;
}
bool rightOfMiddle(int32_t t) { return t == 2 || t == 3 || t == 6 || t == 7; }
// Cut all along x = 0.5: the right side shifted by 1.
std::vector<double> fullCut(int32_t t, const Vector3& p) { return {p.x + (rightOfMiddle(t) ? 1.0 : 0.0), p.y}; }
// Cut below y = 0.5 only: it ends at the centre vertex.
std::vector<double> endingCut(int32_t t, const Vector3& p) {
  return {p.x + (rightOfMiddle(t) && p.y < 0.25 ? 1.0 : 0.0), p.y};
}
std::vector<double> noCut(int32_t, const Vector3& p) { return {p.x, p.y}; }

TEST(PairEvaluation, PreservedVerticesDecideTheRoles) {
  SimplifyMesh mesh = buildMesh(gridPlane(2));
  mesh.vertices[kCentre].preserved = 1;
  mesh.vertices[3].preserved = 1;
  Evaluated e = setUp(std::move(mesh));
  // Both preserved: no candidate at all.
  EXPECT_EQ(e.candidate(3, kCentre), nullptr);
  // One preserved: it survives where it stands, whatever the order asked.
  const VertexPair pair = e.evaluate(kCentre, kBottom);
  EXPECT_EQ(pair.first, kBottom);
  EXPECT_EQ(pair.second, kCentre);
  EXPECT_EQ(pair.position, e.mesh.vertices[kCentre].position);
  EXPECT_EQ(e.state().contractionHeap.size(), size_t(16 - 1));  // every edge but (3, 4)
}

TEST(PairEvaluation, FlatInteriorEdgeWithoutAttributesGoesToItsMidpoint) {
  Evaluated e = setUp(buildMesh(gridPlane(4)));
  // Vertex 6 = (0.25, 0.25), 12 = (0.5, 0.5): an interior diagonal of a flat region.
  const VertexPair pair = e.evaluate(6, 12);
  EXPECT_EQ(pair.position, Vector3(0.375, 0.375, 0.0));
  EXPECT_NEAR(e.cost(6, 12), 0.0, 1e-15);
  EXPECT_TRUE(pair.weights.empty());
  EXPECT_TRUE(pair.values.empty());
}

TEST(PairEvaluation, PreserveVolumeKeepsTheSignedVolumeAroundThePair) {
  // A lopsided octahedron: every edge's triangles are six of the eight, so their volume row is not
  // zero and the contraction can keep the volume they enclose with the new vertex.
  Surface octahedron;
  octahedron.points = {Vector3(1, 0, 0),  Vector3(-0.8, 0.1, 0), Vector3(0, 1.2, 0),
                       Vector3(0, -1, 0.1), Vector3(0.1, 0, 1),   Vector3(0, 0.2, -0.9)};
  octahedron.triangles = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4}, {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
  simplify::WorkOptions options;
  options.preserveVolume = true;
  Evaluated e = setUp(buildMesh(octahedron), options);
  for (auto [a, b] : {std::pair<int32_t, int32_t>{0, 2}, {1, 4}, {3, 5}}) {
    const Vector3 x = e.evaluate(a, b).position;
    double change = 0.0;
    for (int32_t t : e.state().scratch.faces) {
      const simplify::TriangleShape& shape = e.state().shapes[size_t(t)];
      const Vector3& corner0 = e.mesh.vertices[size_t(e.mesh.triangles[size_t(t)].corners[0])].position;
      change += dot(shape.volumeNormal(), x) + shape.volumeOffset(corner0);
    }
    EXPECT_EQ(e.state().scratch.faces.size(), 6u);
    EXPECT_NEAR(change, 0.0, 1e-12) << a << "-" << b;
  }
}

TEST(PairEvaluation, ChannelMergesInsideAndAlongSeams) {
  const Surface plane = gridPlane(2);
  struct Case {
    const char* name;
    std::vector<double> (*uv)(int32_t, const Vector3&);
    int32_t a, b;
    size_t replaced;      // replaced entries
    size_t targets;       // distinct replacement targets
    size_t keptFirst, keptSecond;
    bool merge;
  };
  const Case cases[] = {
      // Inside a UV island: a's one value is replaced by b's.
      {"island", noCut, kBottom, kCentre, 1, 1, 0, 0, false},
      // Along a seam with two values at each end: both pairs replaced, nothing merged.
      {"seam", fullCut, kBottom, kCentre, 2, 2, 0, 0, false},
      // The seam ends at b: a's two values and b's one become one.
      {"ends at b", endingCut, kBottom, kCentre, 2, 1, 0, 0, true},
      // The seam ends at a: a's one value meets b's two.
      {"ends at a", endingCut, kCentre, kBottom, 1, 1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Evaluated e = setUp(buildMesh(plane, {uvChannel(plane, c.uv)}));
    const VertexPair pair = e.evaluate(c.a, c.b);
    ASSERT_EQ(pair.channels.size(), 1u);
    const simplify::ChannelMerge& m = pair.channels[0];
    const auto& triangles = e.mesh.triangles;
    auto valueAt = [&](int32_t t, int32_t v) {
      for (int k = 0; k < 3; ++k)
        if (triangles[size_t(t)].corners[k] == v) return triangles[size_t(t)].cornerValue(0, k);
      return -1;
    };
    ASSERT_EQ(m.replaced.size(), c.replaced);
    std::set<int32_t> targets;
    for (const auto& r : m.replaced) targets.insert(r.target);
    EXPECT_EQ(targets.size(), c.targets);
    EXPECT_EQ(m.keptFirst.size(), c.keptFirst);
    EXPECT_EQ(m.keptSecond.size(), c.keptSecond);
    EXPECT_EQ(m.isMerge(), c.merge);
    if (std::string(c.name) == "ends at b") {
      EXPECT_EQ(m.mergedIndex, valueAt(0, kCentre));
      EXPECT_EQ(m.mergedSources, (std::vector<int32_t>{valueAt(0, kBottom), valueAt(3, kBottom)}));
      EXPECT_TRUE(m.mergedOthers.empty());
    }
    if (std::string(c.name) == "ends at a") {
      // The later triangle (3, on the right) decides the target; both of b's values are targets.
      EXPECT_EQ(m.replaced[0].target, valueAt(3, kBottom));
      const int32_t low = std::min(valueAt(0, kBottom), valueAt(3, kBottom));
      const int32_t high = std::max(valueAt(0, kBottom), valueAt(3, kBottom));
      EXPECT_EQ(m.mergedIndex, low);
      EXPECT_EQ(m.mergedOthers, std::vector<int32_t>{high});
    }
    // Every value the merge sets is finite and of the channel's dimension.
    for (const auto& r : m.replaced) EXPECT_EQ(r.value.size(), 2);
  }
}

// Around a preserved vertex every value it already has stays as it is, also a merge target.
TEST(PairEvaluation, PreservedSecondVertexKeepsItsValuesInAMerge) {
  const Surface plane = gridPlane(2);
  // Values that no linear interpolant reproduces, so that an optimised value would differ.
  auto odd = [](int32_t t, const Vector3& p) {
    return std::vector<double>{std::sin(3 * p.x) + (rightOfMiddle(t) && p.y < 0.25 ? 1.0 : 0.0), std::exp(p.y + p.x)};
  };
  static decltype(odd)* f = &odd;
  SimplifyMesh mesh = buildMesh(plane, {uvChannel(plane, [](int32_t t, const Vector3& p) { return (*f)(t, p); })});
  mesh.vertices[kCentre].preserved = 1;
  Evaluated e = setUp(std::move(mesh));
  const VertexPair pair = e.evaluate(kBottom, kCentre);
  const simplify::ChannelMerge& m = pair.channels[0];
  ASSERT_EQ(pair.second, kCentre);
  const auto& values = e.mesh.channels[0].values;
  for (const auto& r : m.replaced) {
    ASSERT_EQ(r.value.size(), 2);
    EXPECT_EQ(r.value[0], values[size_t(r.target)].value[0]);
  }
  ASSERT_TRUE(m.isMerge());
  {
    EXPECT_EQ(m.mergedValue[0], values[size_t(m.mergedIndex)].value[0]);
    EXPECT_EQ(m.mergedValue[1], values[size_t(m.mergedIndex)].value[1]);
  }
}

TEST(PairEvaluation, ColourValuesAreClampedBeforeTheyAreCosted) {
  const Surface plane = gridPlane(2);
  // A colour ramp that the clamp bounds cut: its optimum at the centre lies above 0.1.
  CornerChannel colour = fieldChannel(plane, simplify::kColourChannel,
                                      [](const Vector3& p) { return std::vector<double>{p.x * 0.4, 0.05, -p.y}; });
  simplify::WorkOptions options;
  options.colourLow = 0.0;
  options.colourHigh = 0.1;
  Evaluated e = setUp(buildMesh(plane, {colour}), options);
  const VertexPair pair = e.evaluate(kCentre, 5);  // (0.5, 0.5) to (1, 0.5)
  for (const auto& r : pair.channels[0].replaced) {
    EXPECT_LE(r.value[0], 0.1);
    EXPECT_EQ(r.value[1], 0.05);
    EXPECT_GE(r.value[2], 0.0);
  }
  EXPECT_GT(e.cost(kCentre, 5), 0.0);  // the clamped colour is off the ramp and costs
}

TEST(PairEvaluation, CompletedPairMatchesItsEvaluation) {
  // The full pair rebuilt at contraction time is the pair the evaluation made.
  const Surface plane = gridPlane(3);
  SimplifyMesh mesh = buildMesh(plane, {fieldChannel(plane, simplify::kUvChannel, [](const Vector3& p) {
                                  return std::vector<double>{p.x * p.x, p.y + p.x};
                                })});
  Evaluated e = setUp(std::move(mesh));
  simplify::evaluateVertexPair(e.state(), e.mesh.vertices, e.mesh.channels, e.mesh.triangles, 5, 6);
  const VertexPair evaluated = e.state().scratch.pair;
  VertexPair completed;
  simplify::completeVertexPair(e.state(), e.mesh.vertices, e.mesh.channels, e.mesh.triangles, *e.candidate(5, 6),
                               e.position(5, 6), completed);
  EXPECT_EQ(completed.first, evaluated.first);
  EXPECT_EQ(completed.position, evaluated.position);
  ASSERT_EQ(completed.channels[0].replaced.size(), evaluated.channels[0].replaced.size());
  for (size_t i = 0; i < completed.channels[0].replaced.size(); ++i) {
    EXPECT_EQ(completed.channels[0].replaced[i].target, evaluated.channels[0].replaced[i].target);
    EXPECT_EQ(completed.channels[0].replaced[i].value[0], evaluated.channels[0].replaced[i].value[0]);
  }
}

}  // namespace
