#include "hostwrap/host_polygon_triangulation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "modeler/host.h"
#include "modeler/ids.h"

namespace {

using Lists = std::vector<std::vector<int32_t>>;

// A scene with points A(0,0) B(2,0) C(2,2) D(0,2) E(1,1) in the plane z = 1, tilted copies
// being covered by the projection into the normal's plane.
struct PolygonCase {
  const char* name;
  std::vector<uint32_t> corners;   // point indices in host order
  int32_t minimum;
  Lists expected;                  // empty with `anyTriangles` false: nothing appended
  size_t triangleCount;            // checked when `expected` is empty
};

Lists triangulate(const std::vector<uint32_t>& corners, int32_t minimum, Lists start = {}) {
  modeler::Scene scene;
  const double c = std::cos(0.3), s = std::sin(0.3);
  const double xy[][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0.5}};
  for (const auto& p : xy) scene.addPoint(p[0], c * p[1], s * p[1] + 1.0);   // tilted plane
  const uint32_t polygon = scene.addPolygon(corners);
  modeler::Host host(scene);
  modeler::Host::Scope scope(host);
  EditOperation* edit = host.beginEdit(kEditScopeAll);
  Lists out = std::move(start);
  hostwrap::triangulateHostPolygon(edit, out, modeler::idToHandle<PolygonId>(modeler::kPolygonTag, polygon), minimum);
  edit->end(edit->state, 0, 0);
  return out;
}

TEST(TriangulateHostPolygon, IndexRulesTable) {
  const uint32_t A = 0, B = 1, C = 2, D = 3, E = 4;
  const PolygonCase cases[] = {
      {"triangle", {A, B, C}, 3, {{0, 1, 2}}, 0},
      {"doubled first corner", {A, A, B, C}, 3, {{1, 2, 3}}, 0},
      {"closing repeat", {A, B, C, A}, 3, {{3, 1, 2}}, 0},
      {"two distinct points", {A, B, A}, 3, {}, 0},
      {"below the minimum", {A, B, C}, 4, {}, 0},
      {"quadrilateral", {A, B, C, D}, 3, {}, 2},
      {"non-adjacent repeat kept", {A, B, A, C}, 3, {}, 2},
      {"concave pentagon", {A, B, C, E, D}, 3, {}, 3},
      // 17 corners: the doubled first and the closing A are dropped, 15 corners stay.
      {"long list with repeats", {A, A, B, C, D, E, A, B, C, D, E, A, B, C, D, E, A}, 3, {}, 13},
  };
  for (const PolygonCase& c : cases) {
    const Lists got = triangulate(c.corners, c.minimum);
    if (!c.expected.empty() || c.triangleCount == 0) {
      EXPECT_EQ(got, c.expected) << c.name;
      continue;
    }
    ASSERT_EQ(got.size(), c.triangleCount) << c.name;
    for (const auto& t : got) {
      ASSERT_EQ(t.size(), 3u) << c.name;
      for (int32_t i : t) EXPECT_TRUE(i >= 0 && i < static_cast<int32_t>(c.corners.size())) << c.name;
    }
  }
}

TEST(TriangulateHostPolygon, ConcaveResultCoversThePolygon) {
  // Pentagon A B C E D with E pulled inwards: the triangles' areas sum to the polygon's.
  const double xy[][2] = {{0, 0}, {2, 0}, {2, 2}, {1, 0.5}, {0, 2}};
  const Lists got = triangulate({0, 1, 2, 4, 3}, 3);
  double polygonArea = 0, sum = 0;
  for (int i = 0; i < 5; ++i) {
    const auto& p = xy[i];
    const auto& q = xy[(i + 1) % 5];
    polygonArea += 0.5 * (p[0] * q[1] - q[0] * p[1]);
  }
  for (const auto& t : got) {
    const auto &a = xy[t[0]], &b = xy[t[1]], &c = xy[t[2]];
    const double area = 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
    EXPECT_GT(area, 0.0) << "each triangle keeps the polygon's winding";
    sum += area;
  }
  EXPECT_NEAR(sum, polygonArea, 1e-12);
}

TEST(TriangulateHostPolygon, CleanedQuadrilateralMapsBackToHostPositions) {
  // A B C D A: the closing A is dropped before the projection, and A's triangles name its last
  // host position (4), so position 0 never appears.
  const Lists got = triangulate({0, 1, 2, 3, 0}, 3);
  ASSERT_EQ(got.size(), 2u);
  std::vector<int> uses(5, 0);
  for (const auto& t : got)
    for (int32_t i : t) {
      ASSERT_TRUE(i >= 0 && i < 5);
      ++uses[size_t(i)];
    }
  EXPECT_EQ(uses[0], 0);
  for (int i = 1; i < 5; ++i) EXPECT_GE(uses[size_t(i)], 1) << "position " << i;
}

TEST(TriangulateHostPolygon, EarlierEntriesAreLeftAlone) {
  const Lists start = {{7, 8, 9}, {0, 1, 2}};
  const Lists got = triangulate({0, 1, 2, 3}, 3, start);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], start[0]);
  EXPECT_EQ(got[1], start[1]);
}

}  // namespace
