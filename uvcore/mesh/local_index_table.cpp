#include "uvcore/mesh/local_index_table.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace uvcore {

namespace {

// Tables no lookup holds, every entry -1. A lookup takes one and gives it back, so there are about
// as many as lookups ever ran at once (one per thread). Kept for the module rather than per thread:
// a thread-local with a destructor would keep the module mapped after the host unloads it.
struct TablePool {
  std::mutex mutex;
  std::vector<std::vector<int32_t>> free;
};
TablePool pool;

}  // namespace

LocalIndexTable::LocalIndexTable(const std::vector<int32_t>& vertices) : vertices_(vertices) {
  if (vertices.empty() || vertices.front() < 0 || vertices.back() > kLargestDenseIndex) return;
  {
    const std::lock_guard<std::mutex> lock(pool.mutex);
    if (!pool.free.empty()) {
      table_ = std::move(pool.free.back());
      pool.free.pop_back();
    }
  }
  const size_t needed = size_t(vertices.back()) + 1;
  if (table_.size() < needed) {
    try {
      table_.resize(needed, -1);
    } catch (const std::bad_alloc&) {
      return;  // bisect instead
    }
  }
  dense_ = table_.data();
  denseSize_ = table_.size();
  for (size_t k = 0; k < vertices.size(); ++k) {
    // A list out of order (or with a repeat) would write outside the table or answer apart from a
    // search of it: such a list is bisected.
    if (k > 0 && vertices[k] <= vertices[k - 1]) {
      for (size_t j = 0; j < k; ++j) dense_[vertices[j]] = -1;
      dense_ = nullptr;
      giveBack();
      return;
    }
    dense_[vertices[k]] = int32_t(k);
  }
}

LocalIndexTable::~LocalIndexTable() {
  if (dense_ == nullptr) return;
  for (int32_t v : vertices_) dense_[v] = -1;
  giveBack();
}

void LocalIndexTable::giveBack() {
  // Tables of huge meshes are not kept: what stays between commands is bounded.
  if (table_.size() > kLargestKeptSize) return;
  try {
    const std::lock_guard<std::mutex> lock(pool.mutex);
    pool.free.push_back(std::move(table_));
  } catch (...) {
    // No room to keep it: the table is simply freed.
  }
}

int32_t LocalIndexTable::bisect(int32_t vertex) const {
  auto it = std::lower_bound(vertices_.begin(), vertices_.end(), vertex);
  return (it != vertices_.end() && *it == vertex) ? int32_t(it - vertices_.begin()) : -1;
}

}  // namespace uvcore
