// The edge data reader on well-formed and malformed files, and the exact position lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugins/unfolder/edge_data_file.h"
#include "unfolder_test_support.h"

namespace {

using unfolder::EdgeDataRecord;
using unfolder_test::edgeFileBytes;

// Builds a record with six distinct coordinates: first is (a, a+1, a+2) and second is (b, b+1,
// b+2). For example, record(1, 0.5, -3.25) has first[2] = 2.5 and second[0] = -3.25, and record(2,
// 7, 8) has second[2] = 10; the field checks near the end of the next test read these values.
EdgeDataRecord record(int32_t layer, double a, double b) {
  EdgeDataRecord r;
  r.layer = layer;
  r.first[0] = a;
  r.first[1] = a + 1.0;
  r.first[2] = a + 2.0;
  r.second[0] = b;
  r.second[1] = b + 1.0;
  r.second[2] = b + 2.0;
  return r;
}

// Decodes the whole buffer into a fresh vector. The reader's return value is ignored, so each case
// is judged only by the records it produces.
std::vector<EdgeDataRecord> decode(const std::vector<unsigned char>& bytes) {
  std::vector<EdgeDataRecord> records;
  unfolder::decodeEdgeData(bytes.data(), bytes.size(), records);
  return records;
}

struct DecodeCase {
  const char* name;
  std::vector<unsigned char> bytes;
  size_t expected;
};

TEST(EdgeDataFile, DecodesOnlyWholeFiniteRecordsUpToTheCount) {
  const EdgeDataRecord r1 = record(1, 0.5, -3.25);
  const EdgeDataRecord r2 = record(2, 7.0, 8.0);
  EdgeDataRecord nan = record(1, 0.0, 1.0);
  nan.second[1] = std::numeric_limits<double>::quiet_NaN();
  EdgeDataRecord inf = record(1, 0.0, 1.0);
  inf.first[2] = std::numeric_limits<double>::infinity();
  // Dropping the last byte leaves the second record incomplete, so only the first record may come
  // out.
  std::vector<unsigned char> truncated = edgeFileBytes(2, {r1, r2});
  truncated.resize(truncated.size() - 1);
  // A count-only file cut to two bytes, as the case name says, holds only part of the count, so
  // nothing decodes.
  std::vector<unsigned char> countOnlyPart = edgeFileBytes(1, {});
  countOnlyPart.resize(2);

  // The header count can lower the number of records read, but it never raises it above the whole
  // records the bytes hold. A negative count yields none, and a non-finite record is skipped
  // without stopping the records after it: in the NaN case the count is 3 and the middle record
  // drops, leaving 2.
  const DecodeCase cases[] = {
      {"two records", edgeFileBytes(2, {r1, r2}), 2},
      {"count below the records", edgeFileBytes(1, {r1, r2}), 1},
      {"negative count", edgeFileBytes(-5, {r1, r2}), 0},
      {"huge count", edgeFileBytes(std::numeric_limits<int32_t>::max(), {r1, r2}), 2},
      {"truncated last record", truncated, 1},
      {"NaN coordinate dropped", edgeFileBytes(3, {r1, nan, r2}), 2},
      {"infinite coordinate dropped", edgeFileBytes(2, {inf, r2}), 1},
      {"empty file", {}, 0},
      {"partial count", countOnlyPart, 0},
      {"garbage, negative count", std::vector<unsigned char>(200, 0xFF), 0},
      {"garbage, huge count", std::vector<unsigned char>(200, 0x11), 3},   // 196 bytes hold 3 records
  };
  // The case name goes into each failure message, so a failing row can be told apart inside the
  // single loop.
  for (const DecodeCase& c : cases) {
    EXPECT_EQ(decode(c.bytes).size(), c.expected) << c.name;
  }

  // Checks that the decoded layer and coordinates land in the right fields and in the right order,
  // not just that the count is right.
  const std::vector<EdgeDataRecord> two = decode(edgeFileBytes(2, {r1, r2}));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].layer, 1);
  EXPECT_EQ(two[0].first[2], 2.5);
  EXPECT_EQ(two[0].second[0], -3.25);
  EXPECT_EQ(two[1].layer, 2);
  EXPECT_EQ(two[1].second[2], 10.0);
}

TEST(EdgeDataFile, ReadsFilesAndReportsOnlyAMissingOne) {
  const std::string folder = unfolder_test::makeTempFolder();
  const std::string path = folder + "/edges";
  // A count of one million with only one record behind it still reads successfully and yields
  // exactly that record.
  unfolder_test::writeBytes(path, edgeFileBytes(1000000, {record(1, 1.0, 2.0)}));
  std::vector<EdgeDataRecord> records;
  EXPECT_TRUE(unfolder::readEdgeDataFile(path, records));
  EXPECT_EQ(records.size(), 1u);

  // Clearing first means an empty result proves the failed read added nothing, rather than
  // reflecting leftovers from the first read.
  records.clear();
  EXPECT_FALSE(unfolder::readEdgeDataFile(folder + "/missing", records));
  EXPECT_TRUE(records.empty());
}

// Keys are the layer plus the exact coordinates. -0.0 finds the entry stored under 0.0, a value
// one step away in the last bit does not, another layer misses, and a NaN position is never found.
TEST(EdgeDataFile, PointLookupIsExactByLayerAndPosition) {
  unfolder::PointPositionIndex index;
  const double a[3] = {0.1, 0.2, 0.0};
  const double negativeZero[3] = {0.1, 0.2, -0.0};
  const double nearA[3] = {0.1, std::nextafter(0.2, 1.0), 0.0};
  const double nan[3] = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
  index.add(1, a, 4);
  index.add(1, a, 9);   // a later point with an equal key replaces the earlier one
  index.add(1, nan, 5);
  EXPECT_EQ(index.find(1, a), 9);
  EXPECT_EQ(index.find(1, negativeZero), 9);
  EXPECT_EQ(index.find(2, a), -1);
  EXPECT_EQ(index.find(1, nearA), -1);
  EXPECT_EQ(index.find(1, nan), -1);
  // One entry remains: the equal key replaced the earlier one instead of adding another, and the
  // NaN point was not kept.
  EXPECT_EQ(index.size(), 1u);
}

}  // namespace
