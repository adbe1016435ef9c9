#pragma once
// Sifting in a d-ary min-heap held in a std::vector. A heap of millions of entries is shallower
// with four children a node than with two, and a node's children share a cache line or two.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace mathlib {

// Moves heap[i] up until its parent is not after it. `before(x, y)` is a strict order; with a
// total one (ties broken by a unique key) every heap over the same entries pops the same sequence.
template <size_t Arity, class T, class Before>
void heapSiftUp(std::vector<T>& heap, size_t i, Before before) {
  const T e = heap[i];
  while (i > 0) {
    const size_t parent = (i - 1) / Arity;
    if (!before(e, heap[parent])) break;
    heap[i] = heap[parent];
    i = parent;
  }
  heap[i] = e;
}

// Moves heap[i] down until none of its children is before it; of equal children the first goes up.
template <size_t Arity, class T, class Before>
void heapSiftDown(std::vector<T>& heap, size_t i, Before before) {
  const size_t n = heap.size();
  const T e = heap[i];
  for (;;) {
    const size_t first = Arity * i + 1;
    if (first >= n) break;
    size_t best = first;
    for (size_t c = first + 1, end = std::min(first + Arity, n); c < end; ++c)
      if (before(heap[c], heap[best])) best = c;
    if (!before(heap[best], e)) break;
    heap[i] = heap[best];
    i = best;
  }
  heap[i] = e;
}

}  // namespace mathlib
