// A hash table keyed by edge (the packed order of a SimplifyEdgeKey) for the decimator's tables
// that are only looked up, never walked in order: open addressing with linear probing and
// backward-shift deletion, so erasing leaves no tombstones. The keys lie in an array of their own,
// apart from the values: a probe reads keys alone (eight to a cache line, so a table of tens of
// thousands stays in the nearer caches), and a value is touched only where its key is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace simplify {

template <typename V>
class EdgeKeyTable {
 public:
  int64_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void clear() {
    std::fill(keys_.begin(), keys_.end(), kEmpty);
    count_ = 0;
  }

  V* find(int64_t key) {
    if (keys_.empty()) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      if (keys_[i] == key) return &values_[i];
      if (keys_[i] == kEmpty) return nullptr;
    }
  }
  bool contains(int64_t key) { return find(key) != nullptr; }

  // Room for `count` entries without a rehash.
  void reserve(int64_t count) {
    size_t capacity = 16;
    while (int64_t(capacity) < 2 * count) capacity *= 2;
    if (capacity > keys_.size()) rehash(capacity);
  }

  // The value under key, default-made when new.
  V& operator[](int64_t key) {
    if (2 * (count_ + 1) > int64_t(keys_.size())) rehash(keys_.empty() ? 16 : 2 * keys_.size());
    size_t i = home(key);
    for (; keys_[i] != kEmpty; i = (i + 1) & mask_)
      if (keys_[i] == key) return values_[i];
    keys_[i] = key;
    values_[i] = V();
    ++count_;
    return values_[i];
  }
  // True when the key was new.
  bool insert(int64_t key) {
    const int64_t before = count_;
    (*this)[key];
    return count_ != before;
  }

  // Removes key; false when absent. Later entries of the probe run move back into the gap.
  bool erase(int64_t key) {
    if (keys_.empty()) return false;
    size_t i = home(key);
    for (;; i = (i + 1) & mask_) {
      if (keys_[i] == kEmpty) return false;
      if (keys_[i] == key) break;
    }
    for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      if (keys_[j] == kEmpty) break;
      const size_t h = home(keys_[j]);
      // Slot j may fill the gap at i when its home is not cyclically within (i, j].
      if (((j - h) & mask_) >= ((j - i) & mask_)) {
        keys_[i] = keys_[j];
        values_[i] = std::move(values_[j]);
        i = j;
      }
    }
    keys_[i] = kEmpty;
    --count_;
    return true;
  }

 private:
  static constexpr int64_t kEmpty = -1;  // edge keys are never negative

  size_t home(int64_t key) const {
    uint64_t x = uint64_t(key);
    x ^= x >> 31;
    x *= 0x7fb5d329728ea185ULL;
    x ^= x >> 27;
    x *= 0x81dadef4bc2dd44dULL;
    x ^= x >> 33;
    return size_t(x) & mask_;
  }
  void rehash(size_t capacity) {
    std::vector<int64_t> oldKeys;
    std::vector<V> oldValues;
    oldKeys.swap(keys_);
    oldValues.swap(values_);
    keys_.assign(capacity, kEmpty);
    values_.resize(capacity);
    mask_ = capacity - 1;
    count_ = 0;
    for (size_t i = 0; i < oldKeys.size(); ++i)
      if (oldKeys[i] != kEmpty) (*this)[oldKeys[i]] = std::move(oldValues[i]);
  }

  std::vector<int64_t> keys_;  // kEmpty where a slot is free
  std::vector<V> values_;      // beside keys_, slot for slot
  size_t mask_ = 0;
  int64_t count_ = 0;
};

}  // namespace simplify
