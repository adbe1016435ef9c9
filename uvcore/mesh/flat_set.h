// An ordered set held as a sorted array: the same iteration order and lookups as std::set, with
// no allocation at all for small sets (up to InlineCount elements live inside the object) and one
// array instead of one node per element beyond that. Meant for the small sets of the working mesh
// (a vertex's neighbours, the polygons of an edge), which are built once and then mostly iterated
// and searched. Elements must be trivially copyable (indices, pointers, edge keys).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

namespace uvcore {

template <class T, class Compare = std::less<T>,
          std::size_t InlineCount = (24 / sizeof(T) > 0 ? 24 / sizeof(T) : 1)>
class FlatSet {
  static_assert(std::is_trivially_copyable<T>::value, "FlatSet holds trivially copyable elements");

 public:
  using value_type = T;
  using key_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_iterator = const T*;
  using iterator = const T*;  // elements are keys: never changed in place
  using const_reverse_iterator = std::reverse_iterator<const T*>;
  using reverse_iterator = const_reverse_iterator;

  FlatSet() = default;
  FlatSet(std::initializer_list<T> values) {
    for (const T& v : values) insert(v);
  }
  template <class It>
  FlatSet(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }
  FlatSet(const FlatSet& other) { assignFrom(other); }
  FlatSet(FlatSet&& other) noexcept { takeFrom(other); }
  FlatSet& operator=(const FlatSet& other) {
    if (this != &other) {
      size_ = 0;
      assignFrom(other);
    }
    return *this;
  }
  FlatSet& operator=(FlatSet&& other) noexcept {
    if (this != &other) {
      release();
      takeFrom(other);
    }
    return *this;
  }
  ~FlatSet() { release(); }

  // Inserts value unless present; appending in ascending order is O(1).
  std::pair<iterator, bool> insert(const T& value) {
    if (size_ == 0 || Compare()(data()[size_ - 1], value)) {
      grow(size_ + 1);
      data()[size_] = value;
      ++size_;
      return {data() + size_ - 1, true};
    }
    const T* pos = lower_bound(value);
    if (pos != end() && !Compare()(value, *pos)) return {pos, false};
    const size_type i = size_type(pos - data());
    grow(size_ + 1);
    T* d = data();
    std::memmove(static_cast<void*>(d + i + 1), static_cast<const void*>(d + i), (size_ - i) * sizeof(T));
    d[i] = value;
    ++size_;
    return {d + i, true};
  }
  // Hinted insert for std::inserter compatibility; the hint is ignored.
  iterator insert(const_iterator, const T& value) { return insert(value).first; }

  // Removes value when present; returns the number removed (0 or 1).
  size_type erase(const T& value) {
    const T* pos = find(value);
    if (pos == end()) return 0;
    erase(pos);
    return 1;
  }
  // Removes the element at pos; returns the iterator to the next one.
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    T* d = data();
    const size_type i = size_type(first - d);
    const size_type j = size_type(last - d);
    std::memmove(static_cast<void*>(d + i), static_cast<const void*>(d + j), (size_ - j) * sizeof(T));
    size_ -= uint32_t(j - i);
    return d + i;
  }

  iterator find(const T& value) const {
    const T* pos = lower_bound(value);
    return (pos == end() || Compare()(value, *pos)) ? end() : pos;
  }
  size_type count(const T& value) const { return find(value) == end() ? 0 : 1; }
  bool contains(const T& value) const { return find(value) != end(); }
  iterator lower_bound(const T& value) const { return std::lower_bound(begin(), end(), value, Compare()); }
  iterator upper_bound(const T& value) const { return std::upper_bound(begin(), end(), value, Compare()); }

  iterator begin() const { return data(); }
  iterator end() const { return data() + size_; }
  iterator cbegin() const { return begin(); }
  iterator cend() const { return end(); }
  reverse_iterator rbegin() const { return reverse_iterator(end()); }
  reverse_iterator rend() const { return reverse_iterator(begin()); }
  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  void reserve(size_type n) { grow(n); }
  void swap(FlatSet& other) noexcept {
    FlatSet tmp(std::move(other));
    other = std::move(*this);
    *this = std::move(tmp);
  }

  // Positional access in ascending order (not offered by std::set).
  const T& operator[](size_type i) const { return data()[i]; }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size_ - 1]; }

  friend bool operator==(const FlatSet& a, const FlatSet& b) {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator!=(const FlatSet& a, const FlatSet& b) { return !(a == b); }

 private:
  bool onHeap() const { return heap_ != nullptr; }
  T* data() { return onHeap() ? heap_ : reinterpret_cast<T*>(inline_); }
  const T* data() const { return onHeap() ? heap_ : reinterpret_cast<const T*>(inline_); }
  size_type capacity() const { return onHeap() ? capacity_ : InlineCount; }

  void grow(size_type needed) {
    if (needed <= capacity()) return;
    size_type cap = capacity() * 2;
    if (cap < needed) cap = needed;
    T* block = static_cast<T*>(std::malloc(cap * sizeof(T)));
    if (!block) throw std::bad_alloc();
    if (size_) std::memcpy(static_cast<void*>(block), static_cast<const void*>(data()), size_ * sizeof(T));
    if (onHeap()) std::free(heap_);
    heap_ = block;
    capacity_ = uint32_t(cap);
  }
  void release() {
    if (onHeap()) std::free(heap_);
    heap_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }
  void assignFrom(const FlatSet& other) {
    grow(other.size_);
    if (other.size_)
      std::memcpy(static_cast<void*>(data()), static_cast<const void*>(other.data()), other.size_ * sizeof(T));
    size_ = other.size_;
  }
  void takeFrom(FlatSet& other) {
    if (other.onHeap()) {
      heap_ = other.heap_;
      capacity_ = other.capacity_;
      size_ = other.size_;
      other.heap_ = nullptr;
      other.capacity_ = 0;
      other.size_ = 0;
    } else {
      heap_ = nullptr;
      capacity_ = 0;
      size_ = other.size_;
      if (size_) std::memcpy(inline_, other.inline_, size_ * sizeof(T));
      other.size_ = 0;
    }
  }

  T* heap_ = nullptr;      // null while the elements fit inline
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;  // of heap_
  alignas(T) unsigned char inline_[InlineCount * sizeof(T)];
};

}  // namespace uvcore
