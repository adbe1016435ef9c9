/*
 * Tests two ways of turning polygons into triangles, on small meshes built with the shared
 * TestMesh fixture. The fan routines list corner triples of each polygon: every triple for the
 * sizes tested here, or the polygon's own plane triangulation once it has more corners than
 * kFanCornerLimit. The triangulation routines project a polygon into its plane and split it into n
 * - 2 triangles. Fan output is checked for counts, duplicates, edge and adjacency maps and the
 * source-polygon pointer; plane output is checked for orientation, area and the distances the
 * projection keeps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "mesh_fixtures.h"
#include "uvcore/mesh/patch_triangulation.h"

namespace {

using meshtest::TestMesh;
using meshtest::Vector3;

// A planar regular polygon of n corners in a tilted plane.
void buildTiltedPolygon(TestMesh& mesh, int n) {
  std::vector<Vector3> pos;
  std::vector<int32_t> face;
  // w is the unit cross product of u with the z axis, so it is perpendicular to u. The corners
  // therefore lie on a true circle of radius 2 around (3, -1, 2), and the polygon is exactly
  // planar.
  const Vector3 u = mathlib::normalize(Vector3(1, 2, 0.5)), w = mathlib::normalize(mathlib::cross(u, Vector3(0, 0, 1)));
  for (int k = 0; k < n; ++k) {
    const double a = 2 * mathlib::kPi * k / n;
    pos.push_back(Vector3(3, -1, 2) + u * (2 * std::cos(a)) + w * (2 * std::sin(a)));
    face.push_back(k);
  }
  mesh.build(pos, {face});
}

TEST(FanTriangulation, CountsAndMissingTriples) {
  // For n = 3, 4 and 5 this is every triple, C(n, 3); for n = 6 it is C(6, 3) = 20 minus the two
  // alternating triples checked below.
  const int expected[] = {1, 4, 10, 18};
  for (int n = 3; n <= 6; ++n) {
    TestMesh mesh;
    buildTiltedPolygon(mesh, n);
    // The size check subtracts this sentinel entry, so the call must append to the list rather
    // than clear it.
    uvcore::CornerTriangles lists = {{9, 9, 9}};  // earlier entries stay
    uvcore::fanTriangulatePolygon(lists, *mesh.polygons[0]);
    ASSERT_EQ(int(lists.size()) - 1, expected[n - 3]) << n << " corners";
    EXPECT_EQ(lists[0], (std::vector<int>{9, 9, 9}));
    std::set<std::vector<int>> triples(lists.begin() + 1, lists.end());
    EXPECT_EQ(triples.size(), lists.size() - 1);              // no repeats
    EXPECT_TRUE(std::is_sorted(lists.begin() + 1, lists.end()));  // set order
    if (n == 6) {
      // These are the only triples of a hexagon in which no two corners are neighbours.
      EXPECT_EQ(triples.count({0, 2, 4}), 0u);
      EXPECT_EQ(triples.count({1, 3, 5}), 0u);
    }
  }
}

TEST(FanTriangulation, QuadPatchGivesAllFourTriplesWithAdjacency) {
  TestMesh mesh;
  mesh.build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
  uvcore::TriangleList tris;
  uvcore::VertexAdjacency adjacency;
  uvcore::EdgeTriangleMap edges;
  // The empty plane triangulation is enough here because a quad is under the fan limit and never
  // reads it.
  uvcore::fanTriangulatePatch(tris, adjacency, edges, mesh.polygons, uvcore::TriangleList());
  ASSERT_EQ(tris.size(), 4u);
  const int expected[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  for (int t = 0; t < 4; ++t) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(tris[size_t(t)].vertices[k], expected[t][k]);
    EXPECT_EQ(tris[size_t(t)].sourcePolygon, mesh.polygons[0]);
  }
  // Vertex 0 touches 1 and 3 along the sides and 2 along a diagonal; edge 0-2 belongs to triples 0
  // {0, 1, 2} and 2 {0, 2, 3}.
  EXPECT_EQ(adjacency.at(0).size(), 3u);  // both diagonals are edges
  EXPECT_EQ(edges.at(uvcore::EdgeKey(0, 2)), (uvcore::TriangleIndexSet{0, 2}));
}

TEST(FanTriangulation, PolygonsAboveTheCornerLimitAreCoveredByTheirOwnTriangulation) {
  // All fans up to the limit (n (n - 3) triangles); past it the n - 2 triangles of the plane
  // triangulation, so that the distance mesh never grows with the square of a corner count.
  // A quadrangle comes first: each polygon must find its own plane triangles.
  const size_t limit = uvcore::kFanCornerLimit;
  struct Case {
    size_t corners;
    size_t triangles;  // of the n-gon
    bool fans;
  };
  // At 1000 corners, fanning would give 1000 * 997 = 997000 triangles; the plane triangulation
  // gives 998.
  const Case cases[] = {{limit, limit * (limit - 3), true}, {limit + 1, limit - 1, false}, {1000, 998, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corners);
    const int n = int(c.corners);
    // The z ripple makes the big polygon slightly non-planar; the quad sits apart at x = 10 so its
    // vertices 0 to 3 never mix with the polygon's.
    std::vector<Vector3> positions = {{10, 0, 0}, {11, 0, 0}, {11, 1, 0}, {10, 1, 0}};
    std::vector<int32_t> polygon;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * mathlib::kPi * k / n;
      positions.push_back(Vector3(std::cos(a), std::sin(a), 0.1 * std::sin(3 * a)));
      polygon.push_back(4 + k);
    }
    TestMesh mesh;
    mesh.build(positions, {{0, 1, 2, 3}, polygon});
    uvcore::TriangleList fans, own;
    uvcore::VertexAdjacency adjacency;
    uvcore::EdgeTriangleMap edges;
    uvcore::triangulatePatch(own, mesh.points, mesh.polygons);
    // own holds the quad's 2 triangles and then the polygon's n - 2, while fans holds the quad's 4
    // first, so the polygon's triangles sit at different offsets in the two lists.
    uvcore::fanTriangulatePatch(fans, adjacency, edges, mesh.polygons, own);
    ASSERT_EQ(fans.size(), 4 + c.triangles);
    EXPECT_EQ(adjacency.size(), 4 + c.corners);
    // Fans join every corner to every other; a plane triangulation has 2n - 3 edges.
    EXPECT_EQ(edges.size(), 6 + (c.fans ? c.corners * (c.corners - 1) / 2 : 2 * c.corners - 3));
    for (size_t t = 4; t < fans.size(); ++t) {
      EXPECT_EQ(fans[t].sourcePolygon, mesh.polygons[1]);
      if (c.fans) continue;
      // The offset of 2 is the quad's 4 fan triangles minus its 2 plane triangles.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(fans[t].vertices[k], own[t - 2].vertices[k]);
    }
  }
}

TEST(TriangulatePatch, TellsWhetherEveryPolygonWasATriangle) {
  TestMesh tris;
  tris.build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
  uvcore::TriangleList out;
  EXPECT_TRUE(uvcore::triangulatePatch(out, tris.points, tris.polygons));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].vertices[0], 0);
  EXPECT_EQ(out[1].vertices[1], 2);
  EXPECT_EQ(out[1].vertices[2], 3);
  EXPECT_EQ(out[1].sourcePolygon, tris.polygons[1]);

  TestMesh mixed;
  mixed.build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3}, {1, 4, 2}});
  uvcore::TriangleList out2;
  // False because the first polygon is a quad, even though the second is a triangle; the quad's
  // two triangles come first, in polygon order.
  EXPECT_FALSE(uvcore::triangulatePatch(out2, mixed.points, mixed.polygons));
  ASSERT_EQ(out2.size(), 3u);
  for (int t = 0; t < 2; ++t) EXPECT_EQ(out2[size_t(t)].sourcePolygon, mixed.polygons[0]);
  EXPECT_EQ(out2[2].sourcePolygon, mixed.polygons[1]);
}

TEST(TriangulatePolygon, ProjectionKeepsEdgeLengthsAndCoversThePolygon) {
  for (int n : {4, 7, 12}) {
    TestMesh mesh;
    buildTiltedPolygon(mesh, n);
    const uvcore::PolygonRecord& p = *mesh.polygons[0];
    uvcore::CornerTriangles lists;
    uvcore::triangulatePolygon(lists, mesh.points, p);
    // The entries are positions in p.corners, not mesh vertex indices, which is why each is looked
    // up through p.corners below.
    ASSERT_EQ(int(lists.size()), n - 2);
    // Every triangle keeps the polygon's orientation and the areas add up to the polygon's.
    double area = 0.0;
    for (const auto& l : lists) {
      const Vector3& a = mesh.points[size_t(p.corners[size_t(l[0])])].position;
      const Vector3& b = mesh.points[size_t(p.corners[size_t(l[1])])].position;
      const Vector3& c = mesh.points[size_t(p.corners[size_t(l[2])])].position;
      const Vector3 cr = mathlib::cross(b - a, c - a);
      // A positive dot product with the stored normal means no triangle was emitted with reversed
      // winding.
      EXPECT_GT(mathlib::dot(cr, p.normal), 0.0);
      area += mathlib::length(cr) / 2;
    }
    EXPECT_NEAR(area, p.area, 1e-12);
  }
}

TEST(TriangulatePolygon, ProjectionKeepsEveryDistance) {
  TestMesh mesh;
  buildTiltedPolygon(mesh, 7);
  const uvcore::PolygonRecord& p = *mesh.polygons[0];
  std::vector<double> xy;
  uvcore::projectPolygonToPlane(xy, mesh.points, p);
  ASSERT_EQ(xy.size(), 14u);
  // The first corner is placed at the origin; the output holds x and y for each corner in turn, 14
  // values for 7 corners.
  EXPECT_EQ(xy[0], 0.0);
  EXPECT_EQ(xy[1], 0.0);
  for (int i = 0; i < 7; ++i)
    for (int j = i + 1; j < 7; ++j) {
      const double d3 = mathlib::length(mesh.points[size_t(p.corners[size_t(i)])].position -
                                        mesh.points[size_t(p.corners[size_t(j)])].position);
      const double d2 = std::hypot(xy[size_t(2 * i)] - xy[size_t(2 * j)], xy[size_t(2 * i + 1)] - xy[size_t(2 * j + 1)]);
      // Keeping every pairwise distance means the projection is rigid for a planar polygon, not
      // only edge-length preserving.
      EXPECT_NEAR(d2, d3, 1e-12);
    }
}

TEST(TriangulatePolygon, NonConvexOutlineInItsOwnPlane) {
  // An L shape standing in the x = 1 plane: the projection keeps every edge length, so the
  // triangulation covers exactly its area.
  TestMesh mesh;
  mesh.build({{1, 0, 0}, {1, 2, 0}, {1, 2, 1}, {1, 1, 1}, {1, 1, 2}, {1, 0, 2}}, {{0, 1, 2, 3, 4, 5}});
  uvcore::CornerTriangles lists;
  uvcore::triangulatePolygon(lists, mesh.points, *mesh.polygons[0]);
  // Six corners give 6 - 2 = 4 triangles.
  ASSERT_EQ(lists.size(), 4u);
  double area = 0.0;
  for (const auto& l : lists) {
    const auto& c = mesh.polygons[0]->corners;
    const Vector3 a = mesh.points[size_t(c[size_t(l[0])])].position, b = mesh.points[size_t(c[size_t(l[1])])].position,
                  d = mesh.points[size_t(c[size_t(l[2])])].position;
    area += mathlib::length(mathlib::cross(b - a, d - a)) / 2;
  }
  // In (y, z) the outline is a 2 by 2 square with a 1 by 1 notch at (1, 1) to (2, 2) removed, so
  // its area is 4 - 1 = 3.
  EXPECT_NEAR(area, 3.0, 1e-12);
}

}  // namespace
