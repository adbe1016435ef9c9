// applyContraction: one accepted contraction carried out on the records and the state.
#include <algorithm>

#include "simplify/contraction.h"
#include "simplify/contraction_heap.h"
#include "simplify/pair_evaluation.h"

namespace simplify {

namespace {

// Calls visit(c) once for each distinct corner of the triangles in [begin, end): on a fan round one
// edge, its two ends are corners of every triangle, and a walk per triangle cost valence^2.
template <class Visit>
void forEachCornerOnce(Work_& work, const int32_t* begin, const int32_t* end, Visit visit) {
  const int32_t walked = work.nextStamp();
  for (const int32_t* t = begin; t != end; ++t)
    for (int32_t c : work.cornersOf(*t)) {
      if (work.stamps[size_t(c)] == walked) continue;
      work.stamps[size_t(c)] = walked;
      visit(c);
    }
}

// Removes the candidates that the contraction invalidates: every pair of f and of s and, in the
// Continuous mode, every pair of every corner around them.
void removeTouchedPairs(Work_& work, int32_t f, int32_t s) {
  LoopScratch& loop = work.loop;
  const bool continuous = work.options.continuous;
  // A pair of a smaller neighbour lives in that neighbour's list: fetch those lists together.
  for (int32_t v : {f, s})
    for (const Neighbour* k = work.neighbourSets.begin(v); k != work.neighbourSets.end(v); ++k)
      if (k->vertex < v) work.neighbourSets.prefetchEntries(k->vertex);
  // The edges that wait after a refusal go with their candidates. An edge's candidate lives in its
  // smaller end's entry: the walked vertex's own when it is that end, with no search.
  auto removeAt = [&](int32_t v, Neighbour* k) {
    if (v < k->vertex) removeVertexPairAt(work, k, v, k->vertex);
    else removeVertexPair(work, v, k->vertex);
  };
  for (Neighbour* k = work.neighbourSets.begin(f); k != work.neighbourSets.end(f); ++k) {
    removeAt(f, k);
    if (continuous) work.edgeQuadrics.erase(SimplifyEdgeKey(f, k->vertex).order);  // the edge goes
  }
  for (Neighbour* k = work.neighbourSets.begin(s); k != work.neighbourSets.end(s); ++k) {
    if (k->vertex == f) continue;
    removeAt(s, k);
  }
  if (!continuous) return;
  loop.around.clear();
  std::set_union(work.faceSets.begin(f), work.faceSets.end(f), work.faceSets.begin(s), work.faceSets.end(s),
                 std::back_inserter(loop.around));
  const int32_t* around = loop.around.data();
  forEachCornerOnce(work, around, around + loop.around.size(), [&](int32_t c) {
    for (const Neighbour* j = work.neighbourSets.begin(c); j != work.neighbourSets.end(c); ++j)
      removeVertexPair(work, c, j->vertex);
  });
}

// Moves the triangles of f to s: a triangle of both collapses, any other now holds s, with its
// values at f mapped through the channel merges.
void moveTriangles(Work_& work, const VertexPair& pair, std::vector<SimplifyTriangle>& triangles) {
  const int32_t f = pair.first, s = pair.second;
  std::vector<int32_t>& survivors = work.loop.list;
  survivors.clear();
  // The checks have just read these records' corners, and they are written here.
  for (const int32_t* ti = work.faceSets.begin(f); ti != work.faceSets.end(f); ++ti) {
    SimplifyTriangle& t = triangles[size_t(*ti)];
    const Work_::Corners corners = work.cornersOf(*ti);
    if (!work.faceSets.contains(s, *ti)) {
      const int k = corners[0] == f ? 0 : corners[1] == f ? 1 : 2;
      t.corners[k] = s;
      for (size_t c = 0; c < pair.channels.size(); ++c) {
        const ChannelMerge& merge = pair.channels[c];
        int32_t& value = t.cornerValue(int(c), k);
        if (const ChannelMerge::Replaced* r = merge.findReplaced(value)) value = r->target;
        if (!merge.mergedSources.empty() &&
            std::binary_search(merge.mergedSources.begin(), merge.mergedSources.end(), value))
          value = merge.mergedIndex;
      }
      survivors.push_back(*ti);
    } else {
      for (int32_t v : corners)
        if (v != f) work.faceSets.erase(v, *ti);
      t.alive = 0;
      --work.triangleCount;
    }
  }
  work.faceSets.insertSorted(s, survivors.begin(), survivors.end());
}

// The kept vertex takes the pair's position and values, both vertices' flags and, in the plain
// mode, the sum of their quadrics.
void mergeVertex(Work_& work, VertexPair& pair, std::vector<SimplifyVertex>& vertices) {
  SimplifyVertex& f = vertices[size_t(pair.first)];
  SimplifyVertex& s = vertices[size_t(pair.second)];
  s.preserved |= f.preserved;
  work.preserved[size_t(pair.second)] = s.preserved;
  s.envelopeFeature |= f.envelopeFeature;
  s.importance = pair.importance;
  s.position = pair.position;
  if (!work.options.continuous) s.quadric += f.quadric;
  // A mesh without attributes leaves both vertices without an attribute record.
  if (!f.hasAttributes() && !s.hasAttributes() && pair.values.empty() && pair.weights.empty()) return;
  VertexAttributes& sa = s.attributes();
  const VertexAttributes& fa = static_cast<const SimplifyVertex&>(f).attributes();
  for (size_t c = 0; c < sa.seamChannels.size() && c < fa.seamChannels.size(); ++c) sa.seamChannels[c] |= fa.seamChannels[c];
  sa.values.swap(pair.values);
  if (!work.options.continuous) {
    sa.weightQuadric += fa.weightQuadric;
    sa.valueQuadric += fa.valueQuadric;
  }
  sa.weights.swap(pair.weights);
  if (!fa.selectionSets.empty()) {
    std::vector<int32_t> both;
    std::set_union(sa.selectionSets.begin(), sa.selectionSets.end(), fa.selectionSets.begin(), fa.selectionSets.end(),
                   std::back_inserter(both));
    sa.selectionSets.swap(both);
  }
}

// The channels take the pair's new values; merged values also take the sources' quadrics.
void mergeValues(Work_& work, VertexPair& pair, std::vector<AttributeChannel>& channels,
                 std::vector<SimplifyTriangle>& triangles) {
  const bool continuous = work.options.continuous;
  const int32_t s = pair.second;
  for (size_t c = 0; c < pair.channels.size(); ++c) {
    ChannelMerge& merge = pair.channels[c];
    std::vector<AttributeValue>& values = channels[c].values;
    for (ChannelMerge::Replaced& r : merge.replaced) {
      values[size_t(r.target)].value.swap(r.value);
      if (!continuous) values[size_t(r.target)].quadric += values[size_t(r.index)].quadric;
    }
    for (ChannelMerge::Kept& k : merge.keptFirst) values[size_t(k.index)].value.swap(k.value);
    for (ChannelMerge::Kept& k : merge.keptSecond) values[size_t(k.index)].value.swap(k.value);
    if (!merge.mergedOthers.empty()) {
      for (const int32_t* ti = work.faceSets.begin(s); ti != work.faceSets.end(s); ++ti) {
        SimplifyTriangle& t = triangles[size_t(*ti)];
        for (int k = 0; k < 3; ++k) {
          int32_t& value = t.cornerValue(int(c), k);
          if (t.corners[k] == s && std::binary_search(merge.mergedOthers.begin(), merge.mergedOthers.end(), value))
            value = merge.mergedIndex;
        }
      }
    }
    if (!merge.mergedValue.empty()) {
      AttributeValue& target = values[size_t(merge.mergedIndex)];
      target.value.swap(merge.mergedValue);
      if (!continuous) {
        for (int32_t i : merge.mergedSources) target.quadric += values[size_t(i)].quadric;
        for (int32_t i : merge.mergedOthers) target.quadric += values[size_t(i)].quadric;
      }
    }
  }
}

// f's neighbours become s's; then s keeps only the neighbours it shares a triangle with.
void updateAdjacency(Work_& work, int32_t f, int32_t s) {
  std::vector<int32_t>& list = work.loop.list;
  list.clear();
  for (const Neighbour* k = work.neighbourSets.begin(f); k != work.neighbourSets.end(f); ++k) list.push_back(k->vertex);
  std::vector<Neighbour>& joining = work.loop.joining;
  joining.clear();
  for (int32_t k : list) {
    if (k == s) {
      work.neighbourSets.erase(k, f);
      continue;
    }
    work.neighbourSets.replace(k, f, Neighbour{s, -1});
    joining.push_back(Neighbour{k, -1});
  }
  work.neighbourSets.insertSorted(s, joining.begin(), joining.end());
  work.neighbourSets.clear(f);

  const int32_t mark = work.nextStamp();
  for (const int32_t* t = work.faceSets.begin(s); t != work.faceSets.end(s); ++t)
    for (int32_t c : work.cornersOf(*t)) work.stamps[size_t(c)] = mark;
  list.clear();
  work.neighbourSets.filter(s, [&](const Neighbour& k) {
    if (work.stamps[size_t(k.vertex)] == mark) return true;
    list.push_back(k.vertex);
    return false;
  });
  for (int32_t k : list) work.neighbourSets.erase(k, s);
}

// Continuous mode: rebuilds the vertex and edge terms of the corners around s and their
// neighbours, then evaluates every pair of those corners.
void rebuildContinuousTerms(Work_& work, int32_t s, std::vector<SimplifyVertex>& vertices,
                            const std::vector<AttributeChannel>& channels,
                            const std::vector<SimplifyTriangle>& triangles) {
  LoopScratch& loop = work.loop;
  std::vector<int32_t>& ring = loop.vertices;  // V
  std::vector<int64_t>& pairKeys = loop.keys;   // P
  std::vector<int64_t>& edgeKeys = loop.moreKeys;  // E
  ring.clear();
  pairKeys.clear();
  edgeKeys.clear();
  // The sets are sorted and made unique below.
  forEachCornerOnce(work, work.faceSets.begin(s), work.faceSets.end(s), [&](int32_t c) {
    ring.push_back(c);
    for (const Neighbour* j = work.neighbourSets.begin(c); j != work.neighbourSets.end(c); ++j) {
      ring.push_back(j->vertex);
      pairKeys.push_back(SimplifyEdgeKey(c, j->vertex).order);
    }
  });
  auto sortUnique = [](auto& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  // The edges at each ring vertex once: a fan's apexes all have its two ends as neighbours. The
  // ring is the corners' neighbours alone, since every corner neighbours another corner.
  sortUnique(ring);
  for (int32_t j : ring)
    for (const Neighbour* l = work.neighbourSets.begin(j); l != work.neighbourSets.end(j); ++l)
      edgeKeys.push_back(SimplifyEdgeKey(j, l->vertex).order);
  loop.gatheredKeys += int64_t(pairKeys.size() + edgeKeys.size());
  sortUnique(pairKeys);
  edgeKeys.insert(edgeKeys.end(), pairKeys.begin(), pairKeys.end());
  sortUnique(edgeKeys);

  const int32_t inRing = work.nextStamp();
  for (int32_t v : ring) work.stamps[size_t(v)] = inRing;
  for (int32_t v : ring)
    buildContinuousVertexQuadric(v, work.faceSets.begin(v), work.faceSets.size(v), work.neighbourSets.begin(v),
                                 work.neighbourSets.size(v), vertices, work.shapes, work.triangleQuadrics,
                                 work.options.weightMapWeight, work.options.useImportance);
  for (int64_t key : edgeKeys) {
    const int32_t a = int32_t(key >> 32), b = int32_t(key & 0xffffffff);
    // The edge's triangles, looked up from the shorter face set: the edge from a fan's shared
    // edge to an apex would otherwise walk the whole fan.
    loop.around.clear();
    const int32_t shorter = work.faceSets.size(a) <= work.faceSets.size(b) ? a : b;
    const int32_t longer = shorter == a ? b : a;
    for (const int32_t* t = work.faceSets.begin(shorter); t != work.faceSets.end(shorter); ++t)
      if (work.faceSets.contains(longer, *t)) loop.around.push_back(*t);
    findChannelSeams(triangles, channels.size(), a, b, loop.around.data(), int32_t(loop.around.size()), loop.seams);
    EdgeTerms edge;
    edge.smaller = a;
    edge.larger = b;
    edge.triangles = loop.around.data();
    edge.triangleCount = int32_t(loop.around.size());
    edge.channelSeams = loop.seams.data();
    if (work.colourChannel >= 0 && loop.seams[size_t(work.colourChannel)]) {
      edge.colourSeamFactor = work.colourSpreadScale *
                              colourSeamSpread(triangles, channels[size_t(work.colourChannel)], work.colourChannel, a,
                                               b, edge.triangles, edge.triangleCount, loop.atA, loop.atB);
    }
    // An end outside the ring keeps its quadric: the edge's old term leaves it before the new one
    // comes in, so that it holds each of its edges once.
    Quadric& stored = work.edgeQuadrics[key];
    for (int32_t end : {a, b})
      if (work.stamps[size_t(end)] != inRing) vertices[size_t(end)].quadric -= stored;
    stored = buildEdgeQuadric(vertices, triangles, work.shapes, edge, channels, work.options.boundaryWeight,
                              work.options.surfaceBorderWeight, true);
  }
  for (int64_t key : pairKeys)
    evaluateVertexPair(work, vertices, channels, triangles, int32_t(key >> 32), int32_t(key & 0xffffffff));
}

// The triangle that refused a pair (none: -1), for the loop to test first when it takes the
// pair's new candidate in `slot` (none: -1).
void rememberRefusal(Work_& work, int32_t slot, int32_t triangle) {
  if (triangle < 0 || slot < 0) return;
  if (work.recentRefusals.empty()) work.recentRefusals.resize(Work_::kRecentPositions);
  Work_::RecentRefusal& recent = work.recentRefusals[size_t(slot) & (work.recentRefusals.size() - 1)];
  recent.slot = slot;
  recent.triangle = triangle;
}

// Plain mode: the pairs of s, then the refused pairs next to s, are evaluated again.
void evaluateAround(Work_& work, int32_t s, const std::vector<SimplifyVertex>& vertices,
                    const std::vector<AttributeChannel>& channels, const std::vector<SimplifyTriangle>& triangles) {
  LoopScratch& loop = work.loop;
  std::vector<int32_t>& list = loop.list;
  list.clear();
  for (const Neighbour* k = work.neighbourSets.begin(s); k != work.neighbourSets.end(s); ++k) list.push_back(k->vertex);
  // The neighbours' quadrics and lists lie far apart: ask for all of them before the first is
  // needed, so that the misses overlap.
  for (int32_t k : list) {
    const char* q = reinterpret_cast<const char*>(&vertices[size_t(k)].quadric);
    __builtin_prefetch(q);
    __builtin_prefetch(q + 64);
    work.neighbourSets.prefetchEntries(k);
  }
  // The evaluations change no list's layout: where s is the smaller end, its own entry takes the
  // candidate without a search (`list` is s's list, copied above, so entry i is list[i]'s).
  Neighbour* entries = work.neighbourSets.begin(s);
  for (size_t i = 0; i < list.size(); ++i)
    evaluateVertexPair(work, vertices, channels, triangles, s, list[i], s < list[i] ? entries + i : nullptr);
  if (loop.waitingEdges() != 0) {
    // Each corner once: s is a corner of every triangle here, and a second walk of a corner's list
    // finds nothing pending any more (walking s's list per triangle cost valence^2).
    const int32_t walked = work.nextStamp();
    for (const int32_t* t = work.faceSets.begin(s); t != work.faceSets.end(s); ++t) {
      for (int32_t c : work.cornersOf(*t)) {
        if (!loop.pendingAt[size_t(c)] || work.stamps[size_t(c)] == walked) continue;
        work.stamps[size_t(c)] = walked;
        for (Neighbour* j = work.neighbourSets.begin(c); j != work.neighbourSets.end(c); ++j) {
          const int32_t other = j->vertex;
          RefusedPair refused;
          // The edge's mark lives in its smaller end's list: c's own entry when c is that end.
          if (c < other ? !takeRefusedEntry(work, j, c, other, &refused) : !takeRefusedPair(work, c, other, &refused))
            continue;
          // Neither vertex changed since the refusal: with the position quadric alone the
          // evaluation would find the same cost and position, when it orders the pair the same.
          const int32_t first = work.preserved[size_t(c)] ? other : c;
          Neighbour* entry = c < other ? j : nullptr;
          int32_t slot;
          if (work.geometryOnly && work.reuseEvaluations && refused.first == first) {
            ++work.reusedCosts;
            slot = pushVertexPair(work, first, first == c ? other : c, refused.cost, refused.position, entry);
          } else {
            slot = evaluateVertexPair(work, vertices, channels, triangles, c, other, entry);
          }
          if (work.reuseEvaluations) rememberRefusal(work, slot, refused.triangle);
        }
      }
    }
  }
  if (!work.options.preserveVolume) return;
  // The volume terms of s's triangles changed, and with them the volume-keeping position of every
  // pair of their corners: those are evaluated again too, so that no stale position is taken.
  std::vector<int64_t>& keys = loop.keys;
  keys.clear();
  forEachCornerOnce(work, work.faceSets.begin(s), work.faceSets.end(s), [&](int32_t c) {
    if (c == s) return;
    for (const Neighbour* j = work.neighbourSets.begin(c); j != work.neighbourSets.end(c); ++j)
      if (j->vertex != s) keys.push_back(SimplifyEdgeKey(c, j->vertex).order);
  });
  loop.gatheredKeys += int64_t(keys.size());
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (int64_t key : keys) {
    const int32_t a = int32_t(key >> 32), b = int32_t(key & 0xffffffff);
    RefusedPair refused;
    takeRefusedPair(work, a, b, &refused);  // the evaluation replaces it
    evaluateVertexPair(work, vertices, channels, triangles, a, b);
  }
}

}  // namespace

bool applyContraction(Work_& work, VertexPair& pair, const DecimationContext& context,
                      std::vector<SimplifyVertex>& vertices, std::vector<AttributeChannel>& channels,
                      std::vector<SimplifyTriangle>& triangles) {
  const int32_t f = pair.first, s = pair.second;
  removeTouchedPairs(work, f, s);

  const int32_t before = work.triangleCount;
  moveTriangles(work, pair, triangles);
  // A stop is answered after the contraction is complete: a half-applied one would leave s's
  // triangles at its old position, unchecked.
  bool stop = false;
  if (context.monitor && context.monitor->step)
    stop = context.monitor->step(context.monitor->data, uint32_t(before - work.triangleCount)) != 0;
  if (context.log) context.log->writeContraction(pair);

  mergeVertex(work, pair, vertices);
  mergeValues(work, pair, channels, triangles);
  work.faceSets.clear(f);
  updateAdjacency(work, f, s);
  work.loop.mostNeighbours = std::max(work.loop.mostNeighbours, work.neighbourSets.size(s));

  if (work.options.preserveVolume || work.options.continuous) {
    for (const int32_t* t = work.faceSets.begin(s); t != work.faceSets.end(s); ++t)
      computeTriangleQuadrics(triangles[size_t(*t)], vertices, channels, work.shapes[size_t(*t)],
                              work.options.continuous ? &work.triangleQuadrics[size_t(*t)] : nullptr);
  }
  if (work.options.continuous) {
    rebuildContinuousTerms(work, s, vertices, channels, triangles);
  } else {
    evaluateAround(work, s, vertices, channels, triangles);
  }
  return !stop;
}

}  // namespace simplify
