// Seam selection edits through the tool session: constrained paths, painting drags, undo and
// Advance Edge on grids and a cylinder ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "seamtool_test_support.h"
#include "tests/seams/seams_test_support.h"

namespace {

using modeler::ToolTarget;
using namespace seamtool_test;

constexpr int kGrid = 6;

uint32_t g(int i, int j) { return gridPoint(kGrid, i, j); }

// Whether the edges form one simple open path from `from` to `to` of `length` edges.
bool isPath(const Pairs& edges, uint32_t from, uint32_t to, size_t length) {
  std::map<uint32_t, int> degree;
  for (const Pair& e : edges) {
    ++degree[e.first];
    ++degree[e.second];
  }
  if (edges.size() != length || degree[from] != 1 || degree[to] != 1) return false;
  for (const auto& [point, d] : degree)
    if (point != from && point != to && d != 2) return false;
  return true;
}

// Two grids side by side that share nothing.
modeler::Scene twoGrids() {
  modeler::Scene scene = seams_test::makeGrid(kGrid);
  const uint32_t offset = uint32_t(scene.points.size());
  for (uint32_t p = 0; p < offset; ++p) {
    const double* q = scene.points[p].position;
    scene.addPoint(q[0] + 3.0, q[1], q[2]);
  }
  const uint32_t polygons = uint32_t(scene.polygons.size());
  for (uint32_t q = 0; q < polygons; ++q) {
    std::vector<uint32_t> corners(scene.polygonCorners(q), scene.polygonCorners(q) + scene.polygons[q].cornerCount);
    for (uint32_t& c : corners) c += offset;
    scene.addPolygon(corners);
  }
  return scene;
}

TEST(SeamToolEdits, ConstrainedClicksAddTheShortestGridPath) {
  ToolFixture straight(seams_test::makeGrid(kGrid));
  ASSERT_TRUE(straight.clickEdge(g(0, 0), g(1, 0)));
  ASSERT_TRUE(straight.clickEdge(g(4, 0), g(5, 0), true));
  EXPECT_EQ(straight.selected(), rowEdges(kGrid, 0, 0, 5));
  ASSERT_TRUE(straight.clickEdge(g(5, 0), g(6, 0), true));   // next to the last edge: just that edge
  EXPECT_EQ(straight.selected(), rowEdges(kGrid, 0, 0, 6));

  // Across the grid: as long as the Manhattan distance between the nearest ends, plus both edges.
  ToolFixture diagonal(seams_test::makeGrid(kGrid));
  ASSERT_TRUE(diagonal.clickEdge(g(0, 0), g(1, 0)));
  ASSERT_TRUE(diagonal.clickEdge(g(3, 3), g(4, 3), true));
  EXPECT_TRUE(isPath(diagonal.selected(), g(0, 0), g(4, 3), 7)) << diagonal.selected().size();

  // The path leaves the last edge at the end where no other selected edge meets it, (3, 3), and
  // runs around the seam already made.
  ToolFixture chain(seams_test::makeGrid(kGrid));
  ASSERT_TRUE(chain.clickEdge(g(2, 2), g(2, 3)));
  ASSERT_TRUE(chain.clickEdge(g(2, 3), g(3, 3), true));   // the last edge; its end (2, 3) is taken
  ASSERT_TRUE(chain.clickEdge(g(0, 3), g(1, 3), true));
  const Pairs made = chain.selected();
  EXPECT_EQ(made.size(), 7u);   // around: 4 edges, where from (2, 3) one would have done
  size_t atFreeEnd = 0;
  for (const Pair& e : made) atFreeEnd += e.first == g(3, 3) || e.second == g(3, 3) ? 1 : 0;
  EXPECT_EQ(atFreeEnd, 2u);
  EXPECT_TRUE(std::binary_search(made.begin(), made.end(), Pair{g(0, 3), g(1, 3)}));

  // Unreachable: only the clicked edge.
  ToolFixture apart(twoGrids());
  const uint32_t offset = uint32_t((kGrid + 1) * (kGrid + 1));
  ASSERT_TRUE(apart.clickEdge(g(1, 1), g(2, 1)));
  ASSERT_TRUE(apart.clickEdge(offset + g(1, 1), offset + g(2, 1), true));
  EXPECT_EQ(apart.selected(), pairs({{g(1, 1), g(2, 1)}, {offset + g(1, 1), offset + g(2, 1)}}));

  // After a removal a constrained click on an unselected edge does nothing.
  ToolFixture removed(seams_test::makeGrid(kGrid));
  ASSERT_TRUE(removed.clickEdge(g(0, 0), g(1, 0)));
  ASSERT_TRUE(removed.clickEdge(g(0, 0), g(1, 0)));
  ASSERT_TRUE(removed.clickEdge(g(3, 0), g(4, 0), true));
  EXPECT_TRUE(removed.selected().empty());
}

TEST(SeamToolEdits, AfterARemovalAConstrainedClickRemovesThePathAlongTheSeam) {
  ToolFixture f(seams_test::makeGrid(kGrid));
  ASSERT_TRUE(f.clickEdge(g(0, 0), g(1, 0)));
  ASSERT_TRUE(f.clickEdge(g(5, 0), g(6, 0), true));
  ASSERT_EQ(f.selected(), rowEdges(kGrid, 0, 0, 6));
  ASSERT_TRUE(f.clickEdge(g(0, 0), g(1, 0)));   // removed: the last edit is a removal
  ASSERT_TRUE(f.clickEdge(g(3, 0), g(4, 0), true));
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 0, 4, 6));
  // After an addition a constrained click on a selected edge does nothing.
  ASSERT_TRUE(f.clickEdge(g(0, 3), g(1, 3)));
  ASSERT_TRUE(f.clickEdge(g(5, 0), g(6, 0), true));
  EXPECT_EQ(f.selected().size(), 3u);
}

TEST(SeamToolEdits, APaintingDragAddsOrRemovesAsItsFirstEdgeDecides) {
  ToolFixture f(seams_test::makeGrid(kGrid));
  auto edge = [](int i, int j) { return ToolTarget::edge(g(i, j), g(i + 1, j)); };
  ASSERT_TRUE(f.tool->drag({edge(0, 2), edge(1, 2), edge(2, 2)}, kToolEventAlternate));
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 2, 0, 3));
  // Starting on a selected edge: the drag removes, also passing an unselected one.
  ASSERT_TRUE(f.tool->drag({edge(1, 2), edge(2, 2), edge(3, 2)}, kToolEventAlternate));
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 2, 0, 1));
  // Undo brings back the selection before the drag.
  ASSERT_TRUE(f.tool->press("Undo Selection"));
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 2, 0, 3));
  // A drag begun without the alternate button belongs to the view: it paints nothing.
  EXPECT_FALSE(f.tool->drag({edge(0, 4), edge(1, 4)}, 0));
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 2, 0, 3));
  // A constrained press starts with a path from the last added edge, and the drag goes on adding.
  ASSERT_TRUE(f.clickEdge(g(3, 2), g(4, 2)));
  ASSERT_TRUE(f.tool->drag({edge(5, 2), ToolTarget::edge(g(6, 2), g(6, 3)), ToolTarget::edge(g(6, 3), g(6, 4))},
                           kToolEventAlternate | kToolEventConstrain));
  Pairs expected = rowEdges(kGrid, 2, 0, 6);
  expected.emplace_back(g(6, 2), g(6, 3));
  expected.emplace_back(g(6, 3), g(6, 4));
  EXPECT_EQ(f.selected(), pairs(expected));
}

TEST(SeamToolEdits, UndoRestoresTheSelectionAndTwoPressesRestoreTheUndo) {
  ToolFixture f(seams_test::makeGrid(kGrid));
  ASSERT_TRUE(f.clickEdge(g(0, 1), g(1, 1)));
  ASSERT_TRUE(f.clickEdge(g(3, 1), g(4, 1), true));
  const Pairs afterPath = rowEdges(kGrid, 1, 0, 4);
  ASSERT_EQ(f.selected(), afterPath);
  ASSERT_TRUE(f.tool->press("Undo Selection"));
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 1, 0, 1));
  ASSERT_TRUE(f.tool->press("Undo Selection"));
  EXPECT_EQ(f.selected(), afterPath);
  // The undo also brings back the last edge: a path continues from (3, 1)-(4, 1).
  ASSERT_TRUE(f.tool->press("Undo Selection"));
  ASSERT_TRUE(f.tool->press("Undo Selection"));
  ASSERT_TRUE(f.clickEdge(g(5, 1), g(6, 1), true));
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 1, 0, 6));

  // The host's reset empties the selection into the undo copy.
  ASSERT_TRUE(f.tool->hostEvent(kToolHostEventReset));
  EXPECT_TRUE(f.selected().empty());
  ASSERT_TRUE(f.tool->press("Undo Selection"));
  EXPECT_EQ(f.selected(), rowEdges(kGrid, 1, 0, 6));
  // Dropping the tool's work does the same and ends the session's edits.
  const int32_t ends = f.tool->sessionEnds();
  ASSERT_TRUE(f.tool->hostEvent(kToolHostEventDrop));
  EXPECT_TRUE(f.selected().empty());
  EXPECT_EQ(f.tool->sessionEnds(), ends + 1);
}

TEST(SeamToolEdits, UndoAlsoBringsBackTheCurrentPointOfAPointPath) {
  ToolFixture f(seams_test::makeGrid(kGrid));
  ASSERT_TRUE(f.tool->set("Select", "Point"));
  auto clickPoint = [&](uint32_t point, bool constrain) {
    return f.tool->click(ToolTarget::point(point), kToolEventAlternate | (constrain ? kToolEventConstrain : 0));
  };
  ASSERT_TRUE(clickPoint(g(0, 0), false));   // the current point
  ASSERT_TRUE(clickPoint(g(3, 0), true));    // a path to (3, 0), which becomes the current point
  ASSERT_EQ(f.selected(), rowEdges(kGrid, 0, 0, 3));
  ASSERT_TRUE(f.tool->press("Undo Selection"));
  EXPECT_TRUE(f.selected().empty());
  // The next path starts where the undone one did, at (0, 0): two edges up the first column, not
  // the five from (3, 0).
  ASSERT_TRUE(clickPoint(g(0, 2), true));
  EXPECT_EQ(f.selected(), pairs({{g(0, 0), g(0, 1)}, {g(0, 1), g(0, 2)}}));
}

TEST(SeamToolEdits, AdvanceEdgeFollowsAGridLineWithinTheThresholdAngle) {
  struct Case {
    const char* name;
    const char* threshold;
    std::vector<Pair> before;   // toggled first
    Pairs expected;
  };
  Pairs stopped = rowEdges(kGrid, 3, 0, 4);
  stopped.emplace_back(g(4, 3), g(4, 4));
  const Case cases[] = {
      {"to the border both ways", "70", {}, rowEdges(kGrid, 3, 0, 6)},
      {"threshold 0 adds nothing", "0", {}, rowEdges(kGrid, 3, 2, 3)},
      {"stops before a selected edge", "70", {{g(4, 3), g(4, 4)}}, pairs(stopped)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolFixture f(seams_test::makeGrid(kGrid));
    ASSERT_TRUE(f.tool->set("Advance Threshold Angle", c.threshold));
    for (const Pair& e : c.before) ASSERT_TRUE(f.clickEdge(e.first, e.second));
    ASSERT_TRUE(f.clickEdge(g(2, 3), g(3, 3)));
    ASSERT_TRUE(f.tool->press("Advance Edge"));
    EXPECT_EQ(f.selected(), c.expected);
    ASSERT_TRUE(f.tool->press("Advance Edge"));   // the last edge is used up
    EXPECT_EQ(f.selected(), c.expected);
  }
}

TEST(SeamToolEdits, AdvanceEdgeAfterARemovalRemovesTheSeamUpToABranch) {
  ToolFixture f(seams_test::makeGrid(kGrid));
  ASSERT_TRUE(f.clickEdge(g(2, 3), g(3, 3)));
  ASSERT_TRUE(f.tool->press("Advance Edge"));
  ASSERT_TRUE(f.clickEdge(g(4, 3), g(4, 4)));   // a branch at (4, 3)
  ASSERT_TRUE(f.clickEdge(g(2, 3), g(3, 3)));   // removed: the last edit is a removal
  Pairs before = rowEdges(kGrid, 3, 0, 2);
  for (const Pair& e : rowEdges(kGrid, 3, 3, 6)) before.push_back(e);
  before.emplace_back(g(4, 3), g(4, 4));
  before = pairs(before);
  ASSERT_EQ(f.selected(), before);
  ASSERT_TRUE(f.tool->press("Advance Edge"));
  Pairs expected = rowEdges(kGrid, 3, 4, 6);   // past the branch the seam stays
  expected.emplace_back(g(4, 3), g(4, 4));
  EXPECT_EQ(f.selected(), pairs(expected));
  ASSERT_TRUE(f.tool->press("Undo Selection"));
  EXPECT_EQ(f.selected(), before);
}

TEST(SeamToolEdits, AdvanceEdgeClosesACylinderRingAndStopsAtTheThresholdAngle) {
  const int segments = 12;   // ring corners turn by 30 degrees
  auto ring = [&](int i) { return uint32_t(1 + 3 * segments + (i + segments) % segments); };
  Pairs wholeRing;
  for (int i = 0; i < segments; ++i) wholeRing.emplace_back(ring(i), ring(i + 1));
  wholeRing = pairs(wholeRing);
  for (const auto& [threshold, expected] :
       std::vector<std::pair<std::string, Pairs>>{{"70", wholeRing}, {"35", wholeRing}, {"25", pairs({{ring(0), ring(1)}})}}) {
    SCOPED_TRACE(threshold);
    ToolFixture f(seams_test::makeCapsule(segments, 3, 2, 1.0, 2.0));
    ASSERT_TRUE(f.tool->setView(-1, 0, 0));
    ASSERT_TRUE(f.tool->set("Advance Threshold Angle", threshold));
    ASSERT_TRUE(f.clickEdge(ring(0), ring(1)));
    ASSERT_TRUE(f.tool->press("Advance Edge"));
    EXPECT_EQ(f.selected(), expected);
  }
}

}  // namespace
