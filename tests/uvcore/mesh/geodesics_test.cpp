#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "mathlib/random.h"
#include "mathlib/triangulation.h"
#include "mesh_fixtures.h"
#include "uvcore/mesh/geodesics.h"
#include "uvcore/mesh/patch_triangulation.h"
#include "uvcore/mesh/triangle_list.h"

namespace {

using meshtest::TestMesh;
using meshtest::Vector3;

// A triangle mesh with its adjacency and edge map, as the flattening hands them over.
struct Chart {
  TestMesh mesh;
  uvcore::TriangleList triangles;
  uvcore::VertexAdjacency adjacency;
  uvcore::EdgeTriangleMap edges;
  void finish() {
    triangles = meshtest::trianglesOf(mesh.polygons);
    uvcore::buildAdjacencyFromTriangles(adjacency, edges, triangles);
  }
  uvcore::DistanceTable distancesFrom(const std::vector<int32_t>& sources, double limit = DBL_MAX) {
    uvcore::DistanceTable table;
    uvcore::computeGeodesicDistances(table, mesh.points, triangles, adjacency, edges, sources, limit);
    return table;
  }
};

TEST(GeodesicUpdate, UnfoldsAcrossTheEdgeAndSurvivesAZeroLengthEdge) {
  // Source at (0.5, -1): A = (0, 0), B = (1, 0) at distance sqrt(1.25); C on the far side.
  const double d = std::sqrt(1.25);
  EXPECT_NEAR(uvcore::geodesicUpdate({0, 0, 0}, d, {1, 0, 0}, d, {0.5, 1, 0}), 2.0, 1e-12);
  // The same with C folded up out of the plane: measured in the plane of A, B, C.
  EXPECT_NEAR(uvcore::geodesicUpdate({0, 0, 0}, d, {1, 0, 0}, d, {0.5, 0, 1}), 2.0, 1e-12);
  // A and B in one place: continue straight from A instead of dividing by zero.
  const double z = uvcore::geodesicUpdate({1, 0, 0}, 1.0, {1, 0, 0}, 1.0, {2, 0, 0});
  EXPECT_DOUBLE_EQ(z, 2.0);
}

// The estimate written out plainly: both mirror images of the virtual source, each distance its own
// root, the larger kept; the straight fallback formed up front. The march's inlined form must give
// the same bits, in every branch of the source placement and on the fallbacks.
double plainUpdate(const Vector3& a, double dA, const Vector3& b, double dB, const Vector3& c) {
  Vector3 e = b - a;
  const double L = mathlib::length(e);
  const Vector3 w = c - a;
  const double fallback = dA + mathlib::length(w);
  if (L == 0.0) return fallback;
  e = e / L;
  const Vector3 f = mathlib::cross(mathlib::normalize(mathlib::cross(e, w)), e);
  const double cx = mathlib::dot(w, e), cy = mathlib::dot(w, f);
  const double aa = dB * dB, bb = dA * dA, l = L * L, d = bb - aa, q = (2.0 * (aa + bb) - l) * l;
  double sx, sy = 0.0;
  if (q >= d * d) {
    sx = (bb + l - aa) / (2.0 * L);
    sy = std::sqrt(q - d * d) / (2.0 * L);
  } else if (dA > std::fabs(L) + dB) {
    sx = (L + dB + dA) / 2.0;
  } else if (dB > std::fabs(L) + dA) {
    sx = (L - dB - dA) / 2.0;
  } else {
    sx = (L - dB + dA) / 2.0;
  }
  const double d1 = std::sqrt((cx - sx) * (cx - sx) + (cy - sy) * (cy - sy));
  const double d2 = std::sqrt((cx - sx) * (cx - sx) + (cy + sy) * (cy + sy));
  const double result = std::max(d1, d2);
  return std::isnan(result) ? fallback : result;
}

TEST(GeodesicUpdate, SameBitsAsThePlainEstimateInEveryBranch) {
  struct Case {
    Vector3 a, b, c;
    double dA, dB;
    const char* what;
  };
  const double nan = std::nan("");
  const Case fixed[] = {
      {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, 1.118, 1.118, "source across the edge"},
      {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, 5.0, 0.5, "A beyond B by more than the edge"},
      {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, 0.5, 5.0, "B beyond A by more than the edge"},
      {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, 0.0, 0.0, "both ends at the source"},
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1.0, 2.0, "C on the edge's line"},
      {{1, 2, 3}, {1, 2, 3}, {2, 2, 3}, 0.25, 7.0, "A and B in one place"},
      {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, nan, 1.0, "no distance at A"},
      {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, 1.0, nan, "no distance at B"},
      {{0, 0, 0}, {1e-300, 0, 0}, {0.5, 1, 0}, 1.0, 1.0, "an edge too short to square"},
  };
  auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  for (const Case& k : fixed)
    EXPECT_TRUE(same(uvcore::geodesicUpdate(k.a, k.dA, k.b, k.dB, k.c), plainUpdate(k.a, k.dA, k.b, k.dB, k.c)))
        << k.what;
  // Random fronts over random triangles reach every branch many times over, ties of the two
  // roots included (C on the edge's line).
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0), distance(0.0, 3.0);
  int differing = 0;
  for (int i = 0; i < 20000; ++i) {
    const Vector3 a(coordinate(random), coordinate(random), coordinate(random));
    const Vector3 b(coordinate(random), coordinate(random), coordinate(random));
    const Vector3 c = i % 10 == 0 ? a + (b - a) * coordinate(random)
                                  : Vector3(coordinate(random), coordinate(random), coordinate(random));
    const double dA = distance(random), dB = distance(random);
    if (!same(uvcore::geodesicUpdate(a, dA, b, dB, c), plainUpdate(a, dA, b, dB, c))) ++differing;
  }
  EXPECT_EQ(differing, 0);
}

TEST(GeodesicDistances, FlatSquareWithOrWithoutTheDiagonal) {
  for (bool withDiagonal : {true, false}) {
    Chart c;
    // Diagonal 0-2 is an edge in the first case; 1-3 in the second.
    c.mesh.build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                 withDiagonal ? std::vector<std::vector<int32_t>>{{0, 1, 2}, {0, 2, 3}}
                              : std::vector<std::vector<int32_t>>{{0, 1, 3}, {1, 2, 3}});
    c.finish();
    EXPECT_NEAR(c.distancesFrom({0}).at(2), std::sqrt(2.0), 1e-12) << withDiagonal;
  }
}

TEST(GeodesicDistances, PlanarGridIsCloseToEuclidean) {
  Chart c;
  std::mt19937 rng(3);
  c.mesh.buildTriangleGrid(20, 20, 0.5, [&](int, int) { return rng() % 2 == 0; });
  c.finish();
  const int32_t source = 21 * 10 + 10;  // the centre
  const uvcore::DistanceTable d = c.distancesFrom({source});
  ASSERT_EQ(d.size(), 441u);
  double worst = 0.0;
  for (const auto& e : d) {
    const double exact = mathlib::length(c.mesh.points[size_t(e.vertex)].position - c.mesh.points[size_t(source)].position);
    EXPECT_GE(e.value, exact - 1e-9);
    if (exact > 0) worst = std::max(worst, e.value / exact - 1.0);
  }
  EXPECT_LT(worst, 0.05);
}

TEST(GeodesicDistances, FoldedPairMeasuresTheUnfoldedDistance) {
  Chart c;
  // Triangles C-A-B and A-D-B share edge A-B; D is folded up by 90 degrees.
  c.mesh.build({{-1, 0.5, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0.5, 1}}, {{0, 1, 2}, {1, 3, 2}});
  c.finish();
  EXPECT_NEAR(c.distancesFrom({0}).at(3), 2.0, 1e-12);
}

TEST(GeodesicDistances, ZeroLengthEdgeGivesFiniteDistances) {
  Chart c;
  // Vertices 1 and 2 sit in one place; both neighbour the source.
  c.mesh.build({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0.5, 0}, {3, 0, 0}}, {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}});
  c.finish();
  const uvcore::DistanceTable d = c.distancesFrom({0});
  for (const auto& e : d) {
    EXPECT_TRUE(std::isfinite(e.value)) << e.vertex;
    EXPECT_LT(e.value, 10.0) << e.vertex;
  }
  EXPECT_NEAR(d.at(3), 1.0 + std::sqrt(1.25), 1e-12);
}

TEST(GeodesicDistances, LimitUnreachedAndForeignVertices) {
  Chart c;
  c.mesh.buildTriangleGrid(3, 3, 1.0, [](int, int) { return true; });
  c.finish();
  // Limit 0: only the source and its neighbours get a distance.
  const uvcore::DistanceTable limited = c.distancesFrom({0}, 0.0);
  for (const auto& e : limited) {
    const bool near = e.vertex == 0 || c.adjacency.at(0).contains(e.vertex);
    EXPECT_EQ(e.value != DBL_MAX, near) << e.vertex;
  }
  // A source outside the adjacency is ignored; looking such a vertex up finds nothing.
  const uvcore::DistanceTable none = c.distancesFrom({999});
  for (const auto& e : none) EXPECT_EQ(e.value, DBL_MAX);
  EXPECT_EQ(none.find(999), nullptr);
  uvcore::DistanceTable table = c.distancesFrom({0});
  EXPECT_THROW(uvcore::distanceOf(table, 999), std::out_of_range);
  EXPECT_DOUBLE_EQ(uvcore::distanceOf(table, 0), 0.0);
  // Refilling for a smaller adjacency leaves no stale entries.
  uvcore::fillDistanceTable(table, uvcore::VertexAdjacency{{5, {}}, {7, {}}}, 1.5);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.find(0), nullptr);
  EXPECT_EQ(table.at(7), 1.5);
}

TEST(FarthestPair, UnreachedVertexIsFarthest) {
  Chart c;
  c.mesh.build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}, {3, 4, 5}});
  c.finish();
  uvcore::VertexPair pair;
  const double d = uvcore::findFarthestPairFromVertex(&pair, c.mesh.points, c.triangles, c.adjacency, c.edges, 0);
  EXPECT_EQ(d, DBL_MAX);
  EXPECT_EQ(pair.first, 0);
  EXPECT_EQ(pair.second, 3);
}

TEST(FarthestPair, StripEndsAreFarthest) {
  Chart c;
  c.mesh.buildTriangleGrid(12, 1, 1.0, [](int i, int) { return i % 2 == 0; });
  c.finish();
  uvcore::VertexPair pair;
  const double d = uvcore::findFarthestVertexPair(&pair, c.mesh.points, c.triangles, c.adjacency, c.edges);
  const double x1 = c.mesh.points[size_t(pair.first)].position.x, x2 = c.mesh.points[size_t(pair.second)].position.x;
  EXPECT_EQ(std::min(x1, x2), 0.0);
  EXPECT_EQ(std::max(x1, x2), 12.0);
  EXPECT_GE(d, 12.0 - 1e-9);
  // Within a candidate set the pair is made of candidates.
  const std::vector<int32_t> candidates = {3, 5, 16, 20};
  uvcore::VertexPair inSet;
  uvcore::findFarthestVertexPairInSet(&inSet, c.mesh.points, c.triangles, c.adjacency, c.edges, candidates);
  EXPECT_EQ(std::min(inSet.first, inSet.second), 3);
  EXPECT_EQ(std::max(inSet.first, inSet.second), 20);
}

// Draws of the generator between two states (each draw is one LCG step).
int drawsBetween(uint32_t before, uint32_t after) {
  for (int n = 0; n < 100000; ++n) {
    if (before == after) return n;
    before = before * 214013u + 2531011u;
  }
  return -1;
}

TEST(FarthestPair, NumberOfTrialsSeenThroughTheDraws) {
  Chart c;
  c.mesh.buildTriangleGrid(14, 9, 1.0, [](int, int) { return true; });  // 15 x 10 = 150 vertices
  c.finish();
  ASSERT_EQ(c.adjacency.size(), 150u);
  struct Case {
    std::vector<int32_t> candidates;  // empty: the whole chart
    int draws;
  };
  const std::vector<Case> cases = {
      {{}, 6},                                      // min(150, 150 / 100 + 5)
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3},          // min(10, 10 / 30 + 3)
      {{0, 149}, 2},                                // min(2, 3)
      {{0, 149, 5000}, 2},                          // a candidate outside the chart is left out
  };
  for (const Case& k : cases) {
    const uint32_t before = mathlib::randomState();
    uvcore::VertexPair pair;
    if (k.candidates.empty())
      uvcore::findFarthestVertexPair(&pair, c.mesh.points, c.triangles, c.adjacency, c.edges);
    else
      uvcore::findFarthestVertexPairInSet(&pair, c.mesh.points, c.triangles, c.adjacency, c.edges, k.candidates);
    EXPECT_EQ(drawsBetween(before, mathlib::randomState()), k.draws) << k.candidates.size();
    EXPECT_GE(pair.first, 0);
  }
}

TEST(FarthestPair, TrialsStopGrowingPastTheMarchBudget) {
  struct Case {
    size_t trials, vertices, capped;
  };
  const Case cases[] = {
      {14, 357, 14},         // every shared mesh's charts stay below the budget
      {186, 5500, 181},      // 5,500 border vertices: 1e6 / 5500
      {536, 16000, 62},
      {3336, 100000, 32},    // the fewest
      {5, 2, 5},             // capping never raises the count
      {7, 0, 7},
  };
  for (const Case& k : cases) EXPECT_EQ(uvcore::farthestPairTrials(k.trials, k.vertices), k.capped) << k.vertices;
}

// A polygon of 16,000 corners on a circle, triangulated as the flattening does, every corner a
// candidate: the plain trial count (n / 30 + 3 = 536 marches and their second sweeps over the
// whole chart) froze 9.0e6 vertices; the capped count freezes at most twice its 62 trials.
TEST(FarthestPair, SearchOnAHugePolygonGrowsNearNLogN) {
  const int n = 16000;
  std::vector<double> outline(2 * size_t(n));
  std::vector<Vector3> positions(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * M_PI * i / n;
    outline[2 * size_t(i)] = std::cos(a);
    outline[2 * size_t(i) + 1] = std::sin(a);
    positions[size_t(i)] = {std::cos(a), std::sin(a), 0.0};
  }
  std::vector<std::vector<int>> triangles;
  mathlib::triangulatePolygon(triangles, n, outline.data());
  ASSERT_EQ(int(triangles.size()), n - 2);
  Chart c;
  c.mesh.build(positions, std::vector<std::vector<int32_t>>(triangles.begin(), triangles.end()));
  c.finish();
  std::vector<int32_t> border(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) border[size_t(i)] = i;

  mathlib::setRandomState(1);
  const uint32_t start = mathlib::randomState();
  const unsigned long long before = uvcore::geodesicMarchWork();
  uvcore::VertexPair pair;
  const double d = uvcore::findFarthestVertexPairInSet(&pair, c.mesh.points, c.triangles, c.adjacency, c.edges, border);
  const unsigned long long work = uvcore::geodesicMarchWork() - before;
  EXPECT_EQ(drawsBetween(start, mathlib::randomState()), 62);
  EXPECT_LE(work, 200ull * n) << "vertices frozen";
  // No shorter than the circle's diameter (the front over the long thin triangles overestimates).
  EXPECT_GT(d, 1.999);
  EXPECT_GE(pair.first, 0);
  EXPECT_GE(pair.second, 0);
}

// A chart past kParallelSweepVertices sweeps on several threads; the pair, its distance, the
// draws and the vertices frozen are those of one thread. Where trials tie, only comparing them in
// their own order keeps the first one's pair. A search repeated in a scope sweeps nothing again,
// on any thread count.
TEST(FarthestPair, SamePairOnOneOrSeveralThreads) {
  Chart grid;
  std::mt19937 rng(5);
  grid.mesh.buildTriangleGrid(160, 130, 0.25, [&](int, int) { return rng() % 2 == 0; });  // 21,091 vertices
  grid.finish();
  // Apart pieces: one of 15,125 vertices and ten of 546. A sweep's far end lies in another piece,
  // unreached, so every trial ties at the largest double; sweeps in a small piece end first.
  Chart pieces;
  {
    std::vector<Vector3> positions;
    std::vector<std::vector<int32_t>> faces;
    for (int copy = 0; copy < 11; ++copy) {
      TestMesh piece;
      if (copy == 0) piece.buildTriangleGrid(124, 120, 1.0, [](int i, int j) { return (i + j) % 3 != 0; });
      else piece.buildTriangleGrid(25, 20, 1.0, [](int i, int) { return i % 2 == 0; });
      const int32_t offset = int32_t(positions.size());
      for (const auto& p : piece.points) positions.push_back(p.position + Vector3{copy * 500.0, 0.0, 0.0});
      for (const auto& f : meshtest::trianglesOf(piece.polygons))
        faces.push_back({f.vertices[0] + offset, f.vertices[1] + offset, f.vertices[2] + offset});
    }
    pieces.mesh.build(positions, faces);
    pieces.finish();
  }
  ASSERT_GE(grid.adjacency.size(), uvcore::kParallelSweepVertices);
  ASSERT_GE(pieces.adjacency.size(), uvcore::kParallelSweepVertices);
  std::vector<int32_t> gridBorder;  // the outline's vertices, as the pins are searched among
  for (int32_t v = 0; v < int32_t(grid.mesh.points.size()); ++v) {
    const Vector3& p = grid.mesh.points[size_t(v)].position;
    if (p.x == 0.0 || p.y == 0.0 || p.x == 40.0 || p.y == 32.5) gridBorder.push_back(v);
  }
  struct Case {
    const char* name;
    Chart* chart;
    const std::vector<int32_t>* candidates;  // null: the whole chart
    uint32_t seed;
    bool twiceInScope = false;  // a second search in the same scope reuses the first one's sweeps
  };
  const Case cases[] = {
      {"grid", &grid, nullptr, 1},
      {"grid border", &grid, &gridBorder, 1},
      {"pieces", &pieces, nullptr, 1},
      {"pieces", &pieces, nullptr, 2},
      {"pieces", &pieces, nullptr, 3},
      {"pieces", &pieces, nullptr, 4},
      {"grid border twice in a scope", &grid, &gridBorder, 1, true},
      {"pieces twice in a scope", &pieces, nullptr, 2, true},
  };
  const char* saved = std::getenv("MESHTOOLS_THREADS");
  const std::string keep = saved ? saved : "";
  for (const Case& k : cases) {
    struct Found {
      uvcore::VertexPair pair;
      double distance;
      uint32_t state;
      unsigned long long work;
    };
    std::vector<Found> found;
    for (const char* threads : {"1", "2", "8"}) {
      setenv("MESHTOOLS_THREADS", threads, 1);
      mathlib::setRandomState(k.seed);
      Found f;
      const Chart& c = *k.chart;
      std::unique_ptr<uvcore::FarthestPairScope> scope;
      if (k.twiceInScope) {
        scope = std::make_unique<uvcore::FarthestPairScope>(c.mesh.points, c.triangles, c.adjacency, c.edges);
        mathlib::setRandomState(k.seed);  // the same starts again: every sweep is in the memo
        k.candidates ? uvcore::findFarthestVertexPairInSet(nullptr, c.mesh.points, c.triangles, c.adjacency, c.edges,
                                                           *k.candidates)
                     : uvcore::findFarthestVertexPair(nullptr, c.mesh.points, c.triangles, c.adjacency, c.edges);
        mathlib::setRandomState(k.seed);
      }
      const unsigned long long before = uvcore::geodesicMarchWork();
      f.distance = k.candidates ? uvcore::findFarthestVertexPairInSet(&f.pair, c.mesh.points, c.triangles, c.adjacency,
                                                                      c.edges, *k.candidates)
                                : uvcore::findFarthestVertexPair(&f.pair, c.mesh.points, c.triangles, c.adjacency,
                                                                 c.edges);
      f.work = uvcore::geodesicMarchWork() - before;
      if (k.twiceInScope) {
        EXPECT_EQ(f.work, 0u) << k.name << " on " << threads << " threads sweeps again";
      }
      f.state = mathlib::randomState();
      found.push_back(f);
    }
    for (size_t i = 1; i < found.size(); ++i) {
      const std::string what = std::string(k.name) + ", seed " + std::to_string(k.seed) + ", run " + std::to_string(i);
      EXPECT_EQ(found[i].pair.first, found[0].pair.first) << what;
      EXPECT_EQ(found[i].pair.second, found[0].pair.second) << what;
      EXPECT_EQ(found[i].distance, found[0].distance) << what;
      EXPECT_EQ(found[i].state, found[0].state) << what << ": the same draws";
      EXPECT_EQ(found[i].work, found[0].work) << what << ": each vertex swept from once";
    }
    EXPECT_GT(found[0].distance, 0.0) << k.name;
  }
  if (saved) setenv("MESHTOOLS_THREADS", keep.c_str(), 1);
  else unsetenv("MESHTOOLS_THREADS");
}

// Searches on one chart inside a scope share its graph and the sweeps of searches among the same
// candidates, and find the pairs, distances and draws of searches without it: also a search among
// other candidates after them, a search over every vertex, and a search on another chart.
TEST(FarthestPairScope, SearchesShareTheGraphAndSweepsAndFindWhatTheyFindAlone) {
  auto grid = [](Chart& c, int nx, int ny, uint32_t seed) {
    std::mt19937 rng(seed);
    c.mesh.buildTriangleGrid(nx, ny, 1.0, [&](int, int) { return rng() % 2 == 0; });
    c.finish();
  };
  Chart chart, other;
  grid(chart, 30, 20, 4);
  grid(other, 12, 9, 6);
  std::vector<int32_t> border, inner;
  for (int32_t v = 0; v < int32_t(chart.mesh.points.size()); ++v) {
    const Vector3& p = chart.mesh.points[size_t(v)].position;
    const bool onBorder = p.x == 0.0 || p.y == 0.0 || p.x == 30.0 || p.y == 20.0;
    if (onBorder) border.push_back(v);
    else if (v % 7 == 0 && p.x > 8.0) inner.push_back(v);
  }
  // Sets this small are searched from every candidate: the three corners start where the four did.
  const std::vector<int32_t> corners{0, 30, 20 * 31 + 30, 20 * 31}, threeCorners{0, 30, 20 * 31};
  struct Found {
    uvcore::VertexPair pair;
    double distance;
  };
  auto searches = [&](bool scoped, unsigned long long& work, size_t& graphs) {
    mathlib::setRandomState(11);
    std::unique_ptr<uvcore::FarthestPairScope> scope;
    if (scoped) scope = std::make_unique<uvcore::FarthestPairScope>(chart.mesh.points, chart.triangles, chart.adjacency,
                                                                  chart.edges);
    const unsigned long long before = uvcore::geodesicMarchWork();
    std::vector<Found> found;
    auto in = [&](const Chart& c, const std::vector<int32_t>* candidates) {
      Found f;
      f.distance = candidates ? uvcore::findFarthestVertexPairInSet(&f.pair, c.mesh.points, c.triangles, c.adjacency,
                                                                    c.edges, *candidates)
                              : uvcore::findFarthestVertexPair(&f.pair, c.mesh.points, c.triangles, c.adjacency, c.edges);
      found.push_back(f);
    };
    in(chart, &border);
    in(chart, &border);
    in(chart, &corners);
    in(chart, &threeCorners);
    in(chart, &inner);
    in(chart, nullptr);
    in(other, nullptr);
    in(chart, &border);
    work = uvcore::geodesicMarchWork() - before;
    graphs = scope ? scope->graphsBuilt() : 0;
    found.push_back(Found{{int32_t(mathlib::randomState()), 0}, 0.0});  // the draws
    return found;
  };
  unsigned long long aloneWork = 0, scopedWork = 0;
  size_t graphs = 0;
  const std::vector<Found> alone = searches(false, aloneWork, graphs);
  const std::vector<Found> scoped = searches(true, scopedWork, graphs);
  ASSERT_EQ(alone.size(), scoped.size());
  for (size_t i = 0; i < alone.size(); ++i) {
    EXPECT_EQ(scoped[i].pair.first, alone[i].pair.first) << "search " << i;
    EXPECT_EQ(scoped[i].pair.second, alone[i].pair.second) << "search " << i;
    EXPECT_EQ(scoped[i].distance, alone[i].distance) << "search " << i;
  }
  EXPECT_EQ(graphs, 1u);
  EXPECT_LT(scopedWork, aloneWork) << "the repeated border search sweeps again";
}

TEST(FarthestPair, NoVertexNoTrial) {
  Chart c;
  c.finish();
  uvcore::VertexPair pair{7, 7};
  EXPECT_EQ(uvcore::findFarthestVertexPair(&pair, c.mesh.points, c.triangles, c.adjacency, c.edges), -1.0);
  EXPECT_EQ(pair.first, -1);
  EXPECT_EQ(pair.second, -1);
}

// Patches as the hole filling measures them: built from the triangle list alone, the graph and the
// border must be those of the adjacency and edge maps, and the pin searches on it must find and
// draw what the map-based ones do.
TEST(GeodesicGraph, BuiltFromTrianglesIsTheGraphOfTheMaps) {
  struct Case {
    const char* name;
    std::function<void(Chart&)> make;
  };
  const std::vector<Case> cases{
      {"grid with random holes",
       [](Chart& c) {
         std::mt19937 rng(3);
         c.mesh.buildTriangleGrid(9, 7, 1.0, [&](int, int) { return rng() % 2 == 0; });
         c.triangles = meshtest::trianglesOf(c.mesh.polygons);
         std::vector<uvcore::TriangleRecord> kept;
         for (size_t t = 0; t < c.triangles.size(); ++t)
           if (t % 5 != 2) kept.push_back(c.triangles[t]);
         c.triangles = kept;
       }},
      {"closed torus, corners rotated, triangles out of order",
       [](Chart& c) {
         c.mesh.buildTorus(6, 4);
         for (const uvcore::PolygonRecord* p : c.mesh.polygons) {
           const auto& v = p->corners;
           c.triangles.push_back(meshtest::triangle(v[1], v[2], v[0]));
           c.triangles.push_back(meshtest::triangle(v[2], v[3], v[0]));
         }
         std::reverse(c.triangles.begin(), c.triangles.end());
       }},
      {"edge of three triangles and a bow tie",
       [](Chart& c) {
         c.mesh.build({{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.5, 0.2, 1}, {2, 0.5, 0}, {2, -0.5, 0.3}},
                      {});
         c.triangles = {meshtest::triangle(0, 1, 2), meshtest::triangle(1, 0, 3), meshtest::triangle(0, 1, 4),
                        meshtest::triangle(1, 5, 6)};
       }},
  };
  for (const Case& k : cases) {
    Chart c;
    k.make(c);
    uvcore::buildAdjacencyFromTriangles(c.adjacency, c.edges, c.triangles);
    uvcore::VertexSet mapBorder;
    uvcore::collectBoundaryVertices(mapBorder, c.edges);

    std::vector<int32_t> border{-1};  // replaced, not appended to
    uvcore::GeodesicGraph flat(c.mesh.points, c.triangles, &border);
    const uvcore::GeodesicGraph fromMaps(c.mesh.points, c.triangles, c.adjacency, c.edges);
    EXPECT_TRUE(flat.sameStructure(fromMaps)) << k.name;
    EXPECT_EQ(border, std::vector<int32_t>(mapBorder.begin(), mapBorder.end())) << k.name;

    const std::vector<int32_t> everyOther = [&] {
      std::vector<int32_t> v;
      for (const auto& entry : c.adjacency)
        if (entry.first % 2 == 0) v.push_back(entry.first);
      return v;
    }();
    const std::vector<const std::vector<int32_t>*> searches{&border, &everyOther, nullptr};
    for (const std::vector<int32_t>* candidates : searches) {
      if (candidates != nullptr && candidates->empty()) continue;
      mathlib::setRandomState(21);
      uvcore::VertexPair mapPair;
      const double mapDistance =
          candidates ? uvcore::findFarthestVertexPairInSet(&mapPair, c.mesh.points, c.triangles, c.adjacency, c.edges,
                                                           *candidates)
                     : uvcore::findFarthestVertexPair(&mapPair, c.mesh.points, c.triangles, c.adjacency, c.edges);
      const uint32_t mapDraws = mathlib::randomState();
      mathlib::setRandomState(21);
      uvcore::VertexPair pair;
      const double distance = candidates ? uvcore::findFarthestVertexPairInSet(&pair, flat, *candidates)
                                         : uvcore::findFarthestVertexPair(&pair, flat);
      const std::string what = std::string(k.name) + (candidates == &border ? ", border" : candidates ? ", even" : ", all");
      EXPECT_EQ(pair.first, mapPair.first) << what;
      EXPECT_EQ(pair.second, mapPair.second) << what;
      EXPECT_EQ(distance, mapDistance) << what;
      EXPECT_EQ(mathlib::randomState(), mapDraws) << what;
    }
  }
}

}  // namespace
