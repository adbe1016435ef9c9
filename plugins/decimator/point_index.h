// Host point identifier -> the point's position in the reader's point scan, looked up at every
// corner of every polygon.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host_api.h"

namespace decimator {

// Open addressing over 4-byte slots that hold scan positions; a slot matches when the scan's own
// identifier at that position is the one looked up, so the table holds no copy of the identifiers
// (a quarter of the memory of slots keyed by the identifier, and as many slots again on the cache
// lines the look-ups touch).
class PointIndex {
 public:
  // Indexes ids[0..n): an identifier listed twice keeps its first position. `ids` is read by find
  // and must stay unchanged while the index is used.
  void build(const std::vector<PointId>& ids);
  // The first position of `id` in the scan, or -1 when the scan did not list it.
  int32_t find(PointId id) const {
    if (slots_.empty()) return -1;
    for (size_t i = home(id);; i = (i + 1) & mask_) {
      const int32_t position = slots_[i];
      if (position < 0 || (*ids_)[size_t(position)] == id) return position;
    }
  }

 private:
  // Multiplicative (Fibonacci) hashing: the product's high bits depend on every bit of the
  // identifier, so aligned host handles spread as well as the stand-in's.
  size_t home(PointId id) const {
    return size_t((uint64_t(reinterpret_cast<uintptr_t>(id)) * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  const std::vector<PointId>* ids_ = nullptr;
  std::vector<int32_t> slots_;   // -1: empty
  size_t mask_ = 0;
  unsigned shift_ = 60;   // 64 - log2 of the slot count
};

}  // namespace decimator
