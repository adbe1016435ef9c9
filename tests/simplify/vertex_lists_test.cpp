#include <gtest/gtest.h>

#include <set>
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

}  // namespace
