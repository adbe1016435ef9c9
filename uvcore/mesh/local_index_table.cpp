#include "uvcore/mesh/local_index_table.h"

#include <algorithm>

namespace uvcore {

namespace {

// Every entry -1 except while a lookup holds the table (then its vertices' places).
struct ThreadTable {
  std::vector<int32_t> entries;
  bool held = false;
};
thread_local ThreadTable threadTable;

}  // namespace

LocalIndexTable::LocalIndexTable(const std::vector<int32_t>& vertices) : vertices_(vertices) {
  ThreadTable& table = threadTable;
  if (table.held || vertices.empty() || vertices.front() < 0 || vertices.back() > kLargestDenseIndex) return;
  const size_t needed = size_t(vertices.back()) + 1;
  if (table.entries.size() < needed) table.entries.resize(needed, -1);
  table.held = true;
  dense_ = table.entries.data();
  denseSize_ = table.entries.size();
  for (size_t k = 0; k < vertices.size(); ++k) dense_[vertices[k]] = int32_t(k);
}

LocalIndexTable::~LocalIndexTable() {
  if (dense_ == nullptr) return;
  for (int32_t v : vertices_) dense_[v] = -1;
  threadTable.held = false;
}

int32_t LocalIndexTable::bisect(int32_t vertex) const {
  auto it = std::lower_bound(vertices_.begin(), vertices_.end(), vertex);
  return (it != vertices_.end() && *it == vertex) ? int32_t(it - vertices_.begin()) : -1;
}

}  // namespace uvcore
