/*
 * Builds a box tree over 2D or 3D item boxes and answers box and line queries on it, and also
 * holds the line-box slab test and the 2D triangle overlap test. build pads the items' bounding
 * box into the root and sorts item pointers once per axis by lower side. split then cuts nodes
 * recursively and hands each child filtered copies of those lists, so they stay sorted without
 * sorting again. collect walks the nodes with the caller's node test and concatenates leaf items.
 * It then filters them with the exact item test and sorts them by pointer, which drops copies from
 * several leaves. build resets both work counters, and the queries only add to queryWork_.
 */
#include "seams/box_tree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace seams {

namespace {

// The node test mirrors split's partition: the low child takes items with lower < split, the high
// child items with upper >= split, so a query reaches every leaf that can hold an item its closed
// test keeps.
template <int D>
bool boxesOverlapHalfOpen(const double itemLower[D], const double itemUpper[D], const double lower[D],
                          const double upper[D]) {
  // The tree's own rule: an item (or a query) reaches a node when it starts below the node's
  // upper side and ends at or above its lower side.
  for (int k = 0; k < D; ++k)
    if (!(itemLower[k] < upper[k] && itemUpper[k] >= lower[k])) return false;
  return true;
}

// Closed on both sides, so boxes that only touch count as overlapping.
template <int D>
bool boxesOverlapClosed(const double lo[D], const double hi[D], const double itemLower[D], const double itemUpper[D]) {
  for (int k = 0; k < D; ++k)
    if (!(lo[k] <= itemUpper[k] && hi[k] >= itemLower[k])) return false;
  return true;
}

}  // namespace

template <int D, class Item>
int BoxTree<D, Item>::maxSplitDepth(size_t count) {
  // Example: count 1000 halves through 500, 250, 125, 63, 32, 16, 8, 4 before reaching 2, so depth
  // ends at 15 + 9 = 24.
  int depth = 15;
  for (size_t c = count; c > 2 && depth < kDeepestSplit; c = (c + 1) / 2) ++depth;
  return depth;
}

template <int D, class Item>
void BoxTree<D, Item>::build(const std::vector<Item>& items) {
  nodes_.clear();
  splitWork_ = 0;
  queryWork_ = 0;
  Node root;
  for (int k = 0; k < D; ++k) {
    // Start inverted so the first item sets each bound.
    root.lower[k] = std::numeric_limits<double>::infinity();
    root.upper[k] = -std::numeric_limits<double>::infinity();
  }
  for (const Item& item : items)
    for (int k = 0; k < D; ++k) {
      root.lower[k] = std::min(root.lower[k], item.lower[k]);
      root.upper[k] = std::max(root.upper[k], item.upper[k]);
    }
  // With no items the bounds would stay infinite; zero makes the largest side 0 and the pad 1.0.
  if (items.empty())
    for (int k = 0; k < D; ++k) root.lower[k] = root.upper[k] = 0.0;
  double largest = 0.0;
  for (int k = 0; k < D; ++k) largest = std::max(largest, root.upper[k] - root.lower[k]);
  // Only the upper side is padded because the node test is strict there: without it, an item or
  // query starting exactly at the largest upper coordinate would reach no node. Example: largest
  // side 2048 gives pad 2.
  const double pad = largest == 0.0 ? 1.0 : largest / 1024.0;
  for (int k = 0; k < D; ++k) root.upper[k] += pad;
  nodes_.push_back(std::move(root));
  // Splits down to single items make about two nodes an item; reserved, the nodes (and the item
  // lists they hold) are not moved again and again while the tree grows.
  nodes_.reserve(2 * items.size() + 1);
  AxisLists lists;
  std::vector<std::pair<double, const Item*>> keyed(items.size());
  for (int k = 0; k < D; ++k) {
    for (size_t i = 0; i < items.size(); ++i) keyed[i] = {items[i].lower[k], &items[i]};
    // Equal sides keep item order: any order of them gives the same medians.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const std::pair<double, const Item*>& a, const std::pair<double, const Item*>& b) {
                       return a.first < b.first;
                     });
    lists[k].reserve(items.size());
    for (const auto& entry : keyed) lists[k].push_back(entry.second);
  }
  // Frees the keyed copies before the recursion allocates per-node lists.
  std::vector<std::pair<double, const Item*>>().swap(keyed);
  // The root has depth 1.
  split(0, lists, 1, maxSplitDepth(items.size()));
}

template <int D, class Item>
void BoxTree<D, Item>::split(int32_t node, AxisLists& items, int depth, int deepest) {
  // Every axis list holds the same items, so any one gives the count.
  const size_t count = items[0].size();
  int bestAxis = -1;
  long bestScore = -1;
  double bestSplit = 0.0;
  // With fewer than two items or past the depth limit no axis is tried, bestScore stays -1 and the
  // node becomes a leaf.
  if (count >= 2 && depth <= deepest) {
    for (int k = 0; k < D; ++k) {
      // The lower coordinate at position count / 2 of the ascending order is the split value; the
      // score counts the items wholly below it.
      splitWork_ += count;
      // Example: count 5 reads position 2 of the ascending list. Items scored here have upper <
      // value and go to the low child only.
      const double value = items[k][count / 2]->lower[k];
      long score = 0;
      for (const Item* item : items[k]) score += item->upper[k] < value ? 1 : 0;
      const Node& n = nodes_[size_t(node)];
      // On equal scores, the axis along which the node's box is longer wins.
      const bool longer = bestAxis >= 0 && (n.upper[k] - n.lower[k]) > (n.upper[bestAxis] - n.lower[bestAxis]);
      if (score > bestScore || (score == bestScore && longer)) {
        bestAxis = k;
        bestScore = score;
        bestSplit = value;
      }
    }
  }
  // A score of 0 means no median leaves any item wholly below it, so no split on any axis
  // separates anything.
  if (bestScore <= 0) {
    // Pointers into one vector order as the items do.
    std::vector<const Item*> leaf = std::move(items[0]);
    std::sort(leaf.begin(), leaf.end());
    // Releases the unused axis lists now rather than when the recursion unwinds.
    for (int k = 1; k < D; ++k) std::vector<const Item*>().swap(items[k]);
    nodes_[size_t(node)].items = std::move(leaf);
    return;
  }

  // Both children copy the parent box, and only the chosen axis is cut at bestSplit.
  Node low, high;
  for (int k = 0; k < D; ++k) {
    low.lower[k] = high.lower[k] = nodes_[size_t(node)].lower[k];
    low.upper[k] = high.upper[k] = nodes_[size_t(node)].upper[k];
  }
  low.upper[bestAxis] = bestSplit;
  high.lower[bestAxis] = bestSplit;
  // The children are pushed as a pair, so child[1] is always child[0] + 1. Indices are used
  // instead of references because push_back can move nodes_.
  const int32_t lowIndex = int32_t(nodes_.size());
  nodes_.push_back(std::move(low));
  nodes_.push_back(std::move(high));
  nodes_[size_t(node)].child[0] = lowIndex;
  nodes_[size_t(node)].child[1] = lowIndex + 1;
  // Counted first, the lists take their size once; taken in order, each stays sorted.
  size_t lowCount = 0, highCount = 0;
  for (const Item* item : items[0]) {
    lowCount += item->lower[bestAxis] < bestSplit ? 1 : 0;
    highCount += item->upper[bestAxis] >= bestSplit ? 1 : 0;
  }
  AxisLists lowItems, highItems;
  for (int k = 0; k < D; ++k) {
    lowItems[k].reserve(lowCount);
    highItems[k].reserve(highCount);
    for (const Item* item : items[k]) {
      // A straddling item goes to both children. The low child has at most count / 2 items (those
      // from the median on have lower >= split), and the high child lacks the scored items, so
      // each recursion shrinks.
      if (item->lower[bestAxis] < bestSplit) lowItems[k].push_back(item);
      if (item->upper[bestAxis] >= bestSplit) highItems[k].push_back(item);
    }
    // The parent's lists are released before recursing to keep peak memory down.
    std::vector<const Item*>().swap(items[k]);
  }
  split(lowIndex, lowItems, depth + 1, deepest);
  for (int k = 0; k < D; ++k) std::vector<const Item*>().swap(lowItems[k]);
  split(lowIndex + 1, highItems, depth + 1, deepest);
}

// One item can sit in several leaves; sorting by pointer groups its copies so unique drops them.
template <int D, class Item>
void BoxTree<D, Item>::sortUnique(std::vector<const Item*>& out) {
  // Pointers into one vector order as the items do.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

template <int D, class Item>
template <class NodeTest, class ItemTest>
void BoxTree<D, Item>::collect(std::vector<const Item*>& out, NodeTest reachesNode, ItemTest keepsItem,
                               size_t* gathered) const {
  out.clear();
  if (nodes_.empty()) return;
  // Explicit stack: the tree is shallow, but a query must never allocate per node.
  int32_t stack[2 * (kDeepestSplit + 2)];
  int top = 0;
  const Node& root = nodes_[0];
  // A leaf root is tested directly. An internal root is pushed without a test, and only its
  // children are tested.
  if (root.child[0] < 0) {
    if (reachesNode(root.lower, root.upper)) out = root.items;
    queryWork_ += out.size();
  } else {
    stack[top++] = 0;
  }
  while (top > 0) {
    const Node& n = nodes_[size_t(stack[--top])];
    for (int c = 0; c < 2; ++c) {
      const Node& child = nodes_[size_t(n.child[c])];
      if (!reachesNode(child.lower, child.upper)) continue;
      if (child.child[0] >= 0)
        stack[top++] = n.child[c];
      else {
        out.insert(out.end(), child.items.begin(), child.items.end());
        queryWork_ += child.items.size();
      }
    }
  }
  // The count includes duplicates and items the filter drops next.
  if (gathered != nullptr) *gathered += out.size();
  // Filtering comes before sortUnique, so the result is in item order without duplicates.
  out.erase(std::remove_if(out.begin(), out.end(), [&](const Item* item) { return !keepsItem(*item); }), out.end());
  sortUnique(out);
}

template <int D, class Item>
void BoxTree<D, Item>::queryBox(std::vector<const Item*>& out, const double lo[D], const double hi[D],
                                size_t* gathered) const {
  // Nodes are reached with the half-open rule that matches split, and items are kept with the
  // closed test.
  collect(
      out, [&](const double* lower, const double* upper) { return boxesOverlapHalfOpen<D>(lo, hi, lower, upper); },
      [&](const Item& item) { return boxesOverlapClosed<D>(lo, hi, item.lower, item.upper); }, gathered);
}

template <int D, class Item>
void BoxTree<D, Item>::queryLine(std::vector<const Item*>& out, const double origin[D],
                                 const double direction[D]) const {
  auto crosses = [&](const double* lower, const double* upper) {
    // The parameter range of ±DBL_MAX makes the line effectively infinite in both directions; no
    // point or parameter is wanted.
    return intersectLineBox(nullptr, nullptr, D, origin, direction, lower, upper, -DBL_MAX, DBL_MAX);
  };
  collect(out, crosses, [&](const Item& item) { return crosses(item.lower, item.upper); }, nullptr);
}

template <int D, class Item>
int BoxTree<D, Item>::depth() const {
  if (nodes_.empty()) return 0;
  int deepest = 0;
  // An explicit stack of (node, depth) pairs; the root counts as depth 1.
  std::vector<std::pair<int32_t, int>> stack{{0, 1}};
  while (!stack.empty()) {
    const auto [node, d] = stack.back();
    stack.pop_back();
    deepest = std::max(deepest, d);
    for (int c = 0; c < 2; ++c)
      if (nodes_[size_t(node)].child[c] >= 0) stack.emplace_back(nodes_[size_t(node)].child[c], d + 1);
  }
  return deepest;
}

// The members are defined in this file, so the two tree types are instantiated here.
template class BoxTree<2, BoxItem2>;
template class BoxTree<3, BoxItem3>;

bool intersectLineBox(double* tOut, double* pointOut, int dimension, const double* origin, const double* direction,
                      const double* lower, const double* upper, double tMin, double tMax) {
  for (int i = 0; i < dimension; ++i) {
    // A line parallel to a slab can never enter or leave it, so only the origin's position
    // decides.
    if (direction[i] == 0.0) {
      if (origin[i] < lower[i] || origin[i] > upper[i]) return false;
      continue;
    }
    const double inv = 1.0 / direction[i];
    const double t1 = (lower[i] - origin[i]) * inv;
    const double t2 = (upper[i] - origin[i]) * inv;
    // A negative component swaps the crossings, and min/max orders them. Example: origin 0,
    // direction 2, slab [1, 3] gives t from 0.5 to 1.5.
    tMin = std::max(tMin, std::min(t1, t2));
    tMax = std::min(tMax, std::max(t1, t2));
    if (tMin > tMax) return false;
  }
  if (tOut != nullptr) *tOut = tMin;
  if (pointOut != nullptr)
    for (int i = 0; i < dimension; ++i) pointOut[i] = origin[i] + tMin * direction[i];
  return true;
}

bool trianglesOverlap2(const mathlib::Vector2& a, const mathlib::Vector2& b, const mathlib::Vector2& c,
                       const mathlib::Vector2& d, const mathlib::Vector2& e, const mathlib::Vector2& f) {
  // Shifting both triangles by -a leaves every projection gap unchanged.
  const mathlib::Vector2 first[3] = {mathlib::Vector2(0.0, 0.0), b - a, c - a};
  const mathlib::Vector2 second[3] = {d - a, e - a, f - a};
  auto perpendicular = [](const mathlib::Vector2& v) { return mathlib::Vector2(-v.y, v.x); };
  const mathlib::Vector2 axes[15] = {perpendicular(b - a),
                                     perpendicular(c - b),
                                     perpendicular(a - c),
                                     perpendicular(e - d),
                                     perpendicular(f - e),
                                     perpendicular(d - f),
                                     a - d,
                                     a - e,
                                     a - f,
                                     b - d,
                                     b - e,
                                     b - f,
                                     c - d,
                                     c - e,
                                     c - f};
  for (const mathlib::Vector2& axis : axes) {
    double min1 = DBL_MAX, max1 = -DBL_MAX, min2 = DBL_MAX, max2 = -DBL_MAX;
    for (int k = 0; k < 3; ++k) {
      const double p = first[k].x * axis.x + first[k].y * axis.y;
      const double q = second[k].x * axis.x + second[k].y * axis.y;
      min1 = std::min(min1, p);
      max1 = std::max(max1, p);
      min2 = std::min(min2, q);
      max2 = std::max(max2, q);
    }
    // Only a strict gap separates, so touching intervals do not. A zero axis, such as a degenerate
    // edge or a shared corner, projects everything to 0 and never separates.
    if (max1 < min2 || min1 > max2) return false;
  }
  return true;
}

}  // namespace seams
