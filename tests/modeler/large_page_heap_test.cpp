// The tunables a restart asks for: the large-page heap added to the caller's own list, never in
// place of a choice the caller made about it.
#include "modeler/large_page_heap.h"

#include <gtest/gtest.h>

namespace {

TEST(LargePageHeap, IsAddedToTheCallersTunablesUnlessTheyNameIt) {
  struct Case {
    const char* current;
    const char* expected;   // "" : nothing to restart for
  };
  const Case cases[] = {
      {nullptr, "glibc.malloc.hugetlb=1"},
      {"", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb=1", ""},
      {"glibc.malloc.hugetlb=0", ""},
      {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", ""},
      {"glibc.malloc.hugetlb=2:glibc.malloc.arena_max=2", ""},
      {"glibc.malloc.arena_max=2", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      // Names that only begin or end like it are other tunables.
      {"glibc.malloc.hugetlbx=0", "glibc.malloc.hugetlbx=0:glibc.malloc.hugetlb=1"},
      {"xglibc.malloc.hugetlb=0", "xglibc.malloc.hugetlb=0:glibc.malloc.hugetlb=1"},
      {"glibc.malloc.hugetlb", "glibc.malloc.hugetlb:glibc.malloc.hugetlb=1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(modeler::tunablesWithLargePageHeap(c.current), c.expected) << (c.current ? c.current : "(unset)");
}

}  // namespace
