// The simplification of one decimator run: its state (Work), built once by createWork over the
// mesh records and then driven goal after goal by decimateToTarget, largest goal first, each goal
// continuing where the previous one stopped.
//
//   std::unique_ptr<simplify::Work> work = simplify::createWork(mesh.vertices, mesh.channels,
//                                                               mesh.triangles, options);
//   for (int goal : goalsLargestFirst)
//     if (simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles,
//                                    goal - preservedCount, context) < 0) break;   // stopped
//
// The records must outlive the state and must not be changed between the calls but by them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/host_api.h"
#include "mathlib/vector3.h"
#include "mathlib/vectorn.h"
#include "simplify/records.h"

namespace simplify {

// An undirected edge: smaller and larger vertex index, ordered by smaller·2^32 + larger (so edges
// go by smaller index, then larger). The same key holds a pair of value indices.
struct SimplifyEdgeKey {
  int32_t smaller = 0;
  int32_t larger = 0;
  int64_t order = 0;

  SimplifyEdgeKey() = default;
  SimplifyEdgeKey(int32_t a, int32_t b)
      : smaller(a < b ? a : b), larger(a < b ? b : a), order(int64_t(smaller) * (int64_t(1) << 32) + larger) {}
  bool operator<(const SimplifyEdgeKey& o) const { return order < o.order; }
  bool operator==(const SimplifyEdgeKey& o) const { return order == o.order; }
};

// A list whose elements outlive clear(): refilling it reuses them with their buffers, so the
// candidate records of the loop are rebuilt without allocating.
template <typename T>
class ReusedList {
 public:
  T& add() {
    if (size_ == items_.size()) items_.emplace_back();
    return items_[size_++];
  }
  void clear() { size_ = 0; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T* begin() { return items_.data(); }
  T* end() { return items_.data() + size_; }
  const T* begin() const { return items_.data(); }
  const T* end() const { return items_.data() + size_; }

 private:
  std::vector<T> items_;
  size_t size_ = 0;
};

// What a contraction does to the values of one attribute channel. A value index is "at the first
// vertex" when a triangle corner of the pair's `first` vertex uses it; likewise for the second.
// Every list is in ascending index order.
struct ChannelMerge {
  struct Replaced {
    int32_t index = 0;   // a value at the first vertex ...
    int32_t target = 0;  // ... replaced by this value at the second vertex
    mathlib::VectorN value;  // the target's new value
  };
  struct Kept {
    int32_t index = 0;
    mathlib::VectorN value;  // its new value
  };
  ReusedList<Replaced> replaced;
  ReusedList<Kept> keptFirst;   // values at the first vertex that are not replaced
  ReusedList<Kept> keptSecond;  // values at the second vertex that are not replacement targets
  // A three-value merge only (two values on one side meet one on the other); both empty otherwise.
  std::vector<int32_t> mergedSources;  // the replaced indices
  std::vector<int32_t> mergedOthers;   // the replacement targets other than mergedIndex
  int32_t mergedIndex = -1;            // the smallest replacement target; receives mergedValue
  mathlib::VectorN mergedValue;

  bool isMerge() const { return !mergedSources.empty() || !mergedOthers.empty(); }
  // The replacement of value `index`, or null.
  const Replaced* findReplaced(int32_t index) const;
  void clear();
};

// One contraction: `first` disappears into `second`, which moves to `position` and takes the new
// values. `first` is never a preserved vertex; a preserved vertex is always `second` and then
// `position` is its own position.
struct VertexPair {
  int32_t heapIndex = -1;  // slot of the candidate in the contraction heap
  int32_t first = -1;
  int32_t second = -1;
  float importance = 0.0f;  // sum of the two importance values when importance is used
  mathlib::Vector3 position;
  mathlib::VectorN weights;  // the surviving vertex's weight-map values
  mathlib::VectorN values;   // its morph components and subpatch weights
  std::vector<ChannelMerge> channels;  // one per attribute channel, in channel order
};

// The simplification state: deleting it frees everything of it.
class Work {
 public:
  virtual ~Work() = default;
};

// The options that the metric and the loop read.
struct WorkOptions {
  double boundaryWeight = 20.0;      // "Boundary Preservation Weight"
  double surfaceBorderWeight = 5.0;  // "Surface Border Weight"
  double weightMapWeight = 0.0;      // "Vertex Weight's Weight" / 100: scale of weight gradient planes
  double colourLow = 0.0;            // colour clamp bounds, in the weighted space
  double colourHigh = 1.0;
  bool useImportance = false;   // "Use Importance Weight Map"
  bool preserveVolume = false;  // "Preserve Volume"
  bool continuous = false;      // "Continuous"
  // The most neighbours a contraction may give its surviving vertex when neither of its two
  // vertices had more: every later contraction at a vertex walks all its neighbours and
  // triangles, so one that took in a whole polygon's rim one contraction after another made
  // those contractions cost its valence each. Real meshes stay far below it.
  int32_t maxValence = 128;
  // "Use Envelope": the loop's border-edge test reads the triangles' normals, so the state keeps
  // them (as it does for Preserve Volume and Continuous); a loop given an envelope needs it set.
  bool envelope = false;
};

// Builds the state over the records: works out the triangles' normals and areas, completes
// the vertices' quadrics and seam flags and the values' quadrics in place, and makes every mesh
// edge a candidate contraction (an edge between two preserved vertices is none). Triangles that
// repeat a corner cannot be contracted and are taken out (alive = 0).
std::unique_ptr<Work> createWork(std::vector<SimplifyVertex>& vertices, std::vector<AttributeChannel>& channels,
                                 std::vector<SimplifyTriangle>& triangles, const WorkOptions& options);

// The number of living triangles of the state's mesh.
int32_t triangleCount(const Work& work);

// Receives every contraction that the loop carries out, before it is merged into the records.
class ContractionLog {
 public:
  virtual ~ContractionLog() = default;
  virtual void writeContraction(const VertexPair& pair) = 0;
};

// The error envelope as the loop asks it ("Use Envelope"): whether a triangle lies within the
// surface envelope, and a border segment within the border envelope.
class EnvelopeCheck {
 public:
  virtual ~EnvelopeCheck() = default;
  virtual bool isTrianglePermitted(const mathlib::Vector3& a, const mathlib::Vector3& b,
                                   const mathlib::Vector3& c) const = 0;
  virtual bool isSegmentPermitted(const mathlib::Vector3& a, const mathlib::Vector3& b) const = 0;
};

// What a goal's loop reports to and asks of the run.
struct DecimationContext {
  const ProgressMonitor* monitor = nullptr;  // stepped by the triangles each contraction removes
  ContractionLog* log = nullptr;             // "Output Log File"; none when null
  const EnvelopeCheck* envelope = nullptr;   // "Use Envelope"; no envelope test when null
  int32_t uvChannelCount = 0;                // the UV channels firstUvChannel ..
  int32_t firstUvChannel = 0;                // (a border edge is also a UV seam)
};

// Contracts the cheapest sound candidate until `target` triangles remain or no candidate is left:
// a candidate that would flip a triangle, leave one degenerate, leave the envelope, make an
// edge of more than two triangles or give a vertex more than maxValence neighbours is dropped
// instead. Returns 0, or -1 when the monitor asked to
// stop (the contraction in progress is completed first, so the records are always a sound mesh).
int32_t decimateToTarget(Work& work, std::vector<SimplifyVertex>& vertices, std::vector<AttributeChannel>& channels,
                         std::vector<SimplifyTriangle>& triangles, int32_t target, const DecimationContext& context);

}  // namespace simplify
