// decimateToTarget: the decimation loop of one goal, with the checks that keep the mesh sound.
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "simplify/contraction.h"
#include "simplify/contraction_heap.h"
#include "simplify/pair_evaluation.h"
#include "simplify/work_state.h"

namespace simplify {

using mathlib::Vector3;

namespace {

// The pair being checked: f disappears into s, which moves to x.
struct Candidate {
  int32_t f, s;
  Vector3 x;
  int32_t contracted(int32_t v) const { return v == f ? s : v; }
};

// Outcome of the checks.
enum class Check { kAccepted, kRefused, kRefusedGeometry };

// Triangles of exactly one of the two face sets (they survive the contraction), in triangle order.
void survivingTriangles(const Work_& work, int32_t f, int32_t s, std::vector<int32_t>& out) {
  out.clear();
  std::set_symmetric_difference(work.faceSets.begin(f), work.faceSets.end(f), work.faceSets.begin(s),
                                work.faceSets.end(s), std::back_inserter(out));
}

// Whether surviving triangle t turns over or becomes degenerate; its corners after the
// contraction in `after`.
bool turnsOver(const Work_& work, const Candidate& pair, int32_t t, Vector3 (&after)[3]) {
  const Work_::Corners corners = work.cornersOf(t);
  Vector3 before[3];
  for (int k = 0; k < 3; ++k) {
    before[k] = work.positions[size_t(corners[k])];
    after[k] = corners[k] == pair.f || corners[k] == pair.s ? pair.x : before[k];
  }
  const Vector3 nBefore = cross(before[1] - before[0], before[2] - before[0]);
  const Vector3 nAfter = cross(after[1] - after[0], after[2] - after[0]);
  // Also true for a position that is not a number. The squared threshold gives the same answer as
  // length(nAfter) >= minimumDoubleArea without the root.
  return dot(nBefore, nAfter) < 0.0 || !(lengthSquared(nAfter) >= work.minimumSquaredDoubleArea);
}

// turnsOver for a triangle that holds v, one vertex of the pair, and not the other: only v's
// corner moves. The same arithmetic in the same order, without the corners after it: the refusal
// walks test millions of triangles.
inline bool movedCornerTurnsOver(const Work_& work, const Work_::Corners corners, int32_t v, const Vector3& x) {
  const Vector3& p0 = work.positions[size_t(corners[0])];
  const Vector3& p1 = work.positions[size_t(corners[1])];
  const Vector3& p2 = work.positions[size_t(corners[2])];
  const Vector3& a0 = corners[0] == v ? x : p0;
  const Vector3& a1 = corners[1] == v ? x : p1;
  const Vector3& a2 = corners[2] == v ? x : p2;
  const Vector3 nBefore = cross(p1 - p0, p2 - p0);
  const Vector3 nAfter = cross(a1 - a0, a2 - a0);
  return dot(nBefore, nAfter) < 0.0 || !(lengthSquared(nAfter) >= work.minimumSquaredDoubleArea);
}

// Asks for the corners of triangles [begin, end) and their positions, which lie far apart, before
// the triangles are tested.
void prefetchTriangles(const Work_& work, const int32_t* begin, const int32_t* end) {
  for (const int32_t* t = begin; t != end; ++t) __builtin_prefetch(work.cornersOf(*t).p);
  for (const int32_t* t = begin; t != end; ++t)
    for (int32_t c : work.cornersOf(*t)) __builtin_prefetch(&work.positions[size_t(c)]);
}

// With the envelope: no surviving triangle may turn over or become degenerate, nor leave the
// envelope. The triangles keep their order, since a turn-over and a triangle outside the envelope
// refuse the pair differently.
Check checkTrianglesInEnvelope(const Work_& work, const Candidate& pair, const std::vector<int32_t>& surviving,
                               const EnvelopeCheck& envelope) {
  prefetchTriangles(work, surviving.data(), surviving.data() + surviving.size());
  for (int32_t t : surviving) {
    Vector3 after[3];
    if (turnsOver(work, pair, t, after)) return Check::kRefusedGeometry;
    if (!envelope.isTrianglePermitted(after[0], after[1], after[2])) return Check::kRefused;
  }
  return Check::kAccepted;
}

// The vertex of the pair that moves farther to its new position.
int32_t fartherMoving(const Work_& work, const Candidate& pair) {
  const Vector3 toF = pair.x - work.positions[size_t(pair.f)], toS = pair.x - work.positions[size_t(pair.s)];
  return dot(toF, toF) >= dot(toS, toS) ? pair.f : pair.s;
}

// Without the envelope any one surviving triangle that turns over refuses the pair, whichever it
// is: the first such triangle of v (f or s), -1 when none of v's turns over.
int32_t turningTriangleOf(const Work_& work, const Candidate& pair, int32_t v) {
  const int32_t other = v == pair.f ? pair.s : pair.f;
  const int32_t* begin = work.faceSets.begin(v);
  const int32_t* end = work.faceSets.end(v);
  prefetchTriangles(work, begin, end);
  for (const int32_t* t = begin; t != end; ++t) {
    const Work_::Corners corners = work.cornersOf(*t);
    // A face set holds each living triangle of its vertex once, so one holding `other` collapses.
    if (corners[0] == other || corners[1] == other || corners[2] == other) continue;
    if (movedCornerTurnsOver(work, corners, v, pair.x)) return *t;
  }
  return -1;
}

// Without the envelope a pair is refused for its geometry when any one surviving triangle turns
// over, whatever the others do: the triangle that refused it last time, when it survives this
// contraction too and turns over again, settles the check without the walk of the others. Returns
// that triangle, -1 when it does not settle the check.
int32_t refusedAgain(Work_& work, const Candidate& pair, int32_t slot) {
  if (work.recentRefusals.empty()) return -1;
  const Work_::RecentRefusal& recent = work.recentRefusals[size_t(slot) & (work.recentRefusals.size() - 1)];
  if (recent.slot != slot) return -1;
  const int32_t t = recent.triangle;
  const bool ofF = work.faceSets.contains(pair.f, t);
  if (ofF == work.faceSets.contains(pair.s, t)) return -1;
  if (!movedCornerTurnsOver(work, work.cornersOf(t), ofF ? pair.f : pair.s, pair.x)) return -1;
  ++work.reusedRefusals;
  return t;
}

// Asks for what the next turn reads first about the heap's new top: its pair, and the entries
// of the shortcut tables for its slot (most turns end in a refusal, so the next one follows at once).
void prefetchTop(const Work_& work) {
  if (work.contractionHeap.empty()) return;
  const size_t slot = size_t(work.contractionHeap[0].pair);
  __builtin_prefetch(&work.pairs[slot]);
  if (work.keepPositions) __builtin_prefetch(&work.pairPositions[slot]);
  if (!work.recentPositions.empty()) __builtin_prefetch(&work.recentPositions[slot & (work.recentPositions.size() - 1)]);
  if (!work.recentRefusals.empty()) __builtin_prefetch(&work.recentRefusals[slot & (work.recentRefusals.size() - 1)]);
}

// The value index a corner of vertex v will hold after the contraction, in channel c.
int32_t mappedValue(const ChannelMerge& merge, const Candidate& pair, int32_t v, int32_t value) {
  if (v == pair.f) {
    if (const ChannelMerge::Replaced* r = merge.findReplaced(value)) return r->target;
    if (std::binary_search(merge.mergedSources.begin(), merge.mergedSources.end(), value)) return merge.mergedIndex;
  } else if (v == pair.s) {
    if (std::binary_search(merge.mergedOthers.begin(), merge.mergedOthers.end(), value)) return merge.mergedIndex;
  }
  return value;
}

// A corner's UV in channel c after the contraction: its value's new value when the merge gives
// it one, else the value as it stands.
const mathlib::VectorN& uvAfter(const ChannelMerge& merge, const std::vector<AttributeValue>& values, int32_t index) {
  if (index == merge.mergedIndex && !merge.mergedValue.empty()) return merge.mergedValue;
  for (const ChannelMerge::Replaced& r : merge.replaced)
    if (r.target == index) return r.value;
  for (const ChannelMerge::Kept& k : merge.keptFirst)
    if (k.index == index) return k.value;
  for (const ChannelMerge::Kept& k : merge.keptSecond)
    if (k.index == index) return k.value;
  return values[size_t(index)].value;
}

double uvTurn(const mathlib::VectorN& a, const mathlib::VectorN& b, const mathlib::VectorN& c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// No surviving triangle may turn over in a UV channel: the quadric places the new values for the
// least error, which near a curved mapping can lie beyond the ring around them.
bool checkUvTurns(const Work_& work, const Candidate& pair, const VertexPair& merges,
                  const std::vector<AttributeChannel>& channels, const std::vector<SimplifyTriangle>& triangles) {
  for (size_t c = 0; c < channels.size(); ++c) {
    if (channels[c].kind != kUvChannel) continue;
    const ChannelMerge& merge = merges.channels[c];
    const std::vector<AttributeValue>& values = channels[c].values;
    for (int32_t t : work.loop.surviving) {
      const SimplifyTriangle& tri = triangles[size_t(t)];
      const mathlib::VectorN* before[3];
      const mathlib::VectorN* after[3];
      for (int k = 0; k < 3; ++k) {
        const int32_t value = tri.cornerValue(int(c), k);
        before[k] = &values[size_t(value)].value;
        after[k] = &uvAfter(merge, values, mappedValue(merge, pair, tri.corners[k], value));
      }
      if (before[0]->size() < 2 || after[0]->size() < 2 || before[1]->size() < 2 || after[1]->size() < 2 ||
          before[2]->size() < 2 || after[2]->size() < 2)
        continue;
      const double turnBefore = uvTurn(*before[0], *before[1], *before[2]);
      const double turnAfter = uvTurn(*after[0], *after[1], *after[2]);
      if ((turnBefore > 0.0 && turnAfter <= 0.0) || (turnBefore < 0.0 && turnAfter >= 0.0)) return false;
    }
  }
  return true;
}

// ---- UV chart borders

// The UV border sides among the sides of `faces` that touch vertex f or s: corner(t, k, &vertex,
// &value) gives a corner's vertex and value index in the channel. A side is a border when no other
// side of the list has its pair of value indices (values belong to one vertex each, so the pair
// also names the edge); the sides of an edge at f or s all lie in the face sets of f and s.
template <typename Corner>
void uvBorderSides(const std::vector<int32_t>& faces, int32_t f, int32_t s, Corner corner,
                   std::vector<LoopScratch::UvSide>& out) {
  out.clear();
  for (int32_t t : faces) {
    for (int k = 0; k < 3; ++k) {
      int32_t a, b, va, vb;
      corner(t, k, &a, &va);
      corner(t, (k + 1) % 3, &b, &vb);
      if (a != f && a != s && b != f && b != s) continue;
      LoopScratch::UvSide side;
      side.key = SimplifyEdgeKey(va, vb).order;
      side.segment.valueA = va;
      side.segment.valueB = vb;
      side.segment.vertexA = a;
      side.segment.vertexB = b;
      out.push_back(side);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const LoopScratch::UvSide& x, const LoopScratch::UvSide& y) { return x.key < y.key; });
  size_t kept = 0;
  for (size_t i = 0; i < out.size();) {
    size_t end = i + 1;
    while (end < out.size() && out[end].key == out[i].key) ++end;
    if (end - i == 1) out[kept++] = out[i];
    i = end;
  }
  out.resize(kept);
}

// Enters every UV border segment of every UV channel into its channel's index.
void buildUvBorders(Work_& work, const std::vector<AttributeChannel>& channels,
                    const std::vector<SimplifyTriangle>& triangles) {
  work.uvBorders.assign(channels.size(), UvBorderIndex());
  work.onUvBorder.assign(work.positions.size(), 0);
  EdgeKeyTable<int32_t> uses;
  for (size_t c = 0; c < channels.size(); ++c) {
    if (channels[c].kind != kUvChannel) continue;
    const std::vector<AttributeValue>& values = channels[c].values;
    uses.clear();
    double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};
    bool any = false;
    for (const SimplifyTriangle& t : triangles) {
      if (!t.alive) continue;
      for (int k = 0; k < 3; ++k) {
        const int32_t value = t.cornerValue(int(c), k);
        ++uses[SimplifyEdgeKey(value, t.cornerValue(int(c), (k + 1) % 3)).order];
        const mathlib::VectorN& uv = values[size_t(value)].value;
        if (uv.size() < 2) continue;
        for (int d = 0; d < 2; ++d) {
          lo[d] = any ? std::min(lo[d], uv[d]) : uv[d];
          hi[d] = any ? std::max(hi[d], uv[d]) : uv[d];
        }
        any = true;
      }
    }
    int64_t borders = 0;
    for (const SimplifyTriangle& t : triangles)
      if (t.alive)
        for (int k = 0; k < 3; ++k)
          borders += *uses.find(SimplifyEdgeKey(t.cornerValue(int(c), k), t.cornerValue(int(c), (k + 1) % 3)).order) == 1;
    UvBorderIndex& index = work.uvBorders[c];
    index.reset(lo[0], lo[1], hi[0], hi[1], borders);
    for (const SimplifyTriangle& t : triangles) {
      if (!t.alive) continue;
      for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        const int32_t va = t.cornerValue(int(c), k), vb = t.cornerValue(int(c), next);
        if (*uses.find(SimplifyEdgeKey(va, vb).order) != 1) continue;
        const mathlib::VectorN& a = values[size_t(va)].value;
        const mathlib::VectorN& b = values[size_t(vb)].value;
        if (a.size() < 2 || b.size() < 2) continue;
        index.insert(UvSegment{va, vb, t.corners[k], t.corners[next], {}}, a.data(), b.data());
        work.onUvBorder[size_t(t.corners[k])] = work.onUvBorder[size_t(t.corners[next])] = 1;
      }
    }
  }
  work.uvBordersBuilt = true;
}

// The border segments near the segment pq that it crosses, other than those of f and s (the
// contraction replaces them), appended to `crossed`.
void crossedSegments(Work_& work, UvBorderIndex& index, const std::vector<AttributeValue>& values, int32_t f,
                     int32_t s, const double* p, const double* q, std::vector<int64_t>& crossed) {
  const double lo[2] = {std::min(p[0], q[0]), std::min(p[1], q[1])};
  const double hi[2] = {std::max(p[0], q[0]), std::max(p[1], q[1])};
  index.forEachNear(lo, hi, [&](int64_t key) {
    const UvSegment* other = index.findKey(key);
    if (other == nullptr || other->vertexA == f || other->vertexA == s || other->vertexB == f || other->vertexB == s)
      return;
    if (other->box[2] < lo[0] || other->box[0] > hi[0] || other->box[3] < lo[1] || other->box[1] > hi[1]) return;
    if (uvSegmentsCross(p, q, values[size_t(other->valueA)].value.data(), values[size_t(other->valueB)].value.data()))
      crossed.push_back(key);
  });
  (void)work;
}

// The number of pairs of the sides that cross; uv(value) gives a value's UV.
template <typename Uv>
int32_t crossingsAmong(const std::vector<LoopScratch::UvSide>& sides, Uv uv) {
  int32_t count = 0;
  for (size_t i = 0; i < sides.size(); ++i)
    for (size_t j = i + 1; j < sides.size(); ++j) {
      const mathlib::VectorN& p1 = uv(sides[i].segment.valueA);
      const mathlib::VectorN& p2 = uv(sides[i].segment.valueB);
      const mathlib::VectorN& q1 = uv(sides[j].segment.valueA);
      const mathlib::VectorN& q2 = uv(sides[j].segment.valueB);
      if (p1.size() >= 2 && p2.size() >= 2 && q1.size() >= 2 && q2.size() >= 2 &&
          uvSegmentsCross(p1.data(), p2.data(), q1.data(), q2.data()))
        ++count;
    }
  return count;
}

// No UV border that the contraction moves may cross a border segment (of another chart or of its
// own) that the borders at f and s did not already cross: a chart's border UVs moving into the
// packing gap would otherwise lay one chart over another.
bool checkUvBorders(Work_& work, const Candidate& pair, const VertexPair& merges,
                    const std::vector<AttributeChannel>& channels, const std::vector<SimplifyTriangle>& triangles) {
  LoopScratch& loop = work.loop;
  for (size_t c = 0; c < channels.size(); ++c) {
    if (channels[c].kind != kUvChannel) continue;
    const ChannelMerge& merge = merges.channels[c];
    const std::vector<AttributeValue>& values = channels[c].values;
    uvBorderSides(
        loop.surviving, pair.f, pair.s,
        [&](int32_t t, int k, int32_t* vertex, int32_t* value) {
          const SimplifyTriangle& tri = triangles[size_t(t)];
          *vertex = pair.contracted(tri.corners[k]);
          *value = mappedValue(merge, pair, tri.corners[k], tri.cornerValue(int(c), k));
        },
        loop.uvSides);
    loop.uvCrossed.clear();
    for (const LoopScratch::UvSide& side : loop.uvSides) {
      const mathlib::VectorN& p = uvAfter(merge, values, side.segment.valueA);
      const mathlib::VectorN& q = uvAfter(merge, values, side.segment.valueB);
      if (p.size() < 2 || q.size() < 2) continue;
      crossedSegments(work, work.uvBorders[c], values, pair.f, pair.s, p.data(), q.data(), loop.uvCrossed);
    }
    // The borders at s cross each other only where those at f and s did.
    const int32_t crossingsAfter = crossingsAmong(loop.uvSides, [&](int32_t value) -> const mathlib::VectorN& {
      return uvAfter(merge, values, value);
    });
    if (loop.uvCrossed.empty() && crossingsAfter == 0) continue;
    // Crossings that the borders had before the contraction (an input atlas that overlaps) may stay.
    loop.around.clear();
    std::set_union(work.faceSets.begin(pair.f), work.faceSets.end(pair.f), work.faceSets.begin(pair.s),
                   work.faceSets.end(pair.s), std::back_inserter(loop.around));
    uvBorderSides(
        loop.around, pair.f, pair.s,
        [&](int32_t t, int k, int32_t* vertex, int32_t* value) {
          const SimplifyTriangle& tri = triangles[size_t(t)];
          *vertex = tri.corners[k];
          *value = tri.cornerValue(int(c), k);
        },
        loop.uvOldSides);
    if (crossingsAfter > crossingsAmong(loop.uvOldSides, [&](int32_t value) -> const mathlib::VectorN& {
          return values[size_t(value)].value;
        }))
      return false;
    std::vector<int64_t>& crossed = loop.uvCrossed;
    std::sort(crossed.begin(), crossed.end());
    crossed.erase(std::unique(crossed.begin(), crossed.end()), crossed.end());
    for (int64_t key : crossed) {
      const UvSegment* other = work.uvBorders[c].findKey(key);
      const double* a = values[size_t(other->valueA)].value.data();
      const double* b = values[size_t(other->valueB)].value.data();
      bool before = false;
      for (const LoopScratch::UvSide& side : loop.uvOldSides) {
        const mathlib::VectorN& p = values[size_t(side.segment.valueA)].value;
        const mathlib::VectorN& q = values[size_t(side.segment.valueB)].value;
        if (p.size() >= 2 && q.size() >= 2 && uvSegmentsCross(p.data(), q.data(), a, b)) {
          before = true;
          break;
        }
      }
      if (!before) return false;
    }
  }
  return true;
}

// Before a contraction: every UV segment of a side at f or s leaves the indices.
void eraseUvBorders(Work_& work, int32_t f, int32_t s, const std::vector<AttributeChannel>& channels,
                    const std::vector<SimplifyTriangle>& triangles) {
  for (size_t c = 0; c < channels.size(); ++c) {
    if (channels[c].kind != kUvChannel) continue;
    for (int32_t v : {f, s})
      for (const int32_t* t = work.faceSets.begin(v); t != work.faceSets.end(v); ++t) {
        const SimplifyTriangle& tri = triangles[size_t(*t)];
        for (int k = 0; k < 3; ++k) {
          const int next = (k + 1) % 3;
          if (tri.corners[k] == f || tri.corners[k] == s || tri.corners[next] == f || tri.corners[next] == s)
            work.uvBorders[c].erase(tri.cornerValue(int(c), k), tri.cornerValue(int(c), next));
        }
      }
  }
}

// After a contraction: the border segments at s enter the indices with their new UVs.
void insertUvBorders(Work_& work, int32_t s, const std::vector<AttributeChannel>& channels,
                     const std::vector<SimplifyTriangle>& triangles) {
  LoopScratch& loop = work.loop;
  loop.list.assign(work.faceSets.begin(s), work.faceSets.end(s));
  for (size_t c = 0; c < channels.size(); ++c) {
    if (channels[c].kind != kUvChannel) continue;
    const std::vector<AttributeValue>& values = channels[c].values;
    uvBorderSides(
        loop.list, s, s,
        [&](int32_t t, int k, int32_t* vertex, int32_t* value) {
          const SimplifyTriangle& tri = triangles[size_t(t)];
          *vertex = tri.corners[k];
          *value = tri.cornerValue(int(c), k);
        },
        loop.uvSides);
    for (const LoopScratch::UvSide& side : loop.uvSides) {
      const mathlib::VectorN& a = values[size_t(side.segment.valueA)].value;
      const mathlib::VectorN& b = values[size_t(side.segment.valueB)].value;
      if (a.size() < 2 || b.size() < 2) continue;
      work.uvBorders[c].insert(side.segment, a.data(), b.data());
      work.onUvBorder[size_t(side.segment.vertexA)] = work.onUvBorder[size_t(side.segment.vertexB)] = 1;
    }
  }
}

// Every border edge that the contraction moves and that leads from the surviving vertex to a
// marked vertex must stay within the border envelope.
bool checkBorderEdges(Work_& work, const Candidate& pair, const VertexPair& merges, const DecimationContext& context,
                      const std::vector<SimplifyVertex>& vertices, const std::vector<SimplifyTriangle>& triangles) {
  LoopScratch& loop = work.loop;
  const int32_t uvCount = context.uvChannelCount;
  auto& sides = loop.borderSides;
  auto& pairs = loop.borderPairs;
  sides.clear();
  pairs.clear();
  for (int32_t t : loop.surviving) {
    const SimplifyTriangle& tri = triangles[size_t(t)];
    for (int k = 0; k < 3; ++k) {
      const int next = (k + 1) % 3;
      const int32_t a = pair.contracted(tri.corners[k]), b = pair.contracted(tri.corners[next]);
      if (!((a == pair.s && vertices[size_t(b)].envelopeFeature) || (b == pair.s && vertices[size_t(a)].envelopeFeature)))
        continue;
      sides.push_back({SimplifyEdgeKey(a, b).order, t, int32_t(pairs.size())});
      for (int32_t u = 0; u < uvCount; ++u) {
        const int c = context.firstUvChannel + u;
        const ChannelMerge& merge = merges.channels[size_t(c)];
        const int32_t va = mappedValue(merge, pair, tri.corners[k], tri.cornerValue(c, k));
        const int32_t vb = mappedValue(merge, pair, tri.corners[next], tri.cornerValue(c, next));
        pairs.push_back(SimplifyEdgeKey(va, vb).order);
      }
    }
  }
  std::sort(sides.begin(), sides.end(), [](const LoopScratch::BorderSide& x, const LoopScratch::BorderSide& y) {
    return x.key != y.key ? x.key < y.key : x.triangle < y.triangle;
  });
  for (size_t i = 0; i < sides.size();) {
    size_t end = i + 1;
    while (end < sides.size() && sides[end].key == sides[i].key) ++end;
    const size_t n = end - i;
    const SimplifyTriangle& t0 = triangles[size_t(sides[i].triangle)];
    bool border = n == 1;
    if (!border) {
      const SimplifyTriangle& t1 = triangles[size_t(sides[i + 1].triangle)];
      border = t0.surface != t1.surface ||
               (n == 2 && dot(work.shapes[size_t(sides[i].triangle)].normal,
                              work.shapes[size_t(sides[i + 1].triangle)].normal) < -0.99);
    }
    for (int32_t u = 0; u < uvCount && !border; ++u)
      for (size_t j = i + 1; j < end && !border; ++j)
        border = pairs[size_t(sides[j].uvPairs + u)] != pairs[size_t(sides[i].uvPairs + u)];
    if (border) {
      const SimplifyEdgeKey key(int32_t(sides[i].key >> 32), int32_t(sides[i].key & 0xffffffff));
      const Vector3 p1 = key.smaller == pair.s ? pair.x : work.positions[size_t(key.smaller)];
      const Vector3 p2 = key.larger == pair.s ? pair.x : work.positions[size_t(key.larger)];
      if (!context.envelope->isSegmentPermitted(p1, p2)) return false;
    }
    i = end;
  }
  return true;
}

// The number of edges that more than two triangles of f or s share, `oppositeCrowded` of them
// without f or s (each triangle of one of the two has one such side, which crowdingAfter sorted).
// The rest hold f or s and are counted per other corner, so that a fan of k triangles costs k here.
int32_t crowdedEdgesBefore(Work_& work, int32_t f, int32_t s, int32_t oppositeCrowded) {
  int32_t crowded = oppositeCrowded, shared = 0;
  for (int32_t v : {f, s}) {
    const int32_t other = v == f ? s : f;
    const int32_t mark = work.nextStamp();
    for (const int32_t* t = work.faceSets.begin(v); t != work.faceSets.end(v); ++t)
      for (int32_t c : work.cornersOf(*t)) {
        if (c == v) continue;
        if (c == other) {
          shared += v == f;
          continue;
        }
        if (work.stamps[size_t(c)] != mark) work.stamps[size_t(c)] = mark, work.counters[size_t(c)] = 0;
        if (++work.counters[size_t(c)] == 3) ++crowded;
      }
  }
  return crowded + (shared > 2);
}

// Triangles with the same three corners as an earlier one of the list.
int32_t doubledTriangles(Work_& work, const std::vector<int32_t>& faces) {
  work.loop.doubledChecked += int64_t(faces.size());
  std::vector<std::array<int32_t, 3>> sets;
  sets.reserve(faces.size());
  for (int32_t t : faces) {
    const Work_::Corners c = work.cornersOf(t);
    std::array<int32_t, 3> set{c[0], c[1], c[2]};
    std::sort(set.begin(), set.end());
    sets.push_back(set);
  }
  std::sort(sets.begin(), sets.end());
  return int32_t(sets.end() - std::unique(sets.begin(), sets.end()));
}

// What the surviving triangles would hold after the contraction that a sound surface has not:
// edges that more than two of them share, and triangles that repeat another's three corners.
struct Crowding {
  int32_t edges = 0;
  int32_t doubled = 0;
  int32_t neighbours = 0;  // of s after the contraction: the corners of the surviving triangles but s
  int32_t oppositeCrowded = 0;  // of `edges`, those without s (they hold neither f nor s before)
  bool any() const { return edges != 0 || doubled != 0; }
};

// The crowding after the contraction, found with one sort of the surviving triangles' opposite
// sides. All of it holds s: an edge (s, c) is shared by every triangle with c as a corner, and
// each triangle has one edge without s, which two triangles of the same corners share.
Crowding crowdingAfter(Work_& work, const Candidate& pair, const std::vector<int32_t>& surviving) {
  const int32_t mark = work.nextStamp();
  Crowding crowded;
  std::vector<int64_t>& opposite = work.loop.keys;
  opposite.clear();
  for (int32_t t : surviving) {
    int32_t others[2], n = 0;
    const Work_::Corners corners = work.cornersOf(t);
    for (int k = 0; k < 3; ++k) {
      const int32_t c = pair.contracted(corners[k]);
      if (c == pair.s) continue;
      if (n < 2) others[n++] = c;
      if (work.stamps[size_t(c)] != mark) work.stamps[size_t(c)] = mark, work.counters[size_t(c)] = 0, ++crowded.neighbours;
      if (++work.counters[size_t(c)] == 3) ++crowded.edges;
    }
    opposite.push_back(SimplifyEdgeKey(others[0], others[1]).order);
  }
  // Sorted, the triangles of one opposite edge lie together: a fan of k triangles round one edge
  // costs k log k here, not k^2.
  std::sort(opposite.begin(), opposite.end());
  work.loop.crowdingSteps += int64_t(opposite.size());
  for (size_t i = 0; i < opposite.size();) {
    size_t end = i + 1;
    while (end < opposite.size() && opposite[end] == opposite[i]) ++end;
    const int32_t same = int32_t(end - i);
    if (same > 2) ++crowded.edges, ++crowded.oppositeCrowded;
    crowded.doubled += same - 1;
    i = end;
  }
  return crowded;
}

// The contraction may neither make more edges of more than two triangles than there are, nor
// more triangles that repeat another's corners (as contracting any edge of a tetrahedron would).
bool checkEdgeSharing(Work_& work, const Candidate& pair) {
  LoopScratch& loop = work.loop;
  const Crowding after = crowdingAfter(work, pair, loop.surviving);
  // No vertex gathers more than maxValence neighbours unless one of the pair had more already.
  if (after.neighbours > work.options.maxValence && after.neighbours > work.neighbourSets.size(pair.f) &&
      after.neighbours > work.neighbourSets.size(pair.s))
    return false;
  if (!after.any()) return true;
  // The counts before are needed only where the contraction makes some: a fan round one edge makes
  // that edge crowded again at every contraction, but never a doubled triangle.
  if (after.edges > 0 && after.edges > crowdedEdgesBefore(work, pair.f, pair.s, after.oppositeCrowded)) return false;
  if (after.doubled == 0) return true;
  loop.around.clear();
  std::set_union(work.faceSets.begin(pair.f), work.faceSets.end(pair.f), work.faceSets.begin(pair.s),
                 work.faceSets.end(pair.s), std::back_inserter(loop.around));
  return after.doubled <= doubledTriangles(work, loop.around);
}

}  // namespace

int32_t decimateToTarget(Work& handle, std::vector<SimplifyVertex>& vertices, std::vector<AttributeChannel>& channels,
                         std::vector<SimplifyTriangle>& triangles, int32_t target, const DecimationContext& context) {
  Work_& work = workState(handle);
  if (int32_t(vertices.size()) != work.faceSets.listCount())
    throw std::invalid_argument("decimateToTarget: the vertex list is not the one the state was built on");
  if (context.envelope && (context.firstUvChannel < 0 || context.uvChannelCount < 0 ||
                           size_t(context.firstUvChannel) + size_t(context.uvChannelCount) > channels.size()))
    throw std::invalid_argument("decimateToTarget: the UV channels lie outside the channel list");
  if (context.envelope && work.shapes.size() != triangles.size())
    throw std::invalid_argument("decimateToTarget: an envelope needs a state built with the envelope option");
  work.bindRecords(vertices, triangles);
  work.minimumSquaredDoubleArea = squaredLengthThreshold(work.minimumDoubleArea);
  LoopScratch& loop = work.loop;
  clearRefusedPairs(work, vertices.size());
  const bool continuous = work.options.continuous;
  const bool uvChannels = std::any_of(channels.begin(), channels.end(),
                                      [](const AttributeChannel& c) { return c.kind == kUvChannel; });
  if (uvChannels && !work.uvBordersBuilt) buildUvBorders(work, channels, triangles);

  for (;;) {
    if (work.contractionHeap.empty() || work.triangleCount <= target) return 0;
    const int32_t slot = work.contractionHeap[0].pair;
    const double cost = work.contractionHeap[0].cost();
    const CandidatePair& top = work.pairs[size_t(slot)];
    const Candidate pair{top.first, top.second, candidatePosition(work, vertices, slot)};
    for (int32_t v : {pair.f, pair.s}) {
      work.faceSets.prefetchSpan(v);
      work.neighbourSets.prefetchSpan(v);
    }
    for (int32_t v : {pair.f, pair.s}) {
      work.faceSets.prefetchEntries(v);
      work.neighbourSets.prefetchEntries(v);
    }
    ++work.poppedPairs;
    bool completed = false;
    int32_t refusing = -1;
    Check check = Check::kRefusedGeometry;
    if (context.envelope == nullptr && work.reuseEvaluations) refusing = refusedAgain(work, pair, slot);
    // Without the envelope the triangles are walked straight from the two face sets, those of the
    // vertex that moves farther first: they turn over far more often, so most refusals are settled
    // before the surviving triangles are gathered, which only a pair that passes needs.
    if (refusing < 0 && context.envelope == nullptr) {
      const int32_t farther = fartherMoving(work, pair);
      refusing = turningTriangleOf(work, pair, farther);
      if (refusing < 0) refusing = turningTriangleOf(work, pair, farther == pair.f ? pair.s : pair.f);
    }
    if (refusing < 0) {
      survivingTriangles(work, pair.f, pair.s, loop.surviving);
      // A contraction that no triangle survives would take a whole piece of the surface away.
      if (loop.surviving.empty()) check = Check::kRefused;
      else if (context.envelope) check = checkTrianglesInEnvelope(work, pair, loop.surviving, *context.envelope);
      else check = Check::kAccepted;
    }
    if (check == Check::kAccepted && context.envelope &&
        (vertices[size_t(pair.f)].envelopeFeature || vertices[size_t(pair.s)].envelopeFeature)) {
      completeVertexPair(work, vertices, channels, triangles, top, pair.x, loop.current);
      completed = true;
      if (!checkBorderEdges(work, pair, loop.current, context, vertices, triangles)) check = Check::kRefused;
    }
    if (check == Check::kAccepted && uvChannels) {
      if (!completed) completeVertexPair(work, vertices, channels, triangles, top, pair.x, loop.current);
      completed = true;
      if (!checkUvTurns(work, pair, loop.current, channels, triangles)) check = Check::kRefusedGeometry;
      else if ((work.onUvBorder[size_t(pair.f)] || work.onUvBorder[size_t(pair.s)]) &&
               !checkUvBorders(work, pair, loop.current, channels, triangles))
        check = Check::kRefused;
    }
    if (check == Check::kAccepted && !checkEdgeSharing(work, pair)) check = Check::kRefused;

    if (check != Check::kAccepted) {
      ++work.refusedPairs;
      // Refused for its geometry, the pair may pass after a contraction next to it.
      // The refusing triangle serves the shortcut above alone: -1 with the envelope, which does
      // without it.
      if (check == Check::kRefusedGeometry && !continuous)
        refuseVertexPair(work, RefusedPair{cost, pair.x, pair.f, refusing, pair.s});
      else
        removeVertexPair(work, pair.f, pair.s);
      prefetchTop(work);
      continue;
    }
    if (!completed) completeVertexPair(work, vertices, channels, triangles, top, pair.x, loop.current);
    // Borders at s after the contraction come from borders at f or s before it.
    const bool uvBorder = uvChannels && (work.onUvBorder[size_t(pair.f)] || work.onUvBorder[size_t(pair.s)]);
    if (uvBorder) eraseUvBorders(work, pair.f, pair.s, channels, triangles);
    const bool goOn = applyContraction(work, loop.current, context, vertices, channels, triangles);
    if (uvBorder) insertUvBorders(work, pair.s, channels, triangles);
    if (!goOn) return -1;
    work.releaseHeapRoom();
    prefetchTop(work);
  }
}

}  // namespace simplify
