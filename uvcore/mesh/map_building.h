// Building the ordered maps of the working mesh in bulk: collect (key, value) pairs, sort them,
// and append each key's set in ascending order at the map's end. Gives exactly the maps that
// inserting pair by pair gives, without a tree search per insertion.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "host/platform.h"
#include "mathlib/zeroed_allocator.h"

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

// A read-only copy of an edge map's keys and set addresses in one open-addressing hash table:
// a lookup reads one or two slots instead of walking tree nodes or bisecting a sorted array (a
// million-polygon chart's fills look up millions of edges, nearly each a cache miss per step).
// Valid while the map is not changed.
template <class EdgeMap>
class EdgeLookup {
 public:
  using Set = typename EdgeMap::mapped_type;
  explicit EdgeLookup(const EdgeMap& map) {
    size_t capacity = 16;
    while (2 * capacity < 3 * map.size()) capacity *= 2;  // at most two thirds full
    mask_ = capacity - 1;
    // All slots start zero (empty) without a write. A table of 32 MiB or more comes straight
    // from the system and is asked to be backed by huge pages where the system offers them: a
    // million-polygon part's table (64 MiB) is built about twenty times by one seam proposal, and
    // filling it page by page cost more than looking up its edges.
    slots_.resize(capacity);
    constexpr size_t kLargeTable = size_t(32) << 20;
    if (capacity * sizeof(Slot) >= kLargeTable) host::platform::adviseLargePages(slots_.data(), capacity * sizeof(Slot));
    for (const auto& entry : map) {
      size_t i = home(entry.first.packed);
      while (slots_[i].set != nullptr) i = (i + 1) & mask_;
      slots_[i] = Slot{entry.first.packed, &entry.second};
    }
  }
  // The set of the edge, or null when the map has no such key.
  const Set* find(int64_t packed) const {
    for (size_t i = home(packed);; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.set == nullptr || slot.key == packed) return slot.set;
    }
  }

 private:
  struct Slot {
    int64_t key;
    const Set* set;  // null: empty
  };
  size_t home(int64_t packed) const {
    return size_t((uint64_t(packed) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }
  std::vector<Slot, mathlib::ZeroedAllocator<Slot>> slots_;
  size_t mask_ = 0;
};

}  // namespace detail
}  // namespace uvcore
