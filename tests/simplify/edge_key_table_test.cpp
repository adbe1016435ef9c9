// The edge-keyed hash table against an ordered map doing the same: runs of colliding keys broken by
// erases in their middle and across the array's end, rehashes, clears.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "simplify/edge_key_table.h"

namespace {

struct Value {
  int64_t a = 0;
  double b = 0.0;
};

// Key number k of a test: a third of them packed like an edge's (smaller, larger).
int64_t keyOf(int64_t k) { return k % 3 == 0 ? (k << 32) | (k + 1) : k; }

// Every key the test can make, present or not, looked up in the table and in the model.
void expectSame(simplify::EdgeKeyTable<Value>& table, const std::map<int64_t, Value>& model, int64_t keys) {
  ASSERT_EQ(table.size(), int64_t(model.size()));
  for (int64_t k = 0; k < keys; ++k) {
    const int64_t key = keyOf(k);
    const Value* v = table.find(key);
    const auto it = model.find(key);
    ASSERT_EQ(v != nullptr, it != model.end()) << "key " << key;
    if (v) {
      EXPECT_EQ(v->a, it->second.a) << "key " << key;
      EXPECT_EQ(v->b, it->second.b) << "key " << key;
    }
  }
}

TEST(EdgeKeyTable, InsertsAndErasesAgreeWithAMap) {
  // Few keys in a small table: most probe runs hold several keys and wrap round the array's end,
  // so an erase must move later entries back, each with its own value. Each case: how many
  // distinct keys, erases out of three steps, and steps.
  struct Case {
    const char* name;
    int64_t keys;
    int erasesInThree;
    int steps;
  };
  const Case cases[] = {{"crowded small table", 24, 1, 3000},
                        {"growing through rehashes", 3000, 1, 12000},
                        {"mostly erased", 64, 2, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 random(7);
    simplify::EdgeKeyTable<Value> table;
    std::map<int64_t, Value> model;
    for (int step = 0; step < c.steps; ++step) {
      const int64_t key = keyOf(int64_t(random() % uint64_t(c.keys)));
      if (int(random() % 3) < c.erasesInThree) {
        EXPECT_EQ(table.erase(key), model.erase(key) == 1);
      } else {
        const Value v{step, 0.5 * step};
        const bool inserted = table.insert(key);
        EXPECT_EQ(inserted, model.count(key) == 0);
        if (inserted) {  // a new entry starts from a default value, whatever its slot held before
          EXPECT_EQ(table[key].a, 0);
          EXPECT_EQ(table[key].b, 0.0);
        }
        table[key] = v;
        model[key] = v;
      }
      if (step % 61 == 0) expectSame(table, model, c.keys);
    }
    expectSame(table, model, c.keys);
    table.clear();
    model.clear();
    EXPECT_TRUE(table.empty());
    expectSame(table, model, c.keys);
    table.reserve(100);
    table[keyOf(5)] = Value{1, 2.0};
    model[keyOf(5)] = Value{1, 2.0};
    expectSame(table, model, c.keys);
  }
}

TEST(EdgeKeyTable, ProbeRunsAcrossTheArraysEndKeepTheirKeys) {
  // Seven keys in the smallest table (16 slots), many key sets: in some a probe run reaches the
  // last slot and goes on at the first, and the erases in random order must move its entries back
  // across the end.
  std::mt19937 random(11);
  for (int64_t trial = 0; trial < 400; ++trial) {
    simplify::EdgeKeyTable<Value> table;
    std::map<int64_t, Value> model;
    std::vector<int64_t> keys;
    for (int64_t k = 1; k <= 7; ++k) keys.push_back(keyOf(k + 1000 * trial));
    for (int64_t key : keys) {
      table.insert(key);
      table[key] = Value{key, 1.0};
      model[key] = Value{key, 1.0};
    }
    std::shuffle(keys.begin(), keys.end(), random);
    for (int64_t key : keys) {
      ASSERT_TRUE(table.erase(key)) << "trial " << trial;
      model.erase(key);
      for (const auto& [left, value] : model) {
        const Value* v = table.find(left);
        ASSERT_NE(v, nullptr) << "trial " << trial;
        EXPECT_EQ(v->a, value.a) << "trial " << trial;
      }
    }
  }
}

}  // namespace
