// Vertex index -> place in a chart's ascending vertex list, for the loops that renumber a chart's
// triangles and edges into flat arrays. A trial's chart holds a few hundred of the mesh's vertices
// under indices spread over the whole mesh, so a bisection per lookup (several mispredicted
// branches each) cost as much as the rest of those loops; a dense table indexed by vertex answers
// with one read. Tables are reused from lookup to lookup (one per lookup running at once), grow to
// the largest index met and are reset entry by entry when a lookup ends, so a lookup costs its
// chart's size, not the mesh's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace uvcore {

class LocalIndexTable {
 public:
  // Numbers `vertices` (ascending, distinct) 0..n-1. The vector must outlive the table unchanged. A
  // list with negative or very large indices, out of order or with repeats, or one whose table finds
  // no memory, is bisected instead (same answers).
  explicit LocalIndexTable(const std::vector<int32_t>& vertices);
  ~LocalIndexTable();
  LocalIndexTable(const LocalIndexTable&) = delete;
  LocalIndexTable& operator=(const LocalIndexTable&) = delete;

  // Place of `vertex` in the list; -1 when it is not in it.
  int32_t operator()(int32_t vertex) const {
    if (dense_ != nullptr) return (vertex >= 0 && size_t(vertex) < denseSize_) ? dense_[vertex] : -1;
    return bisect(vertex);
  }

  // True when the lookups read the dense table (for tests).
  bool dense() const { return dense_ != nullptr; }

  // Largest vertex index the dense table takes; beyond it the list is bisected.
  static constexpr int32_t kLargestDenseIndex = (int32_t(1) << 26) - 1;
  // Tables of more entries (16 MiB) are freed when their lookup ends rather than kept for the next.
  static constexpr size_t kLargestKeptSize = size_t(1) << 22;

 private:
  int32_t bisect(int32_t vertex) const;
  void giveBack();

  const std::vector<int32_t>& vertices_;
  std::vector<int32_t> table_;  // taken from the module's free tables, given back at the end
  int32_t* dense_ = nullptr;
  size_t denseSize_ = 0;
};

}  // namespace uvcore
