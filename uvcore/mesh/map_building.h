// Building the ordered maps of the working mesh in bulk: collect (key, value) pairs, sort them,
// and append each key's set in ascending order at the map's end. Gives exactly the maps that
// inserting pair by pair gives, without a tree search per insertion.
#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace uvcore {
namespace detail {

// Adds every (key, value) pair to map[key] (a set). Sorts `pairs`.
template <class Map, class Key, class Value>
void addPairsToMap(Map& map, std::vector<std::pair<Key, Value>>& pairs) {
  auto less = [](const std::pair<Key, Value>& a, const std::pair<Key, Value>& b) {
    if (a.first < b.first) return true;
    if (b.first < a.first) return false;
    return std::less<Value>()(a.second, b.second);
  };
  std::sort(pairs.begin(), pairs.end(), less);
  // Into an empty map every key is appended at the end.
  const bool appendOnly = map.empty();
  for (size_t i = 0; i < pairs.size();) {
    const Key& key = pairs[i].first;
    size_t j = i;
    while (j < pairs.size() && !(key < pairs[j].first)) ++j;
    typename Map::mapped_type* target;
    if (appendOnly) {
      target = &map.emplace_hint(map.end(), key, typename Map::mapped_type())->second;
    } else {
      target = &map[key];
    }
    for (size_t k = i; k < j; ++k) target->insert(pairs[k].second);
    i = j;
  }
}

// A read-only copy of an edge map's keys and set addresses in one sorted array: lookups by binary
// search over contiguous keys instead of walking tree nodes. Valid while the map is not changed.
template <class EdgeMap>
class EdgeLookup {
 public:
  using Set = typename EdgeMap::mapped_type;
  explicit EdgeLookup(const EdgeMap& map) {
    keys_.reserve(map.size());
    sets_.reserve(map.size());
    for (const auto& entry : map) {
      keys_.push_back(entry.first.packed);
      sets_.push_back(&entry.second);
    }
  }
  // The set of the edge, or null when the map has no such key.
  const Set* find(int64_t packed) const {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), packed);
    return (it != keys_.end() && *it == packed) ? sets_[size_t(it - keys_.begin())] : nullptr;
  }

 private:
  std::vector<int64_t> keys_;
  std::vector<const Set*> sets_;
};

}  // namespace detail
}  // namespace uvcore
