// Box trees: queries equal brute force on a 20k-triangle sphere, and the rules at the edges of
// boxes, splits and triangles.
#include "seams/box_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "sphere_triangles.h"

namespace {

using mathlib::Vector2;

template <class Item>
std::vector<const Item*> bruteForce(const std::vector<Item>& items,
                                    bool (*test)(const Item&, const double*, const double*), const double* a,
                                    const double* b) {
  std::vector<const Item*> found;
  for (const Item& item : items)
    if (test(item, a, b)) found.push_back(&item);
  return found;
}

TEST(BoxTree, QueriesEqualBruteForceOnASphereOfTwentyThousandTriangles) {
  const std::vector<std::array<double, 9>> triangles = seams_test::sphereTriangles();
  ASSERT_EQ(triangles.size(), 20000u);
  std::vector<seams::BoxItem3> items3(triangles.size());
  std::vector<seams::BoxItem2> items2(triangles.size());
  for (size_t t = 0; t < triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) {
      const double lo = std::min({triangles[t][size_t(k)], triangles[t][size_t(3 + k)], triangles[t][size_t(6 + k)]});
      const double hi = std::max({triangles[t][size_t(k)], triangles[t][size_t(3 + k)], triangles[t][size_t(6 + k)]});
      items3[t].lower[k] = lo;
      items3[t].upper[k] = hi;
      if (k < 2) {
        items2[t].lower[k] = lo;
        items2[t].upper[k] = hi;
        items2[t].triangle = int32_t(t);
      }
    }
  seams::BoxTree3 tree3;
  tree3.build(items3);
  seams::BoxTree2 tree2;
  tree2.build(items2);
  EXPECT_LE(tree3.depth(), seams::BoxTree3::maxSplitDepth(triangles.size()) + 1);
  EXPECT_LE(tree2.depth(), seams::BoxTree2::maxSplitDepth(triangles.size()) + 1);
  EXPECT_GT(tree3.nodeCount(), 1000u);

  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(-1.2, 1.2);
  std::vector<const seams::BoxItem3*> found3;
  for (int q = 0; q < 300; ++q) {
    double origin[3] = {unit(random), unit(random), unit(random)};
    double direction[3] = {unit(random), unit(random), unit(random)};
    if (q % 10 == 0) direction[q % 3] = 0.0;  // lines parallel to a coordinate plane
    tree3.queryLine(found3, origin, direction);
    const auto expected = bruteForce<seams::BoxItem3>(
        items3,
        [](const seams::BoxItem3& item, const double* o, const double* d) {
          return seams::intersectLineBox(nullptr, nullptr, 3, o, d, item.lower, item.upper, -DBL_MAX, DBL_MAX);
        },
        origin, direction);
    ASSERT_EQ(found3, expected) << "line " << q;
  }

  std::vector<const seams::BoxItem2*> found2;
  size_t nonEmpty = 0;
  for (int q = 0; q < 300; ++q) {
    const double x = unit(random), y = unit(random), w = 0.3 * std::fabs(unit(random)),
                 h = 0.3 * std::fabs(unit(random));
    const double lo[2] = {x, y}, hi[2] = {x + w, y + h};
    tree2.queryBox(found2, lo, hi);
    const auto expected = bruteForce<seams::BoxItem2>(
        items2,
        [](const seams::BoxItem2& item, const double* a, const double* b) {
          return a[0] <= item.upper[0] && b[0] >= item.lower[0] && a[1] <= item.upper[1] && b[1] >= item.lower[1];
        },
        lo, hi);
    ASSERT_EQ(found2, expected) << "box " << q;
    nonEmpty += found2.empty() ? 0 : 1;
  }
  EXPECT_GT(nonEmpty, 100u);

  // Triangle overlap through the tree, as the overlap test runs it, against every pair.
  auto corners = [&](size_t t, Vector2 out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = Vector2(triangles[t][size_t(3 * k)], triangles[t][size_t(3 * k + 1)]);
  };
  for (size_t t = 0; t < triangles.size(); t += 97) {
    Vector2 a[3];
    corners(t, a);
    // A query triangle shifted off the surface's own triangles.
    for (Vector2& p : a) p = Vector2(p.x + 0.013, p.y - 0.007);
    const double lo[2] = {std::min({a[0].x, a[1].x, a[2].x}), std::min({a[0].y, a[1].y, a[2].y})};
    const double hi[2] = {std::max({a[0].x, a[1].x, a[2].x}), std::max({a[0].y, a[1].y, a[2].y})};
    std::vector<int32_t> viaTree, direct;
    tree2.queryBox(found2, lo, hi);
    for (const seams::BoxItem2* item : found2) {
      Vector2 b[3];
      corners(size_t(item->triangle), b);
      if (seams::trianglesOverlap2(a[0], a[1], a[2], b[0], b[1], b[2])) viaTree.push_back(item->triangle);
    }
    for (size_t u = 0; u < triangles.size(); ++u) {
      Vector2 b[3];
      corners(u, b);
      if (seams::trianglesOverlap2(a[0], a[1], a[2], b[0], b[1], b[2])) direct.push_back(int32_t(u));
    }
    ASSERT_EQ(viaTree, direct) << "triangle " << t;
  }
}

seams::BoxItem2 box2(double x0, double y0, double x1, double y1) {
  seams::BoxItem2 item;
  item.lower[0] = x0;
  item.lower[1] = y0;
  item.upper[0] = x1;
  item.upper[1] = y1;
  return item;
}

TEST(BoxTree, SplitsOnlyWhereItemsSeparateAndFiltersThePaddedRoot) {
  {
    // Equal boxes cannot be separated: the root stays one leaf with all of them.
    const std::vector<seams::BoxItem2> same(5, box2(0, 0, 1, 1));
    seams::BoxTree2 tree;
    tree.build(same);
    EXPECT_TRUE(tree.rootIsLeaf());
    EXPECT_EQ(tree.rootItemCount(), 5u);
    const double lo[2] = {0.5, 0.5}, hi[2] = {0.6, 0.6};
    EXPECT_EQ(tree.queryBox(lo, hi).size(), 5u);
  }
  {
    // One item: the root's upper side is padded, and a query in the padding finds nothing.
    const std::vector<seams::BoxItem2> one{box2(0, 0, 1024, 1)};
    seams::BoxTree2 tree;
    tree.build(one);
    const double inPad[2] = {1024.5, 0.5}, inPadHi[2] = {1024.9, 0.9};
    EXPECT_TRUE(tree.queryBox(inPad, inPadHi).empty());
    const double touch[2] = {1024.0, 1.0}, touchHi[2] = {1030.0, 3.0};  // touching the item's corner counts
    EXPECT_EQ(tree.queryBox(touch, touchHi).size(), 1u);
  }
  {
    // Split at x = 2 (the lower x of the item at position 1 of 0, 2, 4): the item whose upper x is 2
    // and lower x below it goes into both children, and is found from either side.
    const std::vector<seams::BoxItem2> items{box2(0, 0, 1, 1), box2(2, 0, 3, 1), box2(4, 0, 5, 1), box2(1.5, 0, 2, 1)};
    seams::BoxTree2 tree;
    tree.build(items);
    EXPECT_FALSE(tree.rootIsLeaf());
    const double atSplit[2] = {2.0, 0.5}, atSplitHi[2] = {2.0, 0.5};
    const auto found = tree.queryBox(atSplit, atSplitHi);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], &items[1]);
    EXPECT_EQ(found[1], &items[3]);
  }
}

TEST(BoxTree, EveryNodeSplitsAtTheMedianOfItsOwnItemsWhateverTheirOrder) {
  // Eight boxes in a row along y, given out of order and alike on x: each node halves its items at
  // their median lower y, so the tree is a balanced one of 15 nodes, 4 deep, a box a leaf.
  const int order[8] = {5, 2, 7, 0, 3, 6, 1, 4};
  std::vector<seams::BoxItem3> items;
  for (int i : order) {
    seams::BoxItem3 item;
    item.lower[1] = double(i);
    item.upper[0] = item.upper[2] = 1.0;
    item.upper[1] = i + 0.5;
    items.push_back(item);
  }
  seams::BoxTree3 tree;
  tree.build(items);
  EXPECT_EQ(tree.nodeCount(), 15u);
  EXPECT_EQ(tree.depth(), 4);
  for (int i = 0; i < 8; ++i) {
    const double lo[3] = {0.5, i + 0.25, 0.5}, hi[3] = {0.5, i + 0.25, 0.5};
    const auto found = tree.queryBox(lo, hi);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->lower[1], double(i));
  }
  size_t gathered = 0;
  std::vector<const seams::BoxItem3*> found;
  const double lo[3] = {0.5, 2.25, 0.5}, hi[3] = {0.5, 2.25, 0.5};
  tree.queryBox(found, lo, hi, &gathered);
  EXPECT_EQ(gathered, 1u);   // one leaf of one box read
}

TEST(BoxTree, BuildWorkStaysLinearOnBoxesNoSplitCanSeparate) {
  // Leaves full of boxes that share a point used to re-run the median split after every insert,
  // n^2 reads in all; the tree must still find every box, and split as soon as a split separates.
  const int n = 4000;
  auto cube = [](double lo, double hi) {
    seams::BoxItem3 item;
    for (int k = 0; k < 3; ++k) {
      item.lower[k] = lo;
      item.upper[k] = hi;
    }
    return item;
  };
  struct Case {
    const char* name;
    std::vector<seams::BoxItem3> items;
    double probe;     // a point every box of the first half covers
    bool rootSplits;  // the second half's last box moves the median lower side past the first half
  };
  std::vector<Case> cases(3);
  cases[0] = {"copies of one box", std::vector<seams::BoxItem3>(size_t(n), cube(0.0, 1.0)), 0.5, false};
  cases[1] = {"copies of one box, then copies of a box beside it", {}, 0.5, true};
  for (int i = 0; i < n; ++i) cases[1].items.push_back(i < n / 2 ? cube(0.0, 1.0) : cube(2.0, 3.0));
  cases[2] = {"shrinking boxes around one point", {}, 0.0, false};
  for (int i = 0; i < n; ++i) cases[2].items.push_back(cube(-double(n - i), double(n - i)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seams::BoxTree3 tree;
    tree.build(c.items);
    EXPECT_LE(tree.splitWork(), size_t(8 * n));
    EXPECT_EQ(tree.rootIsLeaf(), !c.rootSplits);
    const double point[3] = {c.probe, c.probe, c.probe};
    const auto found = tree.queryBox(point, point);
    ASSERT_GE(found.size(), size_t(n / 2));
    for (size_t i = 0; i < found.size(); ++i) ASSERT_EQ(found[i], &c.items[i]);
    const double along[3] = {1.0, 1.0, 1.0};
    EXPECT_EQ(tree.queryLine(point, along).size(), c.items.size());
  }
}

TEST(BoxTree, QueriesReadAFewLeafEntriesOnAGridGivenRowByRow) {
  // The overlap test hands a chart's UV triangles over in surface order. Inserted one by one, the
  // rows of a grid split each leaf off the rows before it until the depth ran out, and the last
  // leaf gathered most of the grid: every query read thousands of entries (about n^2 in all).
  for (const int side : {40, 160}) {
    SCOPED_TRACE(side);
    std::vector<seams::BoxItem2> items;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    std::vector<Vector2> points;
    for (int y = 0; y <= side; ++y)
      for (int x = 0; x <= side; ++x) points.emplace_back(x + jitter(random), y + jitter(random));
    auto add = [&](int a, int b, int c) {
      const Vector2 &p = points[size_t(a)], &q = points[size_t(b)], &r = points[size_t(c)];
      items.push_back(box2(std::min({p.x, q.x, r.x}), std::min({p.y, q.y, r.y}), std::max({p.x, q.x, r.x}),
                           std::max({p.y, q.y, r.y})));
      items.back().triangle = int32_t(items.size() - 1);
    };
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) {
        const int a = y * (side + 1) + x;
        add(a, a + 1, a + side + 2);
        add(a, a + side + 2, a + side + 1);
      }
    seams::BoxTree2 tree;
    tree.build(items);
    std::vector<const seams::BoxItem2*> found;
    size_t gathered = 0, hits = 0;
    for (const seams::BoxItem2& item : items) {
      tree.queryBox(found, item.lower, item.upper, &gathered);
      hits += found.size();
      ASSERT_TRUE(std::binary_search(found.begin(), found.end(), &item));
    }
    EXPECT_LE(hits, 20 * items.size());
    EXPECT_LE(gathered, 8 * hits);
    // Splitting the whole set top down reads each item about once per level.
    EXPECT_LE(tree.splitWork(), 4 * items.size() * size_t(seams::BoxTree2::maxSplitDepth(items.size())));
  }
}

TEST(BoxTree, SlabTestAndTriangleTestAtTheirEdges) {
  const double lower[3] = {0, 0, 0}, upper[3] = {1, 1, 1};
  struct LineCase {
    const char* name;
    double origin[3];
    double direction[3];
    bool hits;
  };
  const LineCase lines[] = {
      {"through the middle", {0.5, 0.5, -3}, {0, 0, 1}, true},
      {"on a face, parallel to it", {1, 0.5, -3}, {0, 0, 1}, true},
      {"just outside a face", {1.0000001, 0.5, -3}, {0, 0, 1}, false},
      {"diagonal through a corner", {-1, -1, -1}, {1, 1, 1}, true},
      {"skew, missing", {2, 0, 0}, {0, 1, 1}, false},
  };
  for (const LineCase& l : lines)
    EXPECT_EQ(seams::intersectLineBox(nullptr, nullptr, 3, l.origin, l.direction, lower, upper, -DBL_MAX, DBL_MAX),
              l.hits)
        << l.name;
  double t = 0.0, point[3];
  ASSERT_TRUE(
      seams::intersectLineBox(&t, point, 3, lines[0].origin, lines[0].direction, lower, upper, -DBL_MAX, DBL_MAX));
  EXPECT_DOUBLE_EQ(t, 3.0);
  EXPECT_DOUBLE_EQ(point[2], 0.0);

  struct TriangleCase {
    const char* name;
    Vector2 a, b, c, d, e, f;
    bool overlap;
  };
  const TriangleCase triangles[] = {
      {"sharing a corner", {0, 0}, {1, 0}, {0, 1}, {1, 0}, {2, 0}, {1, 1}, true},
      {"sharing an edge", {0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}, true},
      {"a hair apart", {0, 0}, {1, 0}, {0, 1}, {1 + 1e-12, 0}, {2, 0}, {1, 1}, false},
      {"crossing", {0, 0}, {2, 0}, {1, 2}, {0, 1}, {2, 1}, {1, -1}, true},
      {"one inside the other", {0, 0}, {4, 0}, {0, 4}, {1, 1}, {1.5, 1}, {1, 1.5}, true},
      {"near, apart across the long edge", {0, 0}, {1, 0}, {0, 1}, {0.6, 0.6}, {2, 0.6}, {0.6, 2}, false},
  };
  for (const TriangleCase& c : triangles) {
    EXPECT_EQ(seams::trianglesOverlap2(c.a, c.b, c.c, c.d, c.e, c.f), c.overlap) << c.name;
    EXPECT_EQ(seams::trianglesOverlap2(c.d, c.e, c.f, c.a, c.b, c.c), c.overlap) << c.name << " (swapped)";
  }
}

}  // namespace
