// The contraction update of the decimation loop: carries out one accepted contraction on the mesh
// records and the state, and evaluates the candidates around it again.
#pragma once

#include <vector>

#include "simplify/work_state.h"

namespace simplify {

// Contracts pair.first into pair.second, which moves to pair.position and takes the pair's new
// values (the pair's buffers are exchanged with the records' old ones). Steps the monitor by the
// triangles removed and writes the log record. False when the monitor asked to stop; the
// contraction is complete either way.
bool applyContraction(Work_& work, VertexPair& pair, const DecimationContext& context,
                      std::vector<SimplifyVertex>& vertices, std::vector<AttributeChannel>& channels,
                      std::vector<SimplifyTriangle>& triangles);

}  // namespace simplify
