// The edge data file: the reader on well-formed and damaged files, the writer's layout and its
// failures, "Save Edge" / "Load Edge" outcomes with their messages, and the exact position lookup.
#include "seams/edge_data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "modeler/host.h"
#include "seams/edge_data_io.h"
#include "seams_test_support.h"

namespace {

using seams::EdgeDataOutcome;
using seams::EdgeDataRecord;

// Builds a record whose three coordinates count up by one from `a` and from `b`. For example,
// record(1, 0.5, -3.25) gives first = (0.5, 1.5, 2.5) and second = (-3.25, -2.25, -1.25), which
// are the values the decode test reads back.
EdgeDataRecord record(int32_t layer, double a, double b) {
  EdgeDataRecord r;
  r.layer = layer;
  for (int k = 0; k < 3; ++k) {
    r.first[k] = a + k;
    r.second[k] = b + k;
  }
  return r;
}

// A file image with any count field in front of the records.
std::vector<unsigned char> fileBytes(int32_t count, const std::vector<EdgeDataRecord>& records) {
  // The encoder writes a count that matches the records, and the count field at the start of the
  // image is then overwritten. This lets a case claim more records or fewer than the image holds,
  // or a negative number.
  std::vector<unsigned char> bytes = seams::encodeEdgeData(records);
  seams::encodeEdgeDataCount(bytes.data(), count);
  return bytes;
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  // Truncates any earlier contents and writes in binary mode, so the file holds exactly these
  // bytes and nothing is left over from a longer file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `records` is how many records the decoder must return, and `whole` is what the result must
// report for a file that read with no damage.
struct DecodeCase {
  const char* name;
  std::vector<unsigned char> bytes;
  size_t records;
  bool whole;
};

// Each record is a 4-byte layer and six doubles, 52 bytes in all, after a 4-byte count. A decoder
// may only return records that are fully present, that have only finite coordinates and that fall
// within the count.
TEST(EdgeDataFile, DecodesOnlyWholeFiniteRecordsUpToTheCount) {
  const EdgeDataRecord r1 = record(1, 0.5, -3.25);
  const EdgeDataRecord r2 = record(2, 7.0, 8.0);
  EdgeDataRecord nan = record(1, 0.0, 1.0);
  nan.second[1] = std::numeric_limits<double>::quiet_NaN();
  EdgeDataRecord inf = record(1, 0.0, 1.0);
  inf.first[2] = std::numeric_limits<double>::infinity();
  std::vector<unsigned char> truncated = fileBytes(2, {r1, r2});
  // Dropping the last byte leaves r2 one byte short, so only r1 can be read whole.
  truncated.resize(truncated.size() - 1);
  std::vector<unsigned char> partialCount = fileBytes(1, {});
  // Only 2 of the 4 count bytes remain, so not even the count can be read.
  partialCount.resize(2);

  // A bad record in the middle is dropped without ending the decode: with a count of 3 and the NaN
  // record second, r1 and r2 still come back. A count larger than the data yields what the data
  // holds, but marks the file as not whole.
  const DecodeCase cases[] = {
      {"two records", fileBytes(2, {r1, r2}), 2, true},
      {"count below the records", fileBytes(1, {r1, r2}), 1, true},
      {"no records", fileBytes(0, {}), 0, true},
      {"negative count", fileBytes(-5, {r1, r2}), 0, false},
      {"huge count", fileBytes(std::numeric_limits<int32_t>::max(), {r1, r2}), 2, false},
      {"truncated last record", truncated, 1, false},
      {"NaN coordinate dropped", fileBytes(3, {r1, nan, r2}), 2, false},
      {"infinite coordinate dropped", fileBytes(2, {inf, r2}), 1, false},
      {"empty file", {}, 0, false},
      {"partial count", partialCount, 0, false},
      {"garbage, negative count", std::vector<unsigned char>(200, 0xFF), 0, false},
      {"garbage, huge count", std::vector<unsigned char>(200, 0x11), 3, false},  // 196 bytes hold 3 records
  };
  for (const DecodeCase& c : cases) {
    std::vector<EdgeDataRecord> records;
    const seams::EdgeDataReadResult result = seams::decodeEdgeData(c.bytes.data(), c.bytes.size(), records);
    EXPECT_EQ(records.size(), c.records) << c.name;
    EXPECT_EQ(result.whole(), c.whole) << c.name;
  }

  // Checks where each field lands. r1's first[2] is 0.5 + 2 = 2.5, and r2's second[2] is 8.0 + 2 =
  // 10.0.
  std::vector<EdgeDataRecord> two;
  const std::vector<unsigned char> bytes = fileBytes(2, {r1, r2});
  seams::decodeEdgeData(bytes.data(), bytes.size(), two);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].layer, 1);
  EXPECT_EQ(two[0].first[2], 2.5);
  EXPECT_EQ(two[0].second[0], -3.25);
  EXPECT_EQ(two[1].layer, 2);
  EXPECT_EQ(two[1].second[2], 10.0);
}

TEST(EdgeDataFile, WritesThePackedLittleEndianLayoutAndReadsItBack) {
  const std::string path = seams_test::makeTempFolder() + "/edges";
  EdgeDataRecord r = record(-2, 1.0, 2.0);
  // -0.0 goes into the final coordinate of the first record, so its sign bit falls in byte 4 + 52
  // - 1 = 55.
  r.second[2] = -0.0;
  ASSERT_TRUE(seams::writeEdgeDataFile(path, {r, record(3, 4.0, 5.0)}));
  const std::vector<unsigned char> bytes = readBytes(path);
  // A 4-byte count and two 52-byte records give 108 bytes; the records are packed with no padding.
  ASSERT_EQ(bytes.size(), 4u + 2u * 52u);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4), (std::vector<unsigned char>{2, 0, 0, 0}));
  // The layer -2 is stored as a little-endian two's complement int32.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 4, bytes.begin() + 8),
            (std::vector<unsigned char>{0xFE, 0xFF, 0xFF, 0xFF}));
  // 1.0 = 0x3FF0000000000000, little-endian, right after the layer.
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 8, bytes.begin() + 16),
            (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(bytes[4 + 52 - 1], 0x80);  // the sign of -0.0 is the record's last byte
  std::vector<EdgeDataRecord> back;
  EXPECT_TRUE(seams::readEdgeDataFile(path, back).whole());
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].layer, 3);
  EXPECT_EQ(back[1].second[1], 6.0);
  // A path that does not exist reports that the file was not opened, instead of an empty result
  // that reads as whole.
  EXPECT_FALSE(seams::readEdgeDataFile(path + "-missing", back).opened);
}

// A pipe would block the host's thread until a writer came, and a device can stream records without
// end: only regular files are read.
TEST(EdgeDataFile, ReadsOnlyRegularFiles) {
  const std::string folder = seams_test::makeTempFolder();
  const std::string fifo = folder + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Covers a FIFO with no writer, a folder and two character devices. Each must be refused without
  // being read and must leave the output empty.
  for (const std::string& path : {fifo, folder, std::string("/dev/urandom"), std::string("/dev/zero")}) {
    std::vector<EdgeDataRecord> records;
    EXPECT_FALSE(seams::readEdgeDataFile(path, records).opened) << path;
    EXPECT_TRUE(records.empty()) << path;
  }
}

TEST(EdgeDataFile, AFailedSaveKeepsTheOldFileAndSaysSo) {
  const std::string folder = seams_test::makeTempFolder();
  const std::string path = folder + "/edges";
  const std::vector<unsigned char> old = fileBytes(1, {record(1, 1.0, 2.0)});
  writeBytes(path, old);
  // The temporary file beside it cannot be made: the save fails before the old file is touched.
  ASSERT_EQ(mkdir((path + ".saving").c_str(), 0755), 0);
  // A selection that is not empty, so the save has something to write.
  seams::SelectedEdgeMap selected;
  selected[seams::PointPairKey(reinterpret_cast<PointId>(1), reinterpret_cast<PointId>(2))] = seams::SelectedEdge();
  const seams::EdgeDataResult failed = seams::saveEdgeData(selected, path);
  EXPECT_EQ(failed.outcome, EdgeDataOutcome::CannotSave);
  EXPECT_EQ(readBytes(path), old);

  struct FailingPath {
    const char* name;
    std::string path;
  };
  // The empty path, a path through folders that do not exist and the path of a folder each give
  // CannotSave.
  const FailingPath paths[] = {
      {"empty path", ""}, {"missing folder", folder + "/no/such/folder/edges"}, {"a folder", folder}};
  for (const FailingPath& p : paths)
    EXPECT_EQ(seams::saveEdgeData(selected, p.path).outcome, EdgeDataOutcome::CannotSave) << p.name;
  if (geteuid() != 0) {  // permissions do not stop the superuser
    const std::string readOnly = folder + "/read-only";
    writeBytes(readOnly, old);
    // A 0444 file cannot be opened for writing by others, so the save must fail and the old bytes
    // must stay.
    chmod(readOnly.c_str(), 0444);
    EXPECT_EQ(seams::saveEdgeData(selected, readOnly).outcome, EdgeDataOutcome::CannotSave);
    EXPECT_EQ(readBytes(readOnly), old);
  }
}

// Saving through what the path names. Each case makes its file system objects in a fresh folder;
// `saved` is where the records must land (empty: the save is refused).
struct SaveCase {
  const char* name;
  std::function<void(const std::string& folder)> make;   // makes "edges" (and what it names)
  const char* saved;                         // the file that must hold the new records, or ""
  const char* why;                           // the refusal's reason, or ""
};

// Uses lstat, so for a symbolic link this is the link's own mode, not its target's. It gives 0
// when nothing is at the path, which the save test reads as no file before the save.
mode_t modeOf(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Runs the save in a child process that is stopped after ten seconds: a save that waits for a
// reader or writer of a FIFO shows as a hang there instead of blocking the tests.
bool saveWithin10Seconds(const std::string& path, const std::vector<EdgeDataRecord>& records, std::string* error,
                         bool* ended) {
  // The pipe carries the child's error text back to the parent.
  int channel[2];
  if (::pipe(channel) != 0) return false;
  // After fork the child has its own copy of the process, so a save that hangs or crashes there
  // cannot stall or break the test runner.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ::alarm(10);
    std::string why;
    const bool saved = seams::writeEdgeDataFile(path, records, &why);
    // _exit skips atexit handlers and stdio flushing in the forked copy. Exit code 3 marks a
    // failed write of the error text, and 1 marks a failed save.
    if (::write(channel[1], why.data(), why.size()) < 0) ::_exit(3);
    ::_exit(saved ? 0 : 1);
  }
  ::close(channel[1]);
  char buffer[512];
  ssize_t length;
  while ((length = ::read(channel[0], buffer, sizeof buffer)) > 0) error->append(buffer, size_t(length));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  *ended = WIFEXITED(status);
  // Counts as saved only on a normal exit with status 0; being killed by the alarm counts as not
  // saved.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(EdgeDataFile, SavingWritesThroughLinksKeepsModeAndHardLinksAndRefusesWhatIsNoFile) {
  const std::vector<unsigned char> old = fileBytes(1, {record(1, 1.0, 2.0)});
  const SaveCase cases[] = {
      {"a new file", [](const std::string&) {}, "edges", ""},
      {"a link to a file beside it",
       [&](const std::string& f) {
         // The link target is relative, so it resolves against the folder the link is in.
         writeBytes(f + "/real", old);
         ASSERT_EQ(::symlink("real", (f + "/edges").c_str()), 0);
       },
       "real", ""},
      {"a link to a link in another folder",
       [&](const std::string& f) {
         ASSERT_EQ(::mkdir((f + "/other").c_str(), 0755), 0);
         writeBytes(f + "/other/real", old);
         ASSERT_EQ(::symlink((f + "/other/real").c_str(), (f + "/other/link").c_str()), 0);
         // Builds a relative link to an absolute link, so the save must follow two links to reach
         // other/real.
         ASSERT_EQ(::symlink("other/link", (f + "/edges").c_str()), 0);
       },
       "other/real", ""},
      {"a link to no file yet",
       [&](const std::string& f) { ASSERT_EQ(::symlink("later", (f + "/edges").c_str()), 0); }, "later", ""},
      {"a hard link",
       [&](const std::string& f) {
         writeBytes(f + "/real", old);
         ASSERT_EQ(::link((f + "/real").c_str(), (f + "/edges").c_str()), 0);
       },
       "real", ""},
      {"a FIFO", [&](const std::string& f) { ASSERT_EQ(::mkfifo((f + "/edges").c_str(), 0600), 0); }, "",
       "not a regular file (a FIFO)"},
      {"a link to a FIFO",
       [&](const std::string& f) {
         ASSERT_EQ(::mkfifo((f + "/pipe").c_str(), 0600), 0);
         ASSERT_EQ(::symlink("pipe", (f + "/edges").c_str()), 0);
       },
       "", "not a regular file (a FIFO)"},
      {"a link to a device",
       [&](const std::string& f) { ASSERT_EQ(::symlink("/dev/null", (f + "/edges").c_str()), 0); }, "",
       "not a regular file (a character device)"},
      {"a folder", [&](const std::string& f) { ASSERT_EQ(::mkdir((f + "/edges").c_str(), 0755), 0); }, "",
       "not a regular file (a folder)"},
      {"a link loop",
       [&](const std::string& f) {
         ASSERT_EQ(::symlink("loop", (f + "/edges").c_str()), 0);
         ASSERT_EQ(::symlink("edges", (f + "/loop").c_str()), 0);
       },
       "", "too many symbolic links"},
      {"a file of the temporary name",
       [&](const std::string& f) {
         writeBytes(f + "/edges", old);
         writeBytes(f + "/edges.saving", old);
       },
       "", "edges.saving (File exists)"},
  };
  const std::vector<EdgeDataRecord> records = {record(4, 0.5, 1.5), record(5, 2.5, 3.5)};
  // The file on disk must equal the encoder's output byte for byte.
  const std::vector<unsigned char> wanted = seams::encodeEdgeData(records);
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = seams_test::makeTempFolder();
    c.make(folder);
    const std::string path = folder + "/edges";
    const mode_t before = modeOf(path);
    std::string error;
    bool ended = false;
    const bool saved = saveWithin10Seconds(path, records, &error, &ended);
    // ended == false means the alarm killed the child, so the save blocked, for example on a FIFO.
    ASSERT_TRUE(ended) << "the save did not return";
    // A case expects success exactly when `saved` names a file.
    EXPECT_EQ(saved, c.saved[0] != 0) << error;
    if (c.saved[0] != 0) {
      EXPECT_EQ(readBytes(folder + "/" + c.saved), wanted);
      EXPECT_EQ(modeOf(path) & S_IFMT, before == 0 ? S_IFREG : before & S_IFMT);   // a link stays a link
    } else {
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
      // A refused save must leave the path as it was, including a link or a FIFO, and never swap
      // in a regular file.
      EXPECT_EQ(modeOf(path), before);   // nothing replaced
    }
  }
  {
    // With a hard link, the inode stays the same, the link count stays 2 and the permission bits
    // stay 0604. The save rewrites the existing file rather than giving the name a new file.
    SCOPED_TRACE("hard links and mode kept");
    const std::string folder = seams_test::makeTempFolder();
    writeBytes(folder + "/real", old);
    ASSERT_EQ(::link((folder + "/real").c_str(), (folder + "/edges").c_str()), 0);
    ASSERT_EQ(::chmod((folder + "/real").c_str(), 0604), 0);
    struct stat before, after;
    ASSERT_EQ(::stat((folder + "/real").c_str(), &before), 0);
    ASSERT_TRUE(seams::writeEdgeDataFile(folder + "/edges", records));
    ASSERT_EQ(::stat((folder + "/real").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(readBytes(folder + "/real"), wanted);
  }
  // The permission bits survive every save. A 0444 file is refused, except for the superuser, and
  // then keeps its old bytes.
  for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0444)}) {
    SCOPED_TRACE(mode);
    const std::string folder = seams_test::makeTempFolder(), path = folder + "/edges";
    writeBytes(path, old);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const bool saved = seams::writeEdgeDataFile(path, records);
    EXPECT_EQ(saved, mode != 0444 || geteuid() == 0);   // permissions do not stop the superuser
    EXPECT_EQ(modeOf(path) & 07777, mode);
    EXPECT_EQ(readBytes(path), saved ? wanted : old);
  }
  if (geteuid() == 0) {   // only the superuser makes device nodes
    SCOPED_TRACE("a device node in a writable folder");
    const std::string folder = seams_test::makeTempFolder(), path = folder + "/edges";
    ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);   // as /dev/null
    std::string error;
    EXPECT_FALSE(seams::writeEdgeDataFile(path, records, &error));
    EXPECT_EQ(error, "not a regular file (a character device)");
    // The refused node is still a character device afterward.
    EXPECT_TRUE(S_ISCHR(modeOf(path)));
  }
}

struct LoadCase {
  const char* name;
  std::vector<unsigned char> bytes;  // empty with `missing`: no file at all
  bool missing;
  EdgeDataOutcome outcome;
  // How many pending edges must remain after the load. Seven means the earlier ones were kept
  // untouched.
  size_t pending;
  const char* message;  // the message text shown for the outcome
  modeler::MessageRecord::Kind kind;
};

TEST(EdgeDataFile, LoadingDamagedFilesLoadsTheWholeRecordsAndReportsTheDamage) {
  using Kind = modeler::MessageRecord::Kind;
  const EdgeDataRecord r1 = record(1, 0.0, 1.0), r2 = record(1, 2.0, 3.0);
  EdgeDataRecord nan = r1;
  nan.first[0] = std::numeric_limits<double>::quiet_NaN();
  std::vector<unsigned char> truncated = fileBytes(2, {r1, r2});
  // Cutting 10 bytes reaches into r2, so one of the two records loads.
  truncated.resize(truncated.size() - 10);
  const LoadCase cases[] = {
      {"whole", fileBytes(2, {r1, r2}), false, EdgeDataOutcome::Loaded, 2, "loaded", Kind::Info},
      {"no edges", fileBytes(0, {}), false, EdgeDataOutcome::Loaded, 0, "loaded", Kind::Info},
      {"truncated", truncated, false, EdgeDataOutcome::LoadedDamaged, 1, "damaged file, loaded 1 of 2 edges",
       Kind::Error},
      {"huge count", fileBytes(1 << 30, {r1}), false, EdgeDataOutcome::LoadedDamaged, 1,
       "damaged file, loaded 1 of 1073741824 edges", Kind::Error},
      {"NaN position", fileBytes(2, {nan, r2}), false, EdgeDataOutcome::LoadedDamaged, 1,
       "damaged file, loaded 1 of 2 edges", Kind::Error},
      {"garbage", std::vector<unsigned char>(30, 0xAB), false, EdgeDataOutcome::CannotLoad, 7, "cannot load file",
       Kind::Error},
      {"negative count", fileBytes(-1, {r1}), false, EdgeDataOutcome::CannotLoad, 7, "cannot load file", Kind::Error},
      {"no count", {1, 0}, false, EdgeDataOutcome::CannotLoad, 7, "cannot load file", Kind::Error},
      {"missing", {}, true, EdgeDataOutcome::CannotLoad, 7, "cannot load file", Kind::Error},
  };
  const std::string folder = seams_test::makeTempFolder();
  modeler::Host host;
  modeler::Host::Scope scope(host);
  // The message service is looked up through the host while the scope object lives. The test stops
  // if it is null, because every message check below goes through it.
  const auto* messages = static_cast<const MessageService*>(modeler::Host::globalLookup()(kServiceMessages, 0));
  ASSERT_NE(messages, nullptr);
  int index = 0;
  for (const LoadCase& c : cases) {
    const std::string path = folder + "/case" + std::to_string(index++);
    if (!c.missing) writeBytes(path, c.bytes);
    std::vector<seams::PendingEdge> pending(7);  // what an earlier load left; kept when nothing loads
    const seams::EdgeDataResult result = seams::loadEdgeData(path, pending);
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    EXPECT_EQ(pending.size(), c.pending) << c.name;
    // Every pending edge must be finite, so a record with a NaN position never reaches the pending
    // list.
    for (const seams::PendingEdge& edge : pending)
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(edge.p0[k]) && std::isfinite(edge.p1[k])) << c.name;
    host.messages.clear();
    seams::showEdgeDataMessage(messages, result, path);
    // Each load outcome shows exactly one message, and its second text is the file's path.
    ASSERT_EQ(host.messages.size(), 1u) << c.name;
    EXPECT_EQ(host.messages[0].text, c.message) << c.name;
    EXPECT_EQ(host.messages[0].kind, c.kind) << c.name;
    EXPECT_EQ(host.messages[0].secondText, path) << c.name;
  }
  host.messages.clear();
  seams::EdgeDataResult saved, cannotSave;
  saved.outcome = EdgeDataOutcome::Saved;
  cannotSave.outcome = EdgeDataOutcome::CannotSave;
  seams::showEdgeDataMessage(messages, saved, "p");
  seams::showEdgeDataMessage(messages, cannotSave, "p");
  // With a null service nothing is shown. That is why five calls leave four messages.
  seams::showEdgeDataMessage(nullptr, saved, "p");
  cannotSave.detail = "not a regular file (a FIFO)";
  seams::showEdgeDataMessage(messages, cannotSave, "p");
  seams::showEdgeDataMessage(messages, cannotSave, "");
  ASSERT_EQ(host.messages.size(), 4u);
  EXPECT_EQ(host.messages[0].text, "saved");
  EXPECT_EQ(host.messages[1].text, "cannot save file");
  EXPECT_EQ(host.messages[1].kind, Kind::Error);
  EXPECT_EQ(host.messages[1].secondText, "p");
  // A detail is appended to the path after ": ". With an empty path, the second text is the detail
  // alone.
  EXPECT_EQ(host.messages[2].secondText, "p: not a regular file (a FIFO)");   // the path and why
  EXPECT_EQ(host.messages[3].secondText, "not a regular file (a FIFO)");
}

TEST(EdgeDataFile, PointLookupIsExactByLayerAndPosition) {
  seams::PointPositionIndex index;
  const double a[3] = {0.1, 0.2, 0.0};
  const double negativeZero[3] = {0.1, 0.2, -0.0};
  const double nearA[3] = {0.1, std::nextafter(0.2, 1.0), 0.0};
  const double nan[3] = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
  index.add(1, a, 4);
  // An equal layer and position keep only the later id, so `a` resolves to 9.
  index.add(1, a, 9);  // a later point with an equal key replaces the earlier one
  index.add(1, nan, 5);
  EXPECT_EQ(index.find(1, a), 9);
  // -0.0 compares equal to 0.0, so it finds the same point. A position one ulp away does not.
  EXPECT_EQ(index.find(1, negativeZero), 9);
  EXPECT_EQ(index.find(2, a), -1);
  EXPECT_EQ(index.find(1, nearA), -1);
  EXPECT_EQ(index.find(1, nan), -1);
  // Size 1 shows the two adds of `a` share one entry and the NaN position was never stored. That
  // is why looking it up gives -1.
  EXPECT_EQ(index.size(), 1u);
}

}  // namespace
