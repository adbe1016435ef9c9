#include "seams/edge_data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
  struct stat named;
  if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return nullptr;   // never opened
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

std::string systemError() { return std::strerror(errno); }

const char* fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Follows symbolic links from `path` to the file they name: `target` is that file's path,
// `exists` whether it exists (then `status` describes it). A dangling link names the file it would
// create. False, with the reason, on a loop or a failed look-up.
bool resolveLinks(const std::string& path, std::string& target, struct stat& status, bool& exists, std::string* error) {
  constexpr int kMaxLinks = 40;   // as the system's own limit on a path's links
  target = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    if (::lstat(target.c_str(), &status) != 0) {
      exists = false;
      if (errno == ENOENT) return true;
      setError(error, "cannot look the file up (" + systemError() + ")");
      return false;
    }
    exists = true;
    if (!S_ISLNK(status.st_mode)) return true;
    std::vector<char> text(std::size_t(status.st_size > 0 ? status.st_size : 255) + 1);
    const ssize_t length = ::readlink(target.c_str(), text.data(), text.size());
    if (length < 0 || std::size_t(length) >= text.size()) {
      setError(error, "cannot read the symbolic link " + target);
      return false;
    }
    const std::string link(text.data(), std::size_t(length));
    const std::size_t slash = target.rfind('/');
    target = link[0] == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
  }
  setError(error, "too many symbolic links");
  return false;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= std::size_t(written);
  }
  return true;
}

// Writes a new file beside the target, with the old file's mode and owner, and renames it over
// the target: the old file stays as it was until the new one is complete.
bool replaceWhole(const std::string& target, const struct stat* old, const std::vector<unsigned char>& bytes,
                  std::string* error) {
  // O_EXCL: a file of that name is never truncated, and a name left over is reported.
  const std::string temporary = target + ".saving";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    setError(error, "cannot create " + temporary + " (" + systemError() + ")");
    return false;
  }
  bool written = true;
  if (old != nullptr) {
    // Only the superuser may give a file away; others keep at least the group where they may.
    const bool owned = ::fchown(fd, old->st_uid, old->st_gid) == 0 || ::fchown(fd, uid_t(-1), old->st_gid) == 0;
    static_cast<void>(owned);
    written = ::fchmod(fd, old->st_mode & 07777) == 0;
  }
  written = written && writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  const std::string why = written ? std::string() : systemError();
  written = ::close(fd) == 0 && written;
  if (!written) {
    ::unlink(temporary.c_str());
    setError(error, "writing the file failed (" + (why.empty() ? systemError() : why) + ")");
    return false;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string reason = systemError();
    ::unlink(temporary.c_str());
    setError(error, "cannot replace the file (" + reason + ")");
    return false;
  }
  return true;
}

// Rewrites the file itself (it has other hard links). Its old bytes are kept, and put back when
// the new ones cannot be written whole.
bool rewriteInPlace(const std::string& target, const struct stat& expected, const std::vector<unsigned char>& bytes,
                    std::string* error) {
  const int fd = ::open(target.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_ino != expected.st_ino ||
      status.st_dev != expected.st_dev) {
    const std::string reason = fd < 0 ? systemError() : std::string("it changed while it was saved");
    if (fd >= 0) ::close(fd);
    setError(error, "the file cannot be written (" + reason + ")");
    return false;
  }
  std::vector<unsigned char> old(std::size_t(status.st_size));
  bool ok = old.empty() || ::pread(fd, old.data(), old.size(), 0) == ssize_t(old.size());
  if (!ok) {
    setError(error, "cannot read the old file (" + systemError() + ")");
    ::close(fd);
    return false;
  }
  ok = writeAll(fd, bytes.data(), bytes.size()) && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
  if (!ok) {
    const std::string reason = systemError();
    const bool restored = ::lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, old.data(), old.size()) &&
                          ::ftruncate(fd, off_t(old.size())) == 0;
    ::close(fd);
    setError(error, "writing the file failed (" + reason + (restored ? ")" : "; the old file may be damaged)"));
    return false;
  }
  if (::close(fd) != 0) {
    setError(error, "writing the file failed (" + systemError() + ")");
    return false;
  }
  return true;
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
  // A link is saved through: its target gets the records, and the link stays a link.
  std::string target;
  struct stat status;
  bool exists = false;
  if (!resolveLinks(path, target, status, exists, error)) return false;
  if (exists) {
    // Never opened unless regular: a FIFO would block the host's thread, and a device or folder
    // must not be replaced by a regular file either.
    if (!S_ISREG(status.st_mode)) {
      setError(error, std::string("not a regular file (") + fileKind(status.st_mode) + ")");
      return false;
    }
    if (::access(target.c_str(), W_OK) != 0) {
      setError(error, "the file cannot be written (" + systemError() + ")");
      return false;
    }
  }
  const std::vector<unsigned char> bytes = encodeEdgeData(records);
  // A file with other hard links is rewritten in place, so that every name keeps showing it;
  // otherwise a complete copy replaces it in one step.
  if (exists && status.st_nlink > 1) return rewriteInPlace(target, status, bytes, error);
  return replaceWhole(target, exists ? &status : nullptr, bytes, error);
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
