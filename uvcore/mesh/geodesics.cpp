#include "uvcore/mesh/geodesics.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <unordered_map>

#include "mathlib/parallel.h"
#include "mathlib/random.h"
#include "uvcore/mesh/local_index_table.h"
#include "uvcore/mesh/map_building.h"

namespace uvcore {

using mathlib::Vector3;

void fillDistanceTable(DistanceTable& table, const VertexAdjacency& adjacency, double value) {
  table.fill(adjacency, value);
}

void fillStateTable(StateTable& table, const VertexAdjacency& adjacency, uint8_t state) {
  table.fill(adjacency, state);
}

namespace {
// Vertices the marches of this thread froze so far: their work, for tests and benchmarks.
thread_local unsigned long long marchedVertices = 0;
}  // namespace

unsigned long long geodesicMarchWork() { return marchedVertices; }

size_t farthestPairTrials(size_t trials, size_t vertexCount) {
  if (vertexCount == 0) return trials;
  return std::min(trials, std::max(kFarthestPairFewestTrials, kFarthestPairMarchBudget / vertexCount));
}

double& distanceOf(DistanceTable& table, int32_t vertex) { return table.at(vertex); }

uint8_t& stateOf(StateTable& table, int32_t vertex) { return table.at(vertex); }

namespace {

// geodesicUpdate's arithmetic, inlined into the march's inner loop: the straight fallback is
// formed only when it is returned, and the larger of the two distances is one root of the larger
// square (the root is monotone and correctly rounded, so the value is the same bits).
inline double unfoldedDistance(const Vector3& a, double dA, const Vector3& b, double dB, const Vector3& c) {
  Vector3 e = b - a;
  const double L = mathlib::length(e);
  const Vector3 w = c - a;
  // A and B in one place give no direction to unfold along: continue straight from A.
  if (L == 0.0) return dA + mathlib::length(w);
  e = e / L;
  const Vector3 n = mathlib::normalize(mathlib::cross(e, w));
  const Vector3 f = mathlib::cross(n, e);
  const double cx = mathlib::dot(w, e);
  const double cy = mathlib::dot(w, f);

  const double aa = dB * dB;
  const double bb = dA * dA;
  const double l = L * L;
  const double d = bb - aa;
  const double q = (2.0 * (aa + bb) - l) * l;
  double sx;
  double sy;
  if (q >= d * d) {
    sx = (bb + l - aa) / (2.0 * L);
    sy = std::sqrt(q - d * d) / (2.0 * L);
  } else {
    sy = 0.0;
    if (dA > std::fabs(L) + dB)
      sx = (L + dB + dA) / 2.0;
    else if (dB > std::fabs(L) + dA)
      sx = (L - dB - dA) / 2.0;
    else
      sx = (L - dB + dA) / 2.0;
  }
  const double dx = cx - sx;
  const double square1 = dx * dx + (cy - sy) * (cy - sy);
  const double square2 = dx * dx + (cy + sy) * (cy + sy);
  const double result = std::sqrt(std::max(square1, square2));
  return std::isnan(result) ? dA + mathlib::length(w) : result;
}

}  // namespace

double geodesicUpdate(const Vector3& a, double dA, const Vector3& b, double dB, const Vector3& c) {
  return unfoldedDistance(a, dA, b, dB, c);
}

// ---------------------------------------------------------------------------------------------
// GeodesicGraph: the adjacency as compressed rows over compact indices, with the third vertices
// of every edge's triangles, so that a march touches only flat arrays.

GeodesicGraph::GeodesicGraph(const PointList& points, const TriangleList& triangles,
                             const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles) {
  vertices_.reserve(adjacency.size());
  positions_.reserve(adjacency.size());
  for (const auto& entry : adjacency) {
    vertices_.push_back(entry.first);
    const int32_t v = entry.first;
    positions_.push_back((v >= 0 && size_t(v) < points.size()) ? points[size_t(v)].position : Vector3());
  }
  const LocalIndexTable compact(vertices_);

  // Neighbour rows, ascending (the adjacency's sets are ascending and compact order follows
  // vertex order). A neighbour outside the adjacency is kept as -1 and never marched into.
  // Rows and thirds are written by index into arrays sized first: no growth check per element.
  size_t slotCount = 0;
  for (const auto& entry : adjacency) slotCount += entry.second.size();
  neighbourStart_.resize(vertices_.size() + 1);
  neighbours_.resize(slotCount);
  {
    int32_t* row = neighbours_.data();
    size_t slot = 0, k = 0;
    neighbourStart_[0] = 0;
    for (const auto& entry : adjacency) {
      for (int32_t t : entry.second) row[slot++] = compact(t);
      neighbourStart_[++k] = int32_t(slot);
    }
  }

  // Third vertices per edge: walk the edge map once in key order. For a vertex v the keys that
  // hold it arrive with its other end ascending (keys (n, v) with n < v first, then (v, n)), which is
  // the order of v's neighbour row, so one forward cursor per vertex finds each slot.
  std::vector<int32_t> slotEdge(neighbours_.size(), -1);
  std::vector<int32_t> cursor(neighbourStart_.begin(), neighbourStart_.end() - 1);
  auto findSlot = [&](int32_t u, int32_t t) -> int32_t {
    int32_t& c = cursor[size_t(u)];
    const int32_t end = neighbourStart_[size_t(u) + 1];
    while (c < end && (neighbours_[size_t(c)] < t || neighbours_[size_t(c)] < 0)) ++c;
    return (c < end && neighbours_[size_t(c)] == t) ? c : -1;
  };
  size_t thirdBound = 0;
  for (const auto& entry : edgeTriangles) thirdBound += entry.second.size();
  thirdStart_.resize(edgeTriangles.size() + 1);
  thirds_.resize(thirdBound);
  size_t edgeCount = 0, thirdCount = 0;
  thirdStart_[0] = 0;
  for (const auto& [key, tris] : edgeTriangles) {
    const int32_t a = compact(key.first);
    const int32_t b = compact(key.second);
    if (a < 0 || b < 0) continue;
    const int32_t edge = int32_t(edgeCount);
    for (int32_t tri : tris) {
      if (tri < 0 || size_t(tri) >= triangles.size()) continue;
      const int32_t* v = triangles[size_t(tri)].vertices;
      for (int k = 0; k < 3; ++k) {
        if (v[k] == key.first || v[k] == key.second) continue;
        thirds_[thirdCount++] = compact(v[k]);
        break;
      }
    }
    thirdStart_[++edgeCount] = int32_t(thirdCount);
    const int32_t sab = findSlot(a, b);
    if (sab >= 0) slotEdge[size_t(sab)] = edge;
    const int32_t sba = findSlot(b, a);
    if (sba >= 0) slotEdge[size_t(sba)] = edge;
  }
  thirdStart_.resize(edgeCount + 1);
  thirds_.resize(thirdCount);
  slotEdge_.swap(slotEdge);
}

GeodesicGraph::GeodesicGraph(const PointList& points, const TriangleList& triangles,
                             std::vector<int32_t>* boundary) {
  if (boundary != nullptr) boundary->clear();
  // The edge map's entries: (edge, triangle) pairs in key order, each once.
  std::vector<std::pair<EdgeKey, int32_t>> edgePairs;
  edgePairs.reserve(3 * triangles.size());
  vertices_.reserve(3 * triangles.size());
  for (size_t i = 0; i < triangles.size(); ++i) {
    const int32_t* v = triangles[i].vertices;
    for (int k = 0; k < 3; ++k) {
      edgePairs.emplace_back(EdgeKey(v[k], v[(k + 1) % 3]), int32_t(i));
      vertices_.push_back(v[k]);
    }
  }
  detail::sortPairs(edgePairs);
  edgePairs.erase(std::unique(edgePairs.begin(), edgePairs.end()), edgePairs.end());
  std::sort(vertices_.begin(), vertices_.end());
  vertices_.erase(std::unique(vertices_.begin(), vertices_.end()), vertices_.end());
  positions_.reserve(vertices_.size());
  for (const int32_t v : vertices_)
    positions_.push_back((v >= 0 && size_t(v) < points.size()) ? points[size_t(v)].position : Vector3());
  const LocalIndexTable compact(vertices_);

  // Neighbour rows from the distinct edges, both ways, ascending.
  std::vector<std::pair<int32_t, int32_t>> neighbourPairs;
  neighbourPairs.reserve(2 * edgePairs.size());
  for (size_t i = 0; i < edgePairs.size(); ++i) {
    if (i > 0 && edgePairs[i].first == edgePairs[i - 1].first) continue;
    const int32_t a = compact(edgePairs[i].first.first), b = compact(edgePairs[i].first.second);
    neighbourPairs.emplace_back(a, b);
    neighbourPairs.emplace_back(b, a);
  }
  detail::sortPairs(neighbourPairs);
  neighbourPairs.erase(std::unique(neighbourPairs.begin(), neighbourPairs.end()), neighbourPairs.end());
  neighbourStart_.assign(vertices_.size() + 1, 0);
  neighbours_.resize(neighbourPairs.size());
  for (size_t i = 0; i < neighbourPairs.size(); ++i) {
    ++neighbourStart_[size_t(neighbourPairs[i].first) + 1];
    neighbours_[i] = neighbourPairs[i].second;
  }
  for (size_t k = 0; k < vertices_.size(); ++k) neighbourStart_[k + 1] += neighbourStart_[k];

  // Third vertices per edge in key order, its triangles ascending, as the map-built graph has them.
  slotEdge_.assign(neighbours_.size(), -1);
  auto slotOf = [&](int32_t u, int32_t t) {
    const int32_t* first = neighbours_.data() + neighbourStart_[size_t(u)];
    const int32_t* last = neighbours_.data() + neighbourStart_[size_t(u) + 1];
    return int32_t(std::lower_bound(first, last, t) - neighbours_.data());
  };
  // Each (edge, triangle) pair gives at most one third vertex, each distinct edge one start.
  thirdStart_.resize(edgePairs.size() + 1);
  thirds_.resize(edgePairs.size());
  size_t edgeCount = 0, thirdCount = 0;
  thirdStart_[0] = 0;
  for (size_t i = 0; i < edgePairs.size();) {
    const EdgeKey key = edgePairs[i].first;
    size_t j = i;
    for (; j < edgePairs.size() && edgePairs[j].first == key; ++j) {
      const int32_t* v = triangles[size_t(edgePairs[j].second)].vertices;
      for (int k = 0; k < 3; ++k) {
        if (v[k] == key.first || v[k] == key.second) continue;
        thirds_[thirdCount++] = compact(v[k]);
        break;
      }
    }
    if (boundary != nullptr && j - i == 1) {
      boundary->push_back(key.first);
      boundary->push_back(key.second);
    }
    const int32_t edge = int32_t(edgeCount);
    thirdStart_[++edgeCount] = int32_t(thirdCount);
    const int32_t a = compact(key.first), b = compact(key.second);
    slotEdge_[size_t(slotOf(a, b))] = edge;
    slotEdge_[size_t(slotOf(b, a))] = edge;
    i = j;
  }
  thirdStart_.resize(edgeCount + 1);
  thirds_.resize(thirdCount);
  if (boundary != nullptr) {
    std::sort(boundary->begin(), boundary->end());
    boundary->erase(std::unique(boundary->begin(), boundary->end()), boundary->end());
  }
}

bool GeodesicGraph::sameStructure(const GeodesicGraph& other) const {
  if (positions_.size() != other.positions_.size()) return false;
  for (size_t k = 0; k < positions_.size(); ++k)
    if (positions_[k].x != other.positions_[k].x || positions_[k].y != other.positions_[k].y ||
        positions_[k].z != other.positions_[k].z)
      return false;
  return vertices_ == other.vertices_ && neighbourStart_ == other.neighbourStart_ &&
         neighbours_ == other.neighbours_ && slotEdge_ == other.slotEdge_ && thirdStart_ == other.thirdStart_ &&
         thirds_ == other.thirds_;
}

int32_t GeodesicGraph::compactIndex(int32_t vertex) const {
  auto it = std::lower_bound(vertices_.begin(), vertices_.end(), vertex);
  return (it != vertices_.end() && *it == vertex) ? int32_t(it - vertices_.begin()) : -1;
}

void GeodesicGraph::march(std::vector<double>& distances, const std::vector<int32_t>& compactSources,
                          double limit) {
  const unsigned long long before = scratch_.frozen;
  march(distances, compactSources, limit, scratch_);
  marchedVertices += scratch_.frozen - before;
}

void GeodesicGraph::march(std::vector<double>& distances, const std::vector<int32_t>& compactSources, double limit,
                          MarchScratch& scratch) const {
  using HeapEntry = MarchScratch::HeapEntry;
  std::vector<uint8_t>& state = scratch.state;
  std::vector<HeapEntry>& heap = scratch.heap;
  const size_t n = vertices_.size();
  distances.assign(n, DBL_MAX);
  state.assign(n, kStateFar);
  heap.clear();
  // Min-heap by distance only; among equal distances the heap's own order decides.
  auto later = [](const HeapEntry& x, const HeapEntry& y) { return x.distance > y.distance; };
  auto push = [&](double d, int32_t v) {
    heap.push_back(HeapEntry{d, v});
    std::push_heap(heap.begin(), heap.end(), later);
  };

  for (int32_t s : compactSources) {
    if (s < 0 || size_t(s) >= n) continue;
    distances[size_t(s)] = 0.0;
    state[size_t(s)] = kStateFrozen;
    for (int32_t slot = neighbourStart_[size_t(s)]; slot < neighbourStart_[size_t(s) + 1]; ++slot) {
      const int32_t t = neighbours_[size_t(slot)];
      if (t < 0 || state[size_t(t)] == kStateFrozen) continue;
      double len = mathlib::length(positions_[size_t(s)] - positions_[size_t(t)]);
      if (state[size_t(t)] == kStateTrial) len = std::min(len, distances[size_t(t)]);
      distances[size_t(t)] = len;
      push(len, t);
      state[size_t(t)] = kStateTrial;
    }
  }
  // One source: estimates are kept at least the straight distance from it to the third vertex.
  const bool singleSource = compactSources.size() == 1 && compactSources[0] >= 0 && size_t(compactSources[0]) < n;
  const Vector3 sourcePosition = singleSource ? positions_[size_t(compactSources[0])] : Vector3();

  // The loop reads the graph and writes the march's arrays through plain pointers: the state
  // stores are bytes, which may alias anything, so through the vectors every one of them made the
  // compiler load each array's address again.
  const int32_t* const rowStart = neighbourStart_.data();
  const int32_t* const rows = neighbours_.data();
  const int32_t* const slotEdges = slotEdge_.data();
  const int32_t* const edgeThirdStart = thirdStart_.data();
  const int32_t* const edgeThirds = thirds_.data();
  const Vector3* const position = positions_.data();
  double* const distance = distances.data();
  uint8_t* const stateOfVertex = state.data();
  std::vector<int32_t>& reachedList = scratch.reached;
  unsigned long long frozen = 0;
  while (!heap.empty()) {
    if (limit < heap.front().distance) break;
    std::pop_heap(heap.begin(), heap.end(), later);
    const int32_t u = heap.back().vertex;
    heap.pop_back();
    stateOfVertex[size_t(u)] = kStateFrozen;
    ++frozen;
    const double du = distance[size_t(u)];
    const Vector3 pu = position[size_t(u)];
    const int32_t rowBegin = rowStart[size_t(u)];
    const int32_t rowEnd = rowStart[size_t(u) + 1];
    // At most one entry per neighbour slot.
    if (reachedList.size() < size_t(rowEnd - rowBegin)) reachedList.resize(size_t(rowEnd - rowBegin));
    int32_t* const reached = reachedList.data();
    size_t reachedCount = 0;
    bool anyFar = false;
    for (int32_t slot = rowBegin; slot < rowEnd; ++slot) {
      const int32_t t = rows[size_t(slot)];
      if (t < 0 || stateOfVertex[size_t(t)] != kStateFar) continue;
      anyFar = true;
      const int32_t edge = slotEdges[size_t(slot)];
      if (edge < 0) continue;
      int32_t best = -1;
      const int32_t thirdEnd = edgeThirdStart[size_t(edge) + 1];
      for (int32_t j = edgeThirdStart[size_t(edge)]; j < thirdEnd; ++j) {
        const int32_t w = edgeThirds[size_t(j)];
        if (w < 0 || stateOfVertex[size_t(w)] == kStateFar) continue;
        if (best < 0 || distance[size_t(w)] < distance[size_t(best)]) best = w;
      }
      if (best < 0) continue;
      double d = unfoldedDistance(pu, du, position[size_t(best)], distance[size_t(best)], position[size_t(t)]);
      if (singleSource) d = std::max(d, mathlib::length(sourcePosition - position[size_t(best)]));
      distance[size_t(t)] = d;
      reached[reachedCount++] = t;
    }
    if (anyFar && reachedCount == 0) {
      for (int32_t slot = rowBegin; slot < rowEnd; ++slot) {
        const int32_t t = rows[size_t(slot)];
        if (t < 0 || stateOfVertex[size_t(t)] != kStateFar) continue;
        distance[size_t(t)] = du + mathlib::length(position[size_t(t)] - pu);
        reached[reachedCount++] = t;
      }
    }
    for (size_t i = 0; i < reachedCount; ++i) {
      const int32_t t = reached[i];
      stateOfVertex[size_t(t)] = kStateTrial;
      push(distance[size_t(t)], t);
    }
  }
  scratch.frozen += frozen;
}

// ---------------------------------------------------------------------------------------------
// Public entry points.

namespace {

std::vector<int32_t> compactVertices(const GeodesicGraph& graph, const std::vector<int32_t>& vertices) {
  std::vector<int32_t> out;
  out.reserve(vertices.size());
  for (int32_t v : vertices) {
    const int32_t k = graph.compactIndex(v);
    if (k >= 0) out.push_back(k);
  }
  return out;
}

// The farthest vertex found from each start already marched from: a sweep's answer depends on its
// start only, and the second sweeps of many trials start from the same few far ends.
using SweepMemo = std::unordered_map<int32_t, std::pair<int32_t, double>>;

// The farthest vertex from `from` after a march from it (ascending scan over all vertices, or the
// compact candidates in array order; strictly larger wins) and its distance.
std::pair<int32_t, double> farthestScanned(const std::vector<double>& distances, int32_t from,
                                           const std::vector<int32_t>* candidates) {
  double best = -1.0;
  int32_t far = from;
  if (candidates) {
    for (int32_t k : *candidates)
      if (distances[size_t(k)] > best) {
        best = distances[size_t(k)];
        far = k;
      }
  } else {
    for (size_t k = 0; k < distances.size(); ++k)
      if (distances[k] > best) {
        best = distances[k];
        far = int32_t(k);
      }
  }
  return {far, best};
}

// A trial's pair from its two sweeps: (far1, far2) when the second reached further, else
// (start, far1).
double pairOfSweeps(VertexPair& pair, const GeodesicGraph& graph, int32_t start, std::pair<int32_t, double> first,
                    std::pair<int32_t, double> second) {
  if (second.second > first.second) {
    pair.first = graph.vertexAt(size_t(first.first));
    pair.second = graph.vertexAt(size_t(second.first));
    return second.second;
  }
  pair.first = graph.vertexAt(size_t(start));
  pair.second = graph.vertexAt(size_t(first.first));
  return first.second;
}

// One double sweep from compact `start`; scans all vertices ascending, or the compact candidates
// in array order when given.
double doubleSweep(VertexPair& pair, GeodesicGraph& graph, std::vector<double>& distances, int32_t start,
                   const std::vector<int32_t>* candidates, SweepMemo& memo) {
  auto farthest = [&](int32_t from) {
    if (auto known = memo.find(from); known != memo.end()) return known->second;
    graph.march(distances, std::vector<int32_t>{from}, DBL_MAX);
    const std::pair<int32_t, double> found = farthestScanned(distances, from, candidates);
    memo.emplace(from, found);
    return found;
  };
  const std::pair<int32_t, double> first = farthest(start);
  const std::pair<int32_t, double> second = farthest(first.first);
  return pairOfSweeps(pair, graph, start, first, second);
}

// bestOfTrials with the sweeps on several threads. The draws do not depend on the sweeps, so every
// start is drawn first (the same draws and pool updates as one trial after another); then the
// first sweeps from the starts, then the second sweeps from the far ends, each from a vertex that
// neither this search nor the memo has swept from; the trials are then compared in their own
// order, so the pair is the one a single thread finds.
double bestOfTrialsOnThreads(VertexPair* pair, const GeodesicGraph& graph, std::vector<int32_t> pool, size_t trials,
                             const std::vector<int32_t>* candidates, unsigned threads, SweepMemo& memo) {
  std::vector<int32_t> starts;
  starts.reserve(std::min(trials, pool.size()));
  for (size_t trial = 0; trial < trials && !pool.empty(); ++trial) {
    int r = mathlib::randomInt(int(pool.size()));
    r = std::clamp(r, 0, int(pool.size()) - 1);
    starts.push_back(pool[size_t(r)]);
    pool[size_t(r)] = pool.back();
    pool.pop_back();
  }

  std::vector<int32_t> froms;                     // sources of one phase's sweeps, each once
  std::vector<std::pair<int32_t, double>> found;  // per source: farthest vertex and distance
  unsigned long long frozen = 0;
  // Sweeps from the sources not known yet on up to `threads` threads (each worker keeps one
  // scratch for its sweeps); their answers join the memo.
  auto sweep = [&](const std::vector<int32_t>& sources) {
    froms.clear();
    for (int32_t v : sources)
      if (memo.find(v) == memo.end()) froms.push_back(v);
    std::sort(froms.begin(), froms.end());
    froms.erase(std::unique(froms.begin(), froms.end()), froms.end());
    found.assign(froms.size(), {});
    // No more workers than sweeps: the second phase often has one or two far ends, or none.
    const size_t workers = std::min<size_t>(threads, froms.size());
    if (workers == 0) return;
    std::atomic<size_t> next{0};
    std::vector<unsigned long long> workerFrozen(workers, 0);
    mathlib::runIndependentTasks(workers, unsigned(workers), [&](size_t worker) {
      GeodesicGraph::MarchScratch scratch;
      std::vector<double> distances;
      std::vector<int32_t> source(1);
      for (size_t i = next++; i < froms.size(); i = next++) {
        source[0] = froms[i];
        graph.march(distances, source, DBL_MAX, scratch);
        found[i] = farthestScanned(distances, froms[i], candidates);
      }
      workerFrozen[worker] = scratch.frozen;
    });
    for (unsigned long long f : workerFrozen) frozen += f;
    for (size_t i = 0; i < froms.size(); ++i) memo.emplace(froms[i], found[i]);
  };
  sweep(starts);
  std::vector<int32_t> farEnds;
  farEnds.reserve(starts.size());
  for (int32_t start : starts) farEnds.push_back(memo.at(start).first);
  sweep(farEnds);
  marchedVertices += frozen;

  double best = -1.0;
  VertexPair bestPair;
  for (int32_t start : starts) {
    const std::pair<int32_t, double> first = memo.at(start);
    VertexPair trialPair;
    const double result = pairOfSweeps(trialPair, graph, start, first, memo.at(first.first));
    if (result > best) {
      best = result;
      bestPair = trialPair;
    }
  }
  if (pair) *pair = bestPair;
  return best;
}

// Random starts drawn without repeats from the pool; the best double sweep wins.
// `sharedMemo` (optional) holds the sweeps of earlier searches over the same graph and candidates.
double bestOfTrials(VertexPair* pair, GeodesicGraph& graph, std::vector<int32_t> pool, size_t trials,
                    const std::vector<int32_t>* candidates, SweepMemo* sharedMemo = nullptr) {
  SweepMemo ownMemo;
  SweepMemo& memo = sharedMemo != nullptr ? *sharedMemo : ownMemo;
  if (graph.vertexCount() >= kParallelSweepVertices) {
    const unsigned threads = mathlib::threadCount();
    if (threads > 1) return bestOfTrialsOnThreads(pair, graph, std::move(pool), trials, candidates, threads, memo);
  }
  std::vector<double> distances;
  double best = -1.0;
  VertexPair bestPair;
  for (size_t trial = 0; trial < trials && !pool.empty(); ++trial) {
    int r = mathlib::randomInt(int(pool.size()));
    r = std::clamp(r, 0, int(pool.size()) - 1);
    VertexPair found;
    const double result = doubleSweep(found, graph, distances, pool[size_t(r)], candidates, memo);
    pool[size_t(r)] = pool.back();
    pool.pop_back();
    if (result > best) {
      best = result;
      bestPair = found;
    }
  }
  if (pair) *pair = bestPair;
  return best;
}

}  // namespace

struct FarthestPairScope::State {
  const PointList* points = nullptr;
  const TriangleList* triangles = nullptr;
  const VertexAdjacency* adjacency = nullptr;
  const EdgeTriangleMap* edgeTriangles = nullptr;
  std::unique_ptr<GeodesicGraph> graph;
  bool hasMemo = false;
  bool memoOverAll = false;             // the memo's sweeps scanned every vertex
  std::vector<int32_t> memoCandidates;  // else these compact candidates, in this order
  SweepMemo memo;
  State* outer = nullptr;
};

namespace {

thread_local FarthestPairScope::State* activeScope = nullptr;

// The innermost scope, with its graph built, when the search is over its chart; else null.
FarthestPairScope::State* scopeFor(const PointList& points, const TriangleList& triangles,
                                   const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles) {
  FarthestPairScope::State* scope = activeScope;
  if (scope == nullptr || scope->points != &points || scope->triangles != &triangles ||
      scope->adjacency != &adjacency || scope->edgeTriangles != &edgeTriangles)
    return nullptr;
  if (!scope->graph) scope->graph = std::make_unique<GeodesicGraph>(points, triangles, adjacency, edgeTriangles);
  return scope;
}

// The scope's sweeps for searches among the compact `candidates` (null: every vertex), started
// afresh when an earlier search scanned another set.
SweepMemo& memoFor(FarthestPairScope::State& scope, const std::vector<int32_t>* candidates) {
  const bool overAll = candidates == nullptr;
  if (!scope.hasMemo || scope.memoOverAll != overAll || (!overAll && scope.memoCandidates != *candidates)) {
    scope.memo.clear();
    scope.hasMemo = true;
    scope.memoOverAll = overAll;
    scope.memoCandidates = overAll ? std::vector<int32_t>() : *candidates;
  }
  return scope.memo;
}

}  // namespace

FarthestPairScope::FarthestPairScope(const PointList& points, const TriangleList& triangles,
                                     const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles)
    : state_(std::make_unique<State>()) {
  state_->points = &points;
  state_->triangles = &triangles;
  state_->adjacency = &adjacency;
  state_->edgeTriangles = &edgeTriangles;
  state_->outer = activeScope;
  activeScope = state_.get();
}

FarthestPairScope::~FarthestPairScope() { activeScope = state_->outer; }

size_t FarthestPairScope::graphsBuilt() const { return state_->graph ? 1 : 0; }

void computeGeodesicDistances(DistanceTable& distances, const PointList& points, const TriangleList& triangles,
                              const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles,
                              const std::vector<int32_t>& sources, double limit) {
  GeodesicGraph graph(points, triangles, adjacency, edgeTriangles);
  std::vector<int32_t> compactSources;
  compactSources.reserve(sources.size());
  for (int32_t s : sources) compactSources.push_back(graph.compactIndex(s));  // -1 is ignored
  std::vector<double> values;
  graph.march(values, compactSources, limit);
  distances.fill(adjacency, DBL_MAX);
  for (size_t k = 0; k < values.size(); ++k) distances.entry(k).value = values[k];
}

void computeAllGeodesicDistances(DistanceTable& distances, const PointList& points, const TriangleList& triangles,
                                 const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles,
                                 const std::vector<int32_t>& sources) {
  computeGeodesicDistances(distances, points, triangles, adjacency, edgeTriangles, sources, DBL_MAX);
}

double findFarthestPairFromVertex(VertexPair* pair, const PointList& points, const TriangleList& triangles,
                                  const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles,
                                  int32_t start) {
  GeodesicGraph graph(points, triangles, adjacency, edgeTriangles);
  const int32_t s = graph.compactIndex(start);
  VertexPair found;
  double result = -1.0;
  if (s >= 0) {
    std::vector<double> distances;
    SweepMemo memo;
    result = doubleSweep(found, graph, distances, s, nullptr, memo);
  }
  if (pair) *pair = found;
  return result;
}

double findFarthestPairFromVertexInSet(VertexPair* pair, const PointList& points, const TriangleList& triangles,
                                       const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles,
                                       const std::vector<int32_t>& candidates, int32_t start) {
  GeodesicGraph graph(points, triangles, adjacency, edgeTriangles);
  const int32_t s = graph.compactIndex(start);
  const std::vector<int32_t> compactCandidates = compactVertices(graph, candidates);
  VertexPair found;
  double result = -1.0;
  if (s >= 0) {
    std::vector<double> distances;
    SweepMemo memo;
    result = doubleSweep(found, graph, distances, s, &compactCandidates, memo);
  }
  if (pair) *pair = found;
  return result;
}

namespace {

// The two searches, on a graph either entry point has: over every vertex, or over the candidates.
// `scope`, when one is open, holds the memo of earlier searches on the same graph.
double farthestPairOverAll(VertexPair* pair, GeodesicGraph& graph, FarthestPairScope::State* scope) {
  const size_t n = graph.vertexCount();
  std::vector<int32_t> pool(n);
  for (size_t k = 0; k < n; ++k) pool[k] = int32_t(k);
  const size_t trials = farthestPairTrials(std::min(n, n / 100 + 5), n);
  return bestOfTrials(pair, graph, std::move(pool), trials, nullptr,
                      scope != nullptr ? &memoFor(*scope, nullptr) : nullptr);
}

double farthestPairInSet(VertexPair* pair, GeodesicGraph& graph, const std::vector<int32_t>& candidates,
                         FarthestPairScope::State* scope) {
  const std::vector<int32_t> compactCandidates = compactVertices(graph, candidates);
  const size_t n = compactCandidates.size();
  const size_t trials = farthestPairTrials(std::min(n, n / 30 + 3), graph.vertexCount());
  return bestOfTrials(pair, graph, compactCandidates, trials, &compactCandidates,
                      scope != nullptr ? &memoFor(*scope, &compactCandidates) : nullptr);
}

}  // namespace

double findFarthestVertexPair(VertexPair* pair, const PointList& points, const TriangleList& triangles,
                              const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles) {
  FarthestPairScope::State* scope = scopeFor(points, triangles, adjacency, edgeTriangles);
  std::unique_ptr<GeodesicGraph> own;
  if (scope == nullptr) own = std::make_unique<GeodesicGraph>(points, triangles, adjacency, edgeTriangles);
  return farthestPairOverAll(pair, scope != nullptr ? *scope->graph : *own, scope);
}

double findFarthestVertexPairInSet(VertexPair* pair, const PointList& points, const TriangleList& triangles,
                                   const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles,
                                   const std::vector<int32_t>& candidates) {
  FarthestPairScope::State* scope = scopeFor(points, triangles, adjacency, edgeTriangles);
  std::unique_ptr<GeodesicGraph> own;
  if (scope == nullptr) own = std::make_unique<GeodesicGraph>(points, triangles, adjacency, edgeTriangles);
  return farthestPairInSet(pair, scope != nullptr ? *scope->graph : *own, candidates, scope);
}

double findFarthestVertexPair(VertexPair* pair, GeodesicGraph& graph) {
  return farthestPairOverAll(pair, graph, nullptr);
}

double findFarthestVertexPairInSet(VertexPair* pair, GeodesicGraph& graph, const std::vector<int32_t>& candidates) {
  return farthestPairInSet(pair, graph, candidates, nullptr);
}

}  // namespace uvcore
