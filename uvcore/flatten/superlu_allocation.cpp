// SuperLU's allocation entry points and abort handler, defined here so that its allocations
// can be reclaimed after a failed call and its abort never ends the host process.
#include "uvcore/flatten/superlu_allocation.h"

#include "host/platform.h"
#include "mathlib/diagnostics.h"
#include "mathlib/random.h"
#include "uvcore/flatten/sparse_solve.h"

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace uvcore {

namespace {

constexpr unsigned kTableBits = 14;
constexpr std::size_t kTableSize = std::size_t{1} << kTableBits;
constexpr std::size_t kTableLimit = kTableSize / 4 * 3;

constexpr std::size_t kJournalSize = 128;

// Open addressing with linear probing and backward-shift deletion: no tombstones, no
// allocation. Only touched while a scope is active. The journal lists the blocks recorded since
// the scope started (while they fit), so that a scope ending with a few blocks still live (a
// matrix it created, say) forgets just those instead of clearing the whole table: clearing it
// took four times 128 KiB of stores per small solve, more than the solve's arithmetic.
struct AllocationTable {
    void* slots[kTableSize];
    std::size_t count;
    bool active;
    void* journal[kJournalSize];
    std::size_t journalCount;  // above kJournalSize: more were recorded than the journal holds
};
// One table per thread: charts are flattened on several threads at once, and each thread's
// SuperLU calls must reclaim only their own blocks. Trivially destructible, so a thread ending
// or the module unloading has nothing to run.
thread_local AllocationTable table{};
SuperluAllocationFilter allocationFilter = nullptr;

std::size_t home(void* p) {
    auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p) >> 4);
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> (64 - kTableBits));
}

void record(void* p) {
    if (table.count >= kTableLimit) return;  // full: the block is simply not reclaimable
    std::size_t i = home(p);
    while (table.slots[i] != nullptr) i = (i + 1) & (kTableSize - 1);
    table.slots[i] = p;
    ++table.count;
    if (table.journalCount < kJournalSize) table.journal[table.journalCount] = p;
    if (table.journalCount <= kJournalSize) ++table.journalCount;
}

void unrecord(void* p) {
    if (table.count == 0) return;
    std::size_t i = home(p);
    while (table.slots[i] != p) {
        if (table.slots[i] == nullptr) return;  // not recorded (allocated before the scope)
        i = (i + 1) & (kTableSize - 1);
    }
    // Backward-shift: move later entries of the probe run into the hole when their home
    // position allows it.
    std::size_t hole = i;
    std::size_t j = i;
    for (;;) {
        j = (j + 1) & (kTableSize - 1);
        void* q = table.slots[j];
        if (q == nullptr) break;
        const std::size_t h = home(q);
        const bool movable = (hole <= j) ? (h <= hole || h > j) : (h <= hole && h > j);
        if (movable) {
            table.slots[hole] = q;
            hole = j;
        }
    }
    table.slots[hole] = nullptr;
    --table.count;
}

// The factors' arrays are the largest blocks of a flattening, and every factorisation gets them
// fresh from the system: page by page, the first touches of a large chart's factors cost about as
// much as filling them. Blocks from 4 MiB on are aligned to 2 MiB and asked to be backed by huge
// pages where the system offers them (a hint only; std::free releases them as any block).
void* allocateHugeAligned(std::size_t size) {
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    void* p = nullptr;
    if (posix_memalign(&p, kHuge, size) != 0) return nullptr;
    host::platform::adviseLargePages(p, size);
    return p;
}

void forgetAll() {
    if (table.count > 0 && table.journalCount <= kJournalSize) {
        // Every live block is in the journal (blocks freed since are simply not found).
        for (std::size_t k = 0; k < table.journalCount; ++k) unrecord(table.journal[k]);
    }
    if (table.count > 0) {
        for (void*& slot : table.slots) slot = nullptr;
        table.count = 0;
    }
    table.journalCount = 0;
}

// The cache in use on this thread, if any.
thread_local SuperluBlockCache* activeCache = nullptr;
// The block superlu_malloc handed out last on this thread, when it came from the cache with a
// start known to hold zeros, and that start's length; forgotten at the next allocation or free.
// A factorisation allocates its dense work area and zeroes it (dfill / zfill) straight away.
struct KnownZero {
    const char* start = nullptr;
    std::size_t bytes = 0;
};
thread_local KnownZero lastHandedZero{};
// The cache one chart's flattening bound on this thread, if any.
thread_local SuperluBlockCache* boundCache = nullptr;

}  // namespace

struct SuperluBlockCacheAccess {
    // The smallest kept block of `size` to kReuseRatio * `size` bytes, taken out of the cache;
    // `size` becomes the block's own size. When there is none, kept blocks of at least `size`
    // bytes in all are freed first, smallest first (null returned), so that the request does not
    // add to what the process holds.
    static void* take(SuperluBlockCache& c, std::size_t& size, std::size_t& zeroBytes) {
        zeroBytes = 0;
        int best = -1;
        for (int i = 0; i < c.keptCount_; ++i) {
            const std::size_t kept = c.kept_[i].size;
            if (kept >= size && kept / kReuseRatio <= size && (best < 0 || kept < c.kept_[best].size)) best = i;
        }
        if (best >= 0) {
            void* p = c.kept_[best].pointer;
            size = c.kept_[best].size;
            zeroBytes = c.kept_[best].zeroBytes;
            c.kept_[best] = c.kept_[--c.keptCount_];
            ++c.reuses_;
            return p;
        }
        for (std::size_t freed = 0; freed < size && c.keptCount_ > 0;) {
            int smallest = 0;
            for (int i = 1; i < c.keptCount_; ++i)
                if (c.kept_[i].size < c.kept_[smallest].size) smallest = i;
            freed += c.kept_[smallest].size;
            std::free(c.kept_[smallest].pointer);
            c.kept_[smallest] = c.kept_[--c.keptCount_];
        }
        return nullptr;
    }
    // A kept block serves requests down to this fraction of its size: the solves of one chart ask
    // for sizes that differ from solve to solve, while a block much larger than the request
    // would hold memory no one uses.
    static constexpr std::size_t kReuseRatio = 4;
    // Follows a large block handed out during the use (while there is room to).
    static void noteGiven(SuperluBlockCache& c, void* p, std::size_t size) {
        if (c.givenCount_ < SuperluBlockCache::kCapacity) c.given_[c.givenCount_++] = {p, size, 0};
    }
    // Notes that the fills zeroed `bytes` bytes from `p`: when they continue the zeroed start of a
    // block handed out, that start grows (a factorisation zeroes its dense columns, then the update
    // buffer right after them).
    static void noteZeroed(SuperluBlockCache& c, const char* p, std::size_t bytes) {
        for (int i = 0; i < c.givenCount_; ++i) {
            SuperluBlockCache::Block& b = c.given_[i];
            const char* start = static_cast<const char*>(b.pointer);
            if (p < start || p > start + b.zeroBytes || p >= start + b.size) continue;
            const std::size_t end = std::min(b.size, static_cast<std::size_t>(p - start) + bytes);
            if (end > b.zeroBytes) b.zeroBytes = end;
            return;
        }
    }
    static void noteSkipped(SuperluBlockCache& c) { ++c.zeroFillsSkipped_; }
    // True when the block was handed out during the use and is now kept instead of freed; its
    // zeroed start, if any, is known to hold zeros still (see dfill).
    static bool keep(SuperluBlockCache& c, void* p) {
        for (int i = 0; i < c.givenCount_; ++i)
            if (c.given_[i].pointer == p) {
                const SuperluBlockCache::Block block = c.given_[i];
                c.given_[i] = c.given_[--c.givenCount_];
                if (c.keptCount_ == SuperluBlockCache::kCapacity) return false;
                c.kept_[c.keptCount_++] = block;
                return true;
            }
        return false;
    }
    // Stops following a block that is freed instead of kept.
    static void forget(SuperluBlockCache& c, void* p) {
        for (int i = 0; i < c.givenCount_; ++i)
            if (c.given_[i].pointer == p) {
                c.given_[i] = c.given_[--c.givenCount_];
                return;
            }
    }
    // Forgets the blocks handed out: past the use (or after a reclaim freed them) their addresses
    // may come back from the system as other blocks.
    static void forgetGiven(SuperluBlockCache& c) { c.givenCount_ = 0; }
};

SuperluBlockCache::~SuperluBlockCache() { release(); }

void SuperluBlockCache::release() {
    for (int i = 0; i < keptCount_; ++i) std::free(kept_[i].pointer);
    keptCount_ = 0;
}

std::size_t SuperluBlockCache::keptBytes() const {
    std::size_t total = 0;
    for (int i = 0; i < keptCount_; ++i) total += kept_[i].size;
    return total;
}

SuperluBlockCache::Use::Use(SuperluBlockCache* cache) {
    if (cache == nullptr || activeCache != nullptr) return;
    activeCache = cache;
    cache_ = cache;
}

SuperluBlockCache::Use::~Use() {
    if (cache_ == nullptr) return;
    // A bound cache goes on following the blocks still live (the factors a Newton step keeps for
    // the next): every free of them while it is bound passes here, in a use or not.
    if (cache_ != boundCache) SuperluBlockCacheAccess::forgetGiven(*cache_);
    activeCache = nullptr;
}

SuperluBlockCache::Bind::Bind(SuperluBlockCache& cache) {
    if (boundCache != nullptr) return;
    boundCache = &cache;
    owner_ = true;
}

SuperluBlockCache::Bind::~Bind() {
    if (!owner_) return;
    SuperluBlockCacheAccess::forgetGiven(*boundCache);  // unbound, their frees no longer pass by it
    boundCache = nullptr;
}

SuperluBlockCache* SuperluBlockCache::bound() { return boundCache; }

void* allocateSolverBlock(std::size_t size) {
    constexpr std::size_t kHugeFrom = std::size_t{4} << 20;
    return size >= kHugeFrom ? allocateHugeAligned(size) : std::malloc(size);
}

SuperluAllocationScope::SuperluAllocationScope() {
    if (table.active) return;
    forgetAll();
    table.active = true;
    owner_ = true;
}

SuperluAllocationScope::~SuperluAllocationScope() {
    if (!owner_) return;
    table.active = false;
    forgetAll();
}

void SuperluAllocationScope::reclaim() {
    if (!owner_) return;
    // The blocks freed here may include some the cache follows. No caller makes another SuperLU
    // call in the same use after a reclaim today, but if one did, the system could hand the same
    // addresses out again at other sizes, and a stale entry would keep such a block under its old
    // size; forgetting them keeps that from ever happening. They go to the system, never to the
    // cache: a factorisation that ran out of memory half way left its dense work area dirty, and
    // kept, it would come back as one known to hold zeros (see dfill). Nor may the next fill take
    // a freed block's zeros as known.
    if (activeCache != nullptr) SuperluBlockCacheAccess::forgetGiven(*activeCache);
    lastHandedZero = {};
    for (void*& slot : table.slots) {
        if (slot != nullptr) {
            std::free(slot);
            slot = nullptr;
        }
    }
    table.count = 0;
    table.journalCount = 0;
}

namespace {
std::atomic<long> heapReleaseCount{0};
}  // namespace

bool releaseFreeHeapBeforeFactorising(int unknowns) {
    if (unknowns < kHeapReleaseFromUnknowns) return false;
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    heapReleaseCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

long heapReleases() { return heapReleaseCount.load(std::memory_order_relaxed); }

void writeSolverTrace(const char* format, int info, int status) { mathlib::debugTrace(format, info, status); }

void setSuperluAllocationFilter(SuperluAllocationFilter filter) { allocationFilter = filter; }

}  // namespace uvcore

extern "C" {

__attribute__((visibility("default"))) void* superlu_malloc(std::size_t size) {
    if (uvcore::allocationFilter != nullptr && !uvcore::allocationFilter()) return nullptr;
    uvcore::SuperluBlockCache* cache = size >= uvcore::SuperluBlockCache::kCachedFrom ? uvcore::activeCache : nullptr;
    std::size_t blockSize = size;
    std::size_t zeroBytes = 0;
    void* p = cache != nullptr ? uvcore::SuperluBlockCacheAccess::take(*cache, blockSize, zeroBytes) : nullptr;
    uvcore::lastHandedZero = {p != nullptr ? static_cast<const char*>(p) : nullptr, std::min(zeroBytes, size)};
    if (p == nullptr) p = uvcore::allocateSolverBlock(size);
    if (p != nullptr && cache != nullptr) uvcore::SuperluBlockCacheAccess::noteGiven(*cache, p, blockSize);
    if (p != nullptr && uvcore::table.active) uvcore::record(p);
    return p;
}

__attribute__((visibility("default"))) void superlu_free(void* p) {
    if (p == nullptr) return;
    uvcore::lastHandedZero = {};
    if (uvcore::table.active) uvcore::unrecord(p);
    if (uvcore::activeCache != nullptr && uvcore::SuperluBlockCacheAccess::keep(*uvcore::activeCache, p)) return;
    // Not kept: the bound cache stops following the block, whichever cache (if any) is in use, or
    // the system could hand the address out again and a later free keep it under the old size.
    if (uvcore::boundCache != nullptr) uvcore::SuperluBlockCacheAccess::forget(*uvcore::boundCache, p);
    std::free(p);
}

// SuperLU calls this on every internal failure it cannot report through info (in practice its
// allocation failures) and expects it not to return. Throwing unwinds through SuperLU's C
// frames (built with unwind tables, no cleanups); the active scope reclaims their blocks.
__attribute__((visibility("default"))) void superlu_abort_and_exit(char* message) {
    mathlib::diagnosticWrite(message != nullptr ? message : "SuperLU abort\n");
    throw std::bad_alloc();
}

// Every factorisation sets its work arrays (the dense column buffers, the update buffer of
// 8,000 values at the least, the row markers) with these three fills, one store per element:
// about a seventh of a small-chart atlas went to them. Zero, or -1 in the markers, written by
// memset is the same bytes in a fraction of the time; any other value is stored as before.
//
// The zeros of dfill and zfill go to one place only: the dense work area a factorisation has just
// allocated (its dense columns, then the update buffer after them). SuperLU's numeric routines
// keep that area zero between columns, so a factorisation that runs to its end (a singular one
// included) frees it zero (its debugging check dcheck_tempv asserts the same of the update buffer),
// and when the area comes back from the chart's block cache with its zeroed start still known, only
// the bytes past that start are written. One that runs out of memory half way returns with the area
// dirty and not freed: SuperluAllocationScope::reclaim frees it with std::free, never to the cache,
// and that alone keeps it out. The block cache follows which start the fills zeroed, block by block.
namespace {
void zeroWorkArea(void* area, std::size_t bytes) {
    char* a = static_cast<char*>(area);
    std::size_t known = 0;
    const uvcore::KnownZero& z = uvcore::lastHandedZero;
    if (z.start != nullptr && a >= z.start && a < z.start + z.bytes)
        known = std::min(bytes, static_cast<std::size_t>(z.start + z.bytes - a));
    std::memset(a + known, 0, bytes - known);
    if (uvcore::activeCache != nullptr) {
        if (known == bytes) uvcore::SuperluBlockCacheAccess::noteSkipped(*uvcore::activeCache);
        uvcore::SuperluBlockCacheAccess::noteZeroed(*uvcore::activeCache, a, bytes);
    }
}
}  // namespace

__attribute__((visibility("default"))) void dfill(double* a, int alen, double dval) {
    if (alen <= 0) return;
    std::uint64_t bits;
    std::memcpy(&bits, &dval, sizeof bits);
    if (bits == 0) {  // +0.0 only: -0.0 has its sign bit set
        zeroWorkArea(a, static_cast<std::size_t>(alen) * sizeof(double));
        return;
    }
    for (int i = 0; i < alen; ++i) a[i] = dval;
}

__attribute__((visibility("default"))) void zfill(doublecomplex* a, int alen, doublecomplex dval) {
    if (alen <= 0) return;
    std::uint64_t bits[2];
    std::memcpy(&bits[0], &dval.r, sizeof bits[0]);
    std::memcpy(&bits[1], &dval.i, sizeof bits[1]);
    if ((bits[0] | bits[1]) == 0) {
        zeroWorkArea(a, static_cast<std::size_t>(alen) * sizeof(doublecomplex));
        return;
    }
    for (int i = 0; i < alen; ++i) a[i] = dval;
}

__attribute__((visibility("default"))) void ifill(int* a, int alen, int ival) {
    if (alen <= 0) return;
    if (ival == 0 || ival == -1) {  // every byte of the value is the same
        std::memset(a, ival == 0 ? 0 : 0xFF, static_cast<std::size_t>(alen) * sizeof(int));
        return;
    }
    for (int i = 0; i < alen; ++i) a[i] = ival;
}

}  // extern "C"

// Only for the SuperLU whose int-array layout (what SetIWork writes where) this was checked
// against: with another, SuperLU's own set-up runs and nothing here depends on its layout.
#if MESHTOOLS_SUPERLU_WORK_SETUP

extern "C" {

// A factorisation (dgstrf, zgstrf) takes its work arrays from these: SuperLU's own zeroes the whole
// int array ((2 panel + 6) m + n ints), and SetIWork, called straight after, writes -1 over
// 2 panel m of them again (the panel's first nonzeros and its row lists), about three quarters of
// the zeros. Here those are left for SetIWork alone; the rest is as before: the same two blocks
// asked for in the same order, the int array zeroed everywhere else, an int array that cannot be
// had aborting as SuperLU's zeroing allocation does, and a dense area that cannot be had returning
// a size past n (out of memory). Work in a caller's own memory (not the system's), or sizes past
// what SuperLU's int arithmetic holds, go to SuperLU's own.
int dLUWorkInit(int m, int n, int panel_size, int** iworkptr, double** dworkptr, GlobalLU_t* Glu);
int zLUWorkInit(int m, int n, int panel_size, int** iworkptr, doublecomplex** dworkptr, GlobalLU_t* Glu);

}  // extern "C"

namespace {
template <class Value>
int initFactorisationWork(int m, int n, int panelSize, int** iwork, Value** dwork, GlobalLU_t* glu,
                          const char* symbol) {
    using Original = int (*)(int, int, int, int**, Value**, GlobalLU_t*);
    using Wide = long long;
    const Wide maxSuper = std::max(sp_ienv(3), sp_ienv(7));
    const Wide rowBlock = sp_ienv(4);
    const Wide intCount = (2 * Wide{panelSize} + 3 + NO_MARKER) * m + n;
    const Wide valueCount = Wide{m} * panelSize + std::max<Wide>(m, (maxSuper + rowBlock) * panelSize);
    const Wide intBytes = intCount * Wide{sizeof(int)}, valueBytes = valueCount * Wide{sizeof(Value)};
    if (glu->MemModel != SYSTEM || m < 0 || n < 0 || panelSize < 0 || intBytes > INT_MAX || valueBytes > INT_MAX) {
        static const auto original = reinterpret_cast<Original>(dlsym(RTLD_NEXT, symbol));
        if (original == nullptr) {
            char message[] = "SuperLU's work-array set-up not found\n";
            superlu_abort_and_exit(message);
        }
        return original(m, n, panelSize, iwork, dwork, glu);
    }
    int* ints = static_cast<int*>(superlu_malloc(static_cast<std::size_t>(intBytes)));
    if (ints == nullptr) {
        char message[] = "no memory for a factorisation's int work array\n";
        superlu_abort_and_exit(message);
    }
    const std::size_t markedFrom = 3 * static_cast<std::size_t>(m);
    const std::size_t markedTo = markedFrom + 2 * static_cast<std::size_t>(panelSize) * static_cast<std::size_t>(m);
    std::memset(ints, 0, markedFrom * sizeof(int));
    std::memset(ints + markedTo, 0, (static_cast<std::size_t>(intCount) - markedTo) * sizeof(int));
    *iwork = ints;
    *dwork = static_cast<Value*>(superlu_malloc(static_cast<std::size_t>(valueBytes)));
    if (*dwork == nullptr) {
        mathlib::diagnosticWrite("no memory for a factorisation's dense work area\n");
        return static_cast<int>(std::min<Wide>(INT_MAX, intBytes + valueBytes + n));
    }
    return 0;
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int dLUWorkInit(int m, int n, int panel_size, int** iworkptr,
                                                       double** dworkptr, GlobalLU_t* Glu) {
    return initFactorisationWork(m, n, panel_size, iworkptr, dworkptr, Glu, "dLUWorkInit");
}

__attribute__((visibility("default"))) int zLUWorkInit(int m, int n, int panel_size, int** iworkptr,
                                                       doublecomplex** dworkptr, GlobalLU_t* Glu) {
    return initFactorisationWork(m, n, panel_size, iworkptr, dworkptr, Glu, "zLUWorkInit");
}

}  // extern "C"

#endif  // MESHTOOLS_SUPERLU_WORK_SETUP
