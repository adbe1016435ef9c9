/*
 * Tests host::EditOperationGuard, which ends an edit operation once with the error value read at
 * that moment, and the scan callbacks that collect point and polygon identifiers. FakeEdit fills
 * an EditOperation whose state points back at the FakeEdit itself, so the captureless lambdas
 * installed as callbacks can reach the recorded ends, the given points and the polygon scan
 * result. Each test drives a guard through finish, scope exit or an exception, then checks the
 * recorded (error, mode) pairs; the last test checks type codes and the layout of the host's value
 * record.
 */
#include "host/edit_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "host/host_api.h"
#include "host/scan_callbacks.h"

namespace {

// An EditOperation whose end and scans are recorded by a test-owned record.
struct FakeEdit {
  EditOperation operation{};
  std::vector<std::pair<int32_t, int32_t>> ends;   // (error, selection mode)
  int32_t polygonScanResult = 0;
  std::vector<PointInfo> points;

  // Valid only because the constructor stored `this` as the state: a copied or moved FakeEdit
  // would still hand its callbacks the original object.
  static FakeEdit* of(EditState state) { return reinterpret_cast<FakeEdit*>(state); }
  FakeEdit() {
    operation.state = reinterpret_cast<EditState>(this);
    operation.end = [](EditState s, int32_t error, int32_t mode) { of(s)->ends.emplace_back(error, mode); };
    // Hands each listed point to the callback in order and stops at the first non-zero answer,
    // returning it; with no points, or only zero answers, the scan returns 0.
    operation.scanPoints = [](EditState s, PointScanFunc callback, void* data, int32_t) -> int32_t {
      for (const PointInfo& info : of(s)->points)
        if (int32_t answer = callback(data, &info)) return answer;
      return 0;
    };
    // Polygon scans call nothing and return the preset code, so a test can make a scan fail
    // without any polygons.
    operation.scanPolygons = [](EditState s, PolygonScanFunc, void*, int32_t) { return of(s)->polygonScanResult; };
  }
};

PointId pointId(uintptr_t value) { return reinterpret_cast<PointId>(value); }

TEST(EditOperationGuard, FinishEndsOnceWithTheCurrentErrorAndMode) {
  FakeEdit edit;
  int32_t error = 0;
  {
    host::EditOperationGuard guard(&edit.operation, &error, 0);
    error = 7;   // the guard reads the error when it ends the edit, not when it is made
    guard.finish();
    // The second finish ends nothing: after the first, the guard's operation pointer is null.
    guard.finish();
    EXPECT_EQ(guard.operation, nullptr);
  }
  ASSERT_EQ(edit.ends.size(), 1u);
  EXPECT_EQ(edit.ends[0], std::make_pair(7, 0));
}

TEST(EditOperationGuard, EndsOnceWhenAnExceptionLeavesTheCommand) {
  FakeEdit edit;
  int32_t error = 0;
  auto command = [&] {
    host::EditOperationGuard guard(&edit.operation, &error, 0);
    error = 3;
    throw std::runtime_error("leaves the command");
  };
  // The guard's destructor runs during unwinding and ends the edit with the error set before the
  // throw, 3.
  EXPECT_THROW(command(), std::runtime_error);
  ASSERT_EQ(edit.ends.size(), 1u);
  EXPECT_EQ(edit.ends[0].first, 3);
}

TEST(EditOperationGuard, NullEditIsNeverEndedAndNoErrorEndsWithZero) {
  int32_t error = 5;
  {
    host::EditOperationGuard guard(nullptr, &error);
    guard.finish();   // an end through the null edit would crash here or in the destructor
    EXPECT_EQ(guard.operation, nullptr);
  }
  FakeEdit edit;
  { host::EditOperationGuard guard(&edit.operation, nullptr, 2); }
  ASSERT_EQ(edit.ends.size(), 1u);
  EXPECT_EQ(edit.ends[0], std::make_pair(0, 2));
}

TEST(EditOperationGuard, FailedPolygonScanCodeReachesTheEnd) {
  FakeEdit edit;
  edit.polygonScanResult = 42;
  int32_t error = 0;
  {
    host::EditOperationGuard guard(&edit.operation, &error, 0);
    std::vector<PolygonId> polygons;
    // The scan's failure code, 42, is stored in the guard's error variable, so the end issued at
    // scope exit carries it.
    error = edit.operation.scanPolygons(edit.operation.state, host::collectPolygonId, &polygons, 1);
  }
  ASSERT_EQ(edit.ends.size(), 1u);
  EXPECT_EQ(edit.ends[0].first, 42);
}

TEST(ScanCallbacks, CollectEveryIdentifierInScanOrder) {
  FakeEdit edit;
  std::vector<PointId> ids;
  EXPECT_EQ(edit.operation.scanPoints(edit.operation.state, host::collectPointId, &ids, 0), 0);
  EXPECT_TRUE(ids.empty());   // an empty mesh leaves the vector empty
  // The identifiers are listed out of ascending order so that the check proves the collector keeps
  // scan order instead of sorting.
  for (uintptr_t id : {0x50u, 0x10u, 0x30u}) {
    PointInfo info{};
    info.id = pointId(id);
    edit.points.push_back(info);
  }
  EXPECT_EQ(edit.operation.scanPoints(edit.operation.state, host::collectPointId, &ids, 0), 0);
  EXPECT_EQ(ids, (std::vector<PointId>{pointId(0x50), pointId(0x10), pointId(0x30)}));

  std::vector<PolygonId> polygons;
  PolygonInfo polygon{};
  polygon.id = reinterpret_cast<PolygonId>(uintptr_t(9));
  // Called directly, the collector appends the polygon's id and answers 0, the answer that lets a
  // scan go on.
  EXPECT_EQ(host::collectPolygonId(&polygons, &polygon), 0);
  EXPECT_EQ(polygons, std::vector<PolygonId>{polygon.id});
}

TEST(HostRecords, TypeCodesAndValueRecordLayout) {
  EXPECT_EQ(makeTypeCode("TXUV"), 0x54585556u);
  EXPECT_EQ(makeTypeCode("PICK"), 0x5049434Bu);
  EXPECT_EQ(kMapTypeRgb, 0x52474220u);   // "RGB " with a blank
  char text[5];
  typeCodeText(kMapTypeWeight, text);
  EXPECT_STREQ(text, "WGHT");
  // intValue sits at 4 and both text and floatValue at 8, so text and floatValue occupy the same
  // bytes of the 40-byte record.
  EXPECT_EQ(sizeof(CommandValue), 40u);
  EXPECT_EQ(offsetof(CommandValue, intValue), 4u);
  EXPECT_EQ(offsetof(CommandValue, text), 8u);
  EXPECT_EQ(offsetof(CommandValue, floatValue), 8u);
  EXPECT_EQ(offsetof(CommandValue, textLength), 16u);
}

}  // namespace
