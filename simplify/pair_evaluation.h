// Vertex pair evaluation: what contracting one mesh edge would produce (the surviving vertex's
// position, the new values of every attribute value around it, replaced, kept or merged per
// channel, its new weight-map, morph and subpatch-weight values) and what it would cost under the
// quadric metric.
#pragma once

#include <cstdint>
#include <vector>

#include "simplify/work_state.h"

namespace simplify {

// Evaluates the contraction of edge (a, b), either order, and makes it the edge's candidate,
// pushed onto the contraction heap with its cost (replacing the edge's previous candidate). An
// edge between two preserved vertices gets none. The vertices', values' and (Continuous)
// triangles' quadrics and the seam flags must be current. Returns the candidate's pair slot, -1
// when the edge got none. `entry`, when given, is the edge's entry in its smaller end's neighbour
// list, which the caller holds (newVertexPair).
int32_t evaluateVertexPair(Work_& work, const std::vector<SimplifyVertex>& vertices,
                        const std::vector<AttributeChannel>& channels,
                        const std::vector<SimplifyTriangle>& triangles, int32_t a, int32_t b,
                        Neighbour* entry = nullptr);

// Makes (first, second) the edge's candidate at this cost and position, as evaluateVertexPair
// does with what it found: pushed onto the heap, replacing the edge's previous candidate. Returns
// its pair slot.
int32_t pushVertexPair(Work_& work, int32_t first, int32_t second, double cost, const mathlib::Vector3& position,
                       Neighbour* entry = nullptr);

// Where the candidate in pair slot `slot` moves its surviving vertex, as its evaluation found it:
// kept from then, or found again the same way from the records, which have not changed since.
mathlib::Vector3 candidatePosition(Work_& work, const std::vector<SimplifyVertex>& vertices, int32_t slot);

// The full contraction of a candidate (an element of work.pairs) as its evaluation made it: its
// vertices, its position (candidatePosition), channel merges and new values, rebuilt into `pair`
// (whose buffers are reused). The records it reads have not changed since the evaluation.
void completeVertexPair(Work_& work, const std::vector<SimplifyVertex>& vertices,
                        const std::vector<AttributeChannel>& channels,
                        const std::vector<SimplifyTriangle>& triangles, const CandidatePair& candidate,
                        const mathlib::Vector3& position, VertexPair& pair);

}  // namespace simplify
