// Sparse-solve rules: status classification, error lines, the out-of-memory conversion of
// SuperLU's abort, and the simple-driver solves.
#include "uvcore/flatten/sparse_solve.h"

#include "mathlib/diagnostics.h"
#include "uvcore/flatten/blas_buffers.h"
#include "uvcore/flatten/superlu_allocation.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <new>

namespace uvcore {

const SolverMessages kInteriorSolveMessages{"inner superlu error %d %d\n", "i error %d %d\n"};
const SolverMessages kLscmSolveMessages{"lscm superlu error %d %d\n", "l error %d %d\n"};
const SolverMessages kAbfNewtonMessages{"SuperLU error %d %d\n", "a error %d %d\n"};

int classifySolverInfo(const SuperMatrix& a, int info) {
    if (info == 0) return 0;
    if (info > a.ncol) return -1;
    return 1;  // a zero pivot, or (info < 0) an illegal argument that must not pass as solved
}

void reportSolverStatus(const SolverMessages& messages, int info, int status) {
    if (status == 0) return;
    mathlib::diagnosticPrintf(messages.standardError, info, status);
    writeSolverTrace(messages.debugTrace, info, status);
    if (status == -1) throw std::bad_alloc();
}

void runSuperluCall(const std::function<void()>& call) {
    SuperluAllocationScope scope;
    try {
        call();
    } catch (...) {
        scope.reclaim();
        throw;
    }
}

namespace {
#if !MESHTOOLS_BLAS_REENTRANT
// Charts are flattened on several threads, but a BLAS built for one thread without locking (the
// serial OpenBLAS) shares its work buffers between threads, which gave different bits from run to
// run: with it, one driver call at a time. Trivially destructible, so nothing runs when the module
// unloads.
std::mutex driverMutex;
#endif

// A threaded OpenBLAS would split each call of SuperLU's kernels over threads of its own, on top
// of the charts' threads (and its partition would depend on the machine): every call runs on the
// caller's thread alone. Looked up in the loaded OpenBLAS by name (a module loaded on its own does
// not put its libraries in the global scope), as other BLAS libraries have no such setting.
// OpenBLAS starts its workers when it loads, and each spins on sched_yield for about 2^28 clock
// ticks before it sleeps: seven of them cost some 0.7 s of processor time in every process, more
// than a small chart's whole flattening. They are never handed work once calls run on one thread,
// so they are stopped (OpenBLAS starts them again by itself if anything asks for more threads).
// Loaded with a solving module, OpenBLAS starts none (get_num_procs below); one loaded earlier by
// the host may have.
// The pool of OpenBLAS's work buffers is set up first: the workers, waiting for it, can then end.
void useOneBlasThread() {
    static const bool done = [] {
        setUpBlasBufferPool();
        using SetThreads = void (*)(int);
        using StopWorkers = int (*)();
        if (void* library = dlopen("libopenblas.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
            if (void* symbol = dlsym(library, "openblas_set_num_threads")) {
                reinterpret_cast<SetThreads>(symbol)(1);
                if (void* stop = dlsym(library, "blas_thread_shutdown_")) reinterpret_cast<StopWorkers>(stop)();
            }
            dlclose(library);
        }
        return true;
    }();
    (void)done;
}

// At load, right after OpenBLAS has started its workers, so they hardly spin at all.
[[maybe_unused]] const bool blasSetUpAtLoad = (useOneBlasThread(), true);
}  // namespace

int runGuardedDriver(const SuperMatrix& a, FactorHolder& factors, int& info, const std::function<void()>& driver,
                     const GlobalLU_t* refilled) {
    useOneBlasThread();
#if !MESHTOOLS_BLAS_REENTRANT
    std::lock_guard<std::mutex> lock(driverMutex);
#endif
    SuperluAllocationScope scope;
    try {
        driver();
    } catch (...) {
        if (refilled != nullptr) {
            // The factors predate the call: release the arrays the driver held (blocks it
            // allocated are unrecorded on the way), then whatever else it left.
            factors.adoptArrays(*refilled);
            factors.release();
        } else {
            // The abort left the driver half way: whatever it built (factors included) is
            // garbage that the scope frees; the factor records must not be destroyed a second time.
            factors.forget();
        }
        scope.reclaim();
        throw;
    }
    const int status = classifySolverInfo(a, info);
    if (status != 0) {
        // A failing driver may return before its own clean-up (dgssvx leaves its permuted copy
        // of A on a zero pivot; out of memory leaves work arrays and no factors). Release the
        // factors it did create, then free whatever else the call left.
        if (refilled != nullptr) factors.adoptArrays(*refilled);
        factors.release();
        scope.reclaim();
    }
    return status;
}

namespace {

template <class Value, class Wrap, class Driver>
int solveSimple(CompColMatrixHolder& a, Value* b, int nrhs, const SolverMessages& messages, bool symmetricPattern,
                Wrap wrap, Driver driver) {
    const int n = a.matrix().ncol;
    SolverOptions options;
    if (symmetricPattern) {
        options.options.SymmetricMode = YES;
        options.options.ColPerm = MMD_AT_PLUS_A;
        options.options.DiagPivotThresh = 0.001;
    }
    SolverPermutations permutations(n);
    MatrixStoreHolder rhs;
    wrap(rhs, b, n, nrhs);
    SolverStatHolder stat;
    stat.init();
    FactorHolder factors;
    int info = 0;
    releaseFreeHeapBeforeFactorising(n);
    // The factors and work arrays freed here are kept for the chart's next solve.
    const SuperluBlockCache::Use reuse(SuperluBlockCache::bound());
    const int status = runGuardedDriver(a.matrix(), factors, info, [&] {
        driver(options.get(), a.get(), permutations.column.data(), permutations.row.data(), factors.lower(),
               factors.upper(), rhs.get(), stat.get(), &info);
    });
    factors.release();
    a.release();
    rhs.release();
    stat.release();
    reportSolverStatus(messages, info, status);
    return status;
}

}  // namespace

int solveRealSimple(CompColMatrixHolder& a, double* b, int nrhs, const SolverMessages& messages,
                    bool symmetricPattern) {
    return solveSimple(a, b, nrhs, messages, symmetricPattern,
                       [](MatrixStoreHolder& h, double* v, int n, int k) { h.wrapReal(v, n, k); }, dgssv);
}

int solveComplexSimple(CompColMatrixHolder& a, doublecomplex* b, int nrhs, const SolverMessages& messages,
                       bool symmetricPattern) {
    return solveSimple(a, b, nrhs, messages, symmetricPattern,
                       [](MatrixStoreHolder& h, doublecomplex* v, int n, int k) { h.wrapComplex(v, n, k); }, zgssv);
}

}  // namespace uvcore

extern "C" {

// OpenBLAS sizes its thread pool from this count when it loads, calling it through its PLT (as
// it calls blas_memory_alloc, see blas_buffers.h), and starts that many workers less one before
// any module code runs; useOneBlasThread then stops them again. Starting, spinning and joining
// seven of them cost about 20 ms of processor time and 10 ms of wall time in every process that
// loads a solving module, about a seventh of a 5,000-triangle chart's run. Counting one processor
// here is what OPENBLAS_NUM_THREADS=1 does: no worker is ever started. Every call runs on its
// caller's thread, as it did once the workers were stopped, so the kernels and results are the same.
__attribute__((visibility("default"))) int get_num_procs(void) { return 1; }

}  // extern "C"
