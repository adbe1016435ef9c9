// Skyline placement: the fit rules, lane intervals, bays, and the main placement against a plain
// scan of every candidate.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "plugins/islandtiler/chart_raster.h"
#include "plugins/islandtiler/skyline_packing.h"
#include "plugins/islandtiler/skyline_run.h"
#include "plugins/islandtiler/window_search.h"

namespace {

using islandtiler::CellSpan;
using islandtiler::ChartOutline;
using islandtiler::LaneFit;
using islandtiler::RowInterval;
using islandtiler::TileBay;

// The outline of a raster drawn as text, top row first, '#' occupied (no growth).
ChartOutline outlineOf(const std::vector<std::string>& rows) {
  islandtiler::ChartRaster raster(int32_t(rows[0].size()), int32_t(rows.size()));
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t x = 0; x < rows[r].size(); ++x)
      if (rows[r][x] == '#') raster.markCell(int32_t(x), int32_t(rows.size() - 1 - r));
  raster.normalize();
  return raster.outline();
}

TEST(LaneFits, FloorAndCeilingRules) {
  const CellSpan spans[3] = {{1, 3}, {0, 4}, {2, 2}};
  const int32_t floor[3] = {5, 2, 9};
  LaneFit fit;
  ASSERT_TRUE(islandtiler::fitOnFloor(spans, 3, floor, 5, islandtiler::kNoLimit, fit));
  // e = 5 - 1 + 1 = 5, 2 - 0 + 1 = 3, 9 - 2 + 1 = 8: position 8, waste 3 + 5 + 0.
  EXPECT_EQ(fit.position, 8);
  EXPECT_EQ(fit.farEdge, 13);
  EXPECT_EQ(fit.waste, 8);
  EXPECT_TRUE(islandtiler::fitOnFloor(spans, 3, floor, 5, 12, fit));   // 8 + 5 - 1 = 12 is within
  EXPECT_FALSE(islandtiler::fitOnFloor(spans, 3, floor, 5, 11, fit));

  const int32_t ceiling[3] = {10, 9, 20};
  ASSERT_TRUE(islandtiler::fitUnderCeiling(spans, 3, ceiling, 5, 0, fit));
  // g = 10 - 3 - 1 = 6, 9 - 4 - 1 = 4, 20 - 2 - 1 = 17: position 4.
  EXPECT_EQ(fit.position, 4);
  EXPECT_EQ(fit.farEdge, 9);
  EXPECT_FALSE(islandtiler::fitUnderCeiling(spans, 3, ceiling, 5, 5, fit));
  const int32_t unset[3] = {10, islandtiler::kUnsetLane, 20};
  EXPECT_FALSE(islandtiler::fitUnderCeiling(spans, 3, unset, 5, std::numeric_limits<int32_t>::min(), fit));
}

TEST(LaneIntervals, OverlapsMergeTouchingOnesStayApart) {
  struct Case {
    std::vector<RowInterval> before;
    RowInterval inserted;
    std::vector<RowInterval> after;
  } cases[] = {
      {{}, {3, 5}, {{3, 5}}},
      {{{0, 2}, {8, 9}}, {3, 5}, {{0, 2}, {3, 5}, {8, 9}}},          // touching 0-2 stays apart
      {{{0, 2}, {4, 6}, {8, 9}}, {2, 8}, {{0, 9}}},                  // overlaps all three
      {{{0, 2}, {4, 6}, {10, 12}}, {5, 7}, {{0, 2}, {4, 7}, {10, 12}}},
      {{{4, 6}}, {0, 1}, {{0, 1}, {4, 6}}},
  };
  for (const Case& c : cases) {
    islandtiler::RowIntervalSet set = c.before;
    islandtiler::insertRowInterval(set, c.inserted.lo, c.inserted.hi);
    ASSERT_EQ(set.size(), c.after.size());
    for (size_t i = 0; i < set.size(); ++i) {
      EXPECT_EQ(set[i].lo, c.after[i].lo);
      EXPECT_EQ(set[i].hi, c.after[i].hi);
    }
  }
}

TEST(Bays, NotchesOfTheOutline) {
  // A U open upwards: a border bay along the last row, columns 3..6, floor at row 2.
  const std::vector<std::string> cup = {"###....###", "###....###", "###....###", "###....###",
                                        "###....###", "###....###", "###....###", "##########",
                                        "##########", "##########"};
  std::vector<TileBay> bays = islandtiler::findBays(islandtiler::turnOutline(outlineOf(cup), 0), 3, true);
  ASSERT_EQ(bays.size(), 1u);
  EXPECT_EQ(bays[0].direction, 0);
  EXPECT_EQ(bays[0].line, 9);
  EXPECT_EQ(bays[0].first, 3);
  EXPECT_EQ(bays[0].last, 6);
  EXPECT_EQ(bays[0].profile, (std::vector<int32_t>{2, 2, 2, 2}));
  // Too narrow for the smallest chart side left: no bay.
  EXPECT_TRUE(islandtiler::findBays(islandtiler::turnOutline(outlineOf(cup), 0), 5, true).empty());
  // The same U turned twice opens downwards: a bay along the first row, ceiling at row 7.
  bays = islandtiler::findBays(islandtiler::turnOutline(outlineOf(cup), 2), 3, true);
  ASSERT_EQ(bays.size(), 1u);
  EXPECT_EQ(bays[0].direction, 1);
  EXPECT_EQ(bays[0].line, 0);
  EXPECT_EQ(bays[0].profile, (std::vector<int32_t>{7, 7, 7, 7}));

  // Walls of different height: a step bay from row 3 up to the lower wall, below row 6.
  const std::vector<std::string> step = {"###.......", "###.......", "###.......", "###....###",
                                         "###....###", "###....###", "###....###", "##########",
                                         "##########", "##########"};
  bays = islandtiler::findBays(islandtiler::turnOutline(outlineOf(step), 0), 3, true);
  ASSERT_EQ(bays.size(), 1u);
  EXPECT_EQ(bays[0].direction, 0);
  EXPECT_EQ(bays[0].line, 6);
  EXPECT_EQ(bays[0].first, 3);
  EXPECT_EQ(bays[0].last, 6);

  // An L has no bay: the corner beside its short arm is open on two sides.
  const std::vector<std::string> ell = {"###.......", "###.......", "###.......", "###.......",
                                        "###.......", "##########", "##########", "##########"};
  EXPECT_TRUE(islandtiler::findBays(islandtiler::turnOutline(outlineOf(ell), 0), 3, true).empty());
  EXPECT_TRUE(islandtiler::findBays(islandtiler::turnOutline(outlineOf(ell), 0), 3, false).empty());
}

// Whole runs of the free placement on outlines drawn by hand, with every chart's place worked out
// by hand (see each case). The cup is 10 x 10 cells with walls 3 wide and a floor 3 high; its
// opening, columns 3..6 and 7 rows deep, is a bay along a border line of its turned raster.
TEST(SkylineRun, FreeRunsPlaceChartsIntoTheBaysOfTheChartsBeforeThem) {
  const std::vector<std::string> cupUp = {"###....###", "###....###", "###....###", "###....###",
                                          "###....###", "###....###", "###....###", "##########",
                                          "##########", "##########"};
  const std::vector<std::string> cupDown(cupUp.rbegin(), cupUp.rend());
  const std::vector<std::string> bar = {"######"};
  const std::vector<std::string> square = {"##", "##"};
  struct Placement {
    int32_t rotation;
    double u, v;
  };
  struct Case {
    const char* name;
    std::vector<std::string> cup;
    int32_t rotations;
    Placement cupAt, barAt, squareAt;
  };
  const Case cases[] = {
      // The cup goes first (largest), at lane 0 and u = 0. Its bay along the last row (floor at
      // row 2, line 9) takes charts lying across columns: the bar turned upright (one column, 6
      // cells) fits on the floor at offset 0: u = 3, v = 3; the bay's floor there rises to row 8,
      // so the square fits only from offset 1: u = 4, v = 3. Without the bay filling both would
      // go to the lanes above the cup (v = 10 and more).
      {"opening up, four turns", cupUp, 4, {0, 0, 0}, {1, 3, 3}, {0, 4, 3}},
      // Opening down: the bay lies along the first row under a ceiling at row 7; unturned the bar
      // is 6 columns wide, wider than the bay, so only the square goes in, as high as it can:
      // under the ceiling, v = 7 - 1 - 1 = 5, at the bay's first column u = 3. The bar then goes
      // to the next main placement, at the first free lane above the cup: v = 10.
      {"opening down, no turns", cupDown, 1, {0, 0, 0}, {0, 0, 10}, {0, 3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    islandtiler::TileWork works[3];
    const std::vector<std::string>* shapes[3] = {&c.cup, &bar, &square};
    const double areas[3] = {100, 6, 4};   // placement order: cup, bar, square
    std::vector<islandtiler::TileWork*> charts;
    for (int i = 0; i < 3; ++i) {
      works[i].index = i;
      works[i].outline = outlineOf(*shapes[i]);
      works[i].w = works[i].outline.w;
      works[i].h = works[i].outline.h;
      works[i].hullArea = areas[i];
      charts.push_back(&works[i]);
    }
    const int32_t lanes = 64;
    islandtiler::LaneVectors empty;
    empty.rightEdge.assign(lanes, -1);
    empty.firstLeft.assign(lanes, islandtiler::kUnsetLane);
    islandtiler::SkylineRun run(charts, c.rotations, empty);
    run.packFree();
    ASSERT_TRUE(run.complete());
    const Placement wanted[3] = {c.cupAt, c.barAt, c.squareAt};
    const char* names[3] = {"cup", "bar", "square"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(works[i].placed) << names[i];
      EXPECT_EQ(works[i].rotation, wanted[i].rotation) << names[i];
      EXPECT_EQ(works[i].position.x, wanted[i].u) << names[i];
      EXPECT_EQ(works[i].position.y, wanted[i].v) << names[i];
    }
  }
}

// A random outline with a few empty lanes, and random lane vectors with flat stretches.
struct RandomCase {
  ChartOutline outline;
  std::vector<int32_t> lanes;
};

RandomCase randomCase(std::mt19937& random, bool emptyLanes) {
  const int w = 3 + int(random() % 9), h = 3 + int(random() % 9);
  std::vector<std::string> rows(size_t(h), std::string(size_t(w), '.'));
  for (int y = 0; y < h; ++y) {
    if (emptyLanes && random() % 5 == 0) continue;
    const int lo = int(random() % unsigned(w)), hi = lo + int(random() % unsigned(w - lo));
    for (int x = lo; x <= hi; ++x) rows[size_t(y)][size_t(x)] = '#';
  }
  RandomCase c;
  c.outline = outlineOf(rows);
  const int n = 10 + int(random() % 40);
  c.lanes.assign(size_t(n), -1);
  for (int lane = 0; lane < n;) {
    const int stretch = 1 + int(random() % 8);
    const int32_t value = random() % 3 == 0 ? -1 : int32_t(random() % 12);
    for (int j = 0; j < stretch && lane < n; ++j, ++lane) c.lanes[size_t(lane)] = value;
  }
  return c;
}

TEST(WindowSearch, MainPlacementAsAPlainScan) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    const RandomCase c = randomCase(random, round % 4 == 0);
    const int n = int(c.lanes.size()), w = c.outline.w, h = c.outline.h;
    for (int32_t rotations : {1, 4}) {
      islandtiler::MainChoice fast, plain;
      const bool found = islandtiler::chooseMainPlacement(c.outline, rotations, c.lanes, fast);
      ASSERT_EQ(found, h <= n || (rotations == 4 && w <= n));
      if (!found) continue;
      bool any = false;
      std::vector<CellSpan> spans;
      for (int32_t r = 0; r < rotations; ++r) {
        const int32_t k = islandtiler::turnedLaneSpans(c.outline, r, true, spans);
        for (int32_t i = 0; i + k <= n; ++i) {
          LaneFit fit;
          islandtiler::fitOnFloor(spans.data(), k, &c.lanes[size_t(i)], islandtiler::turnedWidth(c.outline, r),
                                  islandtiler::kNoLimit, fit);
          const LaneFit& best = plain.fit;
          if (!any || fit.farEdge < best.farEdge ||
              (fit.farEdge == best.farEdge &&
               (fit.position < best.position || (fit.position == best.position && fit.waste < best.waste))))
            plain = {r, i, fit}, any = true;
        }
      }
      EXPECT_EQ(fast.rotation, plain.rotation) << "round " << round;
      EXPECT_EQ(fast.lane, plain.lane) << "round " << round;
      EXPECT_EQ(fast.fit.position, plain.fit.position) << "round " << round;
      EXPECT_EQ(fast.fit.waste, plain.fit.waste) << "round " << round;
    }
  }
}

TEST(WindowSearch, MainPlacementFollowsSkylineChanges) {
  // A search that follows a skyline through changes chooses as one made afresh each time.
  std::mt19937 random(17);
  for (int round = 0; round < 300; ++round) {
    RandomCase c = randomCase(random, false);
    const int32_t n = int32_t(c.lanes.size());
    islandtiler::MainPlacementSearch followed;
    followed.track(c.lanes);
    for (int step = 0; step < 6; ++step) {
      const int32_t first = int32_t(random() % unsigned(n)), last = first + int32_t(random() % unsigned(std::min(n - first, 8)));
      for (int32_t lane = first; lane <= last; ++lane) c.lanes[size_t(lane)] = random() % 3 == 0 ? -1 : int32_t(random() % 12);
      followed.changed(first, last);
      islandtiler::MainChoice a, b;
      const bool foundA = followed.choose(c.outline, 4, a);
      const bool foundB = islandtiler::chooseMainPlacement(c.outline, 4, c.lanes, b);
      ASSERT_EQ(foundA, foundB) << "round " << round;
      EXPECT_EQ(a.rotation, b.rotation) << "round " << round << " step " << step;
      EXPECT_EQ(a.lane, b.lane) << "round " << round << " step " << step;
      EXPECT_EQ(a.fit.position, b.fit.position) << "round " << round << " step " << step;
      EXPECT_EQ(a.fit.waste, b.fit.waste) << "round " << round << " step " << step;
    }
  }
}

TEST(WindowSearch, RegionAndLeftGapFitsAsAPlainScan) {
  std::mt19937 random(13);
  std::vector<CellSpan> spans;
  int regionFits = 0, gapFits = 0;   // the cases must exercise fits, not only misses
  for (int round = 0; round < 400; ++round) {
    const RandomCase c = randomCase(random, round % 4 == 0);
    const int32_t count = int32_t(c.lanes.size());
    const int32_t r = int32_t(random() % 4);
    islandtiler::LaneProfile profile;
    islandtiler::makeLaneProfile(c.outline, r, true, profile);
    spans = profile.spans;
    const int32_t k = profile.lanes(), D = profile.D;
    if (k > count) continue;

    // Between the lanes as a floor and a ceiling some cells further on.
    std::vector<int32_t> ceiling(c.lanes.size());
    for (size_t lane = 0; lane < ceiling.size(); ++lane) ceiling[lane] = c.lanes[lane] + int32_t(random() % 16);
    LaneFit fast, plain;
    fast.position = fast.farEdge = plain.position = plain.farEdge = std::numeric_limits<int32_t>::max();
    int32_t fastLane = -1, plainLane = -1;
    const islandtiler::RegionSearch region(c.lanes.data(), ceiling.data(), count);
    const bool found = region.nearestFit(profile, fast, fastLane);
    for (int32_t i = 0; i + k <= count; ++i) {
      LaneFit fit;
      islandtiler::fitOnFloor(spans.data(), k, &c.lanes[size_t(i)], D, islandtiler::kNoLimit, fit);
      bool valid = true;
      for (int32_t j = 0; j < k; ++j) valid = valid && ceiling[size_t(i + j)] >= spans[size_t(j)].hi + fit.position + 1;
      if (valid && fit.position < plain.position && fit.farEdge <= plain.farEdge) plain = fit, plainLane = i;
    }
    EXPECT_EQ(found, plainLane >= 0) << "round " << round;
    regionFits += found;
    EXPECT_EQ(fastLane, plainLane) << "round " << round;
    EXPECT_EQ(fast.position, plain.position) << "round " << round;

    // Under the lanes as first cells of the lanes' first charts (some unset).
    std::vector<int32_t> firstLeft(c.lanes.size());
    for (size_t lane = 0; lane < firstLeft.size(); ++lane)
      firstLeft[lane] = random() % 7 == 0 ? islandtiler::kUnsetLane : c.lanes[lane] + 1 + int32_t(random() % 4) * 3;
    const int32_t lo = int32_t(random() % 3), hi = count - 1 - int32_t(random() % 3);
    fast.position = fast.farEdge = plain.position = plain.farEdge = std::numeric_limits<int32_t>::min();
    fastLane = plainLane = -1;
    const islandtiler::LaneMaxTree maxima(firstLeft);
    const islandtiler::LeftGapSearch gaps(firstLeft, lo, hi);
    const bool gapFound = gaps.farthestFit(profile, lo, hi, maxima, fast, fastLane);
    for (int32_t f = lo; f + k - 1 <= hi; ++f) {
      LaneFit fit;
      if (islandtiler::fitUnderCeiling(spans.data(), k, &firstLeft[size_t(f)], D, 0, fit) && fit.farEdge > plain.farEdge &&
          fit.position >= plain.position)
        plain = fit, plainLane = f;
    }
    EXPECT_EQ(gapFound, plainLane >= 0) << "round " << round;
    gapFits += gapFound;
    EXPECT_EQ(fastLane, plainLane) << "round " << round;
    EXPECT_EQ(fast.position, plain.position) << "round " << round;
  }
  EXPECT_GT(regionFits, 60);
  EXPECT_GT(gapFits, 60);
}

TEST(PackAtScale, FirstChartAtTheOriginNarrowestAlongU) {
  // A tall thin chart (0.1 wide, 0.5 tall): with four rotations it stays upright.
  islandtiler::TileChart chart;
  chart.uv = {{0, 0}, {0.1, 0}, {0.1, 0.5}, {0, 0.5}};
  chart.triangles = {{0, 1, 2}, {0, 2, 3}};
  islandtiler::TileWork work;
  work.chart = &chart;
  work.boxSize = mathlib::Vector2(0.1, 0.5);
  std::vector<islandtiler::TileWork*> charts{&work};
  const double extent = islandtiler::packAtScale(charts, 1.0 / 64, 4, 1.0);
  ASSERT_TRUE(work.placed);
  EXPECT_EQ(work.rotation, 0);
  EXPECT_EQ(work.position.x, 0.0);
  EXPECT_EQ(work.position.y, 0.0);
  EXPECT_DOUBLE_EQ(extent, work.w / 64.0);
  // Lying down it would be narrower along v but wider along u: turned once the other way round.
  work.boxSize = mathlib::Vector2(0.5, 0.1);
  chart.uv = {{0, 0}, {0.5, 0}, {0.5, 0.1}, {0, 0.1}};
  islandtiler::packAtScale(charts, 1.0 / 64, 4, 1.0);
  EXPECT_EQ(work.rotation, 1);
  // A chart larger than the grid is refused before any raster is made.
  EXPECT_EQ(islandtiler::packAtScale(charts, 1.0 / 64, 4, 3.0), std::numeric_limits<double>::max());
  EXPECT_FALSE(work.placed);
}

}  // namespace
