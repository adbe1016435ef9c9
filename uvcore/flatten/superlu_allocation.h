#pragma once
// Bookkeeping of SuperLU's allocations while one SuperLU call runs, so that a call that fails
// half way (abort turned into std::bad_alloc, or a failure status such as a zero pivot or info > n)
// leaves nothing behind.
//
// This library defines SuperLU's exported superlu_malloc, superlu_free and
// superlu_abort_and_exit with default visibility. libsuperlu.so calls all three through its
// PLT, so ours take their place in any executable or shared module that links this library
// and exports them. A module linked with --exclude-libs covering this archive hides them, and
// SuperLU's own abort (which exits) is used again there. When several modules with their own
// copy are loaded, libsuperlu binds to the first; aborts still become std::bad_alloc, but the
// blocks of a failed call in another module are not reclaimed (a leak, never a double free). Allocation
// is plain malloc / free, as in SuperLU's own non-debug build; while a scope is active each
// live block is recorded in a fixed table of the calling thread (no allocation of its own), so
// solves on different threads keep apart. When the table is full,
// further blocks are not recorded and would leak on a failed call; they are never freed twice.
#include <cstddef>
#include <cstdint>

namespace uvcore {

class SuperluAllocationScope {
public:
    SuperluAllocationScope();   // starts recording (scopes do not nest; an inner one is inert)
    ~SuperluAllocationScope();  // stops recording and forgets the recorded blocks
    SuperluAllocationScope(const SuperluAllocationScope&) = delete;
    SuperluAllocationScope& operator=(const SuperluAllocationScope&) = delete;

    // Frees every block allocated since the scope started and not freed since.
    void reclaim();

private:
    bool owner_ = false;
};

// SuperLU's allocation: malloc, except that a block from 4 MiB on is aligned to 2 MiB and advised
// to be backed by huge pages (fewer page faults on the large factor arrays). Null when memory runs
// out. Free with std::free.
void* allocateSolverBlock(std::size_t size);

// A work area for SuperLU's factorisations (its user-supplied `work`), lent from a pool that keeps
// the areas between solves: the factorisation of a small system otherwise takes a dozen blocks from
// malloc, zeroes some and gives them back, and on a chart of a few triangles that cost more than
// the arithmetic. Areas above kLargestKeptWork are never made (large systems allocate as before).
// The pool is shared by threads (one lock per lease); the areas are freed when the module unloads.
class SolverWorkLease {
public:
    SolverWorkLease();   // takes an area from the pool, if it has one
    ~SolverWorkLease();  // gives the area back
    SolverWorkLease(const SolverWorkLease&) = delete;
    SolverWorkLease& operator=(const SolverWorkLease&) = delete;

    // Makes the area at least `bytes` long (its contents are not kept). False when `bytes` is
    // above kLargestKeptWork or memory runs out; the area is then unchanged.
    bool reserve(std::size_t bytes);
    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    // Counts a solve whose factors outgrew the area (solved again without it).
    void noteTooSmall();

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};
constexpr std::size_t kLargestKeptWork = std::size_t{1} << 20;

struct SolverWorkPoolStatistics {
    std::size_t areasKept = 0;     // areas in the pool, not lent
    std::uint64_t leases = 0;      // leases made
    std::uint64_t allocations = 0; // areas allocated or grown
    std::uint64_t tooSmall = 0;    // solves whose factors outgrew their area
};
SolverWorkPoolStatistics solverWorkPoolStatistics();

// Writes the solver's debug trace line (format taking info and status).
void writeSolverTrace(const char* format, int info, int status);

}  // namespace uvcore
