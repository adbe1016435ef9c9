/*
 * Builds random star and rectangle charts for tests and checks what a packing did to a list of
 * charts. checkLayout compares each chart's values before and after, keyed by index: unchanged
 * charts are skipped, changed fixed charts are faults, and each moved chart must be finite, inside
 * the unit square when asked, and its old shape under one quarter turn and one scale shared by all
 * moved charts. It then measures the gap from each moved chart to the other moved charts and to
 * fixed charts. It uses box distances first and exact triangle distances only when the boxes are
 * close. packingEfficiency reports covered area over the square from the origin.
 */
#include "packing_checks.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace islandtiler_test {

using islandtiler::TileChart;
using mathlib::Vector2;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The sign says which side of line ab the point c lies on, and it is zero when the three points
// are collinear.
double orientation(const Vector2& a, const Vector2& b, const Vector2& c) { return mathlib::cross(b - a, c - a); }

bool segmentsCross(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d) {
  const double o1 = orientation(a, b, c), o2 = orientation(a, b, d), o3 = orientation(c, d, a), o4 = orientation(c, d, b);
  // Only a proper crossing counts; touching or collinear edges return false, and the
  // point-to-segment distances below then give 0 for them.
  return ((o1 > 0) != (o2 > 0)) && ((o3 > 0) != (o4 > 0)) && o1 != 0 && o2 != 0 && o3 != 0 && o4 != 0;
}

bool insideTriangle(const Vector2& p, const Vector2& a, const Vector2& b, const Vector2& c) {
  const double o1 = orientation(a, b, p), o2 = orientation(b, c, p), o3 = orientation(c, a, p);
  // Strictly inside, for either winding; points on an edge are left to the distance step.
  return (o1 > 0 && o2 > 0 && o3 > 0) || (o1 < 0 && o2 < 0 && o3 < 0);
}

double pointSegment(const Vector2& p, const Vector2& a, const Vector2& b) {
  const Vector2 d = b - a;
  const double length = mathlib::lengthSquared(d);
  // t is the projection onto ab, clamped to the segment; a zero-length segment measures to a.
  // Example: p (1,1), a (0,0), b (2,0) gives t 0.5, closest point (1,0), distance 1.
  double t = length > 0 ? mathlib::dot(p - a, d) / length : 0.0;
  t = std::min(std::max(t, 0.0), 1.0);
  return mathlib::length(p - (a + d * t));
}

// Returns 0 when the triangles cross or one holds a vertex of the other; otherwise the least
// vertex-to-edge distance, which for disjoint triangles is their distance.
double triangleDistance(const Vector2* t, const Vector2* u) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (segmentsCross(t[i], t[(i + 1) % 3], u[j], u[(j + 1) % 3])) return 0.0;
  for (int i = 0; i < 3; ++i)
    if (insideTriangle(t[i], u[0], u[1], u[2]) || insideTriangle(u[i], t[0], t[1], t[2])) return 0.0;
  double best = 1e300;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      best = std::min(best, pointSegment(t[i], u[j], u[(j + 1) % 3]));
      best = std::min(best, pointSegment(u[i], t[j], t[(j + 1) % 3]));
    }
  return best;
}

struct Box {
  // Starts inverted, so the first add sets both corners.
  Vector2 low{1e300, 1e300}, high{-1e300, -1e300};
  void add(const Vector2& p) {
    low.x = std::min(low.x, p.x), low.y = std::min(low.y, p.y);
    high.x = std::max(high.x, p.x), high.y = std::max(high.y, p.y);
  }
  double distance(const Box& o) const {
    // Per-axis gap, zero where the boxes overlap. Boxes spanning x 0..1 and 3..4 that overlap in y
    // are 2 apart; this never exceeds the distance between their contents.
    const double dx = std::max({0.0, o.low.x - high.x, low.x - o.high.x});
    const double dy = std::max({0.0, o.low.y - high.y, low.y - o.high.y});
    return std::sqrt(dx * dx + dy * dy);
  }
};

Box boxOf(const TileChart& chart) {
  Box box;
  for (const Vector2& p : chart.uv) box.add(p);
  return box;
}

// Smallest distance between the triangles of two charts, or `limit` when at least that far.
double chartDistance(const TileChart& a, const TileChart& b, double limit) {
  // Starting at limit lets the box test skip every pair that cannot get closer; with no closer
  // pair, limit is returned.
  double best = limit;
  std::vector<Box> boxes;
  for (const auto& t : b.triangles) {
    Box box;
    for (int k = 0; k < 3; ++k) box.add(b.uv[size_t(t[size_t(k)])]);
    boxes.push_back(box);
  }
  for (const auto& t : a.triangles) {
    const Vector2 p[3] = {a.uv[size_t(t[0])], a.uv[size_t(t[1])], a.uv[size_t(t[2])]};
    Box box;
    for (const Vector2& q : p) box.add(q);
    for (size_t j = 0; j < b.triangles.size(); ++j) {
      if (box.distance(boxes[j]) >= best) continue;
      const auto& u = b.triangles[j];
      const Vector2 q[3] = {b.uv[size_t(u[0])], b.uv[size_t(u[1])], b.uv[size_t(u[2])]};
      best = std::min(best, triangleDistance(p, q));
    }
  }
  return best;
}

Vector2 quarterTurns(const Vector2& d, int r) {
  // The & 3 maps negative counts too (-1 becomes 3); case 1 turns (1,0) into (0,1).
  switch (r & 3) {
    case 1: return {-d.y, d.x};
    case 2: return {-d.x, -d.y};
    case 3: return {d.y, -d.x};
    default: return d;
  }
}

// Compares only uv values, exactly; triangles are not compared.
bool identical(const TileChart& a, const TileChart& b) {
  if (a.uv.size() != b.uv.size()) return false;
  for (size_t i = 0; i < a.uv.size(); ++i)
    if (a.uv[i].x != b.uv[i].x || a.uv[i].y != b.uv[i].y) return false;
  return true;
}

}  // namespace

TileChart starChart(std::mt19937& random, Vector2 centre, double radius, int corners) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  TileChart chart;
  chart.uv.push_back(centre);
  // A random starting angle; rim points are evenly spaced in angle, each with its own radius.
  const double turn = unit(random) * 2 * kPi;
  for (int i = 0; i < corners; ++i) {
    const double angle = turn + 2 * kPi * i / corners, r = radius * (0.5 + 0.5 * unit(random));
    chart.uv.emplace_back(centre.x + r * std::cos(angle), centre.y + r * std::sin(angle));
  }
  // Fan from the centre at index 0; the last triangle wraps back to rim point 1.
  for (int i = 0; i < corners; ++i) chart.triangles.push_back({0, 1 + i, 1 + (i + 1) % corners});
  // Centre and every rim point, corners + 1 entries.
  for (int i = 0; i <= corners; ++i) chart.corners.push_back(i);
  return chart;
}

TileChart rectangleChart(Vector2 low, Vector2 high) {
  TileChart chart;
  chart.uv = {low, {high.x, low.y}, high, {low.x, high.y}};
  chart.triangles = {{0, 1, 2}, {0, 2, 3}};
  chart.corners = {0, 1, 2, 3};
  return chart;
}

LayoutCheck checkLayout(const std::vector<TileChart>& before, const std::vector<TileChart>& after, double gap,
                        bool inSquare, double tolerance) {
  LayoutCheck check;
  std::vector<bool> moved(after.size(), false);
  auto fault = [&](size_t chart, const std::string& what) {
    std::ostringstream text;
    text << "chart " << chart << ": " << what;
    check.faults.push_back(text.str());
  };
  for (size_t c = 0; c < after.size(); ++c) {
    // before is indexed by after's indices, so it must hold at least as many charts.
    if (identical(before[c], after[c])) continue;
    if (before[c].fixed > 0) {
      fault(c, "a fixed chart changed");
      continue;
    }
    moved[c] = true;
    ++check.moved;
    const std::vector<Vector2>& old = before[c].uv;
    const std::vector<Vector2>& now = after[c].uv;
    for (const Vector2& p : now)
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || (inSquare && (p.x < 0 || p.y < 0 || p.x > 1 || p.y > 1))) {
        fault(c, "a value outside the unit square");
        break;
      }
    // Its turn and scale from the value farthest from the first, then every value against them.
    size_t far = 0;
    // The point farthest from the first gives the most exact turn and scale.
    for (size_t i = 1; i < old.size(); ++i)
      if (mathlib::length(old[i] - old[0]) > mathlib::length(old[far] - old[0])) far = i;
    const double span = mathlib::length(old[far] - old[0]);
    // A chart whose points all coincide has no turn or scale to check.
    if (span == 0.0) continue;
    const Vector2 d = old[far] - old[0], e = now[far] - now[0];
    const double scale = mathlib::length(e) / span;
    // The angle change rounded to quarter turns. Example: d (1,0), e (0,2) gives a turn of 1 and
    // scale 2.
    const int turn = int(std::lround((std::atan2(e.y, e.x) - std::atan2(d.y, d.x)) / (kPi / 2))) & 3;
    // The first moved chart measured sets the scale the others must match.
    if (check.commonScale == 0.0) check.commonScale = scale;
    if (std::fabs(scale - check.commonScale) > tolerance * check.commonScale) fault(c, "a scale of its own");
    for (size_t i = 0; i < old.size(); ++i) {
      const Vector2 expected = now[0] + quarterTurns(old[i] - old[0], turn) * scale;
      // The allowed error grows with the chart's scaled size.
      if (mathlib::length(now[i] - expected) > tolerance * (1.0 + scale * span)) {
        fault(c, "not congruent to its old self");
        break;
      }
    }
  }
  // The gap between a moved chart and every chart that is where it should be.
  std::vector<Box> boxes;
  for (const TileChart& chart : after) boxes.push_back(boxOf(chart));
  for (size_t a = 0; a < after.size(); ++a) {
    if (!moved[a]) continue;
    for (size_t b = 0; b < after.size(); ++b) {
      // Each moved pair is checked once (b after a); charts neither moved nor fixed are skipped.
      if (b == a || (!moved[b] && before[b].fixed <= 0) || (moved[b] && b < a)) continue;
      if (boxes[a].distance(boxes[b]) >= gap) continue;
      const double distance = chartDistance(after[a], after[b], gap);
      // Here tolerance is absolute.
      if (distance < gap - tolerance) {
        std::ostringstream text;
        text << "only " << distance << " from chart " << b << " (gap " << gap << ")";
        fault(a, text.str());
      }
    }
  }
  return check;
}

double packingEfficiency(const std::vector<TileChart>& charts) {
  double area = 0.0, side = 0.0;
  for (const TileChart& chart : charts) {
    for (const auto& t : chart.triangles)
      area += std::fabs(mathlib::cross(chart.uv[size_t(t[1])] - chart.uv[size_t(t[0])],
                                       chart.uv[size_t(t[2])] - chart.uv[size_t(t[0])])) / 2;
    // Side is the largest coordinate, so the square starts at the origin.
    for (const Vector2& p : chart.uv) side = std::max({side, p.x, p.y});
  }
  // No charts or no positive coordinate gives 0. A rectangle from (0,0) to (0.5,0.5) alone gives
  // 0.25 / 0.25 = 1.
  return side > 0 ? area / (side * side) : 0.0;
}

}  // namespace islandtiler_test
