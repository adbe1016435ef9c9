// The reader's point look-up: every listed identifier finds its first scan position, anything
// else finds none, whatever the identifiers share.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "modeler/ids.h"
#include "plugins/decimator/point_index.h"

namespace {

PointId handle(uint64_t value) { return reinterpret_cast<PointId>(uintptr_t(value)); }

TEST(PointIndex, FindsEachListedPointAtItsFirstPositionAndNothingElse) {
  struct Case {
    const char* name;
    std::vector<PointId> ids;
    std::vector<std::pair<PointId, int32_t>> expected;   // identifier -> position (-1: not listed)
  };
  std::vector<Case> cases;
  cases.push_back({"empty scan", {}, {{handle(modeler::makeId(modeler::kPointTag, 0)), -1}}});
  // Repeated identifiers keep their first position.
  cases.push_back({"repeated", {handle(7), handle(9), handle(7), handle(11), handle(9)},
                   {{handle(7), 0}, {handle(9), 1}, {handle(11), 3}, {handle(8), -1}}});
  // The stand-in's identifiers of 3,000 points; identifiers with the same low word under other
  // tags (a polygon's, a map's) or of points not scanned are not points of the scan.
  Case host{"stand-in identifiers", {}, {}};
  for (uint32_t i = 0; i < 3000; ++i) host.ids.push_back(handle(modeler::makeId(modeler::kPointTag, i)));
  for (uint32_t i = 0; i < 3000; ++i) {
    host.expected.push_back({host.ids[i], int32_t(i)});
    host.expected.push_back({handle(modeler::makeId(modeler::kPolygonTag, i)), -1});
    host.expected.push_back({handle(modeler::makeId(modeler::kPointTag, 3000 + i)), -1});
  }
  cases.push_back(host);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    decimator::PointIndex index;
    index.build(c.ids);
    int failures = 0;
    for (const auto& entry : c.expected)
      if (index.find(entry.first) != entry.second && ++failures <= 5)
        ADD_FAILURE() << "identifier " << entry.first << ": " << index.find(entry.first) << " instead of "
                      << entry.second;
    EXPECT_EQ(failures, 0);
  }
}

}  // namespace
