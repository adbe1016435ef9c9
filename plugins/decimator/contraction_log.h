// The text log of a run: the mesh as the simplification sees it, written once after reading, and
// the value lines of the contraction records.
#pragma once

#include <cstdio>
#include <string>

#include "mathlib/vectorn.h"
#include "simplify/records.h"

namespace decimator {

// Writes the object name, every vertex (position, weight-map values by map name, morph values by
// map key; subpatch weights are not shown), every channel's values, every triangle and every
// preserved polygon with its surface, tags and value indices; numbers as read, before
// normalisation.
void dumpSimplificationMesh(std::FILE* file, const std::string& objectName, const simplify::SimplifyMesh& mesh);

// Writes "  value:" and every component of `value` divided by `divisor` (undivided when the divisor
// is 0) as " %g", then a line end.
void writeValueLine(std::FILE* file, const mathlib::VectorN& value, double divisor);

}  // namespace decimator
