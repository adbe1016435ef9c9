// The work of the packer's scale search on many copies of one tiny chart: runs that reach past the
// square stop there, and copies that cannot fit at any scale are refused before any run.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "packing_checks.h"
#include "plugins/islandtiler/chart_packing.h"
#include "plugins/islandtiler/chart_raster.h"
#include "plugins/islandtiler/skyline_packing.h"

namespace {

TEST(PackAtScale, SearchRunsStopOnceTheLayoutLeavesTheSquare) {
  // 1000 copies of a triangle far below a cell: each takes a 3 x 3 block, so 32 lanes of 32 cells
  // hold at most 113 of them. A run asked to stop places at most those and the one main placement
  // that reaches past the square; without the request it places every copy.
  const double c = 1.0 / 32;
  const int copies = 1000;
  std::vector<islandtiler::TileChart> triangles(static_cast<size_t>(copies));
  std::vector<islandtiler::TileWork> works(static_cast<size_t>(copies));
  std::vector<islandtiler::TileWork*> charts;
  for (int i = 0; i < copies; ++i) {
    triangles[size_t(i)].uv = {{0, 0}, {1, 0}, {0, 1}};
    triangles[size_t(i)].triangles = {{0, 1, 2}};
    works[size_t(i)].chart = &triangles[size_t(i)];
    works[size_t(i)].boxSize = mathlib::Vector2(1, 1);
    charts.push_back(&works[size_t(i)]);
  }
  const double scale = 0.01;
  islandtiler::LaneVectors empty;
  empty.rightEdge.assign(32, -1);
  empty.firstLeft.assign(32, islandtiler::kUnsetLane);
  for (bool aroundFixed : {false, true}) {
    SCOPED_TRACE(aroundFixed ? "around fixed charts" : "free");
    auto run = [&](islandtiler::PackEffort* effort) {
      if (!aroundFixed) return islandtiler::packAtScale(charts, c, 4, scale, effort);
      islandtiler::rasterizeFreeCharts(charts, c, scale);
      return islandtiler::packAroundFixed(charts, c, 4, mathlib::Vector2(0, 0), empty, effort);
    };
    islandtiler::PackEffort whole;
    const double extent = run(&whole);
    EXPECT_GT(extent, 1.0);
    EXPECT_LT(extent, std::numeric_limits<double>::max());
    EXPECT_EQ(whole.placements, copies);
    islandtiler::PackEffort stopping;
    stopping.stopBeyondSquare = true;
    EXPECT_EQ(run(&stopping), std::numeric_limits<double>::max());
    EXPECT_LE(stopping.placements, 32 * 32 / 9 + 1);
    EXPECT_GT(stopping.placements, 0);
  }
}

TEST(PackCharts, CopiesOfATriangleBeyondTheSquareMoveNothingAndCostLittle) {
  // Every chart takes at least a 3 x 3 block of cells at any scale: more copies than the square
  // holds that way leave every value as it was, found without packing, and copies just over what a
  // perfect packing holds (100 blocks in 32 x 32 cells) are refused by the search.
  struct Case {
    const char* name;
    int copies;
    double gap;
    bool fits;
    int64_t mostPlacements;   // -1: not bounded
  };
  const Case cases[] = {
      {"far more than the cells hold", 3000, 1.0 / 64, false, 0},
      {"more than a perfect packing holds", 110, 1.0 / 16, false, -1},
      {"few enough", 90, 1.0 / 16, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    islandtiler::TileChart triangle;
    triangle.uv = {{0.2, 0.3}, {0.5, 0.3}, {0.2, 0.4}};
    triangle.triangles = {{0, 1, 2}};
    triangle.corners = {0, 1, 2};
    std::vector<islandtiler::TileChart> before(size_t(c.copies), triangle);
    std::vector<islandtiler::TileChart> after = before;
    const islandtiler::PackReport report = islandtiler::packCharts(after, c.gap, 4, true);
    const islandtiler_test::LayoutCheck check = islandtiler_test::checkLayout(before, after, c.gap);
    EXPECT_TRUE(check.faults.empty()) << (check.faults.empty() ? "" : check.faults.front());
    EXPECT_EQ(check.moved, c.fits ? c.copies : 0);
    EXPECT_EQ(report.movedCharts, c.fits ? c.copies : 0);
    if (c.mostPlacements >= 0) {
      EXPECT_LE(report.placements, c.mostPlacements);
    }
  }
}

}  // namespace
