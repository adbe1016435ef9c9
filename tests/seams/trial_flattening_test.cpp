// Trial flattenings of candidate charts: their distortion, the records left as found, and the UV
// overlap tests.
#include "seams/trial_flattening.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "mathlib/random.h"
#include "seams/proposal_measures.h"
#include "seams/seam_tool_mesh.h"
#include "uvcore/mesh/patch_grouping.h"
#include "uvcore/mesh/triangle_list.h"
#include "seams_test_support.h"

namespace {

using namespace seams_test;
using mathlib::Vector2;

// The scene imported as the proposal imports it, with both triangulations of every polygon.
struct Imported {
  explicit Imported(const modeler::Scene& scene) : host(scene) {
    EditSession session(host);
    seams::importSeamToolMesh(mesh, session.op, session.pointIds, session.polygonIds);
    triangulations.resize(mesh.storage.size());
    seams::computePolygonTriangulations(triangulations, mesh.points, mesh.polygons);
  }
  std::vector<std::vector<int32_t>> corners() const {
    std::vector<std::vector<int32_t>> all;
    for (const uvcore::PolygonRecord* p : mesh.polygons) all.push_back(p->corners);
    return all;
  }
  modeler::Host host;
  seams::SeamToolMesh mesh;
  seams::PolygonTriangulations triangulations;
};

TEST(TrialFlattening, MeasuresDistortionAndLeavesTheRecordsAsFound) {
  {
    Imported grid(makeGrid(5));
    uvcore::VertexUvMap uv;
    const double error = quietly(
        [&] { return seams::flattenCandidate(uv, grid.mesh.points, grid.mesh.polygons, grid.triangulations, {}); });
    EXPECT_NEAR(error, 0.0, 1e-9);
    EXPECT_EQ(uv.size(), 36u);
  }
  Imported tube(makeTube(12, 3));
  const size_t pointCount = tube.mesh.points.size();
  const auto cornersBefore = tube.corners();
  // Closed around without a cut the tube has two boundary loops and no disc topology; with
  // Fill Hole one loop is filled, the flattening still cannot lie flat: rejected, records intact.
  const double closed = quietly(
      [&] { return seams::flattenCandidateError(tube.mesh.points, tube.mesh.polygons, tube.triangulations, {}); });
  EXPECT_FALSE(seams::acceptsDistortion(closed, 0.5));
  EXPECT_EQ(tube.mesh.points.size(), pointCount);
  EXPECT_EQ(tube.corners(), cornersBefore);
  uvcore::EdgeKeySet cut;
  for (int j = 0; j < 3; ++j) cut.insert(uvcore::EdgeKey(j * 12, (j + 1) * 12));
  const double open = quietly(
      [&] { return seams::flattenCandidateError(tube.mesh.points, tube.mesh.polygons, tube.triangulations, cut); });
  EXPECT_LT(open, 1e-6);  // a cylinder cut along a line unrolls isometrically
  EXPECT_EQ(tube.mesh.points.size(), pointCount);
  EXPECT_EQ(tube.corners(), cornersBefore);

  // A closed mesh without any cut has no boundary at all: the flattening fails.
  Imported cube(makeQuadCube(2, false));
  const double closedCube = quietly(
      [&] { return seams::flattenCandidateError(cube.mesh.points, cube.mesh.polygons, cube.triangulations, {}); });
  EXPECT_EQ(closedCube, DBL_MAX);
}

// makeTube(n, m) with every quad split into two triangles along the same diagonal.
modeler::Scene triangleTube(int n, int m) {
  modeler::Scene quads = makeTube(n, m), scene;
  for (const modeler::ScenePoint& p : quads.points) scene.addPoint(p.position[0], p.position[1], p.position[2]);
  for (uint32_t q = 0; q < quads.polygons.size(); ++q) {
    const uint32_t* c = quads.polygonCorners(q);
    scene.addPolygon({c[0], c[1], c[2]});
    scene.addPolygon({c[0], c[2], c[3]});
  }
  return scene;
}

TEST(TrialFlattening, DependsOnlyOnTheCandidateAndTheSeamsInsideIt) {
  // The first two rings of a triangulated tube, cut along one line: seams on the candidate's
  // border or beyond it change nothing (from the same generator state: the pins are drawn).
  Imported tube(triangleTube(12, 3));
  const uvcore::PolygonList candidate(tube.mesh.polygons.begin(), tube.mesh.polygons.begin() + 48);
  uvcore::EdgeKeySet cut{uvcore::EdgeKey(0, 12), uvcore::EdgeKey(12, 24)};
  uvcore::EdgeKeySet more = cut;
  for (int i = 0; i < 12; ++i) {
    more.insert(uvcore::EdgeKey(i, (i + 1) % 12));            // the candidate's lower border
    more.insert(uvcore::EdgeKey(24 + i, 24 + (i + 1) % 12));  // its upper border
  }
  more.insert(uvcore::EdgeKey(24, 36));  // beyond it
  more.insert(uvcore::EdgeKey(25, 36));
  const size_t pointCount = tube.mesh.points.size();
  const auto cornersBefore = tube.corners();

  seams::PolygonMoments moments;
  uvcore::EdgeKeySet proposalSeams;
  seams::ProposalStats stats;
  seams::ProposalContext context{tube.mesh.points, moments, tube.triangulations, 1.0,   100,
                                 false,            0.5,     proposalSeams,       nullptr, &stats};
  uvcore::VertexUvMap first, second, third;
  mathlib::setRandomState(12345u);
  const double a = quietly([&] { return seams::trialFlatten(first, context, candidate, cut); });
  mathlib::setRandomState(12345u);
  const double b = quietly([&] { return seams::trialFlatten(second, context, candidate, more); });
  EXPECT_LT(a, 1e-6);  // unrolled isometrically
  EXPECT_EQ(a, b);
  EXPECT_EQ(first, second);
  EXPECT_EQ(stats.trialFlattenings, 2u);
  EXPECT_EQ(tube.mesh.points.size(), pointCount);
  EXPECT_EQ(tube.corners(), cornersBefore);
  // Without the cut the two rings close around: a different layout that cannot lie flat.
  const double closed = quietly([&] { return seams::trialFlatten(third, context, candidate, {}); });
  EXPECT_FALSE(seams::acceptsDistortion(closed, 0.5));
}

// The handles of some polygons of an imported mesh, counted on their planar triangles.
int32_t handlesOf(const Imported& mesh, const uvcore::PolygonList& polygons) {
  uvcore::TriangleList triangles;
  seams::appendPlanarTriangles(triangles, polygons, mesh.triangulations);
  uvcore::VertexTriangleMap vertexTriangles;
  uvcore::EdgeTriangleMap edgeTriangles;
  uvcore::buildTriangleIncidence(vertexTriangles, edgeTriangles, triangles);
  return seams::countHandles(triangles, vertexTriangles, edgeTriangles, mesh.mesh.points);
}

// All polygons of the mesh but the first `skipped`.
uvcore::PolygonList allBut(const Imported& mesh, size_t skipped) {
  return uvcore::PolygonList(mesh.mesh.polygons.begin() + std::ptrdiff_t(skipped), mesh.mesh.polygons.end());
}

// Two n x m quad grids, one at z = 0 and one above it at z = 1, the upper one pulled down onto the
// lower one at some points: each pin (lower point, upper point), numbered j * (n + 1) + i, makes
// them one point.
modeler::Scene pinnedSheets(int n, int m, const std::vector<std::pair<uint32_t, uint32_t>>& pins) {
  modeler::Scene scene;
  const uint32_t count = uint32_t((n + 1) * (m + 1));
  std::vector<uint32_t> upper(count);
  for (int z = 0; z < 2; ++z)
    for (uint32_t k = 0; k < count; ++k) {
      const auto pin = std::find_if(pins.begin(), pins.end(), [&](const auto& p) { return p.second == k; });
      if (z == 1 && pin != pins.end()) {
        upper[k] = pin->first;
        continue;
      }
      const uint32_t id = scene.addPoint(double(k % uint32_t(n + 1)), double(k / uint32_t(n + 1)), double(z));
      if (z == 1) upper[k] = id;
    }
  for (int z = 0; z < 2; ++z)
    for (int j = 0; j < m; ++j)
      for (int i = 0; i < n; ++i) {
        const uint32_t a = uint32_t(j * (n + 1) + i), b = a + uint32_t(n) + 1;
        std::vector<uint32_t> quad{a, a + 1, b + 1, b};
        if (z == 1)
          for (uint32_t& corner : quad) corner = upper[corner];
        scene.addPolygon(quad);
      }
  return scene;
}

TEST(TrialFlattening, CountsTheHandlesOfACandidate) {
  const Imported grid(makeGrid(3)), tube(makeTube(8, 3)), torus(makeTorus(12, 8, 2.0, 0.5)),
      plate(makeHoledPlate(5, 1)), flatTorus(makeTorus(12, 8, 2.0, 0.0));
  // A disc folded over (two 4 x 4 grids sharing their first row) whose halves touch at two points
  // away from the fold: inner points of both halves (closed fans on both), or inner points of the
  // lower half and border points of the upper one (a closed fan and an open one). Each such point adds one to
  // 2c - V + E - F - b: counted as they stand, the two would make a handle.
  using Pins = std::vector<std::pair<uint32_t, uint32_t>>;
  const Pins firstRow{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}};
  auto folded = [&](const Pins& touching) {
    Pins pins = firstRow;
    pins.insert(pins.end(), touching.begin(), touching.end());
    return pinnedSheets(4, 4, pins);
  };
  const Imported innerPinches(folded({{16, 16}, {18, 18}})), borderPinches(folded({{16, 21}, {18, 23}})),
      foldedDisc(folded({}));
  struct Case {
    const char* name;
    const Imported& mesh;
    uvcore::PolygonList polygons;
    int32_t handles;
  };
  const Case cases[] = {
      {"disc", grid, allBut(grid, 0), 0},
      {"disc with a hole (the middle quad out)", grid, [&] {
         uvcore::PolygonList ring = allBut(grid, 0);
         ring.erase(ring.begin() + 4);
         return ring;
       }(), 0},
      {"tube (two border loops)", tube, allBut(tube, 0), 0},
      {"tube in two pieces", tube, [&] {
         uvcore::PolygonList rings = allBut(tube, 0);
         rings.erase(rings.begin() + 8, rings.begin() + 16);
         return rings;
       }(), 0},
      {"closed torus", torus, allBut(torus, 0), 1},
      {"torus with a hole", torus, allBut(torus, 1), 1},
      {"plate of four holes, pierced once more", plate, allBut(plate, 1), 4},
      // Two quads that touch at one corner only: a border vertex of four border edges.
      {"bow-tie", grid, {grid.mesh.polygons[0], grid.mesh.polygons[4]}, -1},
      // A torus squashed flat (minor radius 0): triangles of no area, which the flattening erases.
      {"triangles without area", flatTorus, allBut(flatTorus, 1), -1},
      {"folded disc", foldedDisc, allBut(foldedDisc, 0), 0},
      // Where the candidate touches itself the flattening sees one vertex per fan.
      {"folded disc touching itself at two inner points", innerPinches, allBut(innerPinches, 0), -1},
      {"folded disc touching itself at two border points", borderPinches, allBut(borderPinches, 0), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(handlesOf(c.mesh, c.polygons), c.handles);
  }
}

TEST(TrialFlattening, ACandidateWithAHandleIsRefusedBeforeItIsFlattened) {
  // Refused only when asked, and then before the pins are drawn: the generator's state shows
  // whether anything was flattened. Asked or not, no such candidate passes.
  Imported torus(makeTorus(16, 8, 2.0, 0.6)), tube(triangleTube(12, 3));
  const uvcore::PolygonList holed = allBut(torus, 1);
  const size_t pointCount = torus.mesh.points.size();
  for (bool refuse : {true, false}) {
    SCOPED_TRACE(refuse);
    mathlib::setRandomState(777u);
    uvcore::VertexUvMap uv;
    const double error = quietly([&] {
      return seams::flattenCandidate(uv, torus.mesh.points, holed, torus.triangulations, {}, nullptr, nullptr,
                                     refuse);
    });
    EXPECT_FALSE(seams::acceptsDistortion(error, 0.5));
    EXPECT_EQ(mathlib::randomState() == 777u, refuse);
    EXPECT_EQ(uv.empty(), refuse);
    EXPECT_EQ(torus.mesh.points.size(), pointCount);
  }
  // Without a handle the candidate is flattened as before: a tube through hole filling, and the
  // same tube cut open, which passes.
  uvcore::EdgeKeySet cut{uvcore::EdgeKey(0, 12), uvcore::EdgeKey(12, 24), uvcore::EdgeKey(24, 36)};
  for (const uvcore::EdgeKeySet& seams : {uvcore::EdgeKeySet(), cut}) {
    double errors[2];
    uvcore::VertexUvMap layouts[2];
    for (int refuse = 0; refuse < 2; ++refuse) {
      mathlib::setRandomState(777u);
      errors[refuse] = quietly([&] {
        return seams::flattenCandidate(layouts[refuse], tube.mesh.points, tube.mesh.polygons, tube.triangulations,
                                       seams, nullptr, nullptr, refuse == 1);
      });
    }
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_EQ(layouts[0], layouts[1]);
    EXPECT_FALSE(layouts[1].empty());
    EXPECT_EQ(seams::acceptsDistortion(errors[1], 0.5), !seams.empty());
  }
}

TEST(TrialFlattening, CutsWhereTheCandidateTouchesItselfAcrossItsBorderSeams) {
  // A C of seven quads of a flat 4 x 4 grid around the quad (2, 1); its ends, the quads (1, 1) and
  // (2, 2), touch only at the point (2, 2). The atlas cuts the whole grid along the candidate's
  // borders, so there the candidate becomes one vertex per end: a flat C, not a bow-tie.
  Imported grid(makeGrid(4));
  const int32_t pinch = 2 * 5 + 2;
  ASSERT_EQ(grid.mesh.points[size_t(pinch)].position, mathlib::Vector3(0.5, 0.5, 0.0));
  uvcore::PolygonList candidate;
  for (int quad : {1 * 4 + 1, 0 * 4 + 1, 0 * 4 + 2, 0 * 4 + 3, 1 * 4 + 3, 2 * 4 + 3, 2 * 4 + 2})
    candidate.push_back(grid.mesh.polygons[size_t(quad)]);
  uvcore::EdgePolygonMap edgePolygons;
  uvcore::buildPolygonAdjacency(nullptr, nullptr, &edgePolygons, grid.mesh.polygons);
  uvcore::EdgeKeySet borders;
  for (const auto& [edge, polygons] : edgePolygons) {
    const size_t inside = size_t(std::count_if(polygons.begin(), polygons.end(), [&](uvcore::PolygonRecord* p) {
      return std::find(candidate.begin(), candidate.end(), p) != candidate.end();
    }));
    if (inside == 1 && polygons.size() == 2) borders.insert(edge);
  }
  const size_t pointCount = grid.mesh.points.size();
  const auto cornersBefore = grid.corners();

  struct Case {
    const uvcore::EdgeKeySet* borderSeams;
    size_t pinchCopies;  // vertices standing in the measured triangles where the ends touch
  };
  for (const Case& c : {Case{nullptr, 1}, Case{&borders, 2}}) {
    SCOPED_TRACE(c.pinchCopies);
    uvcore::VertexUvMap uv;
    uvcore::TriangleList measured;
    const double error = quietly([&] {
      return seams::flattenCandidate(uv, grid.mesh.points, candidate, grid.triangulations, {}, &measured,
                                     c.borderSeams);
    });
    std::set<int32_t> atPinch;
    for (const uvcore::TriangleRecord& t : measured)
      for (int32_t v : t.vertices)
        if (v == pinch || size_t(v) >= pointCount) atPinch.insert(v);
    EXPECT_EQ(atPinch.size(), c.pinchCopies);
    EXPECT_EQ(measured.size(), 14u);
    EXPECT_LT(error, 1e-6);
    EXPECT_FALSE(seams::layoutOverlapsItself(uv, measured));
    EXPECT_EQ(grid.mesh.points.size(), pointCount);
    EXPECT_EQ(grid.corners(), cornersBefore);
  }
}

TEST(TrialFlattening, DistortionRejectsFlipsAndMissingUvsAndSkipsTrianglesWithoutArea) {
  uvcore::PointList points(4);
  points[1].position = mathlib::Vector3(1, 0, 0);
  points[2].position = mathlib::Vector3(0, 1, 0);
  points[3].position = mathlib::Vector3(2, 0, 0);  // collinear with 0 and 1
  uvcore::TriangleList triangle(1), sliver(1);
  triangle[0].vertices[0] = 0, triangle[0].vertices[1] = 1, triangle[0].vertices[2] = 2;
  sliver[0].vertices[0] = 0, sliver[0].vertices[1] = 1, sliver[0].vertices[2] = 3;
  uvcore::VertexUvMap same{{0, Vector2(0, 0)}, {1, Vector2(1, 0)}, {2, Vector2(0, 1)}, {3, Vector2(2, 0)}};
  uvcore::VertexUvMap doubled{{0, Vector2(0, 0)}, {1, Vector2(2, 0)}, {2, Vector2(0, 2)}};
  uvcore::VertexUvMap flipped{{0, Vector2(0, 0)}, {1, Vector2(0, 1)}, {2, Vector2(1, 0)}};
  uvcore::VertexUvMap missing{{0, Vector2(0, 0)}, {1, Vector2(1, 0)}};
  EXPECT_NEAR(seams::chartDistortion(triangle, same, points), 0.0, 1e-12);
  EXPECT_NEAR(seams::chartDistortion(triangle, doubled, points), 2.0 * (4.0 + 0.25) - 4.0, 1e-12);
  EXPECT_EQ(seams::chartDistortion(triangle, flipped, points), DBL_MAX);
  EXPECT_EQ(seams::chartDistortion(triangle, missing, points), DBL_MAX);
  EXPECT_TRUE(std::isnan(seams::chartDistortion({}, same, points)));
  uvcore::TriangleList both = triangle;
  both.push_back(sliver[0]);
  EXPECT_NEAR(seams::chartDistortion(both, same, points), 0.0, 1e-12);
  for (double error : {DBL_MAX, std::nan(""), 0.5, 0.7}) EXPECT_FALSE(seams::acceptsDistortion(error, 0.5)) << error;
  EXPECT_FALSE(seams::acceptsDistortion(DBL_MAX, INFINITY));
  EXPECT_TRUE(seams::acceptsDistortion(0.49, 0.5));
}

TEST(TrialFlattening, ATriangleCollapsesWhereItShrinksBelowAQuarterOfItsLengthOrHasNoUv) {
  // A unit square as two triangles (0 1 2) and (1 4 2), and a triangle without 3D area (0 1 3); the
  // square's corner 4 is moved in UV towards the diagonal (squashing the triangle across it to
  // 2c - 1 of its height), past it, or left out; or the square is laid out at twice its area.
  uvcore::PointList points(5);
  points[1].position = mathlib::Vector3(1, 0, 0);
  points[2].position = mathlib::Vector3(0, 1, 0);
  points[3].position = mathlib::Vector3(2, 0, 0);
  points[4].position = mathlib::Vector3(1, 1, 0);
  uvcore::TriangleList triangles(3);
  const int32_t corners[3][3] = {{0, 1, 2}, {1, 4, 2}, {0, 1, 3}};
  for (size_t t = 0; t < 3; ++t) std::copy(corners[t], corners[t] + 3, triangles[t].vertices);
  struct Case {
    const char* name;
    double corner;  // corner 4 at (corner, corner) in UV; NaN: no UV
    int32_t collapsed;
  };
  const Case cases[] = {
      {"as in 3D", 1.0, -1},
      {"squashed to 0.3 of its height", 0.65, -1},
      {"squashed to 0.2 of its height", 0.6, 1},
      {"on the diagonal", 0.5, 1},
      {"flipped", 0.25, 1},
      {"without a UV", std::nan(""), 1},
  };
  for (const Case& c : cases) {
    uvcore::VertexUvMap uv{{0, Vector2(0, 0)}, {1, Vector2(1, 0)}, {2, Vector2(0, 1)}, {3, Vector2(2, 0)}};
    if (!std::isnan(c.corner)) uv[4] = Vector2(c.corner, c.corner);
    EXPECT_EQ(seams::findCollapsedTriangle(uv, triangles, points), c.collapsed) << c.name;
  }
  // A sliver of the square's area stretched 16 times one way and squashed to 1/16 the other: its
  // area is kept, its length is not.
  uvcore::VertexUvMap sliver{{0, Vector2(0, 0)}, {1, Vector2(16, 0)}, {2, Vector2(0, 1.0 / 16)},
                             {3, Vector2(32, 0)}, {4, Vector2(16, 1.0 / 16)}};
  EXPECT_EQ(seams::findCollapsedTriangle(sliver, triangles, points), 0);
}

TEST(TrialFlattening, APolygonOfManyCornersCostsItsOwnTriangulationOnly) {
  // Up to the limit a polygon gets all its fans (n (n - 3) triangles); past it, its own n - 2
  // triangles stand in for them, or a polygon of thousands of corners would need millions. Either
  // way the flat disc flattens to itself.
  const size_t limit = uvcore::kFanCornerLimit;
  struct Case {
    size_t corners;
    size_t fanTriangles;
  };
  for (const Case& c : {Case{limit, limit * (limit - 3)}, Case{limit + 1, limit - 1}, Case{3000, 2998}}) {
    SCOPED_TRACE(c.corners);
    modeler::Scene scene;
    std::vector<uint32_t> corners;
    for (size_t k = 0; k < c.corners; ++k) {
      const double a = 2.0 * M_PI * double(k) / double(c.corners);
      corners.push_back(scene.addPoint(std::cos(a), std::sin(a), 0.0));
    }
    scene.addPolygon(corners);
    Imported disc(scene);
    const seams::PolygonTriangulation& t = disc.triangulations[size_t(disc.mesh.polygons[0]->serial)];
    EXPECT_EQ(t.planar.size(), c.corners - 2);
    EXPECT_EQ(t.fan.size(), c.fanTriangles);
    uvcore::VertexUvMap uv;
    const double error = quietly(
        [&] { return seams::flattenCandidate(uv, disc.mesh.points, disc.mesh.polygons, disc.triangulations, {}); });
    EXPECT_NEAR(error, 0.0, 1e-6);
    EXPECT_EQ(uv.size(), c.corners);
  }
}

TEST(TrialFlattening, HalvesOverlapOnlyWhereTheyCrossAwayFromTheirSharedBorder) {
  // Two triangles sharing the edge 1-2, and a third (0 3 4) laid over the first.
  uvcore::PolygonStorage storage(3);
  for (size_t i = 0; i < 3; ++i) storage[i].serial = int32_t(i);
  storage[0].corners = {0, 1, 2};
  storage[1].corners = {2, 1, 3};
  storage[2].corners = {4, 5, 6};
  seams::PolygonTriangulations triangulations;
  triangulations.resize(3);
  for (size_t i = 0; i < 3; ++i) triangulations.setTriangle(i);
  uvcore::VertexUvMap uv{{0, Vector2(0, 0)},     {1, Vector2(1, 0)},     {2, Vector2(0, 1)},    {3, Vector2(1, 1)},
                         {4, Vector2(0.1, 0.1)}, {5, Vector2(0.6, 0.1)}, {6, Vector2(0.1, 0.6)}};
  const uvcore::PolygonList first{&storage[0]}, second{&storage[1]}, overlapping{&storage[2]};
  const std::vector<uvcore::EdgeKey> shared{uvcore::EdgeKey(1, 2)};
  EXPECT_FALSE(seams::uvHalvesOverlap(uv, first, second, shared, triangulations));
  EXPECT_TRUE(seams::uvHalvesOverlap(uv, first, second, {}, triangulations));  // touching counts
  EXPECT_TRUE(seams::uvHalvesOverlap(uv, overlapping, first, {}, triangulations));
  using uvcore::EdgeKey;
  const std::vector<EdgeKey> firstBorders{EdgeKey(0, 1), EdgeKey(0, 2), EdgeKey(1, 2)};
  const std::vector<EdgeKey> secondBorders{EdgeKey(1, 2), EdgeKey(1, 3), EdgeKey(2, 3)};
  EXPECT_FALSE(seams::halvesOverlap(uv, first, firstBorders, second, secondBorders, triangulations));
  EXPECT_TRUE(seams::halvesOverlap(uv, first, firstBorders, second, {EdgeKey(1, 3)}, triangulations));

  uvcore::TriangleList layout(3);
  for (size_t i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) layout[i].vertices[k] = storage[i].corners[size_t(k)];
  std::pair<int32_t, int32_t> pair;
  EXPECT_TRUE(seams::layoutOverlapsItself(uv, layout, &pair));
  EXPECT_EQ(pair, std::make_pair(0, 2));
  layout.pop_back();
  EXPECT_FALSE(seams::layoutOverlapsItself(uv, layout, &pair));  // sharing an edge is not overlapping
}

// A disc of m + 1 corners on each half circle split into a strip of long parallel slivers (as the
// ear splitter leaves a many-cornered polygon), turned by `angle`; `fold` pushes one corner of the
// upper half across the lower half.
struct SliverDisc {
  SliverDisc(int m, double angle, bool fold) {
    const double pi = 3.14159265358979323846;
    auto corner = [&](double a) { return Vector2(std::cos(a + angle), std::sin(a + angle)); };
    // 0 .. m: the upper half left to right; m + 1 .. 2m + 1: the lower half left to right.
    for (int k = 0; k <= m; ++k) uv[k] = corner(pi - k * pi / m);
    for (int k = 0; k <= m; ++k) uv[m + 1 + k] = corner(pi + k * pi / m);
    if (fold) uv[m / 2] = corner(pi + 0.3 * pi) * 0.5;
    auto add = [&](int a, int b, int c) {
      uvcore::TriangleRecord t;
      t.vertices[0] = a, t.vertices[1] = b, t.vertices[2] = c;
      triangles.push_back(t);
    };
    for (int k = 0; k < m; ++k) {
      add(k, m + 1 + k, k + 1);
      add(k + 1, m + 1 + k, m + 2 + k);
    }
  }
  uvcore::VertexUvMap uv;
  uvcore::TriangleList triangles;
};

// Pairs of triangles whose closed boxes touch, each pair once.
size_t touchingBoxPairs(const uvcore::VertexUvMap& uv, const uvcore::TriangleList& t) {
  std::vector<std::array<double, 4>> boxes;
  for (const uvcore::TriangleRecord& r : t) {
    std::array<double, 4> b{DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
    for (int k = 0; k < 3; ++k) {
      const Vector2& p = uv.at(r.vertices[k]);
      b = {std::min(b[0], p.x), std::min(b[1], p.y), std::max(b[2], p.x), std::max(b[3], p.y)};
    }
    boxes.push_back(b);
  }
  size_t pairs = 0;
  for (size_t i = 0; i < boxes.size(); ++i)
    for (size_t j = i + 1; j < boxes.size(); ++j)
      pairs += boxes[i][0] <= boxes[j][2] && boxes[j][0] <= boxes[i][2] && boxes[i][1] <= boxes[j][3] &&
               boxes[j][1] <= boxes[i][3];
  return pairs;
}

// The first overlapping pair in index order by the test's own rule, every pair tried.
std::pair<int32_t, int32_t> firstOverlapByAllPairs(const uvcore::VertexUvMap& uv, const uvcore::TriangleList& t) {
  double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX};
  for (const auto& [v, p] : uv) {
    lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
    lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
  }
  const double hair = 1e-9 * std::max(hi[0] - lo[0], hi[1] - lo[1]);
  auto separated = [&](const Vector2* a, const Vector2* b, const Vector2* axisFrom) {
    for (int k = 0; k < 3; ++k) {
      const Vector2 e = axisFrom[(k + 1) % 3] - axisFrom[k];
      const double l = std::sqrt(e.x * e.x + e.y * e.y);
      if (l == 0.0) continue;
      const Vector2 axis(-e.y / l, e.x / l);
      double l1 = DBL_MAX, h1 = -DBL_MAX, l2 = DBL_MAX, h2 = -DBL_MAX;
      for (int c = 0; c < 3; ++c) {
        const double p = a[c].x * axis.x + a[c].y * axis.y, q = b[c].x * axis.x + b[c].y * axis.y;
        l1 = std::min(l1, p), h1 = std::max(h1, p), l2 = std::min(l2, q), h2 = std::max(h2, q);
      }
      if (h1 <= l2 + hair || h2 <= l1 + hair) return true;
    }
    return false;
  };
  for (size_t i = 0; i < t.size(); ++i)
    for (size_t j = i + 1; j < t.size(); ++j) {
      Vector2 a[3], b[3];
      for (int k = 0; k < 3; ++k) a[k] = uv.at(t[i].vertices[k]), b[k] = uv.at(t[j].vertices[k]);
      if (!separated(a, b, a) && !separated(a, b, b)) return {int32_t(i), int32_t(j)};
    }
  return {-1, -1};
}

// A strip of slivers handed over in strip order, upright and slanted (each slanted box overlaps a
// good share of the others): the tree's leaf entries read by the queries stay within a small
// multiple of the box pairs that touch, and the answer and the pair found are those of trying
// every pair.
TEST(LayoutOverlap, StripOrderedSliversCostWorkNearTheTouchingPairs) {
  const int m = 600;
  for (double angle : {0.0, 0.3, 0.7854, 1.2}) {
    for (bool fold : {false, true}) {
      const SliverDisc disc(m, angle, fold);
      std::pair<int32_t, int32_t> pair;
      const unsigned long long before = seams::layoutOverlapWork();
      const bool overlaps = seams::layoutOverlapsItself(disc.uv, disc.triangles, &pair);
      const unsigned long long work = seams::layoutOverlapWork() - before;
      EXPECT_EQ(overlaps, fold) << "angle " << angle;
      if (!fold) {
        EXPECT_LE(work, 8 * touchingBoxPairs(disc.uv, disc.triangles) + 16 * disc.triangles.size()) << "angle " << angle;
      }
      EXPECT_EQ(pair, firstOverlapByAllPairs(disc.uv, disc.triangles)) << "angle " << angle;
    }
  }
}

}  // namespace
