#include "seams/edge_data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace seams {

namespace {

int32_t readInt32(const unsigned char* p) {
  const uint32_t value = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  int32_t result;
  std::memcpy(&result, &value, sizeof result);
  return result;
}

double readFloat64(const unsigned char* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | uint64_t(p[i]);
  double result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

void writeInt32(unsigned char* p, int32_t value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

void writeFloat64(unsigned char* p, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// Decodes one whole record; false when a coordinate is not finite.
bool decodeRecord(const unsigned char* p, EdgeDataRecord& record) {
  record.layer = readInt32(p);
  for (int k = 0; k < 3; ++k) record.first[k] = readFloat64(p + 4 + 8 * k);
  for (int k = 0; k < 3; ++k) record.second[k] = readFloat64(p + 28 + 8 * k);
  for (int k = 0; k < 3; ++k) {
    if (!std::isfinite(record.first[k]) || !std::isfinite(record.second[k])) return false;
  }
  return true;
}

// Takes one whole record into the result (and the list, when its positions are finite).
void acceptRecord(const unsigned char* p, EdgeDataReadResult& result, std::vector<EdgeDataRecord>& records) {
  ++result.wholeRecords;
  EdgeDataRecord record;
  if (decodeRecord(p, record)) {
    records.push_back(record);
  } else {
    ++result.nonFinite;
  }
}

bool isFinitePosition(const double position[3]) {
  return std::isfinite(position[0]) && std::isfinite(position[1]) && std::isfinite(position[2]);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading only when it names a regular file: a FIFO would block the host's thread and
// a device could feed records without end. Null otherwise.
FileHandle openRegularFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return FileHandle(file);
}

void setError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

EdgeDataReadResult readEdgeDataFile(const std::string& path, std::vector<EdgeDataRecord>& records) {
  EdgeDataReadResult result;
  FileHandle file = openRegularFile(path);
  if (!file) return result;
  result.opened = true;
  unsigned char buffer[kEdgeDataRecordSize];
  if (std::fread(buffer, 1, kEdgeDataCountSize, file.get()) != kEdgeDataCountSize) return result;
  result.countRead = true;
  result.count = readInt32(buffer);
  for (int32_t i = 0; i < result.count; ++i) {
    if (std::fread(buffer, 1, kEdgeDataRecordSize, file.get()) != kEdgeDataRecordSize) break;
    acceptRecord(buffer, result, records);
  }
  return result;
}

EdgeDataReadResult decodeEdgeData(const unsigned char* bytes, std::size_t size, std::vector<EdgeDataRecord>& records) {
  EdgeDataReadResult result;
  result.opened = true;
  if (size < kEdgeDataCountSize) return result;
  result.countRead = true;
  result.count = readInt32(bytes);
  std::size_t offset = kEdgeDataCountSize;
  for (int32_t i = 0; i < result.count && size - offset >= kEdgeDataRecordSize; ++i, offset += kEdgeDataRecordSize)
    acceptRecord(bytes + offset, result, records);
  return result;
}

void encodeEdgeDataCount(unsigned char out[kEdgeDataCountSize], int32_t count) { writeInt32(out, count); }

void encodeEdgeDataRecord(unsigned char out[kEdgeDataRecordSize], const EdgeDataRecord& record) {
  writeInt32(out, record.layer);
  for (int k = 0; k < 3; ++k) writeFloat64(out + 4 + 8 * k, record.first[k]);
  for (int k = 0; k < 3; ++k) writeFloat64(out + 28 + 8 * k, record.second[k]);
}

std::vector<unsigned char> encodeEdgeData(const std::vector<EdgeDataRecord>& records) {
  std::vector<unsigned char> bytes(kEdgeDataCountSize + kEdgeDataRecordSize * records.size());
  encodeEdgeDataCount(bytes.data(), int32_t(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i)
    encodeEdgeDataRecord(bytes.data() + kEdgeDataCountSize + kEdgeDataRecordSize * i, records[i]);
  return bytes;
}

bool writeEdgeDataFile(const std::string& path, const std::vector<EdgeDataRecord>& records, std::string* error) {
  if (path.empty()) {
    setError(error, "no file name");
    return false;
  }
  if (records.size() > std::size_t(INT32_MAX)) {
    setError(error, "too many edges for the file's count");
    return false;
  }
  // A file that exists but may not be written (read-only, a folder) is refused rather than
  // replaced behind the user's back.
  if (FileHandle existing{std::fopen(path.c_str(), "rb")}) {
    existing.reset();
    if (!FileHandle(std::fopen(path.c_str(), "r+b"))) {
      setError(error, "the file cannot be written");
      return false;
    }
  }
  // Written under a temporary name in the same folder, so that the final rename neither crosses
  // file systems nor ever leaves a half-written file under the real name. (POSIX rename replaces
  // the target in one step; a Windows build needs the replacing move of its own API here.)
  const std::string temporary = path + ".saving";
  FileHandle file(std::fopen(temporary.c_str(), "wb"));
  if (!file) {
    setError(error, "cannot create the file");
    return false;
  }
  const std::vector<unsigned char> bytes = encodeEdgeData(records);
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  written = std::fflush(file.get()) == 0 && written;
  written = std::fclose(file.release()) == 0 && written;
  if (!written) {
    std::remove(temporary.c_str());
    setError(error, "writing the file failed");
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    setError(error, "cannot replace the file");
    return false;
  }
  return true;
}

std::size_t PointPositionIndex::KeyHash::operator()(const Key& key) const {
  // Adding 0.0 turns -0.0 into +0.0, so that equal keys hash alike.
  std::size_t h = std::hash<int32_t>()(key.layer);
  for (double c : {key.x + 0.0, key.y + 0.0, key.z + 0.0}) {
    uint64_t bits;
    std::memcpy(&bits, &c, sizeof bits);
    h ^= std::hash<uint64_t>()(bits) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return h;
}

void PointPositionIndex::add(int32_t layer, const double position[3], int32_t vertex) {
  if (!isFinitePosition(position)) return;
  entries_[Key{layer, position[0], position[1], position[2]}] = vertex;
}

int32_t PointPositionIndex::find(int32_t layer, const double position[3]) const {
  if (!isFinitePosition(position)) return -1;
  const auto it = entries_.find(Key{layer, position[0], position[1], position[2]});
  return it == entries_.end() ? -1 : it->second;
}

}  // namespace seams
