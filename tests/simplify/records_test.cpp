#include <gtest/gtest.h>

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

}  // namespace
