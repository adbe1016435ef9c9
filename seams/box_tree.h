// The seam tool's two box trees: BoxTree3 over the polygons' 3D boxes (picking along the view
// line) and BoxTree2 over UV triangles' boxes (the overlap test of the seam proposal). A node's box
// is split at one axis into two children; items whose boxes straddle the split go into both, and
// only leaves hold items. Also the line-box slab test and the separating-axis test of two 2D
// triangles.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_api.h"
#include "mathlib/vector2.h"

namespace seams {

// A UV triangle's box; `triangle` names the caller's triangle.
struct BoxItem2 {
  double lower[2] = {0.0, 0.0};
  double upper[2] = {0.0, 0.0};
  int32_t triangle = -1;
};

// A polygon's 3D box.
struct BoxItem3 {
  double lower[3] = {0.0, 0.0, 0.0};
  double upper[3] = {0.0, 0.0, 0.0};
  PolygonId polygon = nullptr;
};

// A box tree over the caller's items in D dimensions. The tree keeps pointers into the item
// vector: the vector must stay unchanged while the tree is used. Depth: the root has depth 1, and a
// node can be split up to depth maxSplitDepth(item count). Query results are ordered by the items'
// position in the vector, whatever the tree's shape.
template <int D, class Item>
class BoxTree {
 public:
  // Discards the old nodes, makes the root (the items' bounding box, its upper side padded by
  // 1/1024 of its largest side, or by 1.0 when that is 0) and splits it top down over all items:
  // a node of at least two items is split at the median lower side of the axis that puts the most
  // items wholly below it (see split), and stays a leaf when none does. Built over all items at
  // once, the splits follow the whole set, so items given in surface order (rows of a grid) do not
  // pile into one deep chain of leaves: a query reads a few leaves of a few items.
  void build(const std::vector<Item>& items);

  // The deepest node that can still be split, for `count` items: 15 for up to 2 items, one more
  // per doubling of the count, at most kDeepestSplit.
  static int maxSplitDepth(size_t count);
  static constexpr int kDeepestSplit = 60;

  // Items whose boxes overlap the closed box [lo, hi] (lo <= item upper, hi >= item lower on
  // every axis); `out` is replaced. `gathered` (optional) is increased by the leaf entries read
  // before the filter step: a few per result on a well-split tree, however many items it holds.
  void queryBox(std::vector<const Item*>& out, const double lo[D], const double hi[D],
                size_t* gathered = nullptr) const;
  std::vector<const Item*> queryBox(const double lo[D], const double hi[D]) const {
    std::vector<const Item*> out;
    queryBox(out, lo, hi);
    return out;
  }

  // Items whose boxes the infinite line origin + t direction (all real t) crosses (slab test of
  // intersectLineBox); `out` is replaced.
  void queryLine(std::vector<const Item*>& out, const double origin[D], const double direction[D]) const;
  std::vector<const Item*> queryLine(const double origin[D], const double direction[D]) const {
    std::vector<const Item*> out;
    queryLine(out, origin, direction);
    return out;
  }

  // Tree shape, for tests and measurements.
  size_t nodeCount() const { return nodes_.size(); }
  bool rootIsLeaf() const { return nodes_.empty() || nodes_[0].child[0] < 0; }
  size_t rootItemCount() const { return nodes_.empty() ? 0 : nodes_[0].items.size(); }
  int depth() const;
  // Item boxes read by split attempts since build: linear in the item count where no split can
  // separate the boxes (copies of one polygon), about n log n otherwise.
  size_t splitWork() const { return splitWork_; }
  // Leaf entries read by queries since build, copies of an item in several leaves counted each
  // time: a query's work.
  size_t queryWork() const { return queryWork_; }

 private:
  struct Node {
    double lower[D];
    double upper[D];
    int32_t child[2] = {-1, -1};     // child 0 covers the lower part of the split
    std::vector<const Item*> items;  // leaves only
  };

  // The node's items once per axis, list k ascending by lower side k: the median of an axis is read
  // off its list instead of selected anew at every node.
  using AxisLists = std::vector<const Item*>[D];
  // Gives `node` (of depth `depth`) its items: splits it, and its children in turn, while a split
  // separates something and the depth allows; the items end in the leaves, in item order.
  void split(int32_t node, AxisLists& items, int depth, int deepest);
  static void sortUnique(std::vector<const Item*>& out);
  // The items of the leaves reached through nodes that pass `reachesNode` (lower, upper), keeping
  // those that pass `keepsItem`, in item order; adds the entries read to `gathered` when given.
  template <class NodeTest, class ItemTest>
  void collect(std::vector<const Item*>& out, NodeTest reachesNode, ItemTest keepsItem, size_t* gathered) const;

  std::vector<Node> nodes_;
  size_t splitWork_ = 0;
  mutable size_t queryWork_ = 0;
};

using BoxTree2 = BoxTree<2, BoxItem2>;
using BoxTree3 = BoxTree<3, BoxItem3>;

// Slab test of the line origin + t direction against the box, over t in [tMin, tMax]: per axis, a
// direction component of 0 fails when the origin lies outside the slab; otherwise the parameter
// interval is narrowed by the slab's two crossings and the test fails once it is empty. On success
// `tOut` receives the interval's start and `pointOut` the line's point there (each when given).
bool intersectLineBox(double* tOut, double* pointOut, int dimension, const double* origin, const double* direction,
                      const double* lower, const double* upper, double tMin, double tMax);

// Separating-axis test of triangle a b c against triangle d e f on fifteen axes (the six edge
// perpendiculars, then the nine corner differences); true when no axis separates them, so
// triangles that only touch count as overlapping.
bool trianglesOverlap2(const mathlib::Vector2& a, const mathlib::Vector2& b, const mathlib::Vector2& c,
                       const mathlib::Vector2& d, const mathlib::Vector2& e, const mathlib::Vector2& f);

}  // namespace seams
