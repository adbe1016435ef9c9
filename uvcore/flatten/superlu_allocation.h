#pragma once
// Bookkeeping of SuperLU's allocations while one SuperLU call runs, so that a call that fails
// half way (abort turned into std::bad_alloc, or a failure status such as a zero pivot or info > n)
// leaves nothing behind.
//
// This library defines SuperLU's exported superlu_malloc, superlu_free and
// superlu_abort_and_exit with default visibility (and its work-array fills dfill, zfill and ifill,
// which write the same values faster, and a factorisation's work-array set-up dLUWorkInit and
// zLUWorkInit, which leaves the ints SetIWork overwrites unzeroed). libsuperlu.so calls them all through its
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

#include <slu_ddefs.h>

// dLUWorkInit and zLUWorkInit are ours only on the SuperLU release whose work-array layout they
// were checked against.
#if SUPERLU_MAJOR_VERSION == 5 && SUPERLU_MINOR_VERSION == 3
#define MESHTOOLS_SUPERLU_WORK_SETUP 1
#else
#define MESHTOOLS_SUPERLU_WORK_SETUP 0
#endif

namespace uvcore {

class SuperluAllocationScope {
public:
    SuperluAllocationScope();   // starts recording (scopes do not nest; an inner one is inert)
    ~SuperluAllocationScope();  // stops recording and forgets the recorded blocks
    SuperluAllocationScope(const SuperluAllocationScope&) = delete;
    SuperluAllocationScope& operator=(const SuperluAllocationScope&) = delete;

    // Frees every block allocated since the scope started and not freed since, to the system and
    // never to a block cache: a factorisation that ran out of memory half way leaves its dense work
    // area live and dirty, and only this keeps it from coming back as one known to hold zeros.
    void reclaim();

private:
    bool owner_ = false;
};

// Keeps the large work blocks a SuperLU call frees, for the next call to take again: a
// factorisation allocates its work arrays (and a simple solve its factors) afresh and frees them on
// return, and the system hands large blocks back on free, so every factorisation of a chart (the
// Newton steps, the layout solves, the conformal restart) would touch them as new pages. While a
// use of the cache is active on a thread, a block of at least kCachedFrom bytes allocated and freed
// within that use is kept instead of freed (while a cache is bound, see Bind, also one handed out
// in an earlier use and freed in this one). A later request takes the smallest kept block of at
// least its size and at most four times it; a request no kept block can serve first frees kept
// blocks, smallest first, until they add up to its size (or none is left), so that keeping never
// adds to the memory a solve holds at once. The contents of a reused block are whatever was last
// written to it (as with malloc, SuperLU initialises what it reads), except that a factorisation's
// dense work area comes back holding zeros: a factorisation that runs to its end (a singular one
// included) leaves it zero when it frees it, so the next factorisation that takes it again does not
// write those zeros a second time (see dfill). One that runs out of memory half way returns with
// the area still live and dirty; SuperluAllocationScope::reclaim frees it to the system, never to
// the cache. Blocks are freed when the cache is destroyed. No allocation of its own; uses do not
// nest (an inner one is inert).
class SuperluBlockCache {
public:
    static constexpr std::size_t kCachedFrom = std::size_t{64} << 10;
    // Blocks kept, and large blocks followed within one use. A factorisation asks for about a
    // dozen large blocks, and the first (ordering) step for a few sizes no later step asks for
    // again, while the live factor arrays take slots of the followed list: with 8, each refill
    // step missed several of its requests.
    static constexpr int kCapacity = 16;

    SuperluBlockCache() = default;
    ~SuperluBlockCache();
    SuperluBlockCache(const SuperluBlockCache&) = delete;
    SuperluBlockCache& operator=(const SuperluBlockCache&) = delete;

    // Activates a cache on this thread for the guard's lifetime; a null cache makes it inert.
    class Use {
    public:
        explicit Use(SuperluBlockCache& cache) : Use(&cache) {}
        explicit Use(SuperluBlockCache* cache);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        SuperluBlockCache* cache_ = nullptr;
    };

    // Makes the cache the one every solve on this thread uses (see bound()) for the guard's
    // lifetime: one chart's flattening binds one cache, so that each solve reuses what the one
    // before it freed. Binds do not nest (an inner one is inert).
    class Bind {
    public:
        explicit Bind(SuperluBlockCache& cache);
        ~Bind();
        Bind(const Bind&) = delete;
        Bind& operator=(const Bind&) = delete;

    private:
        bool owner_ = false;
    };
    static SuperluBlockCache* bound();  // the cache bound on this thread, or null

    std::size_t keptBytes() const;  // bytes held for reuse
    long reuses() const { return reuses_; }  // requests served from kept blocks so far
    long zeroFillsSkipped() const { return zeroFillsSkipped_; }  // work-array fills found already zero
    void release();                 // frees the kept blocks (not during a use)

private:
    friend struct SuperluBlockCacheAccess;
    struct Block {
        void* pointer;
        std::size_t size;
        // Kept: the leading bytes known to hold zeros. Handed out: the leading bytes the work-array
        // fills have zeroed since (see dfill in the source).
        std::size_t zeroBytes;
    };
    Block given_[kCapacity]{};  // large blocks handed out during the active use, still live
    int givenCount_ = 0;
    Block kept_[kCapacity]{};  // freed blocks held for reuse
    int keptCount_ = 0;
    long reuses_ = 0;
    long zeroFillsSkipped_ = 0;
};

// SuperLU's allocation: malloc, except that a block from 4 MiB on is aligned to 2 MiB and advised
// to be backed by huge pages (fewer page faults on the large factor arrays). Null when memory runs
// out. Free with std::free.
void* allocateSolverBlock(std::size_t size);

// A factorisation's large arrays (the factors and the dense work columns) are blocks of their own,
// mapped fresh from the system, so they never reuse the heap's free memory: pages the set-up of a
// large solve wrote and freed (the chart's incidence, cotangents and rows) stay resident through
// it. From kHeapReleaseFromUnknowns unknowns on, releaseFreeHeapBeforeFactorising hands the heap's
// free pages back to the system (malloc_trim) and returns true; below it, the walk over the heap
// would cost more than the few pages it could return, and nothing is done. The 1M-triangle height
// field's first layout solve (502,679 unknowns) peaks 46 MiB lower with it.
constexpr int kHeapReleaseFromUnknowns = 100000;
bool releaseFreeHeapBeforeFactorising(int unknowns);
long heapReleases();  // times the free pages were handed back in this process (for tests)

// Writes the solver's debug trace line (format taking info and status).
void writeSolverTrace(const char* format, int info, int status);

}  // namespace uvcore
