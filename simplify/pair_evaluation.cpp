#include "simplify/pair_evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "mathlib/geometry.h"
#include "simplify/contraction_heap.h"
#include "simplify/small_solve.h"

namespace simplify {

using mathlib::Vector3;
using mathlib::VectorN;

namespace {

// A solve counts when its row-scaled determinant is clearly away from zero.
constexpr double kSolveThreshold = 1e-5;

// What one evaluation reads.
struct PairInputs {
  Work_& work;
  const std::vector<SimplifyVertex>& vertices;
  const std::vector<AttributeChannel>& channels;
  const std::vector<SimplifyTriangle>& triangles;

  const SimplifyTriangle& triangle(int32_t t) const { return triangles[size_t(t)]; }
  const AttributeQuadric& valueQuadric(size_t channel, int32_t value) const {
    return channels[channel].values[size_t(value)].quadric;
  }
};

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The value index that triangle t uses in channel c at its corner holding vertex v.
int32_t valueAt(const SimplifyTriangle& t, int c, int32_t v) {
  for (int k = 0; k < 3; ++k)
    if (t.corners[k] == v) return t.cornerValue(c, k);
  return -1;
}

bool usesValue(const SimplifyTriangle& t, int c, int32_t value) {
  return t.cornerValue(c, 0) == value || t.cornerValue(c, 1) == value || t.cornerValue(c, 2) == value;
}

void addPositionPart(Quadric& q, const AttributeQuadric& aq) {
  if (!aq.hasComponents()) return;
  for (int i = 0; i < 6; ++i) q.A[i] += aq.A()[i];
  for (int i = 0; i < 3; ++i) q.b[i] += aq.b()[i];
  q.c += aq.c();
}

// out = a + b (no components when neither has any).
void assignSum(AttributeQuadric& out, const AttributeQuadric& a, const AttributeQuadric& b) {
  if (!a.hasComponents() && !b.hasComponents()) {
    out.clear();
    return;
  }
  out = a;
  out += b;
}

// The entry of `index` in an ascending list, inserted in order when missing.
template <typename Entry>
Entry& entryFor(ReusedList<Entry>& list, int32_t index) {
  for (Entry& e : list)
    if (e.index == index) return e;
  list.add().index = index;
  for (size_t i = list.size() - 1; i > 0 && list[i - 1].index > index; --i) std::swap(list[i - 1], list[i]);
  for (Entry& e : list)
    if (e.index == index) return e;
  return list[0];  // not reached
}

void insertSorted(std::vector<int32_t>& set, int32_t value) {
  const auto at = std::lower_bound(set.begin(), set.end(), value);
  if (at == set.end() || *at != value) set.insert(at, value);
}

// Continuous mode: out += the channel-c quadrics of the triangles of S that use `value` at a
// corner and do not use `excluded` (-1: no exclusion), in triangle order.
void addUserQuadrics(AttributeQuadric& out, const PairInputs& mesh, int c, int32_t value, int32_t excluded) {
  for (int32_t t : mesh.work.scratch.faces) {
    const SimplifyTriangle& tri = mesh.triangle(t);
    if (usesValue(tri, c, value) && (excluded < 0 || !usesValue(tri, c, excluded)))
      out += mesh.work.triangleQuadrics[size_t(t)].channelQuadrics[size_t(c)];
  }
}

// Channel c of the pair (a first, b second): which values are replaced, kept or merged, and the
// quadric of each; the quadrics' position parts join q.
void buildChannelMerge(const PairInputs& mesh, int c, int32_t a, int32_t b, ChannelMerge& merge, ChannelTerms& terms,
                       Quadric& q) {
  Work_& work = mesh.work;
  EvaluationScratch& scratch = work.scratch;
  const bool continuous = work.options.continuous;
  merge.clear();
  terms.replaced.clear();
  terms.keptFirst.clear();
  terms.keptSecond.clear();
  terms.merged.clear();

  const bool seam = mesh.vertices[size_t(a)].attributes().seamChannels[size_t(c)] ||
                    mesh.vertices[size_t(b)].attributes().seamChannels[size_t(c)];
  if (!seam) {
    // One value on each side: the first vertex's value is replaced by the second's.
    ChannelMerge::Replaced& r = merge.replaced.add();
    r.index = valueAt(mesh.triangle(*work.faceSets.begin(a)), c, a);
    r.target = valueAt(mesh.triangle(*work.faceSets.begin(b)), c, b);
    AttributeQuadric& rq = terms.replaced.add();
    if (continuous) {
      rq.clear();
      for (int32_t t : scratch.faces) rq += work.triangleQuadrics[size_t(t)].channelQuadrics[size_t(c)];
    } else {
      assignSum(rq, mesh.valueQuadric(size_t(c), r.index), mesh.valueQuadric(size_t(c), r.target));
    }
    addPositionPart(q, rq);
    return;
  }

  // Along the edge: each triangle of both vertices replaces a's value on its edge by b's (a later
  // triangle overwrites an earlier target for the same value).
  std::vector<int32_t>& targets = scratch.targets;
  targets.clear();
  const int32_t* fa = work.faceSets.begin(a);
  const int32_t* faEnd = work.faceSets.end(a);
  const int32_t* fb = work.faceSets.begin(b);
  const int32_t* fbEnd = work.faceSets.end(b);
  for (const int32_t *i = fa, *j = fb; i != faEnd && j != fbEnd;) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      const SimplifyTriangle& t = mesh.triangle(*i);
      const int k = edgeCorner(t, a, b);
      const int other = (k + 1) % 3;
      const int32_t ia = t.corners[k] == a ? t.cornerValue(c, k) : t.cornerValue(c, other);
      const int32_t ib = t.corners[k] == a ? t.cornerValue(c, other) : t.cornerValue(c, k);
      entryFor(merge.replaced, ia).target = ib;
      insertSorted(targets, ib);
      ++i;
      ++j;
    }
  }
  for (const int32_t* i = fa; i != faEnd; ++i) {
    const int32_t value = valueAt(mesh.triangle(*i), c, a);
    if (!merge.findReplaced(value)) entryFor(merge.keptFirst, value);
  }
  for (const int32_t* j = fb; j != fbEnd; ++j) {
    const int32_t value = valueAt(mesh.triangle(*j), c, b);
    if (!std::binary_search(targets.begin(), targets.end(), value)) entryFor(merge.keptSecond, value);
  }

  // Two values on one side meet one on the other: the three become one value.
  const size_t replacedCount = merge.replaced.size();
  if (replacedCount != targets.size() && replacedCount + targets.size() == 3) {
    for (const auto& r : merge.replaced) merge.mergedSources.push_back(r.index);
    merge.mergedIndex = targets[0];
    merge.mergedOthers.assign(targets.begin() + 1, targets.end());
    std::vector<int32_t>& all = scratch.indices;  // U: the sources and the targets, ascending
    all.assign(merge.mergedSources.begin(), merge.mergedSources.end());
    for (int32_t t : targets) insertSorted(all, t);
    if (continuous) {
      for (int32_t t : scratch.faces) {
        const SimplifyTriangle& tri = mesh.triangle(t);
        for (int32_t value : all)
          if (usesValue(tri, c, value)) {
            terms.merged += work.triangleQuadrics[size_t(t)].channelQuadrics[size_t(c)];
            break;
          }
      }
    } else {
      for (int32_t value : all) terms.merged += mesh.valueQuadric(size_t(c), value);
    }
  }

  for (const auto& r : merge.replaced) {
    AttributeQuadric& rq = terms.replaced.add();
    rq.clear();
    if (continuous) {
      addUserQuadrics(rq, mesh, c, r.index, -1);
      addUserQuadrics(rq, mesh, c, r.target, r.index);
    } else {
      assignSum(rq, mesh.valueQuadric(size_t(c), r.index), mesh.valueQuadric(size_t(c), r.target));
    }
  }
  auto keptQuadrics = [&](const ReusedList<ChannelMerge::Kept>& kept, ReusedList<AttributeQuadric>& out) {
    for (const auto& k : kept) {
      AttributeQuadric& kq = out.add();
      if (continuous) {
        kq.clear();
        addUserQuadrics(kq, mesh, c, k.index, -1);
      } else {
        kq = mesh.valueQuadric(size_t(c), k.index);
      }
    }
  };
  keptQuadrics(merge.keptFirst, terms.keptFirst);
  keptQuadrics(merge.keptSecond, terms.keptSecond);
  for (const AttributeQuadric& x : terms.replaced) addPositionPart(q, x);
  for (const AttributeQuadric& x : terms.keptFirst) addPositionPart(q, x);
  for (const AttributeQuadric& x : terms.keptSecond) addPositionPart(q, x);
  addPositionPart(q, terms.merged);
}

// The position quadric of the pair and every attribute term: Q, W (weights), V (values) and the
// channel merges. `faces` (the union of both face sets) is filled when a mode needs it.
void buildPairTerms(const PairInputs& mesh, int32_t a, int32_t b, VertexPair& pair, Quadric& q) {
  Work_& work = mesh.work;
  EvaluationScratch& scratch = work.scratch;
  const SimplifyVertex& va = mesh.vertices[size_t(a)];
  const SimplifyVertex& vb = mesh.vertices[size_t(b)];
  pair.first = a;
  pair.second = b;

  const bool continuous = work.options.continuous;
  std::vector<int32_t>& faces = scratch.faces;
  faces.clear();
  if (continuous || work.options.preserveVolume) {
    std::set_union(work.faceSets.begin(a), work.faceSets.end(a), work.faceSets.begin(b), work.faceSets.end(b),
                   std::back_inserter(faces));
  }
  if (!continuous) {
    q = va.quadric;
    q += vb.quadric;
    assignSum(scratch.weightSum, va.attributes().weightQuadric, vb.attributes().weightQuadric);
    assignSum(scratch.valueSum, va.attributes().valueQuadric, vb.attributes().valueQuadric);
  } else {
    q.setZero();
    scratch.weightSum.clear();
    scratch.valueSum.clear();
    for (int32_t t : faces) {
      const TriangleQuadrics& tq = work.triangleQuadrics[size_t(t)];
      q += tq.quadric;
      scratch.weightSum += tq.weightQuadric;
      scratch.valueSum += tq.valueQuadric;
    }
    q += va.quadric;
    q += vb.quadric;
    // Both vertex quadrics hold the edge's own term once; the pair counts it once.
    if (const Quadric* edge = work.edgeQuadrics.find(SimplifyEdgeKey(a, b).order)) q -= *edge;
  }
  addPositionPart(q, scratch.valueSum);

  const size_t channelCount = mesh.channels.size();
  pair.channels.resize(channelCount);
  if (scratch.terms.size() < channelCount) scratch.terms.resize(channelCount);
  for (size_t c = 0; c < channelCount; ++c) buildChannelMerge(mesh, int(c), a, b, pair.channels[c], scratch.terms[c], q);
}

// Solves M x = -r; false when it is singular. Apart from the bordered solve below and inline:
// nearly every evaluation of a mesh without attributes solves one or two of these.
inline bool solvePosition(const double M[6], const double r[3], Vector3& x) {
  double A[3][3], rhs[3], y[3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) A[i][j] = M[Quadric::kIndex[i][j]];
    rhs[i] = -r[i];
  }
  if (!(std::fabs(solveSmallSystem<3>(A, rhs, y, kSolveThreshold)) > kSolveThreshold)) return false;
  x = Vector3(y[0], y[1], y[2]);
  return isFinite(x);
}

// Solves M x = -r, bordered by the volume row when one is given; false when it is singular.
bool solvePosition(const double M[6], const double r[3], const Vector3* volumeRow, double volumeOffset, Vector3& x) {
  if (!volumeRow) return solvePosition(M, r, x);
  const double g[3] = {volumeRow->x, volumeRow->y, volumeRow->z};
  double A[4][4], rhs[4], y[4];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) A[i][j] = M[Quadric::kIndex[i][j]];
    A[i][3] = A[3][i] = g[i];
    rhs[i] = -r[i];
  }
  A[3][3] = 0.0;
  rhs[3] = -volumeOffset;
  if (!(std::fabs(solveSmallSystem<4>(A, rhs, y, kSolveThreshold)) > kSolveThreshold)) return false;
  x = Vector3(y[0], y[1], y[2]);
  return isFinite(x);
}

// On the edge's line when the position system is singular, the midpoint when that is too.
Vector3 fallbackPosition(const Work_& work, int32_t a, int32_t b, double M[6], double r[3]) {
  const Vector3& pa = work.positions[size_t(a)];
  const Vector3& pb = work.positions[size_t(b)];
  // Two planes along the line through a and b.
  const Vector3 e = pb - pa;
  const Vector3 u = normalize(mathlib::anyPerpendicular(e));
  const Vector3 w = normalize(cross(e, u));
  for (const Quadric& plane : {planeQuadric(u, pa), planeQuadric(w, pa)}) {
    for (int i = 0; i < 6; ++i) M[i] += plane.A[i];
    for (int i = 0; i < 3; ++i) r[i] += plane.b[i];
  }
  Vector3 x;
  if (solvePosition(M, r, x)) return x;
  return (pa + pb) / 2.0;
}

// The position that minimises Q alone (no attribute terms, no volume).
Vector3 optimalPositionOf(const Work_& work, int32_t a, int32_t b, const Quadric& q) {
  double M[6], r[3];
  for (int i = 0; i < 6; ++i) M[i] = q.A[i];
  for (int i = 0; i < 3; ++i) r[i] = q.b[i];
  Vector3 x;
  if (!solvePosition(M, r, x)) x = fallbackPosition(work, a, b, M, r);
  return x;
}

// The position that minimises the pair's total error with every attribute at its own optimum
// and, with Preserve Volume, the enclosed volume kept.
Vector3 optimalPosition(const PairInputs& mesh, int32_t a, int32_t b, const Quadric& q) {
  Work_& work = mesh.work;
  double M[6], r[3];
  for (int i = 0; i < 6; ++i) M[i] = q.A[i];
  for (int i = 0; i < 3; ++i) r[i] = q.b[i];
  for (const ChannelTerms& terms : work.scratch.terms) {
    for (const AttributeQuadric& x : terms.replaced) eliminateAttributes(M, r, x);
    for (const AttributeQuadric& x : terms.keptFirst) eliminateAttributes(M, r, x);
    for (const AttributeQuadric& x : terms.keptSecond) eliminateAttributes(M, r, x);
    eliminateAttributes(M, r, terms.merged);
  }
  eliminateAttributes(M, r, work.scratch.valueSum);

  Vector3 x;
  if (!work.options.preserveVolume) {
    if (!solvePosition(M, r, nullptr, 0.0, x)) x = fallbackPosition(work, a, b, M, r);
    return x;
  }
  Vector3 g(0.0);
  double d = 0.0;
  for (int32_t t : work.scratch.faces) {
    const TriangleShape& shape = work.shapes[size_t(t)];
    g += shape.volumeNormal();
    d += shape.volumeOffset(mesh.vertices[size_t(mesh.triangle(t).corners[0])].position);
  }
  if (solvePosition(M, r, &g, d, x)) return x;
  if (!solvePosition(M, r, nullptr, 0.0, x)) x = fallbackPosition(work, a, b, M, r);
  // The bordered system counts as singular where the fan is flat or evenly curved: the position
  // found without it then moves along the volume gradient onto the volume-keeping plane, so that
  // the option holds there too.
  const double gg = dot(g, g);
  if (gg > 0.0) {
    const Vector3 kept = x - g * ((dot(g, x) + d) / gg);
    if (isFinite(kept)) x = kept;
  }
  return x;
}

// The new values of the pair at x and its cost. A preserved second vertex keeps its own position
// and values; only the first vertex's values that move to it are optimised there.
double pairValuesAndCost(const PairInputs& mesh, VertexPair& pair, const Quadric& q) {
  Work_& work = mesh.work;
  const WorkOptions& options = work.options;
  const SimplifyVertex& second = mesh.vertices[size_t(pair.second)];
  const bool fixed = work.preserved[size_t(pair.second)] != 0;
  const Vector3& x = pair.position;
  // A value moving to a preserved vertex that already has it (current >= 0) keeps it; any other
  // takes the optimum of its quadric at x, clamped to the colour range.
  auto settle = [&](VectorN& value, const AttributeQuadric& aq, const AttributeChannel& channel, int32_t current) {
    if (fixed && current >= 0) {
      value = channel.values[size_t(current)].value;
    } else {
      value.clear();
      optimalAttributes(value, aq, x);
      clampAttributeValue(value, channel.kind, options.colourLow, options.colourHigh);
    }
    return attributeCost(aq, value, x);
  };

  double cost = positionCost(q, x);
  for (size_t c = 0; c < pair.channels.size(); ++c) {
    ChannelMerge& merge = pair.channels[c];
    const ChannelTerms& terms = work.scratch.terms[c];
    const AttributeChannel& channel = mesh.channels[c];
    for (size_t i = 0; i < merge.replaced.size(); ++i)
      cost += settle(merge.replaced[i].value, terms.replaced[i], channel, merge.replaced[i].target);
    for (size_t i = 0; i < merge.keptFirst.size(); ++i)
      cost += settle(merge.keptFirst[i].value, terms.keptFirst[i], channel, -1);
    for (size_t i = 0; i < merge.keptSecond.size(); ++i)
      cost += settle(merge.keptSecond[i].value, terms.keptSecond[i], channel, merge.keptSecond[i].index);
    // At a preserved vertex the merge target is one of its own values: a preserved polygon may use
    // it, so it stays as it is.
    if (merge.isMerge()) cost += settle(merge.mergedValue, terms.merged, channel, merge.mergedIndex);
  }
  if (fixed) {
    pair.weights = second.attributes().weights;
    pair.values = second.attributes().values;
  } else {
    pair.weights.clear();
    optimalAttributes(pair.weights, work.scratch.weightSum, x);
    pair.values.clear();
    optimalAttributes(pair.values, work.scratch.valueSum, x);
  }
  cost += attributeCost(work.scratch.valueSum, pair.values, x);
  if (q.weight > 0.0) cost /= q.weight;
  // A cost that is not a number would break the heap's order: such a pair goes last.
  return std::isnan(cost) ? HUGE_VAL : cost;
}

}  // namespace

const ChannelMerge::Replaced* ChannelMerge::findReplaced(int32_t index) const {
  for (const Replaced& r : replaced)
    if (r.index == index) return &r;
  return nullptr;
}

void ChannelMerge::clear() {
  replaced.clear();
  keptFirst.clear();
  keptSecond.clear();
  mergedSources.clear();
  mergedOthers.clear();
  mergedIndex = -1;
  mergedValue.clear();
}

int32_t evaluateVertexPair(Work_& work, const std::vector<SimplifyVertex>& vertices,
                           const std::vector<AttributeChannel>& channels,
                           const std::vector<SimplifyTriangle>& triangles, int32_t a, int32_t b,
                           Neighbour* entry) {
  if (work.preserved[size_t(a)] && work.preserved[size_t(b)]) return -1;
  if (work.preserved[size_t(a)]) std::swap(a, b);
  const PairInputs mesh{work, vertices, channels, triangles};
  Vector3 x;
  double cost;
  if (work.geometryOnly) {
    // No attribute, weight or morph term and no mode that adds one: the metric is Q alone, and
    // this is the general path below with every attribute step empty. The sum starts as a copy:
    // a quadric zeroed first was a string store per evaluation, slow to start for 11 words.
    Quadric q = vertices[size_t(a)].quadric;
    q += vertices[size_t(b)].quadric;
    x = work.preserved[size_t(b)] ? work.positions[size_t(b)] : optimalPositionOf(work, a, b, q);
    cost = positionCost(q, x);
    if (q.weight > 0.0) cost /= q.weight;
    if (std::isnan(cost)) cost = HUGE_VAL;
  } else {
    Quadric q;
    VertexPair& pair = work.scratch.pair;
    buildPairTerms(mesh, a, b, pair, q);
    pair.position = work.preserved[size_t(b)] ? work.positions[size_t(b)] : optimalPosition(mesh, a, b, q);
    x = pair.position;
    cost = pairValuesAndCost(mesh, pair, q);
  }

  return pushVertexPair(work, a, b, cost, x, entry);
}

int32_t pushVertexPair(Work_& work, int32_t first, int32_t second, double cost, const Vector3& position,
                       Neighbour* entry) {
  const int32_t slot = newVertexPair(work, std::min(first, second), std::max(first, second), entry);
  CandidatePair& candidate = work.pairs[size_t(slot)];
  candidate.first = first;
  candidate.second = second;
  if (work.keepPositions) {
    work.pairPositions[size_t(slot)] = position;
  } else if (work.reuseEvaluations) {
    if (work.recentPositions.empty()) work.recentPositions.resize(Work_::kRecentPositions);
    Work_::RecentPosition& recent = work.recentPositions[size_t(slot) & (work.recentPositions.size() - 1)];
    recent.slot = slot;
    recent.position = position;
  }
  pushContraction(work, cost, slot);
  return slot;
}

Vector3 candidatePosition(Work_& work, const std::vector<SimplifyVertex>& vertices, int32_t slot) {
  if (work.keepPositions) return work.pairPositions[size_t(slot)];
  if (work.reuseEvaluations && !work.recentPositions.empty()) {
    const Work_::RecentPosition& recent = work.recentPositions[size_t(slot) & (work.recentPositions.size() - 1)];
    if (recent.slot == slot) {
      ++work.reusedPositions;
      return recent.position;
    }
  }
  // As evaluateVertexPair found it.
  const CandidatePair& candidate = work.pairs[size_t(slot)];
  const int32_t a = candidate.first, b = candidate.second;
  if (work.preserved[size_t(b)]) return work.positions[size_t(b)];
  Quadric q = vertices[size_t(a)].quadric;
  q += vertices[size_t(b)].quadric;
  return optimalPositionOf(work, a, b, q);
}

void completeVertexPair(Work_& work, const std::vector<SimplifyVertex>& vertices,
                        const std::vector<AttributeChannel>& channels,
                        const std::vector<SimplifyTriangle>& triangles, const CandidatePair& candidate,
                        const Vector3& position, VertexPair& pair) {
  const int32_t a = candidate.first, b = candidate.second;
  pair.heapIndex = work.heapIndices[size_t(&candidate - work.pairs.data())];
  pair.importance = work.options.useImportance ? vertices[size_t(b)].importance + vertices[size_t(a)].importance : 0.0f;
  pair.position = position;
  if (work.geometryOnly) {
    pair.first = a;
    pair.second = b;
    pair.channels.clear();
    pair.weights.clear();
    pair.values.clear();
    return;
  }
  const PairInputs mesh{work, vertices, channels, triangles};
  Quadric q;
  buildPairTerms(mesh, a, b, pair, q);
  pairValuesAndCost(mesh, pair, q);
}

}  // namespace simplify
