// The edge data file that the seam tool writes and `unfolder` reads back as seams, and the lookup
// that turns its stored end positions into vertex indices.
//
// File layout (little-endian, packed, no other header): int32 record count, then that many
// 52-byte records of int32 layer, first end x y z (float64), second end x y z (float64).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace unfolder {

constexpr std::size_t kEdgeDataRecordSize = 52;

// One stored seam edge: the layer of its two points and their exact positions.
struct EdgeDataRecord {
  int32_t layer = 0;
  double first[3] = {0.0, 0.0, 0.0};
  double second[3] = {0.0, 0.0, 0.0};
};

// Reads the records of the file at `path` into `records` (appended). Returns false only when the
// file cannot be opened. Reading stops after the counted records or at the first record the file
// no longer holds whole; a negative count reads as no records, and nothing is ever allocated from
// the count, so a huge or garbage count costs no more than the file's real size. Records with a
// non-finite coordinate are dropped: they can match no point.
bool readEdgeDataFile(const std::string& path, std::vector<EdgeDataRecord>& records);

// Decodes whole records from an in-memory image of the file, with the same rules as
// readEdgeDataFile; `size` is the number of bytes at `bytes`.
void decodeEdgeData(const unsigned char* bytes, std::size_t size, std::vector<EdgeDataRecord>& records);

// Exact (layer, position) lookup of mesh points. Positions compare exactly, with 0.0 and -0.0
// equal; a later point under an equal key replaces an earlier one. Points with a non-finite
// coordinate are never entered.
class PointPositionIndex {
 public:
  void reserve(std::size_t count) { entries_.reserve(count); }
  void add(int32_t layer, const double position[3], int32_t vertex);
  // The vertex stored under exactly (layer, position), or -1.
  int32_t find(int32_t layer, const double position[3]) const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Key {
    int32_t layer;
    double x, y, z;
    bool operator==(const Key& o) const { return layer == o.layer && x == o.x && y == o.y && z == o.z; }
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  std::unordered_map<Key, int32_t, KeyHash> entries_;
};

}  // namespace unfolder
