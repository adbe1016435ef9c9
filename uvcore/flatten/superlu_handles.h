#pragma once
// RAII owners for SuperLU objects. Every sparse solve of the flattening code builds its
// solver objects through these, so that each object is released exactly once, also when
// the out-of-memory exception leaves the solve, and never when it was not created.
//
// Ownership rules:
//  - CompColMatrixHolder owns a compressed-column matrix A and its three arrays (taken from
//    SuperLU's own allocators); released with Destroy_CompCol_Matrix.
//  - MatrixStoreHolder owns only the store of a dense matrix B; the values array stays with
//    its owner (a std::vector of the solving function); released with Destroy_SuperMatrix_Store.
//  - SolverStatHolder owns the statistics record (StatInit / StatFree).
//  - FactorHolder owns the factors L (supernodal) and U (compressed column) that a driver
//    creates. Both start zeroed; each is destroyed only when its Store is non-null, so a
//    driver that failed before creating them (factor allocation failure, info > n) never
//    gets them released.
//  - SolverOptions is set_default_options with statistics printing off.
//
// Every SuperLU call that may allocate runs inside runSuperluCall (sparse_solve.h), which
// turns SuperLU's process-ending abort into std::bad_alloc and frees what the call had
// allocated when it fails.
#include <slu_ddefs.h>
#include <slu_zdefs.h>

#include <vector>

namespace uvcore {

// Square n x n compressed-column matrix (SLU_NC, SLU_GE) of real (SLU_D) or complex (SLU_Z)
// values. allocate*() takes the arrays from doubleMalloc / doublecomplexMalloc / intMalloc and
// wraps them; the caller then fills values(), rowIndices() and columnStarts() in place.
class CompColMatrixHolder {
public:
    CompColMatrixHolder() = default;
    ~CompColMatrixHolder() { release(); }
    CompColMatrixHolder(const CompColMatrixHolder&) = delete;
    CompColMatrixHolder& operator=(const CompColMatrixHolder&) = delete;

    // Creates an n x n real matrix with room for nnz entries. Throws std::bad_alloc.
    void allocateReal(int n, int nnz);
    // Creates an n x n complex matrix with room for nnz entries. Throws std::bad_alloc.
    void allocateComplex(int n, int nnz);

    bool live() const { return matrix_.Store != nullptr; }
    SuperMatrix* get() { return &matrix_; }
    const SuperMatrix& matrix() const { return matrix_; }
    int* rowIndices() { return store()->rowind; }
    int* columnStarts() { return store()->colptr; }
    double* realValues() { return static_cast<double*>(store()->nzval); }
    doublecomplex* complexValues() { return static_cast<doublecomplex*>(store()->nzval); }

    // Destroy_CompCol_Matrix (arrays and store) when live; afterwards not live.
    void release();

private:
    NCformat* store() { return static_cast<NCformat*>(matrix_.Store); }
    SuperMatrix matrix_{};
};

// Dense n x nrhs matrix (SLU_DN, leading dimension n) over a caller-owned array.
class MatrixStoreHolder {
public:
    MatrixStoreHolder() = default;
    ~MatrixStoreHolder() { release(); }
    MatrixStoreHolder(const MatrixStoreHolder&) = delete;
    MatrixStoreHolder& operator=(const MatrixStoreHolder&) = delete;

    // Wraps values (n * nrhs doubles, column-major). Throws std::bad_alloc.
    void wrapReal(double* values, int n, int nrhs);
    // Wraps values (n * nrhs complex pairs, column-major). Throws std::bad_alloc.
    void wrapComplex(doublecomplex* values, int n, int nrhs);

    bool live() const { return matrix_.Store != nullptr; }
    SuperMatrix* get() { return &matrix_; }
    // Destroy_SuperMatrix_Store when live; the values array is untouched.
    void release();

private:
    SuperMatrix matrix_{};
};

// Statistics record: StatInit on init(), StatFree on release().
class SolverStatHolder {
public:
    SolverStatHolder() = default;
    ~SolverStatHolder() { release(); }
    SolverStatHolder(const SolverStatHolder&) = delete;
    SolverStatHolder& operator=(const SolverStatHolder&) = delete;

    // StatInit. Throws std::bad_alloc.
    void init();
    bool live() const { return live_; }
    SuperLUStat_t* get() { return &stat_; }
    void release();

private:
    SuperLUStat_t stat_{};
    bool live_ = false;
};

// The factors of one factorisation. Pass lower() and upper() to the driver; the destructor
// (or release()) destroys whichever of the two the driver created.
class FactorHolder {
public:
    FactorHolder() = default;
    ~FactorHolder() { release(); }
    FactorHolder(const FactorHolder&) = delete;
    FactorHolder& operator=(const FactorHolder&) = delete;

    SuperMatrix* lower() { return &lower_; }
    SuperMatrix* upper() { return &upper_; }
    // Destroy_SuperNode_Matrix on L and Destroy_CompCol_Matrix on U, each only when created.
    void release();
    // Forgets both factors without releasing them: used after a failed driver call, whose
    // memory runSuperluCall has already reclaimed.
    void forget();
    // Points live factors at the arrays `glu` holds (a refill that failed half way may have
    // grown and moved them); nothing when no factor is live.
    void adoptArrays(const GlobalLU_t& glu);

private:
    SuperMatrix lower_{};
    SuperMatrix upper_{};
};

// set_default_options, then PrintStat = NO.
struct SolverOptions {
    SolverOptions();
    superlu_options_t options{};
    superlu_options_t* get() { return &options; }
};

// Column and row permutations (and elimination tree for the expert driver): n zeros each.
struct SolverPermutations {
    explicit SolverPermutations(int n) : column(n, 0), row(n, 0), eliminationTree(n, 0) {}
    std::vector<int> column;
    std::vector<int> row;
    std::vector<int> eliminationTree;
};

}  // namespace uvcore
