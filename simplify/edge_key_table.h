// A hash table keyed by edge (the packed order of a SimplifyEdgeKey) for the decimator's tables
// that are only looked up, never walked in order: open addressing with linear probing and
// backward-shift deletion, so entries sit in one array and erasing leaves no tombstones.
#pragma once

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
    for (Slot& s : slots_) s.key = kEmpty;
    count_ = 0;
  }

  V* find(int64_t key) {
    if (slots_.empty()) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & mask_) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == kEmpty) return nullptr;
    }
  }
  bool contains(int64_t key) { return find(key) != nullptr; }

  // Room for `count` entries without a rehash.
  void reserve(int64_t count) {
    size_t capacity = 16;
    while (int64_t(capacity) < 2 * count) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

  // The value under key, default-made when new.
  V& operator[](int64_t key) {
    if (2 * (count_ + 1) > int64_t(slots_.size())) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    size_t i = home(key);
    for (; slots_[i].key != kEmpty; i = (i + 1) & mask_)
      if (slots_[i].key == key) return slots_[i].value;
    slots_[i].key = key;
    slots_[i].value = V();
    ++count_;
    return slots_[i].value;
  }
  // True when the key was new.
  bool insert(int64_t key) {
    const int64_t before = count_;
    (*this)[key];
    return count_ != before;
  }

  // Removes key; false when absent. Later entries of the probe run move back into the gap.
  bool erase(int64_t key) {
    if (slots_.empty()) return false;
    size_t i = home(key);
    for (;; i = (i + 1) & mask_) {
      if (slots_[i].key == kEmpty) return false;
      if (slots_[i].key == key) break;
    }
    for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      if (slots_[j].key == kEmpty) break;
      const size_t h = home(slots_[j].key);
      // Slot j may fill the gap at i when its home is not cyclically within (i, j].
      if (((j - h) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = std::move(slots_[j]);
        i = j;
      }
    }
    slots_[i].key = kEmpty;
    --count_;
    return true;
  }

 private:
  static constexpr int64_t kEmpty = -1;  // edge keys are never negative
  struct Slot {
    int64_t key = kEmpty;
    V value{};
  };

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
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(capacity);
    mask_ = capacity - 1;
    count_ = 0;
    for (Slot& s : old)
      if (s.key != kEmpty) (*this)[s.key] = std::move(s.value);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int64_t count_ = 0;
};

}  // namespace simplify
