#pragma once
// Work buffers of the BLAS behind SuperLU, kept per thread instead of taken from OpenBLAS's one
// locked table at every call.
//
// OpenBLAS hands every level-2 and level-3 call (dtrsv_, dtrsm_, dgemm_, ...) a scratch buffer
// from one table behind one process-wide lock (blas_memory_alloc / blas_memory_free, exported by
// libopenblas and imported by its libblas.so.3). SuperLU makes one such call per supernode and
// column, so charts flattened on several threads queue on that lock (about a tenth of a whole
// atlas on eight threads went to the lock and the futex wake-ups behind it).
//
// This library defines both functions (like SuperLU's allocator in superlu_allocation.h, they
// take the place of OpenBLAS's own for the libraries loaded with it) and keeps the buffers
// OpenBLAS hands out in a small pool: a thread claims a pool slot with one atomic exchange, on a
// cache line of its own, and finds the same slot again next time, so threads never wait on each
// other. Every buffer comes from OpenBLAS's own allocator, so it has exactly the size and
// alignment OpenBLAS expects whatever its build, and the same kernels run on the same data: the
// results are the same bits. OpenBLAS 0.3 hands the same buffers to level-2 and level-3 calls
// (its `procpos` argument is unused), so they share the pool. The pool only runs on OpenBLAS 0.3 (checked once through
// openblas_get_config); on anything else, for OpenBLAS's own worker threads, and when every slot
// is busy, calls go straight to OpenBLAS as before. The held buffers go back to OpenBLAS when the
// module unloads.
#include <cstddef>
#include <cstdint>

namespace uvcore {

// Looks up OpenBLAS's own allocator and decides whether the pool runs. Called once from the
// loading thread before OpenBLAS's workers are stopped (sparse_solve.cpp); safe to call again.
void setUpBlasBufferPool();

// Whether an OpenBLAS config string allows the pool: OpenBLAS 0.3 (whose buffers are
// interchangeable between calls of one kind). Null or anything else: no pool.
bool blasBufferPoolSupports(const char* openblasConfig);

struct BlasBufferPoolStatistics {
    bool active = false;             // the pool runs (OpenBLAS 0.3 found)
    std::size_t buffersHeld = 0;     // OpenBLAS buffers the pool holds
    std::uint64_t claims = 0;        // calls served from the pool
    std::uint64_t passedThrough = 0; // calls sent straight to OpenBLAS (pool off or full, workers)
};
// Counters since the process started (for tests and benchmarks).
BlasBufferPoolStatistics blasBufferPoolStatistics();

}  // namespace uvcore
