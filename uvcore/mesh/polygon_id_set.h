// The host polygons a run was given as selected, held as one sorted array of identifiers: the
// same ascending order and lookups as std::set<PolygonId>, 8 bytes a polygon instead of a tree
// node of 40 (on a million-polygon mesh without a selection the set names every polygon).
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "host/host_api.h"

namespace uvcore {

class PolygonIdSet {
 public:
  using value_type = PolygonId;
  using const_iterator = std::vector<PolygonId>::const_iterator;
  using iterator = const_iterator;

  PolygonIdSet() = default;
  // Takes any list of identifiers (repeats allowed); holds each once, ascending.
  template <class It>
  PolygonIdSet(It first, It last) {
    insert(first, last);
  }
  // The same from a list it takes over, without copying it.
  explicit PolygonIdSet(std::vector<PolygonId>&& ids) : ids_(std::move(ids)) { sortAndMakeUnique(); }

  // Adds a list: appended, then sorted and made unique once, O((n + m) log(n + m)).
  // No insert of one identifier: in a loop it would cost a move of the array each; gather a list.
  template <class It>
  void insert(It first, It last) {
    ids_.insert(ids_.end(), first, last);
    sortAndMakeUnique();
  }

  // 1 when id is in the set, else 0 (as std::set::count).
  std::size_t count(PolygonId id) const {
    return std::binary_search(ids_.begin(), ids_.end(), id, std::less<PolygonId>()) ? 1 : 0;
  }
  std::size_t size() const { return ids_.size(); }
  bool empty() const { return ids_.empty(); }
  const_iterator begin() const { return ids_.begin(); }
  const_iterator end() const { return ids_.end(); }
  // Exchanges contents; swapping with an empty set gives the memory back.
  void swap(PolygonIdSet& other) noexcept { ids_.swap(other.ids_); }

 private:
  void sortAndMakeUnique() {
    std::sort(ids_.begin(), ids_.end(), std::less<PolygonId>());
    ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
  }

  std::vector<PolygonId> ids_;  // ascending by std::less, no repeats
};

}  // namespace uvcore
