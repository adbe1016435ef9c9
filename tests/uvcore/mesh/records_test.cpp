/*
 * Checks the mesh record helpers against plain references: edge keys and the order of the edge
 * map, the flat sets against std::set, and the progress context that counts steps and ends its
 * monitor. The tests share nothing except the global monitor log, so each progress test points it
 * at its own log before the monitor is used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "uvcore/mesh/mesh_records.h"

namespace {

using uvcore::EdgeKey;

// The smaller index goes into `first`, so (3, 7) and (7, 3) give one key; `packed` puts `first` in
// the high 32 bits, here 3 << 32 | 7.
TEST(EdgeKey, SameKeyInBothDirectionsAndPackedOrder) {
  const EdgeKey a(3, 7), b(7, 3);
  EXPECT_EQ(a.first, 3);
  EXPECT_EQ(a.second, 7);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.packed, (int64_t(3) << 32) | 7);
  // Large indices: `second` is taken as unsigned 32 bits and the shift is done in 64 bits.
  const EdgeKey big(0x7fffffff, 0x7ffffffe);
  EXPECT_EQ(big.first, 0x7ffffffe);
  EXPECT_EQ(big.packed, (int64_t(0x7ffffffe) << 32) | 0x7fffffff);
}

// `operator[]` is used only to create entries. The expected order is sorted by (first, second)
// after swapping, so {70000, 2} becomes (2, 70000) and comes after (2, 9).
TEST(EdgeKey, EdgeMapIteratesByFirstThenSecond) {
  uvcore::EdgePolygonMap map;
  for (auto [a, b] : std::vector<std::pair<int, int>>{{5, 1}, {2, 9}, {1, 3}, {2, 0}, {70000, 2}, {1, 2}})
    map[EdgeKey(a, b)];
  std::vector<std::pair<int, int>> order;
  for (const auto& e : map) order.emplace_back(e.first.first, e.first.second);
  const std::vector<std::pair<int, int>> expected = {{0, 2}, {1, 2}, {1, 3}, {1, 5}, {2, 9}, {2, 70000}};
  EXPECT_EQ(order, expected);
}

// The fixed seed keeps the sequence repeatable, and values in 0..63 make inserts and erases hit
// existing members often. Sizes are compared after every step so a mismatch shows where it begins.
TEST(FlatSet, BehavesLikeStdSetUnderRandomOperations) {
  std::mt19937 rng(7);
  uvcore::FlatSet<int> flat;
  std::set<int> reference;
  for (int i = 0; i < 2000; ++i) {
    const int v = int(rng() % 64);
    if (rng() % 3 == 0) {
      EXPECT_EQ(flat.erase(v), reference.erase(v));
    } else {
      EXPECT_EQ(flat.insert(v).second, reference.insert(v).second);
    }
    ASSERT_EQ(flat.size(), reference.size());
  }
  EXPECT_TRUE(std::equal(flat.begin(), flat.end(), reference.begin(), reference.end()));
  for (int v = 0; v < 64; ++v) EXPECT_EQ(flat.count(v), reference.count(v));
}

// Inserted out of order, the set still iterates as storage positions 0, 1, 3, 4.
TEST(FlatSet, PolygonSetsFollowStorageOrder) {
  uvcore::PolygonStorage storage(5);
  uvcore::PolygonSet set;
  for (int i : {4, 0, 3, 1}) set.insert(&storage[size_t(i)]);
  std::vector<long> order;
  for (auto* p : set) order.push_back(p - storage.data());
  EXPECT_EQ(order, (std::vector<long>{0, 1, 3, 4}));
}

// The selected-polygon set against std::set on identifiers given out of order and repeated:
// built from lists (in several calls, and from a list it takes over), it holds each once,
// ascending, and answers membership for members and others alike.
TEST(PolygonIdSet, BehavesLikeStdSetOnRepeatedUnorderedIdentifiers) {
  // The address of each int serves as a distinct identifier. listA draws from the first 200 and
  // listB from 100..299, so the two overlap; single draws from all 400.
  std::vector<int> storage(400);
  std::vector<PolygonId> slots;  // opaque identifiers, as the host gives them
  for (int& place : storage) slots.push_back(reinterpret_cast<PolygonId>(&place));
  std::mt19937 rng(11);
  std::vector<PolygonId> listA, listB, single;
  for (int i = 0; i < 300; ++i) listA.push_back(slots[rng() % 200]);
  for (int i = 0; i < 100; ++i) listB.push_back(slots[100 + rng() % 200]);
  for (int i = 0; i < 50; ++i) single.push_back(slots[rng() % 400]);
  uvcore::PolygonIdSet set(listA.begin(), listA.end());
  std::set<PolygonId> reference(listA.begin(), listA.end());
  set.insert(listB.begin(), listB.end());
  reference.insert(listB.begin(), listB.end());
  set.insert(single.begin(), single.end());
  reference.insert(single.begin(), single.end());
  ASSERT_EQ(set.size(), reference.size());
  EXPECT_TRUE(std::equal(set.begin(), set.end(), reference.begin(), reference.end()));
  for (PolygonId id : slots) EXPECT_EQ(set.count(id), reference.count(id));
  const std::set<PolygonId> singleReference(single.begin(), single.end());
  const uvcore::PolygonIdSet taken(std::move(single));
  EXPECT_TRUE(std::equal(taken.begin(), taken.end(), singleReference.begin(), singleReference.end()));
  // Swapping with an empty temporary leaves `set` empty.
  uvcore::PolygonIdSet().swap(set);
  EXPECT_TRUE(set.empty());
}

// A monitor that records what it is asked.
struct MonitorLog {
  std::vector<uint32_t> steps;
  int doneCalls = 0;
  int destroyCalls = 0;
  int32_t answer = 0;
};
// The monitor callbacks are captureless lambdas, so they reach the current log only through this
// pointer.
MonitorLog* gLog = nullptr;
ProgressMonitor gMonitor{nullptr, [](void*, uint32_t) {},
                         [](void*, uint32_t n) { gLog->steps.push_back(n); return gLog->answer; },
                         [](void*) { ++gLog->doneCalls; }};
MonitorService gService{[](const char*, const char*) { return &gMonitor; },
                        [](ProgressMonitor*) { ++gLog->destroyCalls; }};

TEST(ProgressContext, StepsAndFinishesOnce) {
  MonitorLog log;
  gLog = &log;
  uvcore::ProgressContext progress;
  progress.monitorFuncs = &gService;
  progress.monitor = &gMonitor;
  // `step` returns the monitor's answer, 0 before `log.answer` is set and 1 after, and adds to
  // `done`: 3 + 2 = 5.
  EXPECT_EQ(progress.step(3), 0);
  log.answer = 1;
  EXPECT_EQ(progress.step(2), 1);
  EXPECT_EQ(progress.done, 5);
  EXPECT_EQ(log.steps, (std::vector<uint32_t>{3, 2}));
  progress.finish();
  // The second call finds `monitor` already cleared, so `done` and destroy are each called once.
  progress.finish();
  EXPECT_EQ(progress.monitor, nullptr);
  EXPECT_EQ(log.doneCalls, 1);
  EXPECT_EQ(log.destroyCalls, 1);
}

TEST(ProgressContext, WithoutMonitorOnlyCounts) {
  uvcore::ProgressContext progress;
  EXPECT_EQ(progress.step(4), 0);
  EXPECT_EQ(progress.done, 4);
  // Near the int32 limit the count saturates instead of overflowing.
  progress.done = INT32_MAX - 2;
  // INT32_MAX - 2 + 5 would overflow int32, so the count stops at INT32_MAX.
  progress.step(5);
  EXPECT_EQ(progress.done, INT32_MAX);
  progress.step(1);
  EXPECT_EQ(progress.done, INT32_MAX);
  progress.finish();  // nothing to end
  // A monitor without its service is ended but cannot be destroyed.
  MonitorLog log;
  gLog = &log;
  // `monitorFuncs` is still null in this context, so `finish` ends the monitor without a service
  // to destroy it.
  progress.monitor = &gMonitor;
  progress.finish();
  EXPECT_EQ(log.doneCalls, 1);
  EXPECT_EQ(log.destroyCalls, 0);
  EXPECT_EQ(progress.monitor, nullptr);
}

}  // namespace
