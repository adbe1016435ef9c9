#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

#include "simplify/vertex_lists.h"

namespace {

using simplify::Neighbour;
using simplify::VertexLists;

std::vector<Neighbour> entries(const VertexLists<Neighbour>& lists, int32_t v) {
  return std::vector<Neighbour>(lists.begin(v), lists.end(v));
}

// Replacing one key by another moves the entries between their two places and nothing else: the
// list is what erasing the old key and inserting the new one leaves, whichever way the new key
// lies, at either end, next to the old one, or already present (whose entry, with its pair, stays).
TEST(VertexLists, ReplacingAKeyLeavesWhatAnEraseAndAnInsertLeave) {
  const std::vector<int32_t> keys = {2, 5, 9, 14, 20, 31};
  struct Case {
    int32_t old, key;
  };
  std::vector<Case> cases;
  for (int32_t old : keys)
    for (int32_t key : {0, 1, 3, 6, 8, 10, 13, 15, 25, 40, 2, 5, 9, 14, 20, 31})
      if (key != old) cases.push_back({old, key});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "replace " << c.old << " by " << c.key);
    VertexLists<Neighbour> replaced, reference;
    // Lists beside the one changed, so that a shift past its ends would show.
    for (VertexLists<Neighbour>* lists : {&replaced, &reference}) {
      lists->reset(std::vector<int32_t>{2, int32_t(keys.size()), 2});
      for (int32_t v : {0, 2}) {
        lists->append(v, Neighbour{100 + v, 7});
        lists->append(v, Neighbour{200 + v, 8});
      }
      for (int32_t k : keys) lists->append(1, Neighbour{k, 1000 + k});
    }
    replaced.replace(1, c.old, Neighbour{c.key, -1});
    reference.erase(1, c.old);
    reference.insert(1, Neighbour{c.key, -1});
    for (int32_t v = 0; v < 3; ++v) {
      const std::vector<Neighbour> got = entries(replaced, v), want = entries(reference, v);
      ASSERT_EQ(got.size(), want.size()) << "list " << v;
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].vertex, want[i].vertex) << "list " << v << " entry " << i;
        EXPECT_EQ(got[i].pair, want[i].pair) << "list " << v << " entry " << i;
      }
    }
  }
}

// Lookups land where an ordered set's would, in lists of every length up to a few blocks: below
// the first key, on each key, between two and past the last (the halving search must neither stop
// one entry short nor run past the end).
TEST(VertexLists, LookupsAgreeWithAnOrderedSet) {
  for (int32_t length = 0; length <= 17; ++length) {
    VertexLists<Neighbour> lists;
    lists.reset(std::vector<int32_t>{1, length, 1});
    lists.append(0, Neighbour{0, 0});
    lists.append(2, Neighbour{1000, 0});
    std::set<int32_t> keys;
    for (int32_t i = 0; i < length; ++i) {
      lists.append(1, Neighbour{3 * i + 1, i});
      keys.insert(3 * i + 1);
    }
    for (int32_t key = -1; key <= 3 * length + 1; ++key) {
      SCOPED_TRACE(::testing::Message() << "length " << length << ", key " << key);
      const bool present = keys.count(key) != 0;
      EXPECT_EQ(lists.contains(1, key), present);
      const Neighbour* found = lists.find(1, key);
      ASSERT_EQ(found != nullptr, present);
      if (found) {
        EXPECT_EQ(found->pair, (key - 1) / 3);
      }
      // An insert goes where the set puts the key, and an erase takes that entry again.
      VertexLists<Neighbour> changed = lists;
      EXPECT_EQ(changed.insert(1, Neighbour{key, -1}), !present);
      std::set<int32_t> withKey = keys;
      withKey.insert(key);
      EXPECT_TRUE(std::equal(changed.begin(1), changed.end(1), withKey.begin(), withKey.end(),
                             [](const Neighbour& n, int32_t k) { return n.vertex == k; }));
      EXPECT_TRUE(changed.erase(1, key));
      EXPECT_EQ(changed.size(1), length - int32_t(present));
    }
  }
}

// A freed block goes to the next list that needs its size, the last freed first, and keeps
// nothing of its former list: the free lists live in the free blocks themselves.
TEST(VertexLists, FreedBlocksAreReusedLastFreedFirst) {
  VertexLists<int32_t> lists;
  lists.reset(std::vector<int32_t>{5, 5, 5, 5, 3, 3});  // blocks of 8, 8, 8, 8, 4, 4
  std::vector<std::vector<int32_t>> expected(6);
  auto append = [&](int32_t v, int32_t key) {
    lists.append(v, key);
    expected[size_t(v)].push_back(key);
  };
  for (int32_t v = 0; v < 6; ++v)
    for (int32_t k = 0; k < (v < 4 ? 5 : 3); ++k) append(v, 100 * v + k);
  const size_t arena = lists.arenaSize();
  ASSERT_EQ(arena, 40u);
  const int32_t* block0 = lists.begin(0);
  const int32_t* block2 = lists.begin(2);
  const int32_t* block5 = lists.begin(5);
  lists.clear(0);
  lists.clear(2);
  expected[0].clear();
  expected[2].clear();
  // Lists 4 and 5 outgrow their blocks of 4 into the two freed blocks of 8, 2's first.
  for (int32_t k = 3; k < 6; ++k) append(4, 400 + k);
  EXPECT_EQ(lists.begin(4), block2);
  for (int32_t k = 3; k < 6; ++k) append(5, 500 + k);
  EXPECT_EQ(lists.begin(5), block0);
  EXPECT_EQ(lists.arenaSize(), arena);
  // The emptied list 0 starts again in the block of 4 freed last (list 5's).
  append(0, 7);
  EXPECT_EQ(lists.begin(0), block5);
  EXPECT_EQ(lists.arenaSize(), arena);
  // No block of 8 is free any more: the next one comes from the arena's end.
  for (int32_t k = 5; k < 9; ++k) append(1, 100 + k);
  EXPECT_EQ(lists.arenaSize(), arena + 16);
  for (int32_t v = 0; v < 6; ++v)
    EXPECT_EQ(std::vector<int32_t>(lists.begin(v), lists.end(v)), expected[size_t(v)]) << v;
}

// A list's size lives in 24 bits: sizing or growing one beyond 2^23 entries is refused, not cut
// short.
TEST(VertexLists, AListBeyondTheSizeLimitIsRefused) {
  VertexLists<int32_t> lists;
  EXPECT_NO_THROW(lists.reset(std::vector<int32_t>{3, 0, 5}));
  EXPECT_THROW(lists.reset(std::vector<int32_t>{3, (1 << 23) + 1}), std::length_error);
  // A list grown to the limit refuses the entry that would move it into a larger block.
  lists.reset(std::vector<int32_t>{1 << 23});
  for (int32_t k = 0; k < (1 << 23); ++k) lists.append(0, k);
  EXPECT_EQ(lists.size(0), 1 << 23);
  EXPECT_THROW(lists.append(0, 1 << 23), std::length_error);
  EXPECT_EQ(lists.size(0), 1 << 23);
  EXPECT_EQ(lists.end(0)[-1], (1 << 23) - 1);
}

}  // namespace
