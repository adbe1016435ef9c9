#pragma once
// The sparse-solve rules shared by every solver of the flattening code: status of a driver
// call, the per-solver error lines, the out-of-memory conversion, and the two simple-driver
// solves (dgssv, zgssv) over a matrix built in a CompColMatrixHolder.
//
// Out of memory inside SuperLU arrives in two ways, both turned into std::bad_alloc:
//  - a failed factor allocation is reported through info (> number of columns) before L and
//    U exist: classifySolverInfo gives -1, reportSolverStatus throws;
//  - every other allocation failure calls superlu_abort_and_exit, which would end the process.
//    This library defines that exported function (it interposes SuperLU's own, which the
//    shared library calls through its PLT) and throws std::bad_alloc from it. libsuperlu is
//    built with unwind tables (.eh_frame), so the exception passes through its C frames; they
//    have no cleanups, so the allocations of the failed call are reclaimed by runSuperluCall,
//    which tracks SuperLU's allocations (superlu_malloc / superlu_free are interposed too)
//    while a call runs.
// A driver that fails with a status (zero pivot, out of memory) may also return before its own
// clean-up (dgssvx keeps its permuted copy of A on a zero pivot); every driver runs through
// runGuardedDriver, which frees whatever a failed call left, the same way for every solver.
#include "uvcore/flatten/superlu_handles.h"

#include <cstddef>
#include <functional>

namespace uvcore {

// Status of a driver call on matrix a: 0 solved (info 0), 1 singular (1 <= info <= ncol),
// -1 out of memory (info > ncol). A negative info (an illegal argument, a programming error)
// is classified as singular so that it never passes as solved.
int classifySolverInfo(const SuperMatrix& a, int info);

// The two diagnostic lines of one solver, each printf formats taking (info, status).
struct SolverMessages {
    const char* standardError;  // e.g. "inner superlu error %d %d\n"
    const char* debugTrace;     // e.g. "i error %d %d\n"
};
extern const SolverMessages kInteriorSolveMessages;   // interior solve and UVs from angles
extern const SolverMessages kLscmSolveMessages;       // least-squares conformal map
extern const SolverMessages kAbfNewtonMessages;       // ABF++ Newton step

// Does nothing for status 0. Otherwise writes the solver's standard-error line and its debug
// trace line with (info, status); status -1 then throws std::bad_alloc.
void reportSolverStatus(const SolverMessages& messages, int info, int status);

// Runs one SuperLU call that may allocate (matrix creation, StatInit) so that SuperLU's
// abort becomes std::bad_alloc, and everything SuperLU allocated during the call and did not
// free is freed before the exception leaves. Wrap one call at a time: a failure reclaims every
// block allocated since the outermost active call started (an inner call is part of it).
// The holders' allocate / wrap / init already run their SuperLU calls this way.
void runSuperluCall(const std::function<void()>& call);

// Solves A X = B with dgssv (real) or zgssv (complex) under the rules: default options with
// PrintStat = NO, zeroed permutations, StatInit / StatFree, L and U released when created,
// A released afterwards. b holds n * nrhs values (column-major) and receives the solution (or
// stays the right-hand side when the matrix is singular). Returns the classified status after
// reportSolverStatus (so -1 never returns: it throws std::bad_alloc).
// `symmetricPattern`: A's pattern is symmetric (an entry (i, j) for every (j, i)) and its diagonal
// strong: SuperLU's symmetric mode (minimum degree ordering of A + A^T, diagonal pivots kept
// while at least a thousandth of the column's largest) fills far less than the default COLAMD.
int solveRealSimple(CompColMatrixHolder& a, double* b, int nrhs, const SolverMessages& messages,
                    bool symmetricPattern = false);
int solveComplexSimple(CompColMatrixHolder& a, doublecomplex* b, int nrhs, const SolverMessages& messages,
                       bool symmetricPattern = false);

// Runs a driver call (dgssv, zgssv, dgssvx) inside the abort guard; the driver writes info.
// Whenever the call fails (abort, singular, out of memory, illegal argument) nothing it
// allocated outlives it: the factors it created are released and every other block SuperLU
// left is freed (drivers return early on failure without their own clean-up). On success the
// factors stay in `factors`. Returns the classified status without reporting.
// `refilled`: the driver's arrays of the live factors passed in (dgssvx refilling them with
// Fact = SamePattern_SameRowPerm); a failed refill may have moved them, so the factor records are
// pointed at the arrays the driver last held before they are released.
int runGuardedDriver(const SuperMatrix& a, FactorHolder& factors, int& info, const std::function<void()>& driver,
                     const GlobalLU_t* refilled = nullptr);

// Test seam for the out-of-memory paths: while set, every SuperLU allocation first asks the
// filter, and a false answer makes that allocation fail (return null). Not for production use.
using SuperluAllocationFilter = bool (*)();
void setSuperluAllocationFilter(SuperluAllocationFilter filter);

}  // namespace uvcore
