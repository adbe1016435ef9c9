#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mesh_fixtures.h"
#include "uvcore/mesh/border_crossing.h"
#include "uvcore/mesh/triangle_list.h"

namespace {

using mathlib::Vector2;
using uvcore::BorderSegment;
using uvcore::BorderSweepAnswer;
using meshtest::triangle;

// Segments between numbered points, each one's ends in vertex order as the border lists them.
std::vector<BorderSegment> segments(const std::vector<Vector2>& at, const std::vector<std::pair<int, int>>& pairs) {
  std::vector<BorderSegment> border;
  for (auto [a, b] : pairs) {
    if (a > b) std::swap(a, b);
    border.push_back({a, b, at[a], at[b]});
  }
  return border;
}

// The closed loop through points first..last.
void addLoop(std::vector<std::pair<int, int>>& pairs, int first, int last) {
  for (int i = first; i <= last; ++i) pairs.emplace_back(i, i == last ? first : i + 1);
}

const char* name(BorderSweepAnswer answer) {
  return answer == BorderSweepAnswer::clear ? "clear" : answer == BorderSweepAnswer::crosses ? "crosses" : "undecided";
}

// The ordered sweep must give the ranges test's answer wherever it decides.
void expectAgreement(const std::vector<BorderSegment>& border, int& decided, const std::string& what) {
  const bool reference = uvcore::borderCrossesByRanges(border);
  const BorderSweepAnswer answer = uvcore::sweepBorderForCrossing(border);
  if (answer == BorderSweepAnswer::undecided) return;
  ++decided;
  ASSERT_EQ(answer == BorderSweepAnswer::crosses, reference) << what << ": the sweep says " << name(answer);
}

TEST(BorderCrossing, CraftedCasesFollowTheRangesRules) {
  struct Case {
    const char* name;
    std::vector<Vector2> at;
    std::vector<std::pair<int, int>> pairs;
    bool crosses;
    bool sweepDecides;   // whether the ordered sweep may answer alone (no touching anywhere)
  };
  const std::vector<Case> cases = {
      {"an X of two edges", {{0, 0}, {2, 2}, {0, 2}, {2, 0}}, {{0, 1}, {2, 3}}, true, true},
      {"a vertical edge through a horizontal one", {{1, -1}, {1, 1}, {0, 0}, {2, 0}}, {{0, 1}, {2, 3}}, true, true},
      {"side by side", {{0, 0}, {2, 0}, {0, 1}, {2, 1}}, {{0, 1}, {2, 3}}, false, true},
      {"a vertex on the other edge (T)", {{0, 0}, {2, 0}, {1, 0}, {1, 2}}, {{0, 1}, {2, 3}}, false, false},
      {"an edge ending on another from its left", {{0, 0}, {2, 2}, {0, 1}, {1, 1}}, {{0, 1}, {2, 3}}, false, false},
      {"collinear edges overlapping", {{0, 0}, {2, 0}, {1, 0}, {3, 0}}, {{0, 1}, {2, 3}}, false, false},
      {"collinear edges end to end at two vertices", {{0, 0}, {1, 0}, {1, 0}, {2, 0}}, {{0, 1}, {2, 3}}, false, false},
      {"a bow-tie: loops through one shared vertex", {{0, 0}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}},
       {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {3, 4}, {4, 0}}, false, true},
      {"a bow-tie whose halves have a vertex each at one place",
       {{0, 0}, {1, -1}, {1, 1}, {0, 0}, {-1, 1}, {-1, -1}}, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}}, false, false},
      {"edges of one vertex folded onto each other", {{0, 0}, {2, 0}, {1, 0}}, {{0, 1}, {0, 2}}, false, false},
      {"a triangle whose tip crosses a neighbour loop", {{0, 0}, {3, 0}, {1, 2}, {1, 1}, {4, 1}, {4, 3}},
       {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}}, true, true},
      {"an edge of no length inside a loop", {{0, 0}, {3, 0}, {0, 3}, {1, 1}, {1, 1}}, {{0, 1}, {1, 2}, {2, 0}, {3, 4}},
       false, true},
      {"a crossing beside a touching pair", {{0, 0}, {2, 0}, {1, 0}, {1, 2}, {5, 0}, {7, 2}, {5, 2}, {7, 0}},
       {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<BorderSegment> border = segments(c.at, c.pairs);
    EXPECT_EQ(uvcore::borderCrossesByRanges(border), c.crosses);
    const BorderSweepAnswer answer = uvcore::sweepBorderForCrossing(border);
    if (c.sweepDecides)
      EXPECT_EQ(name(answer), std::string(c.crosses ? "crosses" : "clear"));
    else
      EXPECT_NE(name(answer), std::string(c.crosses ? "clear" : "crosses"));
  }
}

// Random point sets on a 6 x 6 grid, joined as loops and loose edges: many vertices on other
// edges, collinear overlaps and points shared by several vertices, where the rounded sides are
// exact.
TEST(BorderCrossing, SweepAgreesWithTheRangesTestOnAGrid) {
  std::mt19937 random(7);
  int decided = 0, crossing = 0, clear = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const int count = 3 + int(random() % 10);
    std::vector<Vector2> at;
    for (int i = 0; i < count; ++i) at.push_back({double(random() % 6), double(random() % 6)});
    std::vector<std::pair<int, int>> pairs;
    const int loopEnd = 2 + int(random() % (count - 2));
    addLoop(pairs, 0, loopEnd);
    for (int i = loopEnd + 1; i + 1 < count; i += 2) pairs.emplace_back(i, i + 1);
    const std::vector<BorderSegment> border = segments(at, pairs);
    const int before = decided;
    expectAgreement(border, decided, "grid trial " + std::to_string(trial));
    if (decided > before) (uvcore::borderCrossesByRanges(border) ? crossing : clear)++;
  }
  // The sweep decides most grid sets alone, both ways.
  EXPECT_GT(crossing, 1000);
  EXPECT_GT(clear, 200);
}

// Star-shaped loops (simple) and loops with a vertex moved (crossing or not) in general position,
// and loops with a vertex put on another edge by rounding its place there: the sweep decides every
// general one, and where rounding puts a vertex on either side of an edge it agrees or leaves it.
TEST(BorderCrossing, SweepAgreesWithTheRangesTestOnLoops) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int generalDecided = 0, generalTrials = 0, nearDecided = 0, crossing = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const int loops = 1 + int(random() % 3), kind = trial % 3;
    std::vector<Vector2> at;
    std::vector<std::pair<int, int>> pairs;
    for (int l = 0; l < loops; ++l) {
      const int first = int(at.size()), corners = 3 + int(random() % 30);
      const Vector2 centre(4.0 * unit(random), 4.0 * unit(random));
      std::vector<double> angles;
      for (int i = 0; i < corners; ++i) angles.push_back(2.0 * M_PI * unit(random));
      std::sort(angles.begin(), angles.end());
      for (double a : angles) {
        const double r = 0.2 + unit(random);
        at.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
      }
      addLoop(pairs, first, int(at.size()) - 1);
    }
    const int moved = int(random() % at.size());
    if (kind == 1) {
      at[moved] = {4.0 * unit(random), 4.0 * unit(random)};
    } else if (kind == 2) {
      // Onto an edge not at the moved vertex, at the rounded place a fraction along it.
      const auto& edge = pairs[random() % pairs.size()];
      if (edge.first == moved || edge.second == moved) continue;
      const Vector2 p = at[edge.first], q = at[edge.second];
      const double t = unit(random);
      at[moved] = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
    }
    const std::vector<BorderSegment> border = segments(at, pairs);
    const int before = kind == 2 ? nearDecided : generalDecided;
    expectAgreement(border, kind == 2 ? nearDecided : generalDecided, "loop trial " + std::to_string(trial));
    if (kind != 2) ++generalTrials;
    if (kind != 2 && generalDecided > before && uvcore::borderCrossesByRanges(border)) ++crossing;
  }
  EXPECT_EQ(generalDecided, generalTrials);
  EXPECT_GT(crossing, 300);
  EXPECT_GT(nearDecided, 0);
}

// A star of many thin spikes, as a fan of triangles round its centre: its border never crosses and
// the sweep decides it alone; a spike pulled across its neighbours makes a crossing.
TEST(BorderCrossing, ManyCornerStarIsDecidedBySweep) {
  const int corners = 20000;
  uvcore::VertexUvMap uv;
  uvcore::TriangleList fan;
  uv[corners] = {0.0, 0.0};
  for (int i = 0; i < corners; ++i) {
    const double a = 2.0 * M_PI * i / corners, r = i % 2 ? 0.7 : 1.0;
    uv[i] = {r * std::cos(a), r * std::sin(a)};
    fan.push_back(triangle(corners, i, (i + 1) % corners));
  }
  std::vector<BorderSegment> border;
  ASSERT_TRUE(uvcore::collectBorderSegments(border, uv, fan));
  EXPECT_EQ(border.size(), size_t(corners));
  EXPECT_EQ(name(uvcore::sweepBorderForCrossing(border)), std::string("clear"));
  EXPECT_FALSE(uvcore::layoutBorderCrossesItself(uv, fan));
  const double a = 2.0 * M_PI * 100.5 / corners;
  uv[1001] = {0.9 * std::cos(a), 0.9 * std::sin(a)};
  ASSERT_TRUE(uvcore::collectBorderSegments(border, uv, fan));
  EXPECT_EQ(name(uvcore::sweepBorderForCrossing(border)), std::string("crosses"));
  EXPECT_TRUE(uvcore::layoutBorderCrossesItself(uv, fan));
}


// Whether the interiors of two triangles overlap, by every edge direction of both (by more than
// 1e-9, above the projections' rounding: touching is not overlapping).
bool interiorsOverlap(const Vector2* a, const Vector2* b) {
  for (const Vector2* t : {a, b})
    for (int k = 0; k < 3; ++k) {
      const Vector2 axis(-(t[(k + 1) % 3].y - t[k].y), t[(k + 1) % 3].x - t[k].x);
      double lo1 = 1e300, hi1 = -1e300, lo2 = 1e300, hi2 = -1e300;
      for (int c = 0; c < 3; ++c) {
        const double p = a[c].x * axis.x + a[c].y * axis.y, q = b[c].x * axis.x + b[c].y * axis.y;
        lo1 = std::min(lo1, p), hi1 = std::max(hi1, p), lo2 = std::min(lo2, q), hi2 = std::max(hi2, q);
      }
      if (hi1 <= lo2 + 1e-9 || hi2 <= lo1 + 1e-9) return false;
    }
  return true;
}

TEST(LayoutCover, CraftedLayouts) {
  // A fan round vertex 0 of `steps` triangles turning through `degrees`, its rim growing outwards.
  auto fan = [](uvcore::VertexUvMap& uv, uvcore::TriangleList& triangles, double degrees, int steps) {
    uv[0] = {0.0, 0.0};
    for (int i = 0; i <= steps; ++i) {
      const double angle = degrees * M_PI / 180.0 * i / steps, radius = 1.0 + 0.1 * i;
      uv[i + 1] = {radius * std::cos(angle), radius * std::sin(angle)};
      if (i > 0) triangles.push_back(triangle(0, i, i + 1));
    }
  };
  // A ring of 8 quads between an inner and an outer octagon (inner vertices 0-7, outer 8-15).
  auto ring = [](uvcore::VertexUvMap& uv, uvcore::TriangleList& triangles, double innerRadius) {
    for (int i = 0; i < 8; ++i) {
      const double a = M_PI / 4 * i;
      uv[i] = {innerRadius * std::cos(a), innerRadius * std::sin(a)};
      uv[8 + i] = {2.0 * std::cos(a), 2.0 * std::sin(a)};
      const int j = (i + 1) % 8;
      triangles.push_back(triangle(i, 8 + i, 8 + j));
      triangles.push_back(triangle(i, 8 + j, j));
    }
  };
  struct Case {
    const char* name;
    std::function<void(uvcore::VertexUvMap&, uvcore::TriangleList&)> build;
    bool coversOnce;
  };
  const std::vector<Case> cases = {
      {"three quarters of a turn", [&](auto& uv, auto& t) { fan(uv, t, 270.0, 8); }, true},
      {"a turn and a sixth, its rim running over its start", [&](auto& uv, auto& t) { fan(uv, t, 420.0, 8); }, false},
      {"a ring", [&](auto& uv, auto& t) { ring(uv, t, 1.0); }, true},
      {"a ring whose hole turned inside out (no triangle flipped)",
       [&](auto& uv, auto& t) {
         ring(uv, t, 1.0);
         for (int i = 0; i < 8; ++i) uv[i] = {-3.0 * uv[i].x, -3.0 * uv[i].y};
       },
       false},
      {"a flipped triangle", [&](auto& uv, auto& t) { fan(uv, t, 270.0, 8); std::swap(t[3].vertices[1], t[3].vertices[2]); }, false},
      {"two triangles apart", [&](auto& uv, auto& t) {
         uv = {{0, {0, 0}}, {1, {1, 0}}, {2, {0, 1}}, {3, {2, 0}}, {4, {3, 0}}, {5, {2, 1}}};
         t = {triangle(0, 1, 2), triangle(3, 4, 5)};
       }, true},
      {"two triangles one over the other", [&](auto& uv, auto& t) {
         uv = {{0, {0, 0}}, {1, {1, 0}}, {2, {0, 1}}, {3, {0.1, 0.1}}, {4, {1.1, 0.1}}, {5, {0.1, 1.1}}};
         t = {triangle(0, 1, 2), triangle(3, 4, 5)};
       }, false},
      {"a small triangle inside a big one (their borders apart)", [&](auto& uv, auto& t) {
         uv = {{0, {0, 0}}, {1, {1, 0}}, {2, {0, 1}}, {3, {0.1, 0.1}}, {4, {0.3, 0.1}}, {5, {0.1, 0.3}}};
         t = {triangle(0, 1, 2), triangle(3, 4, 5)};
       }, false},
      {"two triangles meeting at a corner by two vertices", [&](auto& uv, auto& t) {
         uv = {{0, {0, 0}}, {1, {1, 0}}, {2, {0, 1}}, {3, {1, 0}}, {4, {2, 0}}, {5, {1, 1}}};
         t = {triangle(0, 1, 2), triangle(3, 4, 5)};
       }, true},
      {"two triangles, a corner of one on the other's edge", [&](auto& uv, auto& t) {
         uv = {{0, {0, 0}}, {1, {2, 0}}, {2, {0, 2}}, {3, {1, 1}}, {4, {2, 1}}, {5, {2, 2}}};
         t = {triangle(0, 1, 2), triangle(3, 4, 5)};
       }, false},
      {"one triangle twice", [&](auto& uv, auto& t) {
         uv = {{0, {0, 0}}, {1, {1, 0}}, {2, {0, 1}}};
         t = {triangle(0, 1, 2), triangle(1, 2, 0)};
       }, false},
      {"a vertex without a UV", [&](auto& uv, auto& t) { fan(uv, t, 270.0, 8); uv.erase(4); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uvcore::VertexUvMap uv;
    uvcore::TriangleList triangles;
    c.build(uv, triangles);
    EXPECT_EQ(uvcore::layoutCoversNoPointTwice(uv, triangles), c.coversOnce);
  }
}

// Grids with their inner vertices moved at random, some far enough to fold the grid over itself:
// wherever the layout is said to cover no point twice, no two triangles overlap.
TEST(LayoutCover, NoOverlapWhereSaidToCoverOnce) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> shift(-1.0, 1.0);
  const int n = 6;
  int said = 0, overlapping = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const double amount = 0.1 + 0.9 * (trial % 10) / 10.0;
    uvcore::VertexUvMap uv;
    uvcore::TriangleList triangles;
    for (int y = 0; y <= n; ++y)
      for (int x = 0; x <= n; ++x) {
        const bool inner = x > 0 && y > 0 && x < n && y < n;
        uv[y * (n + 1) + x] = {x + (inner ? amount * shift(random) : 0.0), y + (inner ? amount * shift(random) : 0.0)};
        if (x < n && y < n) {
          const int v = y * (n + 1) + x;
          triangles.push_back(triangle(v, v + 1, v + n + 2));
          triangles.push_back(triangle(v, v + n + 2, v + n + 1));
        }
      }
    bool overlaps = false;
    for (size_t i = 0; i < triangles.size() && !overlaps; ++i)
      for (size_t j = i + 1; j < triangles.size() && !overlaps; ++j) {
        Vector2 a[3], b[3];
        for (int k = 0; k < 3; ++k) a[k] = uv[triangles[i].vertices[k]], b[k] = uv[triangles[j].vertices[k]];
        overlaps = interiorsOverlap(a, b);
      }
    const bool once = uvcore::layoutCoversNoPointTwice(uv, triangles);
    ASSERT_FALSE(once && overlaps) << "trial " << trial;
    said += once;
    overlapping += overlaps;
  }
  EXPECT_GT(said, 100);
  EXPECT_GT(overlapping, 100);
}

}  // namespace
