// Building the ordered maps of the working mesh in bulk: collect (key, value) pairs, sort them,
// and append each key's set in ascending order at the map's end. Gives exactly the maps that
// inserting pair by pair gives, without a tree search per insertion.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "host/platform.h"
#include "mathlib/zeroed_allocator.h"
#include "uvcore/mesh/mesh_records.h"

namespace uvcore {
namespace detail {

// Unsigned images that order as the maps' keys and set elements do -- vertex and triangle indices
// (signed), edge keys (by `packed`) and record pointers (std::less, the address) -- and back.
inline uint64_t sortImage(int32_t x) { return uint64_t(uint32_t(x) ^ 0x80000000u); }
inline uint64_t sortImage(const EdgeKey& key) { return uint64_t(key.packed) ^ (uint64_t(1) << 63); }
template <class T>
uint64_t sortImage(T* pointer) {
  return uint64_t(reinterpret_cast<uintptr_t>(pointer));
}
inline void fromSortImage(int32_t& x, uint64_t image) { x = int32_t(uint32_t(image) ^ 0x80000000u); }
inline void fromSortImage(EdgeKey& key, uint64_t image) {
  key.packed = int64_t(image ^ (uint64_t(1) << 63));
  key.first = int32_t(uint32_t(uint64_t(key.packed) >> 32));
  key.second = int32_t(uint32_t(uint64_t(key.packed)));
}
template <class T>
void fromSortImage(T*& pointer, uint64_t image) {
  pointer = reinterpret_cast<T*>(uintptr_t(image));
}

// Below this many pairs the comparison sort costs less than the radix passes' counting.
constexpr size_t kRadixSortFrom = 64;

// Sorts the pairs ascending by key, then value: the comparison sort's order (equal pairs are equal,
// so no order among them shows). A chart's incidence pairs are sorted several times in every
// trial, and the comparison sort's branches mispredicted about every other time. Each pair is
// coded as one 64-bit number, its key's and value's offsets from their smallest (a chart's indices
// span two or three bytes each), and the codes are sorted a byte at a time, least significant
// first, over the bytes they use. Pairs whose offsets do not fit in 63 bits take the comparison sort.
template <class Key, class Value>
void sortPairs(std::vector<std::pair<Key, Value>>& pairs) {
  using Pair = std::pair<Key, Value>;
  const size_t n = pairs.size();
  auto comparisonSort = [&pairs] {
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
      if (a.first < b.first) return true;
      if (b.first < a.first) return false;
      return std::less<Value>()(a.second, b.second);
    });
  };
  if (n < kRadixSortFrom || n > UINT32_MAX) return comparisonSort();
  uint64_t keyLow = ~uint64_t(0), keyHigh = 0, valueLow = ~uint64_t(0), valueHigh = 0;
  for (const Pair& p : pairs) {
    const uint64_t k = sortImage(p.first), v = sortImage(p.second);
    keyLow = std::min(keyLow, k);
    keyHigh = std::max(keyHigh, k);
    valueLow = std::min(valueLow, v);
    valueHigh = std::max(valueHigh, v);
  }
  auto bitsOf = [](uint64_t span) {
    int bits = 0;
    while (bits < 64 && (span >> bits) != 0) ++bits;
    return bits;
  };
  const int valueBits = bitsOf(valueHigh - valueLow), totalBits = valueBits + bitsOf(keyHigh - keyLow);
  if (totalBits > 63) return comparisonSort();
  const std::unique_ptr<uint64_t[]> codes(new uint64_t[2 * n]);
  uint64_t* from = codes.get();
  uint64_t* to = from + n;
  for (size_t i = 0; i < n; ++i)
    from[i] = ((sortImage(pairs[i].first) - keyLow) << valueBits) | (sortImage(pairs[i].second) - valueLow);
  uint32_t start[256];
  for (int shift = 0; shift < totalBits; shift += 8) {
    std::fill(start, start + 256, uint32_t(0));
    for (size_t i = 0; i < n; ++i) ++start[(from[i] >> shift) & 0xFFu];
    uint32_t sum = 0;
    for (uint32_t& s : start) {
      const uint32_t count = s;
      s = sum;
      sum += count;
    }
    for (size_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & 0xFFu]++] = from[i];
    std::swap(from, to);
  }
  const uint64_t valueMask = (uint64_t(1) << valueBits) - 1;
  for (size_t i = 0; i < n; ++i) {
    fromSortImage(pairs[i].first, keyLow + (from[i] >> valueBits));
    fromSortImage(pairs[i].second, valueLow + (from[i] & valueMask));
  }
}

// Adds every (key, value) pair to map[key] (a set). Sorts `pairs`.
template <class Map, class Key, class Value>
void addPairsToMap(Map& map, std::vector<std::pair<Key, Value>>& pairs) {
  sortPairs(pairs);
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
