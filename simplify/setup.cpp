// createWork: the simplification state of one run, built once over the mesh records.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

#include "host/platform.h"
#include "simplify/contraction_heap.h"
#include "simplify/pair_evaluation.h"
#include "simplify/work_state.h"

namespace simplify {

namespace {

// The edges of the mesh in key order (smaller index, then larger), each with its triangles in
// triangle order: the neighbours above each vertex, and the intersection of the two face sets.
class EdgeWalk {
 public:
  explicit EdgeWalk(const Work_& work) : work_(work) {}

  // Calls visit(smaller, larger, entry) for every edge, entry being its entry in smaller's list,
  // without finding its triangles.
  template <typename Visit>
  static void forEachPair(Work_& work, Visit visit) {
    const int32_t n = work.neighbourSets.listCount();
    for (int32_t a = 0; a < n; ++a)
      for (Neighbour* nb = work.neighbourSets.begin(a); nb != work.neighbourSets.end(a); ++nb)
        if (nb->vertex > a) visit(a, nb->vertex, nb);
  }

  // Calls visit(smaller, larger, triangles, count) for every edge.
  template <typename Visit>
  void forEach(Visit visit) {
    const int32_t n = work_.faceSets.listCount();
    for (int32_t a = 0; a < n; ++a) {
      for (const Neighbour* nb = work_.neighbourSets.begin(a); nb != work_.neighbourSets.end(a); ++nb) {
        const int32_t b = nb->vertex;
        if (b < a) continue;
        shared_.clear();
        std::set_intersection(work_.faceSets.begin(a), work_.faceSets.end(a), work_.faceSets.begin(b),
                              work_.faceSets.end(b), std::back_inserter(shared_));
        visit(a, b, shared_.data(), int32_t(shared_.size()));
      }
    }
  }

 private:
  const Work_& work_;
  std::vector<int32_t> shared_;
};

// Makes room for `room` elements and asks for large pages under the first `filled`, which the
// set-up fills before anything else touches them: each 2 MB takes one page fault instead of 512,
// and no large page is left partly used.
template <typename T>
void reserveFilled(std::vector<T>& v, size_t room, size_t filled) {
  v.reserve(room);
  host::platform::adviseLargePages(v.data(), filled * sizeof(T));
}
template <typename T>
void reserveFilled(std::vector<T>& v, size_t count) {
  reserveFilled(v, count, count);
}

// Refuses records that the set-up cannot read safely, before anything is changed: corners and
// value indices out of range, value lists of the wrong length, positions that are not numbers.
void checkRecords(const std::vector<SimplifyVertex>& vertices, const std::vector<AttributeChannel>& channels,
                  const std::vector<SimplifyTriangle>& triangles) {
  auto fail = [](const std::string& what) { throw std::invalid_argument("createWork: " + what); };
  const size_t vertexCount = vertices.size(), channelCount = channels.size();
  // Positions and list lengths are checked per corner only when some vertex would fail: a walk in
  // vertex order finds out, without reading each vertex's large record once per corner.
  bool verticesSound = true;
  for (size_t v = 0; v < vertexCount && verticesSound; ++v) {
    const mathlib::Vector3& p = vertices[v].position;
    const VertexAttributes& own = vertices[v].attributes();
    const VertexAttributes& first = vertices[0].attributes();
    verticesSound = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
                    own.weights.size() == first.weights.size() && own.values.size() == first.values.size();
  }
  for (size_t c = 0; c < channelCount; ++c)
    for (const AttributeValue& v : channels[c].values)
      if (v.value.size() != channels[c].values[0].value.size())
        fail("channel " + std::to_string(c) + " holds values of different lengths");
  for (size_t t = 0; t < triangles.size(); ++t) {
    const SimplifyTriangle& tri = triangles[t];
    if (!tri.alive) continue;
    for (int32_t v : tri.corners) {
      if (v < 0 || size_t(v) >= vertexCount)
        fail("triangle " + std::to_string(t) + " has corner " + std::to_string(v) + " outside the " +
             std::to_string(vertexCount) + " vertices");
      if (verticesSound) continue;
      const mathlib::Vector3& p = vertices[size_t(v)].position;
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        fail("vertex " + std::to_string(v) + " has a position that is not a finite number");
      const VertexAttributes& own = vertices[size_t(v)].attributes();
      const VertexAttributes& first = vertices[size_t(tri.corners[0])].attributes();
      if (own.weights.size() != first.weights.size() || own.values.size() != first.values.size())
        fail("vertex " + std::to_string(v) + " has weight or morph lists of another length than its neighbours");
    }
    if (tri.cornerValues.size() != 3 * channelCount)
      fail("triangle " + std::to_string(t) + " has " + std::to_string(tri.cornerValues.size()) +
           " value indices for " + std::to_string(channelCount) + " channels");
    for (size_t c = 0; c < channelCount; ++c)
      for (int k = 0; k < 3; ++k) {
        const int32_t value = tri.cornerValue(int(c), k);
        if (value < 0 || size_t(value) >= channels[c].values.size())
          fail("triangle " + std::to_string(t) + " uses value " + std::to_string(value) + " outside channel " +
               std::to_string(c));
      }
  }
}

}  // namespace

int32_t Work_::nextStamp() {
  if (++stamp == INT32_MAX) {
    std::fill(stamps.begin(), stamps.end(), 0);
    stamp = 1;
  }
  return stamp;
}

int32_t triangleCount(const Work& work) { return dynamic_cast<const Work_&>(work).triangleCount; }

std::unique_ptr<Work> createWork(std::vector<SimplifyVertex>& vertices, std::vector<AttributeChannel>& channels,
                                 std::vector<SimplifyTriangle>& triangles, const WorkOptions& options) {
  checkRecords(vertices, channels, triangles);
  auto owned = std::make_unique<Work_>();
  Work_& work = *owned;
  work.options = options;
  const int32_t vertexCount = int32_t(vertices.size());
  const size_t channelCount = channels.size();
  const bool continuous = options.continuous;
  reserveFilled(work.stamps, size_t(vertexCount));
  work.stamps.assign(size_t(vertexCount), 0);
  reserveFilled(work.counters, size_t(vertexCount));
  work.counters.assign(size_t(vertexCount), 0);

  work.bindRecords(vertices, triangles);
  work.preserved.resize(size_t(vertexCount));
  for (int32_t v = 0; v < vertexCount; ++v) work.preserved[size_t(v)] = vertices[size_t(v)].preserved;

  // Face sets: every living triangle under each of its corners, in triangle order. A triangle
  // that repeats a corner has no edge to contract and leaves the working mesh.
  std::vector<int32_t> faceCounts(size_t(vertexCount), 0);
  for (SimplifyTriangle& t : triangles) {
    if (!t.alive) continue;
    if (t.corners[0] == t.corners[1] || t.corners[1] == t.corners[2] || t.corners[2] == t.corners[0]) {
      t.alive = 0;
      continue;
    }
    for (int32_t v : t.corners) ++faceCounts[size_t(v)];
  }
  work.faceSets.reset(faceCounts);

  // Per-triangle terms, summed into the vertices and values as they come (plain mode) or kept for
  // the rebuilds of the Continuous mode. Per vertex and channel, the first value seen and whether
  // a second one was.
  if (continuous) work.triangleQuadrics.resize(triangles.size());
  reserveFilled(work.shapes, triangles.size());
  work.shapes.resize(triangles.size());
  TriangleQuadrics local;
  std::vector<int32_t> firstValue(size_t(vertexCount) * channelCount, -1);
  std::vector<uint8_t> seamFlags(size_t(vertexCount) * channelCount, 0);
  double smallestArea = DBL_MAX;
  for (size_t ti = 0; ti < triangles.size(); ++ti) {
    SimplifyTriangle& t = triangles[ti];
    if (!t.alive) continue;
    ++work.triangleCount;
    TriangleQuadrics& tq = continuous ? work.triangleQuadrics[ti] : local;
    const TriangleShape& shape = work.shapes[ti];
    computeTriangleQuadrics(t, vertices, channels, work.shapes[ti], &tq);
    // A zero-area triangle would switch the degeneracy test off for the whole run.
    if (shape.area > 0.0 && shape.area < smallestArea) smallestArea = shape.area;
    for (int k = 0; k < 3; ++k) {
      const int32_t v = t.corners[k];
      work.faceSets.append(v, int32_t(ti));
      for (size_t c = 0; c < channelCount; ++c) {
        const int32_t value = t.cornerValue(int(c), k);
        int32_t& seen = firstValue[size_t(v) * channelCount + c];
        if (seen < 0) seen = value;
        else if (seen != value) seamFlags[size_t(v) * channelCount + c] = 1;
      }
      if (continuous) continue;
      SimplifyVertex& vertex = vertices[size_t(v)];
      vertex.quadric += tq.quadric;
      if (options.useImportance) addPointConstraint(vertex.quadric, vertex.position, vertex.importance);
      if (tq.valueQuadric.hasComponents() || tq.weightQuadric.hasComponents()) {
        VertexAttributes& attributes = vertex.attributes();
        attributes.valueQuadric += tq.valueQuadric;
        attributes.weightQuadric += tq.weightQuadric;
      }
      addGradientPlanes(vertex.quadric, tq.weightQuadric, vertex.position, options.weightMapWeight);
      for (size_t c = 0; c < channelCount; ++c)
        channels[c].values[size_t(t.cornerValue(int(c), k))].quadric += tq.channelQuadrics[c];
    }
  }
  work.minimumDoubleArea = smallestArea / 128.0 <= 1e-7 ? smallestArea / 128.0 : 1e-7;

  // Neighbour sets: the other corners of each vertex's triangles, ascending. One pass counts
  // them (the corners marked per vertex), so that the lists are sized once and filled in place.
  std::vector<int32_t>& neighbourCounts = faceCounts;
  int64_t edgeCount = 0, candidateCount = 0;  // an edge of two preserved vertices is no candidate
  for (int32_t v = 0; v < vertexCount; ++v) {
    const int32_t mark = work.nextStamp();
    int32_t count = 0;
    for (const int32_t* t = work.faceSets.begin(v); t != work.faceSets.end(v); ++t)
      for (int32_t u : work.cornersOf(*t))
        if (u != v && work.stamps[size_t(u)] != mark) {
          work.stamps[size_t(u)] = mark;
          ++count;
          edgeCount += u > v;
          candidateCount += u > v && !(work.preserved[size_t(u)] && work.preserved[size_t(v)]);
        }
    neighbourCounts[size_t(v)] = count;
  }
  work.neighbourSets.reset(neighbourCounts);
  {
    std::vector<int32_t> ring;
    for (int32_t v = 0; v < vertexCount; ++v) {
      const int32_t mark = work.nextStamp();
      ring.clear();
      for (const int32_t* t = work.faceSets.begin(v); t != work.faceSets.end(v); ++t)
        for (int32_t u : work.cornersOf(*t))
          if (u != v && work.stamps[size_t(u)] != mark) work.stamps[size_t(u)] = mark, ring.push_back(u);
      std::sort(ring.begin(), ring.end());
      for (int32_t u : ring) work.neighbourSets.append(v, Neighbour{u, -1});
    }
  }
  // The pushes below fill a slot, its heap index and a heap entry per candidate.
  reserveFilled(work.pairs, size_t(edgeCount), size_t(candidateCount));
  reserveFilled(work.heapIndices, size_t(edgeCount), size_t(candidateCount));
  reserveFilled(work.contractionHeap, size_t(edgeCount), size_t(candidateCount));

  for (int32_t v = 0; v < vertexCount; ++v) {
    if (channelCount == 0) break;
    std::vector<uint8_t>& seamChannels = vertices[size_t(v)].attributes().seamChannels;
    seamChannels.resize(channelCount, 0);
    if (work.faceSets.empty(v)) continue;
    for (size_t c = 0; c < channelCount; ++c)
      if (seamFlags[size_t(v) * channelCount + c]) seamChannels[c] = 1;
  }
  std::vector<int32_t>().swap(firstValue);
  std::vector<uint8_t>().swap(seamFlags);

  if (continuous) {
    for (int32_t v = 0; v < vertexCount; ++v)
      buildContinuousVertexQuadric(v, work.faceSets.begin(v), work.faceSets.size(v), work.neighbourSets.begin(v),
                                   work.neighbourSets.size(v), vertices, work.shapes, work.triangleQuadrics,
                                   options.weightMapWeight, options.useImportance);
  }

  work.geometryOnly = channelCount == 0 && !continuous && !options.preserveVolume &&
                      std::all_of(vertices.begin(), vertices.end(), [](const SimplifyVertex& v) {
                        return v.attributes().weights.empty() && v.attributes().values.empty();
                      });
  work.keepPositions = !work.geometryOnly;
  if (work.keepPositions) reserveFilled(work.pairPositions, size_t(edgeCount), size_t(candidateCount));
  for (size_t c = 0; c < channelCount && work.colourChannel < 0; ++c)
    if (channels[c].kind == kColourChannel) work.colourChannel = int32_t(c);

  // Colour seams: each edge's colour jump, relative to the largest one.
  EdgeWalk edges(work);
  std::vector<uint8_t> seams;
  std::vector<double> spreads;  // per edge in walk order; only with a colour channel
  if (work.colourChannel >= 0) {
    std::vector<int32_t> atA, atB;
    double largest = 0.0;
    edges.forEach([&](int32_t a, int32_t b, const int32_t* faces, int32_t count) {
      findChannelSeams(triangles, channelCount, a, b, faces, count, seams);
      double spread = -1.0;  // none
      if (seams[size_t(work.colourChannel)]) {
        spread = colourSeamSpread(triangles, channels[size_t(work.colourChannel)], work.colourChannel, a, b, faces, count,
                              atA, atB);
        if (spread > largest) largest = spread;
      }
      spreads.push_back(spread);
    });
    work.colourSpreadScale = largest != 0.0 ? 1.0 / largest : 0.0;
  }

  // Edge terms, added into both end vertices.
  size_t edgeIndex = 0;
  edges.forEach([&](int32_t a, int32_t b, const int32_t* faces, int32_t count) {
    findChannelSeams(triangles, channelCount, a, b, faces, count, seams);
    EdgeTerms edge;
    edge.smaller = a;
    edge.larger = b;
    edge.triangles = faces;
    edge.triangleCount = count;
    edge.channelSeams = seams.data();
    if (!spreads.empty() && spreads[edgeIndex] >= 0.0) edge.colourSeamFactor = spreads[edgeIndex] * work.colourSpreadScale;
    ++edgeIndex;
    const Quadric e = buildEdgeQuadric(vertices, triangles, work.shapes, edge, channels, options.boundaryWeight,
                                       options.surfaceBorderWeight, continuous);
    if (continuous) work.edgeQuadrics[SimplifyEdgeKey(a, b).order] = e;
  });
  // Only the volume terms, the Continuous rebuilds and the envelope's border test read the shapes
  // from here on: 32 bytes a triangle that the plain run need not hold through the loop.
  if (!options.preserveVolume && !continuous && !options.envelope) std::vector<TriangleShape>().swap(work.shapes);

  // Every mesh edge is a candidate, pushed in key order.
  EdgeWalk::forEachPair(work, [&](int32_t a, int32_t b, Neighbour* entry) {
    evaluateVertexPair(work, vertices, channels, triangles, a, b, entry);
  });
  work.heapReleasedAt = work.contractionHeap.size();
  return owned;
}

}  // namespace simplify
