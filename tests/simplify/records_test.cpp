#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "simplify/records.h"

namespace {

using simplify::VertexMapKey;

TEST(VertexMapKey, OrdersByTypeCodeThenNameBytes) {
  // Type codes compare as unsigned numbers: every "MNVW" map, then "MORF", then "SPOT"; names
  // compare as unsigned bytes with a prefix first.
  const simplify::MorphMapTable table = {
      {{kMapTypeSpot, "a"}, 0},        {{kMapTypeMorph, "b\xC3\xA9"}, 1}, {{kMapTypeMorph, "b"}, 2},
      {{kMapTypeSubpatch, "z"}, 3},    {{kMapTypeMorph, "bz"}, 4},        {{kMapTypeMorph, "B"}, 5}};
  std::vector<int> order;
  for (const auto& entry : table) order.push_back(entry.second);
  EXPECT_EQ(order, (std::vector<int>{3, 5, 2, 4, 1, 0}));
}

TEST(TextTable, KeepsEachTextOnceWithTheEmptyTextFirst) {
  simplify::TextTable texts;
  EXPECT_EQ(texts.intern(""), 0);
  const int skin = texts.intern("Skin");
  EXPECT_EQ(texts.intern("Bone"), skin + 1);
  EXPECT_EQ(texts.intern("Skin"), skin);
  EXPECT_EQ(texts.text(skin), "Skin");
  EXPECT_EQ(texts.size(), 3);
}

// A triangle's value list against a std::vector under the same random edits, copies and moves: it
// must hold the same entries in the same order, grow with zeros and keep what a resize keeps.
TEST(CornerValueList, FollowsAVectorThroughEditsCopiesAndMoves) {
  std::mt19937 random(7);
  simplify::CornerValueList list;
  std::vector<int32_t> reference;
  auto expectSame = [&](const simplify::CornerValueList& l, const char* after) {
    ASSERT_EQ(l.size(), reference.size()) << after;
    EXPECT_EQ(l.empty(), reference.empty()) << after;
    for (size_t i = 0; i < reference.size(); ++i) EXPECT_EQ(l[i], reference[i]) << after << " at " << i;
  };
  for (int step = 0; step < 400; ++step) {
    switch (random() % 5) {
      case 0: {
        const size_t n = random() % 13;
        list.resize(n);
        reference.resize(n);
        expectSame(list, "resize");
        break;
      }
      case 1:
        if (!reference.empty()) {
          const size_t i = random() % reference.size();
          const int32_t v = int32_t(random() % 1000);
          list[i] = reference[i] = v;
        }
        expectSame(list, "write");
        break;
      case 2:
        if (!reference.empty()) list.pop_back(), reference.pop_back();
        expectSame(list, "pop_back");
        break;
      case 3: {
        simplify::CornerValueList copy(list);
        const simplify::CornerValueList& self = copy;
        copy = self;
        if (!reference.empty()) copy[0] += 1;   // a copy is the copy's own
        expectSame(list, "copy");
        simplify::CornerValueList assigned;
        assigned = list;
        expectSame(assigned, "assignment");
        break;
      }
      default: {
        simplify::CornerValueList moved(std::move(list));
        expectSame(moved, "move");
        list = std::move(moved);
        expectSame(list, "move back");
      }
    }
  }
  const simplify::CornerValueList listed{4, 8, 15};
  reference = {4, 8, 15};
  expectSame(listed, "initializer list");
}

// A vertex without attributes reads them as empty without making a record; a copy of one with
// attributes owns its own, so a contraction writing one vertex leaves another untouched.
TEST(SimplifyVertex, AttributesAreMadeOnWriteAndCopiedWhole) {
  simplify::SimplifyVertex plain;
  const simplify::SimplifyVertex& reader = plain;
  EXPECT_TRUE(reader.attributes().weights.empty());
  EXPECT_TRUE(reader.attributes().selectionSets.empty());
  EXPECT_FALSE(plain.hasAttributes());

  simplify::SimplifyVertex rich;
  rich.position = mathlib::Vector3(1, 2, 3);
  rich.attributes().weights.assign(2, std::vector<double>{0.25, 0.5}.data());
  rich.attributes().selectionSets = {3};
  simplify::SimplifyVertex copy(rich);
  simplify::SimplifyVertex assigned;
  assigned = rich;
  for (simplify::SimplifyVertex* v : {&copy, &assigned}) {
    ASSERT_TRUE(v->hasAttributes());
    EXPECT_EQ(v->position, rich.position);
    v->attributes().weights[0] = 9.0;
    v->attributes().selectionSets.push_back(4);
  }
  EXPECT_EQ(rich.attributes().weights[0], 0.25);
  EXPECT_EQ(rich.attributes().selectionSets, std::vector<int32_t>{3});
  assigned = plain;
  EXPECT_FALSE(assigned.hasAttributes());
}

}  // namespace
