// The fans around a point where thousands of polygons share its edges: each shared edge's polygon
// list is walked once per point, not once per polygon on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plugins/rimpicker/boundary_loops.h"

namespace {

using rimpicker::CornerLists;

struct Crowd {
  const char* name;
  CornerLists corners;
  size_t pointCount;
  std::vector<std::vector<int32_t>> fans;  // expected at point 0, each sorted
};

// `count` copies of the triangle (0 1 2); with `second`, as many copies of (0 3 4), touching the
// first ones at point 0 only.
Crowd copies(int count, bool second) {
  Crowd crowd{second ? "two crowds of copies touching at a point" : "copies of one triangle", {}, second ? 5u : 3u, {}};
  crowd.fans.resize(second ? 2 : 1);
  for (int i = 0; i < count; ++i) {
    crowd.fans[0].push_back(int32_t(crowd.corners.size()));
    crowd.corners.push_back({0, 1, 2});
  }
  for (int i = 0; second && i < count; ++i) {
    crowd.fans[1].push_back(int32_t(crowd.corners.size()));
    crowd.corners.push_back({0, 3, 4});
  }
  return crowd;
}

// `count` triangles on the edge 0-1, each with a third point of its own.
Crowd fan(int count) {
  Crowd crowd{"a fan on one edge", {}, size_t(count) + 2, {{}}};
  for (int i = 0; i < count; ++i) {
    crowd.fans[0].push_back(i);
    crowd.corners.push_back({0, 1, i + 2});
  }
  return crowd;
}

TEST(FansAtPoint, CrowdedEdgesAreWalkedOnce) {
  for (const Crowd& crowd : {copies(4000, false), copies(2000, true), fan(4000)}) {
    SCOPED_TRACE(crowd.name);
    const rimpicker::PointPolygons pointPolygons = rimpicker::buildPointPolygons(crowd.corners, crowd.pointCount);
    const rimpicker::EdgePolygons edgePolygons = rimpicker::buildEdgePolygons(crowd.corners);
    std::vector<std::vector<int32_t>> fans;
    size_t looked = 0;
    const bool butterfly =
        rimpicker::fansAtPoint(crowd.corners, pointPolygons, edgePolygons, 0, &fans, &looked);
    EXPECT_EQ(butterfly, crowd.fans.size() > 1);
    for (std::vector<int32_t>& f : fans) std::sort(f.begin(), f.end());
    EXPECT_EQ(fans, crowd.fans);
    // Walking each list at every polygon on it looks at 3 x 4000 x 4000 entries.
    EXPECT_LE(looked, 20u * crowd.corners.size());
  }
}

}  // namespace
