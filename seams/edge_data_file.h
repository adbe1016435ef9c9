// The edge data file: the seams that the seam tool saves and loads and that `unfolder` reads, and
// the exact position lookup that turns stored end positions back into points.
//
// File layout (little-endian, packed, no other header): int32 record count, then that many
// 52-byte records of int32 layer, first end x y z (float64), second end x y z (float64).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace seams {

constexpr std::size_t kEdgeDataCountSize = 4;
constexpr std::size_t kEdgeDataRecordSize = 52;

// One stored seam edge: the layer of its first point and the exact positions of its two ends.
struct EdgeDataRecord {
  int32_t layer = 0;
  double first[3] = {0.0, 0.0, 0.0};
  double second[3] = {0.0, 0.0, 0.0};
};

// What a read found. `opened` is false only when the file cannot be opened. A file is whole
// when its count could be read, is not negative, every counted record was there whole and every
// record has finite positions; records that do not hold are dropped (never guessed at).
struct EdgeDataReadResult {
  bool opened = false;
  bool countRead = false;        // the file holds at least the 4 bytes of the count
  int32_t count = 0;             // the count field as stored
  std::size_t wholeRecords = 0;  // counted records present in full
  std::size_t nonFinite = 0;     // of these, records dropped for a non-finite coordinate
  bool whole() const {
    return opened && countRead && count >= 0 && wholeRecords == std::size_t(count) && nonFinite == 0;
  }
};

// Reads the records of the file at `path` (appended to `records`). Reading stops after the
// counted records or at the first record the file no longer holds whole; a negative count reads
// as no records, and nothing is ever allocated from the count, so a huge or garbage count costs no
// more than the file's real size. Records with a non-finite coordinate are dropped: they can match
// no point.
EdgeDataReadResult readEdgeDataFile(const std::string& path, std::vector<EdgeDataRecord>& records);

// Decodes whole records from an in-memory image of the file, with the same rules as
// readEdgeDataFile; `size` is the number of bytes at `bytes`.
EdgeDataReadResult decodeEdgeData(const unsigned char* bytes, std::size_t size, std::vector<EdgeDataRecord>& records);

// Encoders of the two pieces of the file, and of a whole file of records.
void encodeEdgeDataCount(unsigned char out[kEdgeDataCountSize], int32_t count);
void encodeEdgeDataRecord(unsigned char out[kEdgeDataRecordSize], const EdgeDataRecord& record);
std::vector<unsigned char> encodeEdgeData(const std::vector<EdgeDataRecord>& records);

// Writes the records as the file at `path`. Symbolic links are followed: the file they name is
// written and they stay links. A path that names anything but a regular file (a FIFO, a device, a
// folder) is refused without being opened, so the call never blocks. An existing file keeps its
// mode, owner and hard links: with one name it is replaced by a complete copy written beside it
// (under the name + ".saving", never one that exists already), with several it is rewritten in
// place and its old bytes are put back if the new ones cannot be written. Every write, the sync
// and the close are checked. Returns false on failure, leaving the old file as it was, with `error`
// (when given) saying why.
bool writeEdgeDataFile(const std::string& path, const std::vector<EdgeDataRecord>& records,
                       std::string* error = nullptr);

// Exact (layer, position) lookup of mesh points. Positions compare exactly, with 0.0 and -0.0
// equal; a later point under an equal key replaces an earlier one. Points with a non-finite
// coordinate are never entered. Callers that match by position alone use one layer for all.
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

}  // namespace seams
