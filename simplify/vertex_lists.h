// Small sorted lists, one per vertex, kept in one shared arena: the adjacency of the decimator
// (its triangles and its neighbours per vertex). A list walks in ascending key order like an
// ordered set, but costs a few words per entry and no allocation per change: a list that outgrows
// its block moves to a block twice as large, and freed blocks are reused by size class (last freed
// first; each free block holds the offset of the next free one of its class in its first entry).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "host/platform.h"

namespace simplify {

// Ordering key of a list entry: the entry itself for plain indices.
inline int32_t listKey(int32_t v) { return v; }

// One neighbour of a vertex. The candidate pair of edge (a, b), a < b, lives in a's entry for b
// (the pair map of a under the key b): `pair` is its slot, -2 - r while the edge waits after a
// refusal with record r (LoopScratch::refused), -1 in every other entry and where there is none.
struct Neighbour {
  int32_t vertex = -1;
  int32_t pair = -1;
};
inline int32_t listKey(const Neighbour& n) { return n.vertex; }

template <typename T>
class VertexLists {
  static_assert(std::is_trivially_copyable<T>::value && sizeof(T) >= sizeof(uint32_t),
                "a free block keeps an offset in its first entry");

 public:
  // `count` empty lists.
  void reset(int32_t count) {
    arena_.clear();
    spans_.reserve(size_t(count));
    host::platform::adviseLargePages(spans_.data(), size_t(count) * sizeof(Span));
    spans_.assign(size_t(count), Span());
    free_.assign(free_.size(), kNoBlock);
  }

  int32_t listCount() const { return int32_t(spans_.size()); }
  int32_t size(int32_t v) const { return int32_t(spans_[size_t(v)].size); }
  bool empty(int32_t v) const { return spans_[size_t(v)].size == 0; }
  // Entries of list v; valid until the next insertion into any list.
  T* begin(int32_t v) { return arena_.data() + spans_[size_t(v)].offset; }
  T* end(int32_t v) { return begin(v) + spans_[size_t(v)].size; }
  const T* begin(int32_t v) const { return arena_.data() + spans_[size_t(v)].offset; }
  const T* end(int32_t v) const { return begin(v) + spans_[size_t(v)].size; }

  // `counts.size()` empty lists with room for counts[v] entries each, in one block.
  void reset(const std::vector<int32_t>& counts) {
    reset(int32_t(counts.size()));
    size_t total = 0;
    for (size_t v = 0; v < counts.size(); ++v) {
      if (counts[v] == 0) continue;
      const int c = classFor(uint32_t(counts[v]));
      checkClass(c);
      spans_[v].offset = uint32_t(total);
      spans_[v].capacityClass = c;
      total += size_t(1) << c;
      if (free_.size() <= size_t(c)) free_.resize(size_t(c) + 1, kNoBlock);
    }
    // Lists that outgrow their block move to the arena's end: room for that is reserved now (only
    // address space until it is used), so the arena does not copy itself as it grows. The blocks
    // sized now are filled at once: large pages under them.
    arena_.reserve(2 * total);
    host::platform::adviseLargePages(arena_.data(), total * sizeof(T));
    arena_.resize(total);
  }
  // Appends an entry whose key is above every key in the list (building in order).
  void append(int32_t v, const T& entry) {
    grow(v);
    Span& s = spans_[size_t(v)];
    arena_[s.offset + s.size++] = entry;
  }

  // The entry with this key, or null.
  T* find(int32_t v, int32_t key) {
    T* e = lowerBound(v, key);
    return e != end(v) && listKey(*e) == key ? e : nullptr;
  }
  bool contains(int32_t v, int32_t key) const {
    const T* e = lowerBound(begin(v), end(v), key);
    return e != end(v) && listKey(*e) == key;
  }
  // Inserts in key order; false (and no change) when the key is present.
  bool insert(int32_t v, const T& entry) {
    const int32_t key = listKey(entry);
    T* e = lowerBound(v, key);
    if (e != end(v) && listKey(*e) == key) return false;
    const size_t at = size_t(e - begin(v));
    grow(v);
    Span& s = spans_[size_t(v)];
    T* base = arena_.data() + s.offset;
    std::move_backward(base + at, base + s.size, base + s.size + 1);
    base[at] = entry;
    ++s.size;
    return true;
  }
  // Inserts the entries of [first, last), ascending by key, in one merge: each key that is present
  // already is skipped (the entry in the list stays). Same result as insert() for each in turn, at
  // the cost of one pass over both instead of a shift per entry.
  template <typename It>
  void insertSorted(int32_t v, It first, It last) {
    size_t added = 0;
    const T* e = begin(v);
    const T* stop = end(v);
    for (It i = first; i != last; ++i) {
      while (e != stop && listKey(*e) < listKey(*i)) ++e;
      if (e == stop || listKey(*e) != listKey(*i)) ++added;
    }
    if (added == 0) return;
    const uint32_t size = spans_[size_t(v)].size;
    const uint32_t total = size + uint32_t(added);
    const Span& s = spans_[size_t(v)];
    if (s.capacityClass < 0 || (1u << s.capacityClass) < total) move(v, std::max(classFor(total), s.capacityClass + 1));
    T* base = begin(v);
    ptrdiff_t i = ptrdiff_t(size) - 1, out = ptrdiff_t(total) - 1;
    for (It j = last; j != first;) {
      --j;
      while (i >= 0 && listKey(base[i]) > listKey(*j)) base[out--] = base[i--];
      if (i >= 0 && listKey(base[i]) == listKey(*j)) continue;
      base[out--] = *j;
    }
    spans_[size_t(v)].size = total;
  }
  // Takes out the entry with key `old` (which must be present) and puts `entry` in its key's place,
  // unless that key is present already: the same as erase(v, old) then insert(v, entry), with one
  // shift of the entries between the two places instead of two of the list's tail.
  void replace(int32_t v, int32_t old, const T& entry) {
    T* from = lowerBound(v, old);
    const int32_t key = listKey(entry);
    T* to = lowerBound(v, key);
    if (to != end(v) && listKey(*to) == key) {
      std::move(from + 1, end(v), from);
      --spans_[size_t(v)].size;
    } else if (to <= from) {
      std::move_backward(to, from, from + 1);
      *to = entry;
    } else {
      std::move(from + 1, to, from);
      *(to - 1) = entry;
    }
  }
  // Removes the entry with this key; false when absent.
  bool erase(int32_t v, int32_t key) {
    T* e = lowerBound(v, key);
    if (e == end(v) || listKey(*e) != key) return false;
    std::move(e + 1, end(v), e);
    --spans_[size_t(v)].size;
    return true;
  }
  // Keeps the entries for which keep(entry) is true, in order.
  template <typename Keep>
  void filter(int32_t v, Keep keep) {
    T* out = begin(v);
    for (T* e = begin(v); e != end(v); ++e)
      if (keep(*e)) *out++ = *e;
    spans_[size_t(v)].size = uint32_t(out - begin(v));
  }
  // Empties list v and gives its block back.
  void clear(int32_t v) {
    Span& s = spans_[size_t(v)];
    if (s.capacityClass >= 0) freeBlock(s.offset, s.capacityClass);
    s = Span();
  }

  // Memory hints for a loop that is about to visit many lists: where list v is described, and
  // (once that is at hand) where its entries are.
  void prefetchSpan(int32_t v) const { __builtin_prefetch(&spans_[size_t(v)]); }
  void prefetchEntries(int32_t v) const { __builtin_prefetch(begin(v)); }

  // Arena entries in use or free, for memory figures.
  size_t arenaSize() const { return arena_.size(); }

 private:
  // 8 bytes a list: a list holds at most 2^kMaxClass entries, so its size fits in 24 bits.
  struct Span {
    Span() : size(0), capacityClass(-1) {}
    uint32_t offset = 0;
    uint32_t size : 24;
    int32_t capacityClass : 8;  // capacity 2^class; -1 without a block
  };
  static_assert(sizeof(Span) == 8, "a span takes two words");
  static constexpr int kMinClass = 2;
  static constexpr int kMaxClass = 23;
  static constexpr uint32_t kNoBlock = UINT32_MAX;

  static int classFor(uint32_t n) {
    int c = kMinClass;
    while ((1u << c) < n) ++c;
    return c;
  }
  static void checkClass(int c) {
    if (c > kMaxClass) throw std::length_error("VertexLists: a list of more than 2^23 entries");
  }
  T* lowerBound(int32_t v, int32_t key) { return const_cast<T*>(lowerBound(begin(v), end(v), key)); }
  // The first entry whose key is not below `key`, as std::lower_bound finds it, but with the
  // halving done by arithmetic instead of a branch: in lists of a few entries each step is a coin
  // toss the branch predictor loses, and the loop takes and refuses millions of pairs.
  static const T* lowerBound(const T* first, const T* last, int32_t key) {
    size_t n = size_t(last - first);
    if (n == 0) return first;
    while (n > 1) {
      const size_t half = n / 2;
      first = listKey(first[half]) < key ? first + half : first;
      n -= half;
    }
    return first + (listKey(*first) < key);
  }
  void grow(int32_t v) {
    const Span& s = spans_[size_t(v)];
    if (s.capacityClass < 0 || s.size == (1u << s.capacityClass)) move(v, s.capacityClass < 0 ? kMinClass : s.capacityClass + 1);
  }
  // Puts the block at `offset` of class c on its free list.
  void freeBlock(uint32_t offset, int c) {
    std::memcpy(static_cast<void*>(arena_.data() + offset), &free_[size_t(c)], sizeof(uint32_t));
    free_[size_t(c)] = offset;
  }
  // Moves list v into a block of class c.
  void move(int32_t v, int c) {
    checkClass(c);
    if (free_.size() <= size_t(c)) free_.resize(size_t(c) + 1, kNoBlock);
    uint32_t offset;
    if (free_[size_t(c)] != kNoBlock) {
      offset = free_[size_t(c)];
      std::memcpy(&free_[size_t(c)], static_cast<const void*>(arena_.data() + offset), sizeof(uint32_t));
    } else {
      offset = uint32_t(arena_.size());
      arena_.resize(arena_.size() + (size_t(1) << c));
    }
    Span& s = spans_[size_t(v)];
    std::copy(arena_.data() + s.offset, arena_.data() + s.offset + s.size, arena_.data() + offset);
    if (s.capacityClass >= 0) freeBlock(s.offset, s.capacityClass);
    s.offset = offset;
    s.capacityClass = c;
  }

  std::vector<T> arena_;
  std::vector<Span> spans_;
  std::vector<uint32_t> free_;  // by class, the free block given out next, or kNoBlock
};

}  // namespace simplify
