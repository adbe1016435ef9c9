#pragma once
// Steps shared by the system build and the Newton step; not for other callers.
#include "uvcore/flatten/abf_system.h"

namespace uvcore {

// Creates the SuperLU objects of the reduced system over the system's fixed pattern (nothing
// when the system has no J2 row). Throws std::bad_alloc.
void createAbfSolverObjects(AbfSystem& system);

// Rewrites the sine-law entries of J2 transposed from the current angles, taking their sines and
// cosines from the table the residuals at these angles filled.
void updateAbfLengthJacobian(AbfSystem& system);

}  // namespace uvcore
