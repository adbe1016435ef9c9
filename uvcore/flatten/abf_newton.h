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
// the same column ordering (a refill takes the last row permutation as its first choice; with the
// pivots on the diagonal the two differ only after a column whose diagonal was exactly zero).
void releaseAbfFactors(AbfSystem& system);

// The last factorisation of the reduced matrix, as kept for the next step.
struct AbfFactorShape {
    bool factorised = false;     // false: no step factorised yet, or the factors were released
    long lowerEntries = 0;       // entries stored in L (its supernodes hold U's diagonal blocks)
    long upperEntries = 0;       // entries of U outside those blocks
    int offDiagonalPivots = 0;   // rows whose pivot left the diagonal of the ordered matrix
    double smallestPivot = 0.0;  // extremes of U's diagonal (one sign when A is definite)
    double largestPivot = 0.0;
};

// Takes a system after a successful step; returns the shape of the factors that step kept.
// Reads only; for tests and measurements.
AbfFactorShape abfFactorShape(const AbfSystem& system);

// Measurement switch: factorise the reduced matrix with SuperLU's general options (COLAMD
// ordering, partial pivoting with threshold 1.0) instead of its symmetric mode with the
// MMD_AT_PLUS_A ordering. Call before the first step. Not used by the flattening itself.
void setAbfGeneralOrdering(AbfSystem& system);

}  // namespace uvcore
