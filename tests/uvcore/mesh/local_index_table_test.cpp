#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "uvcore/mesh/local_index_table.h"

namespace {

using uvcore::LocalIndexTable;

// Every index from below the smallest to past the largest (and a few far ones) gets the place a
// search of the list gives.
void expectPlaces(const LocalIndexTable& table, const std::vector<int32_t>& vertices, const char* name) {
  std::vector<int32_t> probes = {-5, -1, 0, 1, 1 << 20, LocalIndexTable::kLargestDenseIndex + 1, INT32_MAX};
  if (!vertices.empty())
    for (int32_t v = std::max(vertices.front(), INT32_MIN + 3) - 2; v <= vertices.back() + 2 && v - vertices.front() < 5000; ++v)
      probes.push_back(v);
  for (int32_t v : vertices) probes.push_back(v);
  for (int32_t v : probes) {
    const auto it = std::lower_bound(vertices.begin(), vertices.end(), v);
    const int32_t expected = (it != vertices.end() && *it == v) ? int32_t(it - vertices.begin()) : -1;
    EXPECT_EQ(table(v), expected) << name << ", vertex " << v;
  }
}

// Dense and bisected lookups answer alike: sparse, negative and very large indices, an empty list.
TEST(LocalIndexTable, PlacesOfTheListAndMinusOneElsewhere) {
  struct Case {
    const char* name;
    std::vector<int32_t> vertices;
    bool dense;
  };
  const Case cases[] = {
      {"sparse", {3, 17, 18, 900, 4096}, true},
      {"from zero", {0, 1, 2, 5}, true},
      {"negative", {-7, 2, 40}, false},
      {"beyond the dense range", {5, LocalIndexTable::kLargestDenseIndex + 1}, false},
      {"empty", {}, false},
      {"out of order", {3, 5, 900, 9}, false},
      {"repeated", {3, 5, 5, 9}, false},
  };
  for (const Case& c : cases) {
    const LocalIndexTable table(c.vertices);
    EXPECT_EQ(table.dense(), c.dense) << c.name;
    expectPlaces(table, c.vertices, c.name);
  }
}

// Tables held at once, nested or on other threads, each answer for their own list; once one
// ends, its vertices are no longer found by the next table that reuses it (the entries were reset).
TEST(LocalIndexTable, TablesHeldAtOnceAndAReleasedTableLeaveNothingBehind) {
  const std::vector<int32_t> outer = {2, 10, 11, 300};
  const std::vector<int32_t> inner = {10, 12, 5000};
  {
    const LocalIndexTable first(outer);
    ASSERT_TRUE(first.dense());
    {
      const LocalIndexTable second(inner);
      EXPECT_TRUE(second.dense());
      expectPlaces(second, inner, "nested");
    }
    expectPlaces(first, outer, "outer after the nested one");
    std::thread other([&] {
      const LocalIndexTable own(inner);
      EXPECT_TRUE(own.dense());
      expectPlaces(own, inner, "other thread");
    });
    other.join();
  }
  for (int round = 0; round < 3; ++round) {  // whichever free table comes next
    const LocalIndexTable next(inner);
    ASSERT_TRUE(next.dense());
    expectPlaces(next, inner, "after the release");  // 2, 11 and 300 must come back -1
  }
}

}  // namespace
