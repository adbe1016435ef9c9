#include "seams/box_tree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace seams {

namespace {

constexpr int kMaxSplitDepth = 15;  // a node of this depth can still be split

template <int D>
bool boxesOverlapHalfOpen(const double itemLower[D], const double itemUpper[D], const double lower[D],
                          const double upper[D]) {
  // The tree's own rule: an item (or a query) reaches a node when it starts below the node's
  // upper side and ends at or above its lower side.
  for (int k = 0; k < D; ++k)
    if (!(itemLower[k] < upper[k] && itemUpper[k] >= lower[k])) return false;
  return true;
}

template <int D>
bool boxesOverlapClosed(const double lo[D], const double hi[D], const double itemLower[D], const double itemUpper[D]) {
  for (int k = 0; k < D; ++k)
    if (!(lo[k] <= itemUpper[k] && hi[k] >= itemLower[k])) return false;
  return true;
}

}  // namespace

template <int D, class Item>
void BoxTree<D, Item>::build(const std::vector<Item>& items) {
  nodes_.clear();
  splitWork_ = 0;
  queryWork_ = 0;
  Node root;
  for (int k = 0; k < D; ++k) {
    root.lower[k] = std::numeric_limits<double>::infinity();
    root.upper[k] = -std::numeric_limits<double>::infinity();
  }
  for (const Item& item : items)
    for (int k = 0; k < D; ++k) {
      root.lower[k] = std::min(root.lower[k], item.lower[k]);
      root.upper[k] = std::max(root.upper[k], item.upper[k]);
    }
  if (items.empty())
    for (int k = 0; k < D; ++k) root.lower[k] = root.upper[k] = 0.0;
  double largest = 0.0;
  for (int k = 0; k < D; ++k) largest = std::max(largest, root.upper[k] - root.lower[k]);
  const double pad = largest == 0.0 ? 1.0 : largest / 1024.0;
  for (int k = 0; k < D; ++k) root.upper[k] += pad;
  nodes_.push_back(std::move(root));
  for (const Item& item : items) insert(0, &item, 0);
}

template <int D, class Item>
void BoxTree<D, Item>::insert(int32_t node, const Item* item, int depth) {
  if (nodes_[size_t(node)].child[0] >= 0) {
    for (int c = 0; c < 2; ++c) {
      const int32_t child = nodes_[size_t(node)].child[c];
      const Node& n = nodes_[size_t(child)];
      if (boxesOverlapHalfOpen<D>(item->lower, item->upper, n.lower, n.upper)) insert(child, item, depth + 1);
    }
    return;
  }
  Node& leaf = nodes_[size_t(node)];
  leaf.items.push_back(item);
  if (depth + 1 > kMaxSplitDepth) return;
  // Only try splits that will separate something: a leaf of n copies would otherwise cost n^2
  // reads to build. The count of lower sides at or below the smallest upper side tells it
  // exactly (see Node); it is recounted only when that smallest upper side drops.
  const size_t count = leaf.items.size();
  bool separable = false;
  for (int k = 0; k < D; ++k) {
    if (std::isnan(item->lower[k]) || std::isnan(item->upper[k])) leaf.unknown = true;
    leaf.maxLower[k] = count == 1 ? item->lower[k] : std::max(leaf.maxLower[k], item->lower[k]);
    if (count == 1 || item->upper[k] < leaf.minUpper[k]) {
      leaf.minUpper[k] = item->upper[k];
      uint32_t atOrBelow = uint32_t(count);
      if (!(leaf.maxLower[k] <= leaf.minUpper[k])) {
        atOrBelow = 0;
        for (const Item* other : leaf.items) atOrBelow += other->lower[k] <= leaf.minUpper[k] ? 1 : 0;
        splitWork_ += count;
      }
      leaf.lowersAtOrBelow[k] = atOrBelow;
    } else if (item->lower[k] <= leaf.minUpper[k]) {
      ++leaf.lowersAtOrBelow[k];
    }
    separable = separable || leaf.lowersAtOrBelow[k] < count / 2 + 1;
  }
  if (count >= 2 && (separable || leaf.unknown)) trySplit(node, depth);
}

template <int D, class Item>
void BoxTree<D, Item>::trySplit(int32_t node, int depth) {
  const std::vector<const Item*>& items = nodes_[size_t(node)].items;
  const size_t count = items.size();
  splitWork_ += count;
  int bestAxis = -1;
  long bestScore = -1;
  double bestSplit = 0.0;
  for (int k = 0; k < D; ++k) {
    // The lower coordinate at position count / 2 of the ascending order is the split value.
    scratch_.resize(count);
    for (size_t i = 0; i < count; ++i) scratch_[i] = items[i]->lower[k];
    std::nth_element(scratch_.begin(), scratch_.begin() + long(count / 2), scratch_.end());
    const double split = scratch_[count / 2];
    long score = 0;
    for (const Item* item : items) score += item->upper[k] < split ? 1 : 0;
    const Node& n = nodes_[size_t(node)];
    const bool longer = bestAxis >= 0 && (n.upper[k] - n.lower[k]) > (n.upper[bestAxis] - n.lower[bestAxis]);
    if (score > bestScore || (score == bestScore && longer)) {
      bestAxis = k;
      bestScore = score;
      bestSplit = split;
    }
  }
  if (bestScore <= 0) return;

  Node low, high;
  for (int k = 0; k < D; ++k) {
    low.lower[k] = high.lower[k] = nodes_[size_t(node)].lower[k];
    low.upper[k] = high.upper[k] = nodes_[size_t(node)].upper[k];
  }
  low.upper[bestAxis] = bestSplit;
  high.lower[bestAxis] = bestSplit;
  const int32_t lowIndex = int32_t(nodes_.size());
  nodes_.push_back(std::move(low));
  nodes_.push_back(std::move(high));
  std::vector<const Item*> moved;
  moved.swap(nodes_[size_t(node)].items);
  nodes_[size_t(node)].child[0] = lowIndex;
  nodes_[size_t(node)].child[1] = lowIndex + 1;
  for (const Item* item : moved) {
    if (item->lower[bestAxis] < bestSplit) insert(lowIndex, item, depth + 1);
    if (item->upper[bestAxis] >= bestSplit) insert(lowIndex + 1, item, depth + 1);
  }
}

template <int D, class Item>
void BoxTree<D, Item>::sortUnique(std::vector<const Item*>& out) {
  // Pointers into one vector order as the items do.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

template <int D, class Item>
template <class NodeTest, class ItemTest>
void BoxTree<D, Item>::collect(std::vector<const Item*>& out, NodeTest reachesNode, ItemTest keepsItem) const {
  out.clear();
  if (nodes_.empty()) return;
  // Explicit stack: the tree is shallow, but a query must never allocate per node.
  int32_t stack[2 * (kMaxSplitDepth + 2)];
  int top = 0;
  const Node& root = nodes_[0];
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
  out.erase(std::remove_if(out.begin(), out.end(), [&](const Item* item) { return !keepsItem(*item); }), out.end());
  sortUnique(out);
}

template <int D, class Item>
void BoxTree<D, Item>::queryBox(std::vector<const Item*>& out, const double lo[D], const double hi[D]) const {
  collect(
      out, [&](const double* lower, const double* upper) { return boxesOverlapHalfOpen<D>(lo, hi, lower, upper); },
      [&](const Item& item) { return boxesOverlapClosed<D>(lo, hi, item.lower, item.upper); });
}

template <int D, class Item>
void BoxTree<D, Item>::queryLine(std::vector<const Item*>& out, const double origin[D],
                                 const double direction[D]) const {
  auto crosses = [&](const double* lower, const double* upper) {
    return intersectLineBox(nullptr, nullptr, D, origin, direction, lower, upper, -DBL_MAX, DBL_MAX);
  };
  collect(out, crosses, [&](const Item& item) { return crosses(item.lower, item.upper); });
}

template <int D, class Item>
int BoxTree<D, Item>::depth() const {
  if (nodes_.empty()) return 0;
  int deepest = 0;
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

template class BoxTree<2, BoxItem2>;
template class BoxTree<3, BoxItem3>;

bool intersectLineBox(double* tOut, double* pointOut, int dimension, const double* origin, const double* direction,
                      const double* lower, const double* upper, double tMin, double tMax) {
  for (int i = 0; i < dimension; ++i) {
    if (direction[i] == 0.0) {
      if (origin[i] < lower[i] || origin[i] > upper[i]) return false;
      continue;
    }
    const double inv = 1.0 / direction[i];
    const double t1 = (lower[i] - origin[i]) * inv;
    const double t2 = (upper[i] - origin[i]) * inv;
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
    if (max1 < min2 || min1 > max2) return false;
  }
  return true;
}

}  // namespace seams
