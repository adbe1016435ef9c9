// The chart packer: layouts of random charts keep every invariant, in every packing mode, and
// hostile values (far off, huge, flat, a full square) neither crash nor collapse anything.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "packing_checks.h"
#include "plugins/islandtiler/chart_packing.h"

namespace {

using islandtiler::TileChart;
using islandtiler_test::checkLayout;
using islandtiler_test::LayoutCheck;
using mathlib::Vector2;

std::vector<TileChart> randomStars(int count, unsigned seed, double spread = 3.0) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> place(-spread, spread), size(0.05, 0.4);
  std::vector<TileChart> charts;
  for (int i = 0; i < count; ++i)
    charts.push_back(islandtiler_test::starChart(random, Vector2(place(random), place(random)), size(random),
                                                 4 + int(random() % 12)));
  return charts;
}

std::string faultsOf(const LayoutCheck& check) {
  std::string text;
  for (size_t i = 0; i < check.faults.size() && i < 5; ++i) text += check.faults[i] + "\n";
  return text;
}

TEST(PackCharts, LayoutsKeepEveryInvariant) {
  struct Case {
    const char* name;
    int charts;
    int fixed;        // the first `fixed` charts are fixed rectangles inside the square
    double gap;
    int rotations;
    bool optimize;
    bool inSquare;    // without the scale search charts may reach past u = 1
  } cases[] = {
      {"search, turns", 60, 0, 1.0 / 128, 4, true, true},
      {"search, no turns", 40, 0, 0.01, 1, true, true},
      {"search around fixed", 40, 3, 1.0 / 256, 4, true, true},
      {"scale 1, no fixed", 30, 0, 1.0 / 512, 4, false, false},
      {"scale 1 around fixed", 30, 3, 1.0 / 512, 4, false, false},
      {"smallest gap at scale 1", 12, 2, 1.0 / 8192, 4, false, false},
  };
  for (const Case& c : cases) {
    std::vector<TileChart> before;
    for (int f = 0; f < c.fixed; ++f) {
      before.push_back(islandtiler_test::rectangleChart(Vector2(0.1 + 0.3 * f, 0.2), Vector2(0.25 + 0.3 * f, 0.6)));
      before.back().fixed = 3;
    }
    for (TileChart& chart : randomStars(c.charts, 5 + unsigned(c.charts), c.optimize ? 3.0 : 0.05)) {
      if (!c.optimize)   // at scale 1 the charts must fit the square's lanes
        for (Vector2& p : chart.uv) p *= 0.25;
      before.push_back(chart);
    }
    std::vector<TileChart> after = before;
    const islandtiler::PackReport report = islandtiler::packCharts(after, c.gap, c.rotations, c.optimize);
    const LayoutCheck check = checkLayout(before, after, c.gap, c.inSquare);
    EXPECT_TRUE(check.faults.empty()) << c.name << ":\n" << faultsOf(check);
    EXPECT_EQ(report.movedCharts, c.charts) << c.name;
    EXPECT_EQ(check.moved, c.charts) << c.name;
    if (!c.optimize) {
      EXPECT_NEAR(check.commonScale, 1.0, 1e-9) << c.name;
    } else {
      // The search fills the square along one side.
      double reach = 0;
      for (size_t i = size_t(c.fixed); i < after.size(); ++i)
        for (const Vector2& p : after[i].uv) reach = std::max({reach, p.x, p.y});
      EXPECT_GT(reach, 0.9) << c.name;
    }
  }
}

TEST(PackCharts, TurnedChartsSitInTheirRasterCells) {
  // A 0.5 x 0.25 chart at scale 1 is stood upright (turned once: narrower along u) at the origin.
  // Its v becomes u mirrored about the far edge of its raster's last core cell, (h - 2) c, so every
  // value lies in a cell its turned raster occupies; then the margin cell is added.
  const double gap = 1.0 / 64, c = gap / 2;
  std::vector<TileChart> charts = {islandtiler_test::rectangleChart(Vector2(3, 3), Vector2(3.5, 3.25))};
  islandtiler::packCharts(charts, gap, 4, false);
  const double h = 0.25 / c + 3;   // a whole number of cells: one more for the value on the boundary
  EXPECT_NEAR(charts[0].uv[0].x, (h - 2) * c + c, 1e-12);
  EXPECT_NEAR(charts[0].uv[0].y, c, 1e-12);
  EXPECT_NEAR(charts[0].uv[2].x, (h - 2) * c - 0.25 + c, 1e-12);
  EXPECT_NEAR(charts[0].uv[2].y, 0.5 + c, 1e-12);
  // A chart with more raster cells than the square has lanes stays where it is at scale 1.
  std::vector<TileChart> large = {islandtiler_test::rectangleChart(Vector2(3, 3), Vector2(5, 4))};
  const std::vector<TileChart> before = large;
  EXPECT_EQ(islandtiler::packCharts(large, gap, 4, false).movedCharts, 0);
  EXPECT_EQ(checkLayout(before, large, gap).moved, 0);
}

TEST(PackCharts, HostileValuesNeitherCrashNorCollapse) {
  const double gap = 1.0 / 128;
  struct Case {
    const char* name;
    std::vector<TileChart> charts;
    bool optimize;
    int expectMoved;   // -1: every free chart
  };
  std::vector<Case> cases;
  {   // A free chart spanning millions of units among small ones: all scaled into the square.
    std::vector<TileChart> charts = randomStars(10, 3);
    charts.push_back(islandtiler_test::rectangleChart(Vector2(-1e6, -1e6), Vector2(1e6, 1e6)));
    cases.push_back({"huge free chart, search", charts, true, -1});
    cases.push_back({"huge free chart at scale 1", charts, false, 0});   // too large for the grid: all stay
  }
  {   // Fixed charts far away and huge: clipped, the free charts still packed.
    std::vector<TileChart> charts = randomStars(12, 4, 0.5);
    for (TileChart& chart : charts)
      for (Vector2& p : chart.uv) p *= 0.2;
    charts.push_back(islandtiler_test::rectangleChart(Vector2(1e6, 1e6), Vector2(1e6 + 1, 1e6 + 1)));
    charts.back().fixed = 3;
    charts.push_back(islandtiler_test::rectangleChart(Vector2(-1e6, 0.5), Vector2(1e6, 0.55)));
    charts.back().fixed = 3;
    cases.push_back({"far and huge fixed charts, search", charts, true, -1});
    cases.push_back({"far and huge fixed charts at scale 1", charts, false, -1});
  }
  {   // Flat charts: values on a line, a single point, a chart of zero-area triangles.
    std::vector<TileChart> charts = randomStars(6, 5);
    TileChart line = islandtiler_test::rectangleChart(Vector2(0, 0), Vector2(2, 0));
    TileChart point = islandtiler_test::rectangleChart(Vector2(4, 4), Vector2(4, 4));
    charts.push_back(line);
    charts.push_back(point);
    cases.push_back({"flat charts", charts, true, -1});
    std::vector<TileChart> flatOnly = {line, point};
    cases.push_back({"only flat charts", flatOnly, true, -1});
  }
  {   // A fixed chart filling the unit square leaves no room: the free charts keep their values.
    std::vector<TileChart> charts = randomStars(5, 6);
    charts.push_back(islandtiler_test::rectangleChart(Vector2(0, 0), Vector2(1, 1)));
    charts.back().fixed = 3;
    cases.push_back({"full square, search", charts, true, 0});
    cases.push_back({"full square at scale 1", charts, false, -1});   // placed beside it, past u = 1
  }
  for (Case& c : cases) {
    int freeCharts = 0;
    for (const TileChart& chart : c.charts) freeCharts += chart.fixed <= 0;
    std::vector<TileChart> after = c.charts;
    const islandtiler::PackReport report = islandtiler::packCharts(after, gap, 4, c.optimize);
    const LayoutCheck check = checkLayout(c.charts, after, gap, c.optimize);
    EXPECT_TRUE(check.faults.empty()) << c.name << ":\n" << faultsOf(check);
    EXPECT_EQ(report.movedCharts, c.expectMoved < 0 ? freeCharts : c.expectMoved) << c.name;
    EXPECT_EQ(check.moved, report.movedCharts) << c.name;
    if (report.movedCharts > 0) {
      EXPECT_GT(report.scale, 0.0) << c.name;
    }
  }
}

TEST(PackCharts, NothingFreeChangesNothing) {
  std::vector<TileChart> charts = randomStars(5, 9);
  for (TileChart& chart : charts) chart.fixed = 3;
  std::vector<TileChart> after = charts;
  for (bool optimize : {true, false}) {
    const islandtiler::PackReport report = islandtiler::packCharts(after, 0.01, 4, optimize);
    EXPECT_EQ(report.freeCharts, 0);
    EXPECT_TRUE(checkLayout(charts, after, 0.01).faults.empty());
    EXPECT_EQ(checkLayout(charts, after, 0.01).moved, 0);
  }
}

}  // namespace
