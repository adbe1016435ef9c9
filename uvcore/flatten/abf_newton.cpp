// One ABF++ Newton step over the reduced system; see abf_newton.h.
#include "uvcore/flatten/abf_newton.h"

#include <algorithm>
#include <ctime>

#include "uvcore/flatten/abf_newton_internal.h"
#include "uvcore/flatten/sparse_solve.h"
#include "uvcore/flatten/superlu_allocation.h"
#include "uvcore/flatten/superlu_handles.h"

namespace uvcore {

// The reduced matrix A (owning its arrays, values rewritten in place by every step), the dense
// right-hand side B over the system's `rhs` array, and the expert driver's state, which lives as
// long as the system so that later factorisations reuse the first column ordering and the memory
// of the last factors (the arrays of L and U are refilled in place instead of being allocated,
// page-faulted and freed again at every step).
struct AbfSolverObjects {
    explicit AbfSolverObjects(int n) : permutations(n) {}
    CompColMatrixHolder a;
    MatrixStoreHolder b;
    SolverStatHolder stat;
    SolverOptions options;
    SolverPermutations permutations;
    GlobalLU_t glu{};
    FactorHolder factors;  // the last successful factorisation, refilled by the next one
    bool ordered = false;  // the column ordering and elimination tree are set
    char equed = 'N';
};

void AbfSolverObjectsDeleter::operator()(AbfSolverObjects* objects) const { delete objects; }

void createAbfSolverObjects(AbfSystem& s) {
    const int n = s.rowCount;
    if (n == 0) return;  // nothing to factorise: the step only eliminates the triangle block
    auto objects = std::unique_ptr<AbfSolverObjects, AbfSolverObjectsDeleter>(new AbfSolverObjects(n));
    const int nnz = s.columnStart[n];
    runSuperluCall([&] { objects->a.allocateReal(n, nnz); });
    std::copy(s.rowIndex.begin(), s.rowIndex.end(), objects->a.rowIndices());
    std::copy(s.columnStart.begin(), s.columnStart.end(), objects->a.columnStarts());
    runSuperluCall([&] { objects->b.wrapReal(s.rhs.data(), n, 1); });
    runSuperluCall([&] { objects->stat.init(); });
    // Equilibration off: the right-hand side array doubles as the solution.
    objects->options.options.Equil = NO;
    // The reduced matrix is symmetric: a minimum degree ordering of A + A^T with diagonal pivots
    // fills far less than COLAMD with partial pivoting (a 100k-row height field: 137 against
    // 319 MB, 2.0 against 6.9 s a step). The pivots stay on the diagonal always (threshold 0): the
    // matrix is a Schur complement of J Lambda^-1 J^T with Lambda positive, definite wherever J has
    // full rank, so elimination without exchanges is as stable as Cholesky. Any positive threshold
    // swapped pivots between the angle and sine-law rows, whose scales lie far apart, and that
    // broke the planned fill (a 65k-row chart: 4.6M entries in L grew to 10.7M). SuperLU still
    // takes the largest entry of a column whose diagonal is exactly zero.
    superlu_options_t& o = objects->options.options;
    o.SymmetricMode = YES;
    o.ColPerm = MMD_AT_PLUS_A;
    o.DiagPivotThresh = 0.0;
    s.solver = std::move(objects);
    // The matrix holds the pattern from here on (every step writes all its values).
    std::vector<int>().swap(s.rowIndex);
    if (s.generalOrdering) setAbfGeneralOrdering(s);
}

void releaseAbfFactors(AbfSystem& s) {
    if (s.solver) s.solver->factors.release();
}

void setAbfGeneralOrdering(AbfSystem& s) {
    s.generalOrdering = true;
    if (!s.solver) return;
    superlu_options_t& o = s.solver->options.options;
    o.SymmetricMode = NO;
    o.ColPerm = COLAMD;
    o.DiagPivotThresh = 1.0;
}

namespace {

// Processor time of this single-threaded process: steady under a loaded machine, unlike wall time.
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Forms the reduced matrix (into `values`) and its right-hand side (into s.rhs); keeps the
// intermediate products Q (per triangle row) and z for the back-substitution. P = Lambda^-1 J2^T
// and y = Lambda^-1 b1 are formed where they are read, one corner at a time: the same products,
// without two arrays over all corners' entries (12 doubles a triangle) written and read again.
template <class Pair>
void assembleTriangle(AbfSystem& s, const AbfResiduals& res, int t, Pair pair);

void assembleReducedSystem(AbfSystem& s, const AbfResiduals& res, double* values) {
    const int nt = s.triangleCount;
    // The residuals at these angles wrote the sine-law entries, except before the first step
    // (the structures did not exist yet) or when no residuals came since the last step.
    if (!s.lengthJacobianCurrent) updateAbfLengthJacobian(s);
    s.lengthJacobianCurrent = false;
    if (s.rowCount > 0) std::fill(values, values + s.columnStart[s.rowCount], 0.0);
    std::copy(res.row.begin(), res.row.end(), s.rhs.begin());
    for (int t = 0; t < nt; ++t) {
        const int rb = s.triangleRowStart[t], m = s.triangleRowStart[t + 1] - rb;
        const int start = s.trianglePairStart[t];
        if (start >= 0) {
            // Row a's value in column b is at that column's start plus its one-byte place.
            const unsigned char* places = s.trianglePairPlace.data() + start;
            double* column[kMaxTriangleRows];
            for (int b = 0; b < m; ++b) column[b] = values + s.columnStart[s.triangleRowIndex[rb + b]];
            assembleTriangle(s, res, t, [&](int a, int b) -> double& { return column[b][places[a * m + b]]; });
        } else {
            const int* positions = s.trianglePairPosition.data() + (-1 - start);
            assembleTriangle(s, res, t, [&](int a, int b) -> double& { return values[positions[a * m + b]]; });
        }
    }
}

// One triangle's share of the reduced matrix and right-hand side; `pair(a, b)` is the value of the
// pair of its rows a and b (row a in column b, by their places in the triangle's row list).
template <class Pair>
void assembleTriangle(AbfSystem& s, const AbfResiduals& res, int t, Pair pair) {
    const std::vector<double>& j = s.cornerRowValue;
    const int rb = s.triangleRowStart[t], m = s.triangleRowStart[t + 1] - rb;
    double* qt = s.scratchQ.data() + rb;
    std::fill(qt, qt + m, 0.0);
    // Q = J1 Lambda^-1 J2^T, and -J2 Lambda^-1 J2^T from this triangle's corners.
    double y[3];
    for (int i = 0; i < 3; ++i) {
        const int c = 3 * t + i;
        const double li = s.lambdaInverse[c];
        y[i] = li * res.corner[c];
        const int e0 = s.cornerRowStart[c], e1 = s.cornerRowStart[c + 1];
        for (int e = e0; e < e1; ++e) {
            const double pe = li * j[e];
            const int a = s.cornerRowLocal[e];
            qt[a] += pe;
            for (int f = e0; f < e1; ++f) pair(a, s.cornerRowLocal[f]) -= j[f] * pe;
            s.rhs[s.cornerRowIndex[e]] -= y[i] * j[e];
        }
    }
    // + Q^T D^-1 Q, and the triangle's share of the right-hand side.
    const double di = s.dInverse[t];
    const double z = y[0] + y[1] + y[2] - res.triangle[t];
    s.scratchZ[t] = z;
    for (int a = 0; a < m; ++a) {
        const double ra = di * qt[a];
        for (int b = 0; b < m; ++b) pair(a, b) += ra * qt[b];
        s.rhs[s.triangleRowIndex[rb + a]] += ra * z;
    }
}

// Back-substitution from the reduced solution (in s.rhs) and the full step on all variables.
void applyNewtonStep(AbfSystem& s, const AbfResiduals& res) {
    const std::vector<double>& dl2 = s.rhs;
    for (int t = 0; t < s.triangleCount; ++t) {
        const int rb = s.triangleRowStart[t], re = s.triangleRowStart[t + 1];
        double sum = s.scratchZ[t];
        for (int i = rb; i < re; ++i) sum -= s.scratchQ[i] * dl2[s.triangleRowIndex[i]];
        s.scratchDeltaTriangle[t] = s.dInverse[t] * sum;
    }
    for (int c = 0; c < s.cornerCount; ++c) {
        double sum = res.corner[c] - s.scratchDeltaTriangle[c / 3];
        for (int e = s.cornerRowStart[c]; e < s.cornerRowStart[c + 1]; ++e)
            sum -= s.cornerRowValue[e] * dl2[s.cornerRowIndex[e]];
        s.alpha[c] += s.lambdaInverse[c] * sum;
    }
    for (int t = 0; t < s.triangleCount; ++t) s.lambdaTriangle[t] += s.scratchDeltaTriangle[t];
    for (int r = 0; r < s.rowCount; ++r) s.lambdaRow[r] += dl2[r];
}

}  // namespace

AbfFactorShape abfFactorShape(const AbfSystem& s) {
    AbfFactorShape shape;
    if (!s.solver) return shape;
    AbfSolverObjects& solver = *s.solver;
    SuperMatrix* lower = solver.factors.lower();
    SuperMatrix* upper = solver.factors.upper();
    if (lower->Store == nullptr || upper->Store == nullptr) return shape;
    shape.factorised = true;
    const auto* l = static_cast<const SCformat*>(lower->Store);
    shape.lowerEntries = l->nnz;
    shape.upperEntries = static_cast<const NCformat*>(upper->Store)->nnz;
    // Row i's pivot stayed on the diagonal when it went where its own column went.
    const std::vector<int>& pr = solver.permutations.row;
    const std::vector<int>& pc = solver.permutations.column;
    for (int i = 0; i < s.rowCount; ++i)
        if (pr[i] != pc[i]) ++shape.offDiagonalPivots;
    // U's diagonal sits in L's supernodes: column j's entry in row j is the (j - first column)-th
    // of the supernode's row list, whose first rows are its own columns in order.
    const auto* values = static_cast<const double*>(l->nzval);
    for (int k = 0; k <= l->nsuper; ++k) {
        const int first = l->sup_to_col[k];
        for (int j = first; j < l->sup_to_col[k + 1]; ++j) {
            const double d = values[l->nzval_colptr[j] + (j - first)];
            if (j == 0 || d < shape.smallestPivot) shape.smallestPivot = d;
            if (j == 0 || d > shape.largestPivot) shape.largestPivot = d;
        }
    }
    return shape;
}

int solveAbfNewtonStep(AbfSystem& s, const AbfResiduals& res) {
    prepareAbfStepStructures(s);
    const double start = cpuSeconds();
    AbfSolverObjects* solver = s.solver.get();
    assembleReducedSystem(s, res, solver ? solver->a.realValues() : nullptr);
    s.times.assemblySeconds += cpuSeconds() - start;

    if (solver) {
        const double solveStart = cpuSeconds();
        FactorHolder& factors = solver->factors;
        // With live factors the driver refills their arrays (growing them when the pivots need
        // more room) and takes the last row permutation as its first pivot choice. Under the
        // symmetric mode's diagonal pivots that is the diagonal again, except after a column whose
        // diagonal was exactly zero; the steps depend on the chart alone, never on timing.
        const bool refill = factors.lower()->Store != nullptr;
        int info = 0;
        double pivotGrowth = 0.0, rcond = 0.0, ferr = 0.0, berr = 0.0;
        mem_usage_t memory{};
        superlu_options_t& options = solver->options.options;
        options.Fact = refill ? SamePattern_SameRowPerm : (solver->ordered ? SamePattern : DOFACT);
        bool returned = false;
        // The chart's cache (bound by its flattening): the next step takes back the work arrays
        // this one frees, and the layout solves after the last step its factors.
        const SuperluBlockCache::Use reuse(SuperluBlockCache::bound());
        const int status = runGuardedDriver(solver->a.matrix(), factors, info, [&] {
            dgssvx(&options, solver->a.get(), solver->permutations.column.data(), solver->permutations.row.data(),
                   solver->permutations.eliminationTree.data(), &solver->equed, nullptr, nullptr, factors.lower(),
                   factors.upper(), nullptr, 0, solver->b.get(), solver->b.get(), &pivotGrowth, &rcond, &ferr, &berr,
                   &solver->glu, &memory, solver->stat.get(), &info);
            returned = true;
        }, refill ? &solver->glu : nullptr);
        // Later factorisations keep the first column ordering and elimination tree; a call that
        // aborted may have left them half written, so the next one orders afresh.
        solver->ordered = returned;
        s.times.solverSeconds += cpuSeconds() - solveStart;
        reportSolverStatus(kAbfNewtonMessages, info, status);  // throws on out of memory
        if (status != 0) return 1;
    }

    const double backStart = cpuSeconds();
    applyNewtonStep(s, res);
    s.times.assemblySeconds += cpuSeconds() - backStart;
    ++s.times.steps;
    return 0;
}

}  // namespace uvcore
