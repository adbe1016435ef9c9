// RAII owners for SuperLU objects; see superlu_handles.h for the ownership rules.
#include "uvcore/flatten/superlu_handles.h"

#include "uvcore/flatten/sparse_solve.h"

#include <new>

namespace uvcore {

namespace {

// Takes the three arrays of an n x n matrix with nnz entries from SuperLU's allocators and
// wraps them; the arrays are freed again when wrapping fails.
template <class Value, class AllocateValues, class Create>
void allocateCompCol(SuperMatrix& matrix, int n, int nnz, AllocateValues allocateValues, Create create) {
    Value* values = nullptr;
    int* rows = nullptr;
    int* starts = nullptr;
    try {
        // SuperLU's array allocators abort (here: throw) on failure and hold nothing then;
        // the arrays already taken are freed below.
        values = allocateValues(nnz > 0 ? nnz : 1);
        rows = intMalloc(nnz > 0 ? nnz : 1);
        starts = intMalloc(n + 1);
        if (values == nullptr || rows == nullptr || starts == nullptr) throw std::bad_alloc();
        runSuperluCall([&] { create(&matrix, values, rows, starts); });
    } catch (...) {
        // The store was not created (or the call failed before handing it over): the arrays
        // are still ours.
        matrix = SuperMatrix{};
        SUPERLU_FREE(values);
        SUPERLU_FREE(rows);
        SUPERLU_FREE(starts);
        throw;
    }
}

}  // namespace

void CompColMatrixHolder::allocateReal(int n, int nnz) {
    release();
    allocateCompCol<double>(matrix_, n, nnz, [](int count) { return doubleMalloc(count); },
                            [n, nnz](SuperMatrix* m, double* v, int* r, int* c) {
                                dCreate_CompCol_Matrix(m, n, n, nnz, v, r, c, SLU_NC, SLU_D, SLU_GE);
                            });
}

void CompColMatrixHolder::allocateComplex(int n, int nnz) {
    release();
    allocateCompCol<doublecomplex>(matrix_, n, nnz, [](int count) { return doublecomplexMalloc(count); },
                                   [n, nnz](SuperMatrix* m, doublecomplex* v, int* r, int* c) {
                                       zCreate_CompCol_Matrix(m, n, n, nnz, v, r, c, SLU_NC, SLU_Z, SLU_GE);
                                   });
}

void CompColMatrixHolder::release() {
    if (matrix_.Store != nullptr) Destroy_CompCol_Matrix(&matrix_);
    matrix_ = SuperMatrix{};
}

void MatrixStoreHolder::wrapReal(double* values, int n, int nrhs) {
    release();
    runSuperluCall([&] { dCreate_Dense_Matrix(&matrix_, n, nrhs, values, n, SLU_DN, SLU_D, SLU_GE); });
}

void MatrixStoreHolder::wrapComplex(doublecomplex* values, int n, int nrhs) {
    release();
    runSuperluCall([&] { zCreate_Dense_Matrix(&matrix_, n, nrhs, values, n, SLU_DN, SLU_Z, SLU_GE); });
}

void MatrixStoreHolder::release() {
    if (matrix_.Store != nullptr) Destroy_SuperMatrix_Store(&matrix_);
    matrix_ = SuperMatrix{};
}

void SolverStatHolder::init() {
    release();
    runSuperluCall([&] { StatInit(&stat_); });
    live_ = true;
}

void SolverStatHolder::release() {
    if (live_) StatFree(&stat_);
    live_ = false;
    stat_ = SuperLUStat_t{};
}

void FactorHolder::release() {
    if (lower_.Store != nullptr) Destroy_SuperNode_Matrix(&lower_);
    if (upper_.Store != nullptr) Destroy_CompCol_Matrix(&upper_);
    forget();
}

void FactorHolder::adoptArrays(const GlobalLU_t& glu) {
    if (lower_.Store == nullptr || upper_.Store == nullptr) return;
    auto* l = static_cast<SCformat*>(lower_.Store);
    l->nzval = glu.lusup;
    l->nzval_colptr = glu.xlusup;
    l->rowind = glu.lsub;
    l->rowind_colptr = glu.xlsub;
    l->col_to_sup = glu.supno;
    l->sup_to_col = glu.xsup;
    auto* u = static_cast<NCformat*>(upper_.Store);
    u->nzval = glu.ucol;
    u->rowind = glu.usub;
    u->colptr = glu.xusub;
}

void FactorHolder::forget() {
    lower_ = SuperMatrix{};
    upper_ = SuperMatrix{};
}

SolverOptions::SolverOptions() {
    set_default_options(&options);
    options.PrintStat = NO;
}

}  // namespace uvcore
