#pragma once
// One Newton step of ABF++: the angle block and the triangle block are eliminated by hand and
// only the reduced system of the vertex and loop constraints is factorised (SuperLU dgssvx).
#include "uvcore/flatten/abf_system.h"

namespace uvcore {

// Takes one full Newton step from the residuals of the current variables (computeAbfResiduals at
// these variables: the step reads their sine table again). Returns 0 after the step, 1 when the
// reduced matrix is singular (variables unchanged; "SuperLU error %d %d" goes to standard error). Throws std::bad_alloc when the solver runs out of memory; the system stays
// valid and releases everything when it is destroyed. The first factorisation orders the columns;
// later ones reuse that ordering and refill the memory of the last factors. The solver's large
// blocks go through the cache bound on this thread (SuperluBlockCache::Bind), if any.
int solveAbfNewtonStep(AbfSystem& system, const AbfResiduals& residuals);

// Releases the factors kept from the last step: the next step factorises into fresh memory with
// the same column ordering (its pivots are those of a fresh factorisation; where the last step took
// an off-diagonal pivot a refill could keep it).
void releaseAbfFactors(AbfSystem& system);

// Measurement switch: factorise the reduced matrix with SuperLU's general options (COLAMD
// ordering, partial pivoting with threshold 1.0) instead of its symmetric mode with the
// MMD_AT_PLUS_A ordering. Call before the first step. Not used by the flattening itself.
void setAbfGeneralOrdering(AbfSystem& system);

}  // namespace uvcore
