// Solver robustness: status classification, singular systems, and SuperLU allocation failures
// turned into std::bad_alloc (never an exit or a crash, and nothing leaked: LeakSanitizer runs
// at exit in the sanitizer build).
#include "uvcore/flatten/sparse_solve.h"
#include "uvcore/flatten/superlu_allocation.h"

#include "tests/uvcore/flatten/grid_systems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include <unistd.h>

namespace {

using uvcore::CompColMatrixHolder;

TEST(ClassifySolverInfo, MapsInfoToSolvedSingularOrOutOfMemory) {
    SuperMatrix a{};
    a.ncol = 5;
    struct Case {
        int info;
        int status;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{5, 1}, Case{6, -1}, Case{100000, -1}, Case{-3, 1}}) {
        EXPECT_EQ(uvcore::classifySolverInfo(a, c.info), c.status) << "info " << c.info;
    }
}

TEST(SolverBlocks, LargeBlocksStartOnAHugePageAndAllAreWholeAndFreeable) {
    // Blocks from 4 MiB on start at a 2 MiB boundary, so that a huge page can back them from their
    // first byte; smaller ones are plain blocks. Every byte is usable (the sanitizers check the
    // bounds) and std::free releases each (LeakSanitizer checks at exit).
    struct Case { std::size_t size; bool aligned; };
    for (const Case& c : {Case{64, false}, Case{(std::size_t{4} << 20) - 1, false}, Case{std::size_t{4} << 20, true},
                          Case{(std::size_t{9} << 20) + 3, true}}) {
        void* p = uvcore::allocateSolverBlock(c.size);
        ASSERT_NE(p, nullptr) << c.size;
        std::memset(p, 0x5a, c.size);
        if (c.aligned) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (std::uintptr_t{2} << 20), 0u) << c.size;
        }
        EXPECT_EQ(static_cast<unsigned char*>(p)[c.size - 1], 0x5a);
        std::free(p);
    }
}

// A factorisation's large work blocks, freed within a use of the cache, come back for a later
// request; small blocks and blocks the use did not hand out are freed as before (LeakSanitizer
// checks that the cache frees what it keeps).
TEST(SolverBlocks, CacheKeepsTheLargeBlocksAUseFreedForALaterRequest) {
    constexpr std::size_t kLarge = uvcore::SuperluBlockCache::kCachedFrom * 4;
    uvcore::SuperluBlockCache cache;
    void* first = nullptr;
    {
        const uvcore::SuperluBlockCache::Use use(cache);
        first = superlu_malloc(kLarge);
        void* small = superlu_malloc(uvcore::SuperluBlockCache::kCachedFrom - 1);
        std::memset(first, 1, kLarge);
        superlu_free(first);
        superlu_free(small);
        EXPECT_EQ(cache.keptBytes(), kLarge) << "the large block kept, the small one freed";
    }
    void* outside = superlu_malloc(kLarge);
    void* straddling[uvcore::SuperluBlockCache::kCapacity] = {};
    {
        const uvcore::SuperluBlockCache::Use use(cache);
        void* again = superlu_malloc(kLarge);
        EXPECT_EQ(again, first) << "a later use takes the kept block back";
        EXPECT_EQ(cache.keptBytes(), 0u);
        superlu_free(outside);  // allocated outside the use: its size is not known to the cache
        EXPECT_EQ(cache.keptBytes(), 0u);
        superlu_free(again);
        EXPECT_EQ(cache.keptBytes(), kLarge);
        straddling[0] = superlu_malloc(kLarge);
        EXPECT_EQ(straddling[0], first);
        for (int k = 1; k < uvcore::SuperluBlockCache::kCapacity; ++k) straddling[k] = superlu_malloc(kLarge + 64);
    }
    // Blocks still live when their use ends are freed as any other (their addresses may come back
    // as other blocks), and the next use follows its own blocks.
    for (void* block : straddling) superlu_free(block);
    EXPECT_EQ(cache.keptBytes(), 0u);
    {
        const uvcore::SuperluBlockCache::Use use(cache);
        superlu_free(superlu_malloc(kLarge));
        EXPECT_EQ(cache.keptBytes(), kLarge);
    }
    cache.release();
    EXPECT_EQ(cache.keptBytes(), 0u);
}

// While a cache is bound, it follows its large blocks from use to use (the factors a Newton step
// leaves live for the next): a block handed out in one use and freed in a later one is kept. A
// block freed outside any use, or while another cache is in use, is freed, and the bound cache
// stops following it; otherwise stale entries would fill its list of blocks handed out (and a
// reissued address could later be kept under its old size), so that after as many of them as the
// list holds a block handed out and freed in one use would no longer be kept.
TEST(SolverBlocks, ABoundCacheFollowsItsBlocksAcrossUsesAndForgetsTheOnesItDoesNotKeep) {
    constexpr std::size_t kLarge = uvcore::SuperluBlockCache::kCachedFrom * 4;
    enum class FreedIn { kLaterUse, kNoUse, kOtherCache };
    struct Case {
        const char* name;
        FreedIn freedIn;
        bool kept;
    };
    const Case cases[] = {
        {"freed in a later use", FreedIn::kLaterUse, true},
        {"freed outside any use", FreedIn::kNoUse, false},
        {"freed while another cache is in use", FreedIn::kOtherCache, false},
    };
    for (const Case& c : cases) {
        uvcore::SuperluBlockCache cache, other;
        const uvcore::SuperluBlockCache::Bind bind(cache);
        for (int round = 0; round <= uvcore::SuperluBlockCache::kCapacity; ++round) {
            void* block = nullptr;
            {
                const uvcore::SuperluBlockCache::Use use(cache);
                block = superlu_malloc(kLarge);
                ASSERT_NE(block, nullptr) << c.name;
            }
            if (c.freedIn == FreedIn::kLaterUse) {
                const uvcore::SuperluBlockCache::Use use(cache);
                superlu_free(block);
            } else if (c.freedIn == FreedIn::kOtherCache) {
                const uvcore::SuperluBlockCache::Use use(other);
                superlu_free(block);
            } else {
                superlu_free(block);
            }
            EXPECT_EQ(cache.keptBytes(), c.kept ? kLarge : 0u) << c.name << " round " << round;
            EXPECT_EQ(other.keptBytes(), 0u) << c.name << " round " << round;
            cache.release();
        }
        // However many blocks went before, one handed out and freed in a use is still kept.
        {
            const uvcore::SuperluBlockCache::Use use(cache);
            superlu_free(superlu_malloc(kLarge));
        }
        EXPECT_EQ(cache.keptBytes(), kLarge) << c.name;
    }
}

// Which kept block a request takes: the smallest of at least its size and at most four times it;
// a request none can serve first frees kept blocks of at least its size in all, smallest first.
TEST(SolverBlocks, ARequestTakesTheSmallestFittingBlockOrFreesKeptOnesFirst) {
    constexpr std::size_t S = uvcore::SuperluBlockCache::kCachedFrom * 8;  // S / 4 - 1 is still cached
    struct Case {
        const char* name;
        std::vector<std::size_t> kept;
        std::size_t request;
        int taken;  // index into kept, -1 for a miss
        std::size_t keptAfter;
    };
    const Case cases[] = {
        {"same size", {S}, S, 0, 0},
        {"a quarter of the block", {S}, S / 4, 0, 0},
        {"below a quarter: freed first", {S}, S / 4 - 1, -1, 0},
        {"the smallest that fits", {2 * S, S, 3 * S}, S, 1, 5 * S},
        {"larger ones when smaller ones are too small", {S, 2 * S}, S + 1, 1, S},
        {"a miss frees smallest first until its size", {32 * S, 2 * S, S}, 3 * S, -1, 32 * S},
        {"a miss larger than all frees all", {S, 2 * S}, 8 * S + 1, -1, 0},
    };
    for (const Case& c : cases) {
        uvcore::SuperluBlockCache cache;
        std::vector<void*> blocks;
        {
            const uvcore::SuperluBlockCache::Use use(cache);
            for (std::size_t size : c.kept) blocks.push_back(superlu_malloc(size));
            for (void* block : blocks) superlu_free(block);
        }
        const uvcore::SuperluBlockCache::Use use(cache);
        void* p = superlu_malloc(c.request);
        ASSERT_NE(p, nullptr) << c.name;
        std::memset(p, 3, c.request);
        if (c.taken >= 0) {
            EXPECT_EQ(p, blocks[c.taken]) << c.name;
        }
        EXPECT_EQ(cache.keptBytes(), c.keptAfter) << c.name;
        EXPECT_EQ(cache.reuses(), c.taken >= 0 ? 1 : 0) << c.name;
        superlu_free(p);
        // Kept again under the block's own size: the next request of that size takes it.
        if (c.taken >= 0) {
            EXPECT_EQ(cache.keptBytes(), c.keptAfter + c.kept[c.taken]) << c.name;
            void* again = superlu_malloc(c.kept[c.taken]);
            EXPECT_EQ(again, p) << c.name;
            superlu_free(again);
        }
    }
}

// A factorisation zeroes its new dense work area (the dense columns, then the update buffer right
// after them) and SuperLU leaves it zero when it returns. When that block comes back from the cache
// to the next factorisation, the zeros known to be there are not written again; every other byte
// of a zero fill is, whatever the block held in its earlier life (a factor array, a half-zeroed
// area, zeros written somewhere else in it) or whatever came in between: an allocation, even one
// still live at the fill, or the free of a block allocated before.
TEST(SolverBlocks, AWorkAreaTakenBackSkipsOnlyTheZerosItIsKnownToHold) {
    constexpr std::size_t kBytes = uvcore::SuperluBlockCache::kCachedFrom * 4;
    enum class FirstLife { kWorkArea, kHalfZeroed, kFactorArray, kZeroedPastItsStart };
    // Between taking the block back and the fill: nothing, another (small) block allocated and
    // still live at the fill, or a small block allocated before the take freed.
    enum class Between { kNothing, kAllocation, kFree };
    struct Case {
        const char* name;
        FirstLife first;
        bool complexFill;  // zfill instead of dfill
        Between between;
        long skipped;  // fills found already zero
    };
    const Case cases[] = {
        {"a work area", FirstLife::kWorkArea, false, Between::kNothing, 2},
        {"a complex work area", FirstLife::kWorkArea, true, Between::kNothing, 2},
        {"a work area, another block allocated before the fill and still live", FirstLife::kWorkArea, false,
         Between::kAllocation, 0},
        {"a work area, a block allocated earlier freed before the fill", FirstLife::kWorkArea, false, Between::kFree,
         0},
        {"half zeroed, then written", FirstLife::kHalfZeroed, false, Between::kNothing, 1},
        {"a factor array", FirstLife::kFactorArray, false, Between::kNothing, 0},
        {"zeros written past its start", FirstLife::kZeroedPastItsStart, false, Between::kNothing, 0},
    };
    // Zeroes [from, from + bytes) of the block as SuperLU's work-area set-up does.
    auto zeroFill = [](void* block, std::size_t from, std::size_t bytes, bool complexFill) {
        char* at = static_cast<char*>(block) + from;
        if (complexFill) {
            zfill(reinterpret_cast<doublecomplex*>(at), static_cast<int>(bytes / sizeof(doublecomplex)),
                  doublecomplex{0.0, 0.0});
        } else {
            dfill(reinterpret_cast<double*>(at), static_cast<int>(bytes / sizeof(double)), 0.0);
        }
    };
    const std::size_t half = kBytes / 2;
    for (const Case& c : cases) {
        uvcore::SuperluBlockCache cache;
        void* block = nullptr;
        {
            const uvcore::SuperluBlockCache::Use use(cache);
            block = superlu_malloc(kBytes);
            ASSERT_NE(block, nullptr) << c.name;
            std::memset(block, 0x5a, kBytes);
            switch (c.first) {
                case FirstLife::kWorkArea:
                    zeroFill(block, 0, half, c.complexFill);
                    zeroFill(block, half, half, c.complexFill);
                    break;
                case FirstLife::kHalfZeroed:
                    zeroFill(block, 0, half, c.complexFill);
                    break;
                case FirstLife::kFactorArray:
                    break;
                case FirstLife::kZeroedPastItsStart:
                    zeroFill(block, half, half, c.complexFill);
                    break;
            }
            superlu_free(block);
        }
        const long skippedBefore = cache.zeroFillsSkipped();
        const uvcore::SuperluBlockCache::Use use(cache);
        void* earlier = c.between == Between::kFree ? superlu_malloc(64) : nullptr;
        void* again = superlu_malloc(kBytes);
        ASSERT_EQ(again, block) << c.name << ": the kept block is taken back";
        superlu_free(earlier);
        void* live = c.between == Between::kAllocation ? superlu_malloc(64) : nullptr;
        zeroFill(again, 0, half, c.complexFill);
        zeroFill(again, half, half, c.complexFill);
        const auto* bytes = static_cast<const unsigned char*>(again);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < kBytes; ++i) nonZero += bytes[i] != 0;
        EXPECT_EQ(nonZero, 0u) << c.name << ": every byte of the fills holds zero";
        EXPECT_EQ(cache.zeroFillsSkipped() - skippedBefore, c.skipped) << c.name;
        superlu_free(live);
        superlu_free(again);
    }
}

// The 3 x 3 tridiagonal matrix [2 -1 0; -1 2 -1; 0 -1 2] (or all zeros).
void fillTridiagonal(CompColMatrixHolder& a, bool zero) {
    a.allocateReal(3, 7);
    const int starts[] = {0, 2, 5, 7};
    const int rows[] = {0, 1, 0, 1, 2, 1, 2};
    const double values[] = {2, -1, -1, 2, -1, -1, 2};
    for (int k = 0; k < 4; ++k) a.columnStarts()[k] = starts[k];
    for (int k = 0; k < 7; ++k) {
        a.rowIndices()[k] = rows[k];
        a.realValues()[k] = zero ? 0.0 : values[k];
    }
}

TEST(SparseSolve, RealSystemWithTwoRightHandSides) {
    CompColMatrixHolder a;
    fillTridiagonal(a, false);
    std::vector<double> b = {1, 0, 1, 0, 0, 4};  // solutions (1, 1, 1) and (1, 2, 3)
    EXPECT_EQ(uvcore::solveRealSimple(a, b.data(), 2, uvcore::kInteriorSolveMessages), 0);
    const double expected[] = {1, 1, 1, 1, 2, 3};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(b[k], expected[k], 1e-12);
    EXPECT_FALSE(a.live());
}

// A threaded BLAS starts workers when it loads that spin before they sleep; calls run on the
// caller's thread, so none may be left: the process runs on its own thread after a solve.
TEST(SparseSolve, LeavesNoBlasWorkerThreads) {
    CompColMatrixHolder a;
    fillTridiagonal(a, false);
    std::vector<double> b = {1, 0, 1};
    ASSERT_EQ(uvcore::solveRealSimple(a, b.data(), 1, uvcore::kInteriorSolveMessages), 0);
    int threads = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++threads;
    }
    EXPECT_EQ(threads, 1);
}

// Resident pages of this process, in MiB (unused where the heap test is skipped).
[[maybe_unused]] long residentMiB() {
    long size = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024) / 1024;
}

// Freed heap pages below a live block stay resident until they are handed back: 64 MiB written in
// blocks of 16 KiB (heap blocks, not mappings of their own) and freed, under one kept block at the
// top. A large solve's release hands them back; a small solve's leaves them.
TEST(HeapRelease, FreePagesGoBackBeforeALargeFactorisationOnly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator holds freed blocks in quarantine";
#else
    constexpr int kBlocks = 4096;
    constexpr std::size_t kBlock = std::size_t{16} << 10;
    std::vector<char*> blocks(kBlocks);
    for (char*& b : blocks) {
        b = static_cast<char*>(std::malloc(kBlock));
        ASSERT_NE(b, nullptr);
        std::memset(b, 1, kBlock);
    }
    char* top = static_cast<char*>(std::malloc(kBlock));  // keeps the heap from shrinking at its end
    ASSERT_NE(top, nullptr);
    std::memset(top, 1, kBlock);
    for (char* b : blocks) std::free(b);
    const long written = residentMiB();
    const long before = uvcore::heapReleases();
    EXPECT_FALSE(uvcore::releaseFreeHeapBeforeFactorising(uvcore::kHeapReleaseFromUnknowns - 1));
    EXPECT_GT(residentMiB(), written - 8) << "a small solve walked the heap";
    EXPECT_EQ(uvcore::heapReleases(), before);
    EXPECT_TRUE(uvcore::releaseFreeHeapBeforeFactorising(uvcore::kHeapReleaseFromUnknowns));
    EXPECT_LT(residentMiB(), written - 48) << "the freed 64 MiB stayed resident";
    EXPECT_EQ(uvcore::heapReleases(), before + 1);
    std::free(top);
#endif
}

// Both kinds of simple solve release the free pages once they reach the size, and not below it.
TEST(HeapRelease, SimpleSolvesReleaseFromTheirSizeOn) {
    const int large = 317;  // 100,489 unknowns
    static_assert(317 * 317 >= uvcore::kHeapReleaseFromUnknowns && 316 * 316 < uvcore::kHeapReleaseFromUnknowns,
                  "the grids straddle the size");
    for (bool complex : {false, true}) {
        for (int g : {large - 1, large}) {
            const grid_systems::Grid s = grid_systems::makeGrid(g, 7, 1);
            CompColMatrixHolder a;
            grid_systems::fillMatrix(a, s, complex);
            const long before = uvcore::heapReleases();
            if (complex) {
                std::vector<doublecomplex> x(s.rhs);
                ASSERT_EQ(uvcore::solveComplexSimple(a, x.data(), 1, uvcore::kInteriorSolveMessages), 0);
            } else {
                std::vector<double> x;
                for (const doublecomplex& v : s.rhs) x.push_back(v.r);
                ASSERT_EQ(uvcore::solveRealSimple(a, x.data(), 1, uvcore::kInteriorSolveMessages), 0);
            }
            EXPECT_EQ(uvcore::heapReleases(), before + (g == large ? 1 : 0)) << "grid " << g << " complex " << complex;
        }
    }
}

TEST(SparseSolve, SingularSystemGivesItsStatusAndKeepsTheRightHandSide) {
    CompColMatrixHolder a;
    fillTridiagonal(a, true);
    std::vector<double> b = {1, 2, 3};
    testing::internal::CaptureStderr();
    EXPECT_EQ(uvcore::solveRealSimple(a, b.data(), 1, uvcore::kInteriorSolveMessages), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("inner superlu error 1 1"), std::string::npos) << err;
    EXPECT_EQ(b, (std::vector<double>{1, 2, 3}));
}

// Rank-deficient but not zero: the factorisation meets its zero pivot half way (column 2 of
// [1 1 0; 1 1 0; 0 0 1] after column 1) and the driver leaves by its error path. Nothing may be
// left allocated (LeakSanitizer checks at exit), for the real and the complex driver alike.
TEST(SparseSolve, RankDeficientSystemsAreSingularAndLeaveNothingBehind) {
    const int starts[] = {0, 2, 4, 5};
    const int rows[] = {0, 1, 0, 1, 2};
    const double values[] = {1, 1, 1, 1, 1};
    {
        CompColMatrixHolder a;
        a.allocateReal(3, 5);
        for (int k = 0; k < 4; ++k) a.columnStarts()[k] = starts[k];
        for (int k = 0; k < 5; ++k) {
            a.rowIndices()[k] = rows[k];
            a.realValues()[k] = values[k];
        }
        std::vector<double> b = {1, 2, 3, 4, 5, 6};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = uvcore::solveRealSimple(a, b.data(), 2, uvcore::kInteriorSolveMessages);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1);
        EXPECT_FALSE(a.live());
    }
    {
        CompColMatrixHolder a;
        a.allocateComplex(3, 5);
        for (int k = 0; k < 4; ++k) a.columnStarts()[k] = starts[k];
        for (int k = 0; k < 5; ++k) {
            a.rowIndices()[k] = rows[k];
            a.complexValues()[k] = doublecomplex{values[k], values[k]};
        }
        std::vector<doublecomplex> b = {{1, 0}, {2, 0}, {3, 0}};
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = uvcore::solveComplexSimple(a, b.data(), 1, uvcore::kLscmSolveMessages);
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err.rfind("lscm superlu error ", 0), 0u) << err;  // the zero pivot's column depends on the ordering
        EXPECT_NE(err.find(" 1\n"), std::string::npos) << err;
        EXPECT_FALSE(a.live());
    }
}

TEST(SparseSolve, ComplexSystem) {
    // [2 i; -i 2] x = b with x = (1 + i, 2).
    CompColMatrixHolder a;
    a.allocateComplex(2, 4);
    const int starts[] = {0, 2, 4};
    const int rows[] = {0, 1, 0, 1};
    const doublecomplex values[] = {{2, 0}, {0, -1}, {0, 1}, {2, 0}};
    for (int k = 0; k < 3; ++k) a.columnStarts()[k] = starts[k];
    for (int k = 0; k < 4; ++k) {
        a.rowIndices()[k] = rows[k];
        a.complexValues()[k] = values[k];
    }
    // b0 = 2(1+i) + i*2 = 2 + 4i; b1 = -i(1+i) + 4 = 5 - i
    std::vector<doublecomplex> b = {{2, 4}, {5, -1}};
    EXPECT_EQ(uvcore::solveComplexSimple(a, b.data(), 1, uvcore::kLscmSolveMessages), 0);
    EXPECT_NEAR(b[0].r, 1.0, 1e-12);
    EXPECT_NEAR(b[0].i, 1.0, 1e-12);
    EXPECT_NEAR(b[1].r, 2.0, 1e-12);
    EXPECT_NEAR(b[1].i, 0.0, 1e-12);
}

// Allocation failure injection: allocation number `failAt` (counting from 0) fails, and with
// `failFromThereOn` every later one as well (memory stays exhausted).
int allocationIndex = 0;
int failAt = -1;
bool failFromThereOn = false;
bool injectedFailure = false;
bool allowAllocation() {
    const int index = allocationIndex++;
    const bool fail = index == failAt || (failFromThereOn && failAt >= 0 && index > failAt);
    injectedFailure = injectedFailure || fail;
    return !fail;
}

struct FilterReset {
    ~FilterReset() { uvcore::setSuperluAllocationFilter(nullptr); }
};

// Runs `solve` with allocation k failing, for k = 0, 1, 2, ... until a run meets no failure.
// A single failure may be absorbed (SuperLU retries smaller factor allocations), in which case
// the solve must still be right (the lambda checks); persistent failure must always end in
// std::bad_alloc. Returns the number of allocations of a solve.
template <class Solve>
int sweepAllocationFailures(bool persistent, Solve solve) {
    FilterReset reset;
    uvcore::setSuperluAllocationFilter(&allowAllocation);
    for (int k = 0; k < 10000; ++k) {
        allocationIndex = 0;
        failAt = k;
        failFromThereOn = persistent;
        injectedFailure = false;
        bool threw = false;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        try {
            solve();
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        if (!injectedFailure) {
            EXPECT_FALSE(threw);
            return k;
        }
        if (persistent) {
            EXPECT_TRUE(threw) << "allocation " << k << " failed for good, yet the solve returned";
        }
    }
    ADD_FAILURE() << "the sweep did not end";
    return -1;
}

TEST(SparseSolveOutOfMemory, EveryFailingAllocationOfARealSolveEndsInBadAlloc) {
    for (bool persistent : {false, true}) {
    const int allocations = sweepAllocationFailures(persistent, [] {
        CompColMatrixHolder a;
        fillTridiagonal(a, false);
        std::vector<double> b = {1, 0, 1};
        EXPECT_EQ(uvcore::solveRealSimple(a, b.data(), 1, uvcore::kInteriorSolveMessages), 0);
        EXPECT_NEAR(b[2], 1.0, 1e-12);
    });
    EXPECT_GT(allocations, 20);
    }
}

TEST(SparseSolveOutOfMemory, EveryFailingAllocationOfAComplexSolveEndsInBadAlloc) {
    for (bool persistent : {false, true}) {
    const int allocations = sweepAllocationFailures(persistent, [] {
        CompColMatrixHolder a;
        a.allocateComplex(2, 2);
        a.columnStarts()[0] = 0;
        a.columnStarts()[1] = 1;
        a.columnStarts()[2] = 2;
        a.rowIndices()[0] = 0;
        a.rowIndices()[1] = 1;
        a.complexValues()[0] = {2, 0};
        a.complexValues()[1] = {0, 1};
        std::vector<doublecomplex> b = {{2, 0}, {0, 1}};
        EXPECT_EQ(uvcore::solveComplexSimple(a, b.data(), 1, uvcore::kLscmSolveMessages), 0);
        EXPECT_NEAR(b[1].r, 1.0, 1e-12);
    });
    EXPECT_GT(allocations, 20);
    }
}

// A random n x n system with `perColumn` entries in each column (its diagonal among them) from a
// fixed stream: its factors fill in far beyond A, so L and U grow while it is factorised.
grid_systems::Grid randomSystem(int n, int perColumn, std::uint64_t seed) {
    std::uint64_t state = seed;
    const auto draw = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) / double(1ull << 53);
    };
    grid_systems::Grid s;
    s.n = n;
    s.starts.push_back(0);
    std::vector<int> column;
    for (int j = 0; j < n; ++j) {
        column.assign(1, j);
        while (int(column.size()) < perColumn) {
            const int row = std::min(n - 1, int(draw() * n));
            if (std::find(column.begin(), column.end(), row) == column.end()) column.push_back(row);
        }
        std::sort(column.begin(), column.end());
        for (int row : column) {
            s.rows.push_back(row);
            const double re = row == j ? 2.0 + draw() : 2.0 * draw() - 1.0;
            s.values.push_back(doublecomplex{re, draw() - 0.5});
        }
        s.starts.push_back(int(s.rows.size()));
    }
    for (int k = 0; k < n; ++k) s.rhs.push_back(doublecomplex{draw() - 0.5, draw() - 0.5});
    return s;
}

// Solves the system, real or complex, through the simple driver; returns the solution's values
// (real and imaginary parts in turn for a complex one) and sets `status`.
std::vector<double> solveSystem(const grid_systems::Grid& s, bool complex, int& status) {
    CompColMatrixHolder a;
    grid_systems::fillMatrix(a, s, complex);
    std::vector<double> x;
    if (complex) {
        std::vector<doublecomplex> b(s.rhs);
        status = uvcore::solveComplexSimple(a, b.data(), 1, uvcore::kLscmSolveMessages);
        for (const doublecomplex& v : b) {
            x.push_back(v.r);
            x.push_back(v.i);
        }
    } else {
        for (const doublecomplex& v : s.rhs) x.push_back(v.r);
        status = uvcore::solveRealSimple(a, x.data(), 1, uvcore::kInteriorSolveMessages);
    }
    return x;
}

// A factorisation that runs to its end, singular or over non-finite values, frees its dense work
// area holding zeros, and the chart's block cache lets the next one skip them; one that runs out of
// memory half way (while L and U grow, or in any other allocation) leaves the area dirty. Over one
// bound cache, as a chart's solves share it, a clean solve after each such solve gives the bits a
// fresh cache gives, while the later factorisations do skip zeros. At 400 unknowns L and U outgrow
// their first arrays (the sweep meets their growth) and the dense work area is a cached block.
TEST(SolverBlocks, ASolveAfterAFailedOneGivesTheBitsOfAFreshCache) {
    const grid_systems::Grid system = randomSystem(400, 5, 17);
    grid_systems::Grid singular = system;  // a column of zeros that keeps its pattern, ordered among the rest
    for (int k = singular.starts[200]; k < singular.starts[201]; ++k) singular.values[k] = doublecomplex{0.0, 0.0};
    grid_systems::Grid nonFinite = system;
    nonFinite.values[nonFinite.values.size() / 3] = doublecomplex{std::nan(""), 0.0};
    nonFinite.values[nonFinite.values.size() * 2 / 3] = doublecomplex{HUGE_VAL, -HUGE_VAL};
    enum class Fault { kSingular, kNonFinite, kAllocationFails, kAllocationFailsForGood };
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {
        {"singular", Fault::kSingular},
        {"NaN and infinity", Fault::kNonFinite},
        {"allocation k fails", Fault::kAllocationFails},
        {"allocation k and every later one fail", Fault::kAllocationFailsForGood},
    };
    FilterReset reset;
    for (bool complex : {false, true}) {
        const char* kind = complex ? "complex" : "real";
        std::vector<double> expected;
        {
            uvcore::SuperluBlockCache fresh;
            const uvcore::SuperluBlockCache::Bind bind(fresh);
            int status = -1;
            expected = solveSystem(system, complex, status);
            ASSERT_EQ(status, 0) << kind;
        }
        uvcore::SuperluBlockCache cache;
        const uvcore::SuperluBlockCache::Bind bind(cache);
        for (const Case& c : cases) {
            const bool sweep = c.fault == Fault::kAllocationFails || c.fault == Fault::kAllocationFailsForGood;
            for (int k = 0;; ++k) {
                if (sweep) {
                    allocationIndex = 0;
                    failAt = k;
                    failFromThereOn = c.fault == Fault::kAllocationFailsForGood;
                    injectedFailure = false;
                    uvcore::setSuperluAllocationFilter(&allowAllocation);
                }
                const grid_systems::Grid& faulty =
                    c.fault == Fault::kSingular ? singular : c.fault == Fault::kNonFinite ? nonFinite : system;
                int status = -1;
                testing::internal::CaptureStderr();
                testing::internal::CaptureStdout();
                try {
                    solveSystem(faulty, complex, status);
                } catch (const std::bad_alloc&) {
                }
                testing::internal::GetCapturedStdout();
                testing::internal::GetCapturedStderr();
                uvcore::setSuperluAllocationFilter(nullptr);
                if (c.fault == Fault::kSingular) {
                    EXPECT_EQ(status, 1) << kind;
                }
                const std::vector<double> x = solveSystem(system, complex, status);
                EXPECT_EQ(status, 0) << kind << ", after " << c.name << ", k = " << k;
                const bool same = x.size() == expected.size() &&
                                  std::memcmp(x.data(), expected.data(), x.size() * sizeof(double)) == 0;
                EXPECT_TRUE(same) << kind << ", after " << c.name << ", k = " << k;
                if (!sweep || !injectedFailure || !same) break;  // a sweep ends at the first run that meets no failure
            }
        }
        EXPECT_GT(cache.zeroFillsSkipped(), 0) << kind;
    }
}

}  // namespace
