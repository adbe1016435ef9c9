#include "uvcore/mesh/border_crossing.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory_resource>
#include <set>
#include <utility>

namespace uvcore {

using mathlib::Vector2;

namespace {

// Sign of the side of x from the line through o towards d, rounded as double arithmetic rounds it.
int roundedSide(const Vector2& o, const Vector2& d, const Vector2& x) {
  const double c = (d.x - o.x) * (x.y - o.y) - (d.y - o.y) * (x.x - o.x);
  return (c > 0.0) - (c < 0.0);
}

// The same sign where rounding cannot have set it, else 0: the value must exceed 2^-40 of the
// sum of its two products' sizes (rounding moves it by under 2^-50 of that), and the products
// must be finite and far from underflow for that bound to hold. Where it is not 0 it is the
// exact sign and roundedSide's.
int clearSide(const Vector2& o, const Vector2& d, const Vector2& x) {
  const double l = (d.x - o.x) * (x.y - o.y), r = (d.y - o.y) * (x.x - o.x);
  const double scale = std::fabs(l) + std::fabs(r);
  if (!(scale >= 0x1p-960 && scale <= 0x1p960)) return 0;
  const double c = l - r, margin = 0x1p-40 * scale;
  return (c > margin) - (c < -margin);
}

bool shareVertex(const BorderSegment& s, const BorderSegment& t) {
  return s.a == t.a || s.a == t.b || s.b == t.a || s.b == t.b;
}

// Shamos-Hoey over the border edges, events in (u, v) order with the edges ending at a point
// taken out before those starting there go in. With every sign read clear, the edges in the
// status never touch, so their order along the sweep line holds, and the first crossing is
// between two edges that were neighbours in it.
class OrderedSweep {
 public:
  explicit OrderedSweep(const std::vector<BorderSegment>& border)
      : border_(border), buffer_(64 * border.size() + 64), status_(Below{this}, &buffer_) {}

  // With `countWinding`, also the winding number of the border round the part of the plane just
  // above each edge: `clear` only when every one is 0 or 1 (the border's turns must be +-1).
  BorderSweepAnswer run(bool countWinding);

 private:
  struct Edge {
    Vector2 left, right;   // ends in (u, v) order
    int32_t leftVertex, rightVertex;
    int32_t segment;       // in the border list
    int direction;         // +1 when left is the segment's p
  };
  struct Event {
    Vector2 at;
    bool starts;
    int32_t edge;
  };
  // Orders the status by the edges' places along the sweep line; only ever asked about the edge
  // being inserted against one already in.
  struct Below {
    const OrderedSweep* sweep;
    bool operator()(int32_t i, int32_t j) const {
      if (i == sweep->inserting_) return sweep->placeOfInserted(j) < 0;
      if (j == sweep->inserting_) return sweep->placeOfInserted(i) > 0;
      return false;
    }
  };
  using Status = std::pmr::set<int32_t, Below>;

  // Clear side of x from edge e: +1 above it (left of it going left to right), -1 below, 0 unclear.
  int side(int32_t e, const Vector2& x) const {
    const Edge& edge = edges_[e];
    const BorderSegment& s = border_[edge.segment];
    return edge.direction * clearSide(s.p, s.q, x);
  }
  // +1 when the edge being inserted goes above edge t, -1 below. An unclear place ends the sweep;
  // from then on the edge goes above every edge, which keeps the set's order whole.
  int placeOfInserted(int32_t t) const;
  BorderSweepAnswer checkPair(int32_t i, int32_t j) const;
  // Sets the winding above each edge that starts at `point` (all neighbours in the status, one of
  // them `member`), bottom up once all have gone in; false where one is not 0 or 1.
  bool windingsOfStartingEdges(Status::iterator member, const Vector2& point);

  const std::vector<BorderSegment>& border_;
  std::vector<Edge> edges_;
  std::pmr::monotonic_buffer_resource buffer_;
  Status status_;
  std::vector<Status::iterator> place_;
  std::vector<int> windingAbove_;
  int32_t inserting_ = -1;
  mutable bool undecided_ = false;
};

int OrderedSweep::placeOfInserted(int32_t t) const {
  if (undecided_) return 1;
  const Edge& s = edges_[inserting_];
  int place = side(t, s.left);
  // Two edges leaving one vertex: the one turning left of the other lies above it.
  if (place == 0 && edges_[t].leftVertex == s.leftVertex) place = side(t, s.right);
  if (place == 0) undecided_ = true;
  return place == 0 ? 1 : place;
}

BorderSweepAnswer OrderedSweep::checkPair(int32_t i, int32_t j) const {
  const BorderSegment &s = border_[edges_[i].segment], &t = border_[edges_[j].segment];
  if (shareVertex(s, t)) return BorderSweepAnswer::clear;   // the ranges test never counts them
  const int a = clearSide(s.p, s.q, t.p), b = clearSide(s.p, s.q, t.q);
  const int c = clearSide(t.p, t.q, s.p), d = clearSide(t.p, t.q, s.q);
  // Apart where either one's ends lie clearly on one side of the other's line, whatever the
  // other two signs (an end on the line of an edge it does not reach is no touching).
  if ((a != 0 && a == b) || (c != 0 && c == d)) return BorderSweepAnswer::clear;
  if (a == 0 || b == 0 || c == 0 || d == 0) return BorderSweepAnswer::undecided;
  return BorderSweepAnswer::crosses;
}

BorderSweepAnswer OrderedSweep::run(bool countWinding) {
  auto before = [](const Vector2& l, const Vector2& r) { return l.x < r.x || (l.x == r.x && l.y < r.y); };
  std::vector<Event> events;
  edges_.reserve(border_.size());
  events.reserve(2 * border_.size());
  for (size_t i = 0; i < border_.size(); ++i) {
    const BorderSegment& s = border_[i];
    // An edge of no length is on no side of anything: it never crosses (its ends' other edges
    // touch there, which the sweep leaves to the ranges test).
    if (s.p.x == s.q.x && s.p.y == s.q.y) continue;
    const bool pFirst = before(s.p, s.q);
    const int32_t e = int32_t(edges_.size());
    edges_.push_back({pFirst ? s.p : s.q, pFirst ? s.q : s.p, pFirst ? s.a : s.b, pFirst ? s.b : s.a, int32_t(i),
                      pFirst ? 1 : -1});
    events.push_back({edges_.back().left, true, e});
    events.push_back({edges_.back().right, false, e});
  }
  std::sort(events.begin(), events.end(), [&](const Event& l, const Event& r) {
    if (before(l.at, r.at)) return true;
    if (before(r.at, l.at)) return false;
    return l.starts != r.starts ? r.starts : l.edge < r.edge;
  });
  place_.assign(edges_.size(), status_.end());
  if (countWinding) windingAbove_.assign(edges_.size(), 0);
  for (size_t k = 0; k < events.size(); ++k) {
    const Event& event = events[k];
    const int32_t e = event.edge;
    if (!event.starts) {
      const auto at = place_[e];
      const auto above = std::next(at);
      const bool hasBelow = at != status_.begin(), hasAbove = above != status_.end();
      const int32_t below = hasBelow ? *std::prev(at) : -1;
      status_.erase(at);
      if (hasBelow && hasAbove) {
        const BorderSweepAnswer answer = checkPair(below, *above);
        if (answer != BorderSweepAnswer::clear) return answer;
      }
      // The vertex the edge ends at must lie clear of its neighbours (unless one ends there too):
      // where no edge starts at it, no insertion reads its place.
      const int32_t vertex = edges_[e].rightVertex;
      for (const int32_t n : {below, hasAbove ? *above : -1})
        if (n >= 0 && edges_[n].rightVertex != vertex && side(n, event.at) == 0) return BorderSweepAnswer::undecided;
      continue;
    }
    inserting_ = e;
    const auto [at, inserted] = status_.insert(e);
    if (undecided_ || !inserted) return BorderSweepAnswer::undecided;
    place_[e] = at;
    if (at != status_.begin()) {
      const BorderSweepAnswer answer = checkPair(*std::prev(at), e);
      if (answer != BorderSweepAnswer::clear) return answer;
    }
    if (std::next(at) != status_.end()) {
      const BorderSweepAnswer answer = checkPair(e, *std::next(at));
      if (answer != BorderSweepAnswer::clear) return answer;
    }
    const bool lastAtPoint = k + 1 == events.size() || events[k + 1].at.x != event.at.x || events[k + 1].at.y != event.at.y;
    if (countWinding && lastAtPoint && !windingsOfStartingEdges(at, event.at)) return BorderSweepAnswer::undecided;
  }
  return BorderSweepAnswer::clear;
}

bool OrderedSweep::windingsOfStartingEdges(Status::iterator member, const Vector2& point) {
  auto startsHere = [&](int32_t edge) { return edges_[edge].left.x == point.x && edges_[edge].left.y == point.y; };
  auto at = member;
  while (at != status_.begin() && startsHere(*std::prev(at))) --at;
  for (; at != status_.end() && startsHere(*at); ++at) {
    // Crossing an edge upwards adds 1 where it runs left to right, as a counter-clockwise loop's
    // lower side does; below every edge the plane is outside the layout.
    const int turns = border_[edges_[*at].segment].turns * edges_[*at].direction;
    const int below = at == status_.begin() ? 0 : windingAbove_[*std::prev(at)];
    windingAbove_[*at] = below + turns;
    if ((turns != 1 && turns != -1) || windingAbove_[*at] < 0 || windingAbove_[*at] > 1) return false;
  }
  return true;
}

}  // namespace

bool collectBorderSegments(std::vector<BorderSegment>& border, const VertexUvMap& uv, const TriangleList& triangles) {
  // The undirected edges one triangle uses, found by sorting all of them.
  std::vector<std::pair<int32_t, int32_t>> edges;
  edges.reserve(3 * triangles.size());
  for (const TriangleRecord& t : triangles)
    for (int k = 0; k < 3; ++k) {
      const int32_t a = t.vertices[k], b = t.vertices[(k + 1) % 3];
      edges.emplace_back(std::min(a, b), std::max(a, b));
    }
  std::sort(edges.begin(), edges.end());
  border.clear();
  for (size_t i = 0; i < edges.size();) {
    size_t j = i + 1;
    while (j < edges.size() && edges[j] == edges[i]) ++j;
    if (j - i == 1) {
      const auto p = uv.find(edges[i].first), q = uv.find(edges[i].second);
      if (p == uv.end() || q == uv.end()) return false;
      const Vector2 &pu = p->second, &qu = q->second;
      if (!std::isfinite(pu.x) || !std::isfinite(pu.y) || !std::isfinite(qu.x) || !std::isfinite(qu.y)) return false;
      border.push_back({edges[i].first, edges[i].second, pu, qu});
    }
    i = j;
  }
  return true;
}

bool borderCrossesByRanges(const std::vector<BorderSegment>& border) {
  std::vector<size_t> order(border.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto lowU = [&](size_t i) { return std::min(border[i].p.x, border[i].q.x); };
  std::sort(order.begin(), order.end(), [&](size_t l, size_t r) { return lowU(l) < lowU(r); });
  // Proper crossings only: touching at a point is not a fold, and rounding would make it flicker.
  auto cross = [](const BorderSegment& s, const BorderSegment& t) {
    return roundedSide(s.p, s.q, t.p) * roundedSide(s.p, s.q, t.q) < 0 &&
           roundedSide(t.p, t.q, s.p) * roundedSide(t.p, t.q, s.q) < 0;
  };
  std::vector<size_t> active;   // segments whose u range may still meet the next one's
  for (const size_t i : order) {
    const BorderSegment& s = border[i];
    size_t kept = 0;
    for (const size_t k : active) {
      const BorderSegment& t = border[k];
      if (std::max(t.p.x, t.q.x) < lowU(i)) continue;   // ends before every later segment starts
      active[kept++] = k;
      if (shareVertex(s, t)) continue;
      if (std::max(t.p.y, t.q.y) < std::min(s.p.y, s.q.y) || std::max(s.p.y, s.q.y) < std::min(t.p.y, t.q.y)) continue;
      if (cross(s, t)) return true;
    }
    active.resize(kept);
    active.push_back(i);
  }
  return false;
}

BorderSweepAnswer sweepBorderForCrossing(const std::vector<BorderSegment>& border) {
  return OrderedSweep(border).run(false);
}

bool layoutCoversNoPointTwice(const VertexUvMap& uv, const TriangleList& triangles) {
  // Each triangle's edges with the way it runs along them, (a, b, +1) for a to b with a < b.
  struct Run {
    int32_t a, b;
    int turn;
    bool operator<(const Run& r) const { return a != r.a ? a < r.a : b < r.b; }
  };
  std::vector<Run> runs;
  runs.reserve(3 * triangles.size());
  for (const TriangleRecord& t : triangles) {
    const Vector2* corner[3];
    for (int k = 0; k < 3; ++k) {
      const auto it = uv.find(t.vertices[k]);
      if (it == uv.end() || !std::isfinite(it->second.x) || !std::isfinite(it->second.y)) return false;
      corner[k] = &it->second;
    }
    if (clearSide(*corner[0], *corner[1], *corner[2]) <= 0) return false;
    for (int k = 0; k < 3; ++k) {
      const int32_t a = t.vertices[k], b = t.vertices[(k + 1) % 3];
      runs.push_back(a < b ? Run{a, b, 1} : Run{b, a, -1});
    }
  }
  std::sort(runs.begin(), runs.end());
  std::vector<BorderSegment> border;
  for (size_t i = 0; i < runs.size();) {
    int turns = 0;
    size_t j = i;
    for (; j < runs.size() && runs[j].a == runs[i].a && runs[j].b == runs[i].b; ++j) turns += runs[j].turn;
    if (turns < -1 || turns > 1) return false;
    if (turns != 0) border.push_back({runs[i].a, runs[i].b, uv.find(runs[i].a)->second, uv.find(runs[i].b)->second, turns});
    i = j;
  }
  return OrderedSweep(border).run(true) == BorderSweepAnswer::clear;
}

}  // namespace uvcore
