// The set-up of the state, the mesh's quadric terms and the contraction heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "simplify/contraction_heap.h"
#include "simplify/mesh_quadrics.h"
#include "simplify/work_state.h"
#include "state_fixtures.h"

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

using namespace simplify_test;
using simplify::SimplifyMesh;

Surface singleTriangle(double scale = 1.0) {
  Surface s;
  s.points = {Vector3(0, 0, 0), Vector3(scale, 0, 0), Vector3(0, scale, 0)};
  s.triangles = {{0, 1, 2}};
  return s;
}

TEST(CreateWork, EmptyAndSingleTriangleMeshes) {
  SimplifyMesh empty;
  empty.vertices.resize(2);
  auto none = simplify::createWork(empty.vertices, empty.channels, empty.triangles, plainOptions());
  simplify::Work_& n = simplify::workState(*none);
  EXPECT_EQ(n.triangleCount, 0);
  EXPECT_EQ(n.minimumDoubleArea, 1e-7);
  EXPECT_TRUE(n.contractionHeap.empty());

  SimplifyMesh one = buildMesh(singleTriangle());
  auto work = simplify::createWork(one.vertices, one.channels, one.triangles, plainOptions());
  simplify::Work_& w = simplify::workState(*work);
  EXPECT_EQ(w.contractionHeap.size(), 3u);
  for (int32_t v = 0; v < 3; ++v) {
    EXPECT_EQ(w.neighbourSets.size(v), 2);
    EXPECT_EQ(w.faceSets.size(v), 1);
  }
  EXPECT_EQ(w.colourChannel, -1);
  EXPECT_EQ(w.colourSpreadScale, 0.0);
}

TEST(CreateWork, DegeneracyThresholdFollowsTheSmallestRealArea) {
  struct Case {
    double smallestArea;  // of the one triangle
    double threshold;
  };
  // area 0.5 s²: 1e-6 gives 1e-6 / 128; 1 gives the cap 1e-7.
  for (const Case& c : {Case{1e-6, 1e-6 / 128}, Case{1.0, 1e-7}}) {
    SimplifyMesh mesh = buildMesh(singleTriangle(std::sqrt(2 * c.smallestArea)));
    auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
    EXPECT_NEAR(simplify::workState(*work).minimumDoubleArea, c.threshold, c.threshold * 1e-9);
  }
  // A triangle without area is left out of the smallest area.
  Surface s = singleTriangle(std::sqrt(2e-6));
  s.points.emplace_back(2.0, 0.0, 0.0);
  s.triangles.push_back({0, 1, 3});  // collinear
  SimplifyMesh mesh = buildMesh(s);
  auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
  EXPECT_NEAR(simplify::workState(*work).minimumDoubleArea, 1e-6 / 128, 1e-15);
}

TEST(CreateWork, ImportanceTermsPerTriangleOrOncePerVertex) {
  // The centre of gridPlane(2) has six triangles: with importance 1 its quadric carries 6 · 100 on
  // the diagonal beyond the planes in the plain mode, one 100 in the Continuous mode.
  for (const bool continuous : {false, true}) {
    double diagonal[2];
    for (const bool importance : {false, true}) {
      SimplifyMesh mesh = buildMesh(gridPlane(2));
      for (auto& v : mesh.vertices) v.importance = 1.0f;
      simplify::WorkOptions options;
      options.useImportance = importance;
      options.continuous = continuous;
      auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, options);
      diagonal[importance] = mesh.vertices[4].quadric.a(0, 0);
    }
    EXPECT_DOUBLE_EQ(diagonal[1] - diagonal[0], continuous ? 100.0 : 600.0);
  }
}

TEST(CreateWork, SeamFlagsAndPreservedEdges) {
  const Surface plane = gridPlane(2);
  // UVs cut along x = 0.5: the middle column has two values, the rest one.
  CornerChannel uv;
  for (size_t t = 0; t < plane.triangles.size(); ++t)
    for (int32_t v : plane.triangles[t]) {
      const bool right = t == 2 || t == 3 || t == 6 || t == 7;
      uv.cornerValues.push_back({plane.points[size_t(v)].x + (right ? 1.0 : 0.0), plane.points[size_t(v)].y});
    }
  SimplifyMesh mesh = buildMesh(plane, {uv});
  mesh.vertices[0].preserved = mesh.vertices[1].preserved = 1;
  auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
  for (int32_t v = 0; v < 9; ++v) EXPECT_EQ(mesh.vertices[size_t(v)].attributes().seamChannels[0], v % 3 == 1 ? 1 : 0) << v;
  simplify::Work_& w = simplify::workState(*work);
  EXPECT_EQ(w.neighbourSets.find(0, 1)->pair, -1);  // both ends preserved: no candidate
  EXPECT_EQ(w.contractionHeap.size(), 16u - 1u);
}

TEST(CreateWork, BadRecordsAreRefusedWithAClearError) {
  struct Case {
    const char* name;
    void (*spoil)(SimplifyMesh&);
  };
  const Case cases[] = {
      {"corner out of range", [](SimplifyMesh& m) { m.triangles[1].corners[2] = 99; }},
      {"negative corner", [](SimplifyMesh& m) { m.triangles[0].corners[0] = -1; }},
      {"value index out of range", [](SimplifyMesh& m) { m.triangles[0].cornerValue(0, 1) = 1000; }},
      {"missing value indices", [](SimplifyMesh& m) { m.triangles[2].cornerValues.pop_back(); }},
      {"NaN position", [](SimplifyMesh& m) { m.vertices[3].position.y = std::nan(""); }},
      {"infinite position", [](SimplifyMesh& m) { m.vertices[0].position.x = HUGE_VAL; }},
  };
  const Surface plane = gridPlane(2);
  for (const Case& c : cases) {
    SimplifyMesh mesh = buildMesh(plane, {fieldChannel(plane, simplify::kUvChannel, [](const Vector3& p) {
                                    return std::vector<double>{p.x, p.y};
                                  })});
    c.spoil(mesh);
    const SimplifyMesh before = mesh;
    try {
      simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("createWork"), std::string::npos) << e.what();
    }
    // Nothing of the records was touched.
    for (size_t t = 0; t < mesh.triangles.size(); ++t) EXPECT_EQ(bool(mesh.triangles[t].alive), bool(before.triangles[t].alive));
    for (size_t v = 0; v < mesh.vertices.size(); ++v) EXPECT_EQ(mesh.vertices[v].quadric.weight, 0.0) << c.name;
  }
}

// An envelope that lets everything through.
struct PermitAll : simplify::EnvelopeCheck {
  bool isTrianglePermitted(const Vector3&, const Vector3&, const Vector3&) const override { return true; }
  bool isSegmentPermitted(const Vector3&, const Vector3&) const override { return true; }
};

// The triangles' normals and areas outlive the set-up only in the modes that read them; where the
// volume terms or the Continuous rebuilds read them, contractions keep them as the corners stand.
TEST(CreateWork, TriangleShapesAreKeptOnlyWhereRead) {
  struct Case {
    const char* name;
    bool preserveVolume, continuous, envelope;
    bool current;  // kept, and computed again where corners move
  };
  const Case cases[] = {
      {"plain", false, false, false, false},
      {"Preserve Volume", true, false, false, true},
      {"Continuous", false, true, false, true},
      {"envelope", false, false, true, false},
  };
  const PermitAll envelope;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    simplify::WorkOptions options;
    options.preserveVolume = c.preserveVolume;
    options.continuous = c.continuous;
    options.envelope = c.envelope;
    Simplification run = start(buildMesh(icosphere(2)), options);
    const bool kept = c.preserveVolume || c.continuous || c.envelope;
    ASSERT_EQ(run.state().shapes.size(), kept ? run.mesh.triangles.size() : 0u);
    simplify::DecimationContext context;
    context.envelope = c.envelope ? &envelope : nullptr;
    ASSERT_EQ(run.decimate(simplify::triangleCount(*run.work) - 40, context), 0);
    ASSERT_EQ(run.state().shapes.size(), kept ? run.mesh.triangles.size() : 0u);
    if (!c.current) continue;
    int32_t checked = 0;
    for (size_t t = 0; t < run.mesh.triangles.size(); ++t) {
      if (!run.mesh.triangles[t].alive) continue;
      simplify::TriangleShape fresh;
      simplify::computeTriangleQuadrics(run.mesh.triangles[t], run.mesh.vertices, run.mesh.channels, fresh, nullptr);
      EXPECT_EQ(run.state().shapes[t].normal, fresh.normal) << t;
      EXPECT_EQ(run.state().shapes[t].area, fresh.area) << t;
      ++checked;
    }
    EXPECT_EQ(checked, simplify::triangleCount(*run.work));
  }
  // A loop given an envelope over a state built for none refuses before it changes anything.
  Simplification plain = start(buildMesh(icosphere(2)));
  simplify::DecimationContext context;
  context.envelope = &envelope;
  const int32_t before = simplify::triangleCount(*plain.work);
  EXPECT_THROW(plain.decimate(before - 40, context), std::invalid_argument);
  EXPECT_EQ(simplify::triangleCount(*plain.work), before);
}

TEST(CreateWork, EachGoalReadsTheRecordsItIsGiven) {
  // The state reads positions and corners in the records themselves: a goal driven over a copy of
  // them, the records it was built on gone, must read the copy and do what it does on those.
  Simplification reference = start(buildMesh(icosphere(3)));
  const int32_t target = simplify::triangleCount(*reference.work) / 3;
  auto built = std::make_unique<Simplification>(start(buildMesh(icosphere(3))));
  SimplifyMesh copy = built->mesh;
  const std::unique_ptr<simplify::Work> work = std::move(built->work);
  built.reset();
  ASSERT_EQ(reference.decimate(target), 0);
  ASSERT_EQ(simplify::decimateToTarget(*work, copy.vertices, copy.channels, copy.triangles, target, {}), 0);
  for (size_t v = 0; v < copy.vertices.size(); ++v)
    EXPECT_EQ(copy.vertices[v].position, reference.mesh.vertices[v].position) << v;
  for (size_t t = 0; t < copy.triangles.size(); ++t) {
    const simplify::SimplifyTriangle& a = copy.triangles[t];
    const simplify::SimplifyTriangle& b = reference.mesh.triangles[t];
    EXPECT_EQ(bool(a.alive), bool(b.alive)) << t;
    EXPECT_TRUE(std::equal(a.corners, a.corners + 3, b.corners)) << t;
  }
}

TEST(Records, ATrianglesColourTagKeepsEveryTextIdBesideItsAliveFlag) {
  simplify::SimplifyTriangle t;
  EXPECT_TRUE(t.alive);
  EXPECT_EQ(t.colourTag, 0u);
  t.colourTag = uint32_t(INT32_MAX);
  t.alive = 0;
  EXPECT_EQ(int64_t(t.colourTag), int64_t(INT32_MAX));
  EXPECT_FALSE(t.alive);
  t.alive = 1;
  t.colourTag = 7;
  EXPECT_TRUE(t.alive);
  EXPECT_EQ(t.colourTag, 7u);
}

TEST(MeshQuadrics, TriangleTerms) {
  SimplifyMesh mesh = buildMesh(singleTriangle(2.0));
  simplify::TriangleQuadrics q;
  simplify::TriangleShape t;
  simplify::computeTriangleQuadrics(mesh.triangles[0], mesh.vertices, mesh.channels, t, &q);
  EXPECT_EQ(t.normal, Vector3(0, 0, 1));
  EXPECT_EQ(t.area, 2.0);
  EXPECT_DOUBLE_EQ(t.volumeNormal().z, 2.0 / 3.0);
  EXPECT_EQ(t.volumeOffset(mesh.vertices[size_t(mesh.triangles[0].corners[0])].position), 0.0);
  EXPECT_EQ(q.quadric.weight, 1.0);

  Surface collinear = singleTriangle();
  collinear.points[2] = Vector3(3, 0, 0);
  SimplifyMesh flat = buildMesh(collinear);
  simplify::computeTriangleQuadrics(flat.triangles[0], flat.vertices, flat.channels, t, &q);
  EXPECT_EQ(t.normal, Vector3(0.0));
  EXPECT_EQ(t.area, 0.0);
  EXPECT_EQ(q.quadric.weight, 1.0);
  EXPECT_EQ(simplify::positionCost(q.quadric, Vector3(5, 5, 5)), 0.0);
}

// Edge terms: planes through the edge perpendicular to its triangles, by the border weight that
// applies, over the number of triangles.
TEST(MeshQuadrics, EdgeTermsByKindOfBorder) {
  struct Case {
    const char* name;
    int32_t triangles;     // 1: border, 2: interior
    bool uvSeam, colourSeam, otherSurface;
    double foldCosine;     // of the two normals (1: flat)
    bool continuous;
    double weight;         // expected weight of the edge's quadric
  };
  const Case cases[] = {
      {"boundary", 1, true, true, false, 1.0, false, 20.0},
      {"smooth interior", 2, false, false, false, 1.0, false, 0.0},
      {"smooth interior, continuous", 2, false, false, false, 1.0, true, 1.0},
      {"uv and half-strength colour seams", 2, true, true, false, 1.0, false, 5.0},
      {"surface border", 2, false, false, true, 1.0, false, 7.0},
      {"fold", 2, false, false, false, -0.995, false, 20.0},
      {"almost a fold", 2, false, false, false, -0.98, false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The edge from 0 to 1 along x; triangle 0 above it in the plane z = 0, triangle 1 rotated
    // about the edge so that the normals make the given cosine.
    const double angle = std::acos(c.foldCosine);
    Surface s;
    s.points = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0.5, 1, 0),
                Vector3(0.5, -std::cos(angle), -std::sin(angle))};
    s.triangles = {{0, 1, 2}};
    if (c.triangles == 2) s.triangles.push_back({1, 0, 3});
    SimplifyMesh mesh = buildMesh(s);
    mesh.channels.resize(2);
    mesh.channels[0].kind = simplify::kColourChannel;
    mesh.channels[0].borderWeight = 5.0;
    mesh.channels[1].kind = simplify::kUvChannel;
    mesh.channels[1].borderWeight = 5.0;
    if (c.otherSurface) mesh.triangles.back().surface = mesh.texts.intern("Other");
    std::vector<simplify::TriangleShape> shapes(mesh.triangles.size());
    for (size_t t = 0; t < mesh.triangles.size(); ++t)
      simplify::computeTriangleQuadrics(mesh.triangles[t], mesh.vertices, mesh.channels, shapes[t], nullptr);
    const uint8_t seams[2] = {uint8_t(c.colourSeam), uint8_t(c.uvSeam)};
    const int32_t faces[2] = {0, 1};
    simplify::EdgeTerms edge;
    edge.smaller = 0;
    edge.larger = 1;
    edge.triangles = faces;
    edge.triangleCount = c.triangles;
    edge.channelSeams = seams;
    edge.colourSeamFactor = 0.5;
    const simplify::Quadric e = simplify::buildEdgeQuadric(mesh.vertices, mesh.triangles, shapes, edge, mesh.channels, 20.0,
                                                           7.0, c.continuous);
    EXPECT_NEAR(e.weight, c.weight, 1e-12);
    // Both ends receive it; points on the edge's line cost nothing.
    EXPECT_EQ(mesh.vertices[0].quadric.weight, e.weight);
    EXPECT_EQ(mesh.vertices[1].quadric.weight, e.weight);
    EXPECT_NEAR(simplify::positionCost(e, Vector3(0.3, 0.0, 0.0)), 0.0, 1e-12);
    if (c.weight > 0.0 && !c.continuous) {
      // Leaving the edge sideways within triangle 0's plane costs weight / n per triangle.
      EXPECT_GT(simplify::positionCost(e, Vector3(0.3, 0.1, 0.0)), 0.0);
    }
  }
}

// A state over `vertexCount` vertices on a path 0-1-2-..., without triangles: its pairs' costs are
// pushed by hand.
std::unique_ptr<simplify::Work> pathState(SimplifyMesh& mesh, int32_t vertexCount) {
  mesh.vertices.resize(size_t(vertexCount));
  auto work = simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, plainOptions());
  simplify::Work_& w = simplify::workState(*work);
  std::vector<int32_t> counts(size_t(vertexCount), 2);
  w.neighbourSets.reset(counts);
  for (int32_t v = 0; v + 1 < vertexCount; ++v) {
    w.neighbourSets.insert(v, simplify::Neighbour{v + 1, -1});
    w.neighbourSets.insert(v + 1, simplify::Neighbour{v, -1});
  }
  return work;
}

// An entry keeps its cost in 12 bytes, bit for bit: the heap orders the costs the pair evaluation
// found, signed zeros, the smallest subnormal and the infinity of a pair that goes last included.
TEST(ContractionHeap, EntriesKeepEveryCostBitForBit) {
  const double costs[] = {0.0, -0.0, 4.9406564584124654e-324, 1.0 / 3.0, std::nextafter(1.0, 2.0), 1e300, HUGE_VAL, -2.5};
  for (const double cost : costs) {
    const simplify::HeapEntry entry(cost, 7);
    const double back = entry.cost();
    EXPECT_EQ(std::memcmp(&back, &cost, sizeof cost), 0) << cost;
    EXPECT_EQ(entry.pair, 7);
  }
  static_assert(sizeof(simplify::HeapEntry) == 12, "no padding");
}

// Freed pair slots come back last freed first, before any new slot is made.
#ifdef __linux__
TEST(ContractionHeap, RoomTheLoopLeavesBehindIsGivenBack) {
  Simplification run = start(buildMesh(icosphere(5)));
  const std::vector<simplify::HeapEntry>& heap = run.state().contractionHeap;
  const size_t before = heap.size();
  ASSERT_GT(before * sizeof(simplify::HeapEntry), size_t(1) << 18);
  ASSERT_EQ(run.decimate(simplify::triangleCount(*run.work) / 10), 0);
  ASSERT_LT(heap.size(), before / 5);
  // Beyond the entries and the last 64 KB the loop may leave before it gives room back, no page of
  // the room the heap filled at the start is resident any more.
  const uintptr_t page = 4096;
  const uintptr_t begin =
      (reinterpret_cast<uintptr_t>(heap.data() + heap.size()) + (uintptr_t(1) << 16) + page - 1) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(heap.data() + before) & ~(page - 1);
  ASSERT_GT(end, begin + 16 * page);
  std::vector<unsigned char> resident((end - begin) / page);
  ASSERT_EQ(::mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()), 0);
  size_t residentCount = 0;
  for (unsigned char r : resident) residentCount += r & 1;
  EXPECT_EQ(residentCount, 0u);
  // The entries themselves are kept: still a heap, each over live candidates.
  for (size_t i = 1; i < heap.size(); ++i) EXPECT_LE(heap[(i - 1) / 2].cost(), heap[i].cost()) << i;
  for (const simplify::HeapEntry& e : heap) EXPECT_GE(run.state().pairs[size_t(e.pair)].first, 0);
}
#endif

TEST(ContractionHeap, FreedSlotsAreReusedLastFreedFirst) {
  SimplifyMesh mesh;
  auto work = pathState(mesh, 7);
  simplify::Work_& w = simplify::workState(*work);
  int32_t slots[6];
  for (int32_t a = 0; a < 6; ++a) slots[a] = simplify::newVertexPair(w, a, a + 1);
  for (int32_t a : {1, 3, 0}) simplify::removeVertexPair(w, a, a + 1);
  for (int32_t a : {0, 3, 1}) {
    EXPECT_EQ(w.pairs[size_t(slots[a])].first, -1) << a;  // free until given out again
    EXPECT_EQ(simplify::newVertexPair(w, a, a + 1), slots[a]) << a;
    w.pairs[size_t(slots[a])] = simplify::CandidatePair{a, a + 1};
  }
  EXPECT_EQ(w.pairs.size(), 6u);
  simplify::removeVertexPair(w, 5, 6);
  simplify::removeVertexPair(w, 2, 3);
  EXPECT_EQ(simplify::newVertexPair(w, 2, 3), slots[2]);
  EXPECT_EQ(simplify::newVertexPair(w, 5, 6), slots[5]);
  EXPECT_EQ(w.pairs.size(), 6u);
}

TEST(ContractionHeap, OrderSlotsAndRemovals) {
  // Six pairs on a path of vertices 0-1-2-3-4-5-6, their costs pushed by hand.
  SimplifyMesh mesh;
  auto work = pathState(mesh, 7);
  simplify::Work_& w = simplify::workState(*work);
  auto push = [&](int32_t a, double cost) { simplify::pushContraction(w, cost, simplify::newVertexPair(w, a, a + 1)); };
  auto slotsConsistent = [&] {
    for (size_t i = 0; i < w.contractionHeap.size(); ++i)
      if (w.heapIndices[size_t(w.contractionHeap[i].pair)] != int32_t(i)) return false;
    for (size_t i = 1; i < w.contractionHeap.size(); ++i)
      if (w.contractionHeap[(i - 1) / 2].cost() > w.contractionHeap[i].cost()) return false;
    return true;
  };
  push(0, 3.0);
  push(1, 1.0);
  push(2, 2.0);
  EXPECT_EQ(w.contractionHeap[0].cost(), 1.0);
  EXPECT_TRUE(slotsConsistent());
  // Equal costs: the one pushed first stays on top.
  push(3, 1.0);
  EXPECT_EQ(w.contractionHeap[0].pair, w.neighbourSets.find(1, 2)->pair);
  EXPECT_TRUE(slotsConsistent());
  push(4, 5.0);
  push(5, 0.5);
  // Removing the last slot only shrinks; removing from the middle keeps the order; a missing pair
  // changes nothing.
  const int32_t last = w.contractionHeap.back().pair;
  for (int32_t a = 0; a < 6; ++a)
    if (w.neighbourSets.find(a, a + 1)->pair == last) simplify::removeVertexPair(w, a + 1, a);
  EXPECT_EQ(w.contractionHeap.size(), 5u);
  EXPECT_TRUE(slotsConsistent());
  simplify::removeVertexPair(w, 0, 1);
  simplify::removeVertexPair(w, 0, 1);
  simplify::removeVertexPair(w, 2, 5);
  EXPECT_EQ(w.contractionHeap.size(), 4u);
  EXPECT_TRUE(slotsConsistent());
  double previous = -HUGE_VAL;
  while (!w.contractionHeap.empty()) {
    EXPECT_GE(w.contractionHeap[0].cost(), previous);
    previous = w.contractionHeap[0].cost();
    simplify::popContraction(w);
    EXPECT_TRUE(slotsConsistent());
  }
}

TEST(ContractionHeap, AmongChildrenOfEqualCostTheLeftOneRises) {
  // Seven pairs on a path, pushed so that the heap holds 0; 1, 1; 2, 2, 2, 2 level by level: each
  // removal of the top must lift the left one of two equal children, which decides the order of
  // equal costs (and with it which of many equally cheap contractions comes first).
  SimplifyMesh mesh;
  auto work = pathState(mesh, 8);
  simplify::Work_& w = simplify::workState(*work);
  const double costs[] = {0.0, 1.0, 1.0, 2.0, 2.0, 2.0, 2.0};
  std::vector<int32_t> firstOf;  // by slot, the pair's smaller vertex
  for (int32_t a = 0; a < 7; ++a) {
    const int32_t slot = simplify::newVertexPair(w, a, a + 1);
    simplify::pushContraction(w, costs[a], slot);
    firstOf.resize(std::max(firstOf.size(), size_t(slot) + 1));
    firstOf[size_t(slot)] = a;
  }
  std::vector<int32_t> popped;
  while (!w.contractionHeap.empty()) {
    popped.push_back(firstOf[size_t(w.contractionHeap[0].pair)]);
    simplify::popContraction(w);
  }
  EXPECT_EQ(popped, (std::vector<int32_t>{0, 1, 2, 4, 3, 5, 6}));
}

TEST(ContractionHeap, ARemovalLiftsTheMovedEntryAboveADearerParent) {
  // Seven pairs on a path, pushed so that the heap holds 1; 10, 2; 11, 12, 3, 4 level by level.
  SimplifyMesh mesh;
  auto work = pathState(mesh, 8);
  simplify::Work_& w = simplify::workState(*work);
  const double costs[] = {1.0, 10.0, 2.0, 11.0, 12.0, 3.0, 4.0};
  for (int32_t a = 0; a < 7; ++a) simplify::pushContraction(w, costs[a], simplify::newVertexPair(w, a, a + 1));
  ASSERT_EQ(w.contractionHeap[3].cost(), 11.0);
  // Removing 11 (below 10) brings 4 into its slot: 4 must rise above 10.
  simplify::removeVertexPair(w, 3, 4);
  for (size_t i = 0; i < w.contractionHeap.size(); ++i) {
    EXPECT_EQ(w.heapIndices[size_t(w.contractionHeap[i].pair)], int32_t(i));
    if (i > 0) {
      EXPECT_LE(w.contractionHeap[(i - 1) / 2].cost(), w.contractionHeap[i].cost()) << "slot " << i;
    }
  }
  std::vector<double> popped;
  while (!w.contractionHeap.empty()) {
    popped.push_back(w.contractionHeap[0].cost());
    simplify::popContraction(w);
  }
  EXPECT_EQ(popped, (std::vector<double>{1.0, 2.0, 3.0, 4.0, 10.0, 12.0}));
}

}  // namespace
