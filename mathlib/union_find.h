#pragma once
// The root lookup of a union-find forest kept as a parent array (a root is its own parent).
#include <cstddef>
#include <vector>

namespace mathlib {

// Returns the root of `x`'s tree in `parent` (indices of any integer type), halving the path on the
// way: each node passed is linked to its grandparent, so later lookups take fewer steps. Roots
// never change, so callers that link roots by a fixed rule get the same forest as without halving.
template <typename Index>
Index findRoot(std::vector<Index>& parent, Index x) {
  while (parent[size_t(x)] != x) {
    parent[size_t(x)] = parent[size_t(parent[size_t(x)])];
    x = parent[size_t(x)];
  }
  return x;
}

}  // namespace mathlib
