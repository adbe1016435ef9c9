// A simplification run whose state the tests look at and steer directly: the records, the state
// built over them, and a way to put a chosen contraction first in line.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "simplify/contraction_heap.h"
#include "simplify/pair_evaluation.h"
#include "simplify/work_state.h"

namespace simplify_test {

struct Simplification {
  simplify::SimplifyMesh mesh;
  std::unique_ptr<simplify::Work> work;
  simplify::Work_& state() { return simplify::workState(*work); }
  int32_t decimate(int32_t target, const simplify::DecimationContext& context = {}) {
    return simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, target, context);
  }
  const simplify::CandidatePair& top() { return state().pairs[size_t(state().contractionHeap[0].pair)]; }
  Vector3 topPosition() { return simplify::candidatePosition(state(), mesh.vertices, state().contractionHeap[0].pair); }
};

// The state built over the mesh.
inline Simplification start(simplify::SimplifyMesh mesh, const simplify::WorkOptions& options = plainOptions()) {
  Simplification run{std::move(mesh), nullptr};
  run.work = simplify::createWork(run.mesh.vertices, run.mesh.channels, run.mesh.triangles, options);
  return run;
}

// Gives the candidate of edge (f, s) the cost `cost` (below every real one), with f going into s
// at x.
inline void forceNext(Simplification& run, int32_t f, int32_t s, const Vector3& x, double cost = -1.0) {
  simplify::Work_& w = run.state();
  const simplify::Neighbour* entry = w.neighbourSets.find(std::min(f, s), std::max(f, s));
  ASSERT_TRUE(entry && entry->pair >= 0) << f << "-" << s;
  // A forced candidate was found by no evaluation: nothing may be reused from it.
  w.reuseEvaluations = false;
  // A position of our own must be kept: the positions of the other candidates are kept from now on too.
  if (!w.keepPositions) {
    std::vector<Vector3> kept(w.pairs.size());
    for (size_t i = 0; i < w.pairs.size(); ++i)
      if (w.pairs[i].first >= 0) kept[i] = simplify::candidatePosition(w, run.mesh.vertices, int32_t(i));
    w.pairPositions.swap(kept);
    w.keepPositions = true;
  }
  simplify::CandidatePair& pair = w.pairs[size_t(entry->pair)];
  pair.first = f;
  pair.second = s;
  w.pairPositions[size_t(entry->pair)] = x;
  simplify::removeHeapEntry(w, w.heapIndices[size_t(entry->pair)]);
  simplify::pushContraction(w, cost, entry->pair);
}

}  // namespace simplify_test
