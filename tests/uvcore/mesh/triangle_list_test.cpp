#include <gtest/gtest.h>

#include <cmath>

#include "mesh_fixtures.h"
#include "uvcore/mesh/patch_triangulation.h"
#include "uvcore/mesh/triangle_list.h"

namespace {

using uvcore::TriangleList;
using uvcore::TriangleRecord;
using uvcore::VertexUvMap;
using uvcore::EdgeKey;

TriangleRecord tri(int a, int b, int c) {
  TriangleRecord t;
  t.vertices[0] = a;
  t.vertices[1] = b;
  t.vertices[2] = c;
  return t;
}

TEST(TriangleUv, SignedAreaAndFlippedCount) {
  VertexUvMap uv = {{0, {0, 0}}, {1, {1, 0}}, {2, {0, 1}}, {3, {2, 0}}};
  EXPECT_DOUBLE_EQ(uvcore::computeTriangleUvArea(uv, tri(0, 1, 2)), 0.5);
  EXPECT_DOUBLE_EQ(uvcore::computeTriangleUvArea(uv, tri(0, 2, 1)), -0.5);
  const TriangleList list = {tri(0, 1, 2), tri(0, 2, 1), tri(0, 1, 3)};  // ccw, clockwise, degenerate
  EXPECT_EQ(uvcore::countFlippedTriangles(uv, list), 2);
}

// A fan around vertex 0 whose rim turns through `degrees`, the rim's radius growing, so that beyond
// a full turn the rim runs over its start without any triangle turning over.
void makeFan(VertexUvMap& uv, TriangleList& triangles, double degrees, int steps) {
  uv[0] = {0.0, 0.0};
  for (int i = 0; i <= steps; ++i) {
    const double angle = degrees * M_PI / 180.0 * i / steps, radius = 1.0 + 0.1 * i;
    uv[i + 1] = {radius * std::cos(angle), radius * std::sin(angle)};
    if (i > 0) triangles.push_back(tri(0, i, i + 1));
  }
}

TEST(TriangleUv, BorderCrossesItselfOnlyWhereTheLayoutFoldsOverItself) {
  struct Case {
    const char* name;
    double degrees;
    bool dropRimUv;
    bool crosses;
  };
  const Case cases[] = {
      {"three quarters of a turn", 270.0, false, false},
      {"a turn and a sixth", 420.0, false, true},
      {"a border vertex without a UV", 270.0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VertexUvMap uv;
    TriangleList triangles;
    makeFan(uv, triangles, c.degrees, 8);
    EXPECT_EQ(uvcore::countFlippedTriangles(uv, triangles), 0);
    if (c.dropRimUv) uv.erase(5);
    EXPECT_EQ(uvcore::layoutBorderCrossesItself(uv, triangles), c.crosses);
  }
  // Two triangles touching at one vertex (a bow-tie): their borders meet but do not cross.
  const VertexUvMap bowTie = {{0, {0, 0}}, {1, {1, -1}}, {2, {1, 1}}, {3, {-1, 1}}, {4, {-1, -1}}};
  EXPECT_FALSE(uvcore::layoutBorderCrossesItself(bowTie, {tri(0, 1, 2), tri(0, 3, 4)}));
  // Crossing interior edges are not the border's: a square cut both ways has four triangles.
  const VertexUvMap square = {{0, {0, 0}}, {1, {1, 0}}, {2, {1, 1}}, {3, {0, 1}}, {4, {0.5, 0.5}}};
  EXPECT_FALSE(uvcore::layoutBorderCrossesItself(square, {tri(0, 1, 4), tri(1, 2, 4), tri(2, 3, 4), tri(3, 0, 4)}));
}

TEST(TriangleUv, ReadingNeverInsertsMissingVertices) {
  VertexUvMap uv = {{0, {0, 0}}, {1, {1, 0}}};
  EXPECT_DOUBLE_EQ(uvcore::computeTriangleUvArea(uv, tri(0, 1, 7)), 0.0);
  EXPECT_EQ(uvcore::countFlippedTriangles(uv, {tri(0, 1, 7)}), 1);
  uvcore::rescaleUvToArea(uv, {tri(0, 1, 7)}, 1.0);
  EXPECT_EQ(uv.size(), 2u);
  EXPECT_EQ(uv.count(7), 0u);
}

// The flat view reads what a map search reads, for keys spread far apart and for vertices the
// map lacks ((0, 0), no entry), also while a second view holds the thread's table.
TEST(TriangleUv, FlatViewReadsAsTheMap) {
  const VertexUvMap uv = {{3, {1, 2}}, {40, {-3, 0.5}}, {41, {7, 7}}, {90000, {0.25, -8}}};
  const uvcore::FlatUvView first(uv);
  const VertexUvMap other = {{1, {5, 5}}, {41, {9, 9}}};
  const uvcore::FlatUvView second(other);  // made while the first holds the table
  for (int32_t v : {-1, 0, 1, 3, 4, 39, 40, 41, 42, 89999, 90000, 90001, 1 << 28}) {
    for (const auto* c : {&uv, &other}) {
      const uvcore::FlatUvView& view = c == &uv ? first : second;
      const auto found = c->find(v);
      const mathlib::Vector2 expected = found == c->end() ? mathlib::Vector2() : found->second;
      EXPECT_EQ(view.has(v), found != c->end()) << v;
      EXPECT_EQ(view(v).x, expected.x) << v;
      EXPECT_EQ(view(v).y, expected.y) << v;
    }
  }
}

// Every corner needs an entry with both coordinates finite; entries no triangle uses do not count.
TEST(TriangleUv, EveryCornerHasFiniteUv) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    const char* name;
    VertexUvMap uv;
    TriangleList triangles;
    bool expected;
  };
  const Case cases[] = {
      {"finite", {{2, {0, 0}}, {50, {1, 0}}, {700, {0, 1}}}, {tri(2, 50, 700)}, true},
      {"no triangle", {{2, {nan, 0}}}, {}, true},
      {"unused entry not finite", {{2, {0, 0}}, {50, {1, 0}}, {700, {0, 1}}, {9, {nan, nan}}}, {tri(2, 50, 700)}, true},
      {"NaN u", {{2, {0, 0}}, {50, {nan, 0}}, {700, {0, 1}}}, {tri(2, 50, 700)}, false},
      {"infinite v", {{2, {0, 0}}, {50, {1, 0}}, {700, {0, -inf}}}, {tri(2, 50, 700)}, false},
      {"missing corner", {{2, {0, 0}}, {700, {0, 1}}}, {tri(2, 50, 700)}, false},
      {"second triangle", {{2, {0, 0}}, {50, {1, 0}}, {700, {0, 1}}, {8, {inf, 0}}}, {tri(2, 50, 700), tri(50, 8, 700)}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(uvcore::everyCornerHasFiniteUv(c.uv, c.triangles), c.expected) << c.name;
}

TEST(TriangleUv, RescaleLeavesTwiceTheTargetArea) {
  VertexUvMap uv = {{0, {0, 0}}, {1, {1, 0}}, {2, {0, 1}}, {9, {1, 1}}};
  uvcore::rescaleUvToArea(uv, {tri(0, 1, 2)}, 0.5);
  EXPECT_NEAR(uv[1].x, std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(uvcore::computeTriangleUvArea(uv, tri(0, 1, 2)), 1.0, 1e-15);
  EXPECT_NEAR(uv[9].y, std::sqrt(2.0), 1e-15);  // entries no triangle uses are scaled too
  // A chart of zero UV area is left alone.
  VertexUvMap flat = {{0, {1, 1}}, {1, {1, 1}}, {2, {1, 1}}};
  uvcore::rescaleUvToArea(flat, {tri(0, 1, 2)}, 3.0);
  EXPECT_EQ(flat[0].x, 1.0);
}

TEST(TriangleIncidence, BoundaryOfOpenAndClosedSurfaces) {
  meshtest::TestMesh grid;
  grid.buildTriangleGrid(2, 1, 1.0, [](int, int) { return true; });
  const TriangleList tris = meshtest::trianglesOf(grid.polygons);
  uvcore::VertexTriangleMap vt;
  uvcore::EdgeTriangleMap et;
  uvcore::buildTriangleIncidence(vt, et, tris);
  EXPECT_EQ(vt.at(4), (uvcore::TriangleIndexSet{0, 1, 3}));  // (1, 1) is used by three triangles
  EXPECT_EQ(et.at(uvcore::EdgeKey(0, 4)), (uvcore::TriangleIndexSet{0, 1}));
  uvcore::VertexSet boundary;
  uvcore::collectBoundaryVertices(boundary, et);
  EXPECT_EQ(boundary.size(), 6u);  // every vertex of the strip
  uvcore::VertexAdjacency adjacency;
  uvcore::buildAdjacencyFromEdgeMap(adjacency, et);
  EXPECT_EQ(adjacency.at(4), (uvcore::VertexIndexSet{0, 1, 3, 5}));
  EXPECT_EQ(adjacency.at(0), (uvcore::VertexIndexSet{1, 3, 4}));

  // Adding to maps that already hold entries merges with them.
  uvcore::VertexAdjacency more = {{4, {9}}, {100, {101}}};
  uvcore::EdgeTriangleMap moreEdges = {{EdgeKey(0, 4), {7}}};
  uvcore::buildAdjacencyFromTriangles(more, moreEdges, tris);
  EXPECT_EQ(more.at(4), (uvcore::VertexIndexSet{0, 1, 3, 5, 9}));
  EXPECT_EQ(more.at(100), (uvcore::VertexIndexSet{101}));
  EXPECT_EQ(moreEdges.at(EdgeKey(0, 4)), (uvcore::TriangleIndexSet{0, 1, 7}));
  EXPECT_EQ(moreEdges.size(), et.size());

  // A closed box (fan-triangulated quads give a closed surface too) has no boundary.
  meshtest::TestMesh box;
  box.buildBox();
  TriangleList boxTris;
  uvcore::triangulatePatch(boxTris, box.points, box.polygons);
  uvcore::VertexTriangleMap bvt;
  uvcore::EdgeTriangleMap bet;
  uvcore::buildTriangleIncidence(bvt, bet, boxTris);
  uvcore::VertexSet none;
  uvcore::collectBoundaryVertices(none, bet);
  EXPECT_TRUE(none.empty());
}

}  // namespace
