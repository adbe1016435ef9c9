// Surface distances over a chart's triangles by a fast-marching front, and the search for a pair
// of vertices whose surface distance is close to the largest (the pins of the conformal maps).
//
// All operations take the chart's point list, its triangle list, a VertexAdjacency and an
// EdgeTriangleMap built over that same triangle list. The farthest-pair searches draw their start
// vertices from the math library's random generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "mathlib/vector3.h"
#include "uvcore/mesh/mesh_records.h"

namespace uvcore {

// A value per vertex of one adjacency, in ascending vertex order, with logarithmic lookup.
// Only vertices of the adjacency it was filled from have an entry; looking up any other vertex
// finds nothing (find gives null, at throws std::out_of_range) instead of another vertex's entry.
template <class T>
class VertexTable {
 public:
  struct Entry {
    int32_t vertex;
    T value;
  };
  using const_iterator = typename std::vector<Entry>::const_iterator;
  using iterator = typename std::vector<Entry>::iterator;

  // Replaces the contents by one entry per vertex of the adjacency, all holding `value`.
  void fill(const VertexAdjacency& adjacency, T value) {
    entries_.clear();
    entries_.reserve(adjacency.size());
    for (const auto& kv : adjacency) entries_.push_back(Entry{kv.first, value});
  }

  T* find(int32_t vertex) {
    const std::ptrdiff_t i = indexOf(vertex);
    return i < 0 ? nullptr : &entries_[size_t(i)].value;
  }
  const T* find(int32_t vertex) const {
    const std::ptrdiff_t i = indexOf(vertex);
    return i < 0 ? nullptr : &entries_[size_t(i)].value;
  }
  bool contains(int32_t vertex) const { return indexOf(vertex) >= 0; }
  T& at(int32_t vertex) {
    T* v = find(vertex);
    if (!v) throw std::out_of_range("vertex outside the table");
    return *v;
  }
  const T& at(int32_t vertex) const {
    const T* v = find(vertex);
    if (!v) throw std::out_of_range("vertex outside the table");
    return *v;
  }

  // Position of the vertex's entry, or -1.
  std::ptrdiff_t indexOf(int32_t vertex) const {
    size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (entries_[mid].vertex < vertex) lo = mid + 1; else hi = mid;
    }
    return (lo < entries_.size() && entries_[lo].vertex == vertex) ? std::ptrdiff_t(lo) : -1;
  }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const Entry& entry(size_t i) const { return entries_[i]; }
  Entry& entry(size_t i) { return entries_[i]; }

 private:
  std::vector<Entry> entries_;
};

// Distances per vertex; vertices no front reached hold the largest finite double.
using DistanceTable = VertexTable<double>;
// Fast-marching states per vertex.
using StateTable = VertexTable<uint8_t>;
constexpr uint8_t kStateFar = 0;     // no distance yet
constexpr uint8_t kStateTrial = 1;   // tentative distance, in the front heap
constexpr uint8_t kStateFrozen = 2;  // final

// Two vertex indices; (-1, -1) when a search had no vertex to start from.
struct VertexPair {
  int32_t first = -1;
  int32_t second = -1;
};

// Replace the table's contents by the adjacency's vertices, each with the value / state.
void fillDistanceTable(DistanceTable& table, const VertexAdjacency& adjacency, double value);
void fillStateTable(StateTable& table, const VertexAdjacency& adjacency, uint8_t state);
// The entry of a vertex of the table's adjacency; throws std::out_of_range for any other vertex.
double& distanceOf(DistanceTable& table, int32_t vertex);
uint8_t& stateOf(StateTable& table, int32_t vertex);

// Distance estimate at C from a front through A (distance dA) and B (distance dB), measured in the
// plane of A, B, C from the virtual source on the far side of the line AB. When A and B coincide
// (or the estimate is not a number) it falls back to dA + |C - A|, so the result is never NaN for
// finite input.
double geodesicUpdate(const mathlib::Vector3& a, double dA, const mathlib::Vector3& b, double dB,
                      const mathlib::Vector3& c);

// Fast marching from the sources (distance 0) over the adjacency's vertices; fills `distances`
// with one entry per vertex of the adjacency (the table is refilled, so it can serve several
// calls). The front stops once the smallest distance left in it is above `limit`; vertices never
// reached keep the largest finite double. Sources that are not vertices of the adjacency are
// ignored. O(n log n).
void computeGeodesicDistances(DistanceTable& distances, const PointList& points, const TriangleList& triangles,
                              const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles,
                              const std::vector<int32_t>& sources, double limit);
// computeGeodesicDistances without a limit.
void computeAllGeodesicDistances(DistanceTable& distances, const PointList& points,
                                 const TriangleList& triangles, const VertexAdjacency& adjacency,
                                 const EdgeTriangleMap& edgeTriangles, const std::vector<int32_t>& sources);

// Double sweep from `start`: the farthest vertex far1 from start (ascending scan, strictly larger
// wins), then the farthest far2 from far1; the pair is (far1, far2) when that distance is larger,
// else (start, far1). Writes the pair when `pair` is given; returns its distance. A start outside
// the adjacency gives -1.0 and the pair (-1, -1).
double findFarthestPairFromVertex(VertexPair* pair, const PointList& points, const TriangleList& triangles,
                                  const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles,
                                  int32_t start);
// The same, scanning only the candidates, in array order, for the far vertices.
double findFarthestPairFromVertexInSet(VertexPair* pair, const PointList& points, const TriangleList& triangles,
                                       const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles,
                                       const std::vector<int32_t>& candidates, int32_t start);

// Every trial marches over the whole chart, so the trials of one search stop growing with the
// chart once they would freeze about kFarthestPairMarchBudget vertices: a search then runs
// max(kFarthestPairFewestTrials, budget / chart vertices) trials, and its cost grows as n log n
// instead of n^2 log n. Below that size the count is the plain one.
constexpr size_t kFarthestPairMarchBudget = 1000000;
constexpr size_t kFarthestPairFewestTrials = 32;
// `trials` capped as above for a chart of `vertexCount` vertices.
size_t farthestPairTrials(size_t trials, size_t vertexCount);

// Best double sweep over min(n, n / 100 + 5) random starts (capped by farthestPairTrials) drawn
// without repeats (randomInt) from the adjacency's n vertices. Writes the best pair when `pair` is
// given and returns its distance; -1.0 and (-1, -1) when there is no vertex.
double findFarthestVertexPair(VertexPair* pair, const PointList& points, const TriangleList& triangles,
                              const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles);
// The same over the n candidates with min(n, n / 30 + 3) trials (capped by farthestPairTrials for
// the chart's vertex count); candidates that are not vertices of the adjacency are left out.
double findFarthestVertexPairInSet(VertexPair* pair, const PointList& points, const TriangleList& triangles,
                                   const VertexAdjacency& adjacency, const EdgeTriangleMap& edgeTriangles,
                                   const std::vector<int32_t>& candidates);

// Searches on charts of at least this many vertices run their sweeps on several threads (the
// project's thread count); smaller charts are already laid out side by side. The pair found is the
// same whatever the thread count.
constexpr size_t kParallelSweepVertices = 20000;

// Vertices frozen by the marches of this thread so far: their work, for tests and benchmarks.
unsigned long long geodesicMarchWork();

class GeodesicGraph;

// While one lives, the farthest-pair searches of this thread over its chart (the same point list,
// triangle list, adjacency and edge map objects, which must not change meanwhile) share one
// surface graph, and searches among the same candidates share the sweeps already run: the
// pins of ABF++ and of its conformal restart are searched on one chart. Results and draws are
// those of searches without it. Scopes nest; the innermost serves.
class FarthestPairScope {
 public:
  FarthestPairScope(const PointList& points, const TriangleList& triangles, const VertexAdjacency& adjacency,
                    const EdgeTriangleMap& edgeTriangles);
  ~FarthestPairScope();
  FarthestPairScope(const FarthestPairScope&) = delete;
  FarthestPairScope& operator=(const FarthestPairScope&) = delete;

  // Surface graphs built within the scope so far (0 or 1).
  size_t graphsBuilt() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The fast-marching engine on flat arrays, built once from a chart's maps and reusable for many
// sweeps (the public functions above build one per call). Compact vertex k is the k-th vertex of
// the adjacency in ascending order.
class GeodesicGraph {
 public:
  GeodesicGraph(const PointList& points, const TriangleList& triangles, const VertexAdjacency& adjacency,
                const EdgeTriangleMap& edgeTriangles);
  // The graph of the adjacency and edge map that buildAdjacencyFromTriangles makes of `triangles`,
  // built without the maps (a small patch measured once does not pay for them). `boundary`, when
  // given, is set to the ascending vertices of the edges with one triangle (collectBoundaryVertices).
  GeodesicGraph(const PointList& points, const TriangleList& triangles, std::vector<int32_t>* boundary);

  // True when both graphs have the same vertices, positions, rows, edges and third vertices.
  bool sameStructure(const GeodesicGraph& other) const;

  size_t vertexCount() const { return vertices_.size(); }
  int32_t vertexAt(size_t k) const { return vertices_[k]; }
  // Compact index of a vertex index, or -1 when it is not a vertex of the adjacency.
  int32_t compactIndex(int32_t vertex) const;

  // What one march writes besides its distances; a thread that marches at the same time as others
  // over one graph brings its own.
  struct MarchScratch {
    struct HeapEntry {
      double distance;
      int32_t vertex;
    };
    std::vector<uint8_t> state;
    std::vector<HeapEntry> heap;
    std::vector<int32_t> reached;
    unsigned long long frozen = 0;  // vertices frozen by the marches on this scratch
  };

  // Fast marching from compact sources; `distances` gets one value per compact vertex. The first
  // form uses the graph's own scratch and counts its work for geodesicMarchWork; the second may
  // run on several threads at once, each with its own scratch and distances.
  void march(std::vector<double>& distances, const std::vector<int32_t>& compactSources, double limit);
  void march(std::vector<double>& distances, const std::vector<int32_t>& compactSources, double limit,
             MarchScratch& scratch) const;

 private:
  std::vector<int32_t> vertices_;        // ascending vertex indices
  std::vector<mathlib::Vector3> positions_;
  std::vector<int32_t> neighbourStart_;  // CSR over compact vertices, neighbours ascending
  std::vector<int32_t> neighbours_;
  std::vector<int32_t> slotEdge_;        // per neighbour slot: its edge, or -1 when no triangle has it
  std::vector<int32_t> thirdStart_;      // per edge: third vertices of its triangles, in set order
  std::vector<int32_t> thirds_;          // compact index, or -1 outside the adjacency
  MarchScratch scratch_;
};

// findFarthestVertexPair and findFarthestVertexPairInSet over a graph already built (of a chart no
// scope serves): the same trials, draws and result.
double findFarthestVertexPair(VertexPair* pair, GeodesicGraph& graph);
double findFarthestVertexPairInSet(VertexPair* pair, GeodesicGraph& graph, const std::vector<int32_t>& candidates);

}  // namespace uvcore
