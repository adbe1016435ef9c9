/*
 * Reads the seam edge file, either from disk or from an in-memory image. Each 52-byte record's
 * little-endian fields are decoded byte by byte, so the result does not depend on the machine's
 * byte order, and only records with finite ends are kept. PointPositionIndex maps mesh points by
 * layer and exact position to vertex indices, so a decoded end finds its vertex.
 */
#include "plugins/unfolder/edge_data_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace unfolder {

namespace {

int32_t readInt32(const unsigned char* p) {
  // Bytes are combined low byte first into an unsigned value, and memcpy then gives its signed
  // reading.
  const uint32_t value = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  int32_t result;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

double readFloat64(const unsigned char* p) {
  uint64_t bits = 0;
  // Runs from the last byte down, so p[0] ends up as the lowest byte.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | uint64_t(p[i]);
  double result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

// Decodes one whole record; false when a coordinate is not finite.
bool decodeRecord(const unsigned char* p, EdgeDataRecord& record) {
  record.layer = readInt32(p);
  // Offsets: layer at 0, first end at 4, 12 and 20, second end at 28, 36 and 44; 44 + 8 = 52
  // bytes.
  for (int k = 0; k < 3; ++k) record.first[k] = readFloat64(p + 4 + 8 * k);
  for (int k = 0; k < 3; ++k) record.second[k] = readFloat64(p + 28 + 8 * k);
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(record.first[k]) || !std::isfinite(record.second[k])) return false;
  }
  return true;
}

bool isFinitePosition(const double position[3]) {
  return std::isfinite(position[0]) && std::isfinite(position[1]) && std::isfinite(position[2]);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool readEdgeDataFile(const std::string& path, std::vector<EdgeDataRecord>& records) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  unsigned char buffer[kEdgeDataRecordSize];
  // A file too short to hold the count reads as empty, not as a failure.
  if (std::fread(buffer, 1, 4, file.get()) != 4) return true;
  const int32_t count = readInt32(buffer);
  for (int32_t i = 0; i < count; ++i) {
    if (std::fread(buffer, 1, kEdgeDataRecordSize, file.get()) != kEdgeDataRecordSize) break;
    EdgeDataRecord record;
    if (decodeRecord(buffer, record)) records.push_back(record);
  }
  return true;
}

void decodeEdgeData(const unsigned char* bytes, std::size_t size, std::vector<EdgeDataRecord>& records) {
  if (size < 4) return;
  const int32_t count = readInt32(bytes);
  std::size_t offset = 4;
  // Written as size - offset so the test cannot wrap; offset grows only after a whole record fit.
  // Example: size 60 holds one record (4 + 52 = 56), and the 4 bytes left end the loop.
  for (int32_t i = 0; i < count && size - offset >= kEdgeDataRecordSize; ++i, offset += kEdgeDataRecordSize) {
    EdgeDataRecord record;
    if (decodeRecord(bytes + offset, record)) records.push_back(record);
  }
}

std::size_t PointPositionIndex::KeyHash::operator()(const Key& key) const {
  // Adding 0.0 turns -0.0 into +0.0, so that equal keys hash alike.
  std::size_t h = std::hash<int32_t>()(key.layer);
  for (double c : {key.x + 0.0, key.y + 0.0, key.z + 0.0}) {
    uint64_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    // Mixes each coordinate's bit pattern into h, so the layer and the order of x, y and z all
    // affect the hash.
    h ^= std::hash<uint64_t>()(bits) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return h;
}

void PointPositionIndex::add(int32_t layer, const double position[3], int32_t vertex) {
  if (!isFinitePosition(position)) return;
  // Assignment lets a later vertex replace an earlier one under an equal key.
  entries_[Key{layer, position[0], position[1], position[2]}] = vertex;
}

int32_t PointPositionIndex::find(int32_t layer, const double position[3]) const {
  // Non-finite positions are never entered, so they find nothing.
  if (!isFinitePosition(position)) return -1;
  const auto it = entries_.find(Key{layer, position[0], position[1], position[2]});
  return it == entries_.end() ? -1 : it->second;
}

}  // namespace unfolder
