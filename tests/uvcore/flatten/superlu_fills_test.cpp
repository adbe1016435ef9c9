// SuperLU's work-array fills and a factorisation's work-array set-up, which this library defines in
// place of SuperLU's own: the same values, bit for bit, over exactly the elements asked for (the
// set-up: the same arrays as SuperLU's own once SetIWork has run), and the solving modules export
// them so that SuperLU binds to them there.
#include "uvcore/flatten/superlu_allocation.h"
#include "uvcore/flatten/superlu_handles.h"

#include "tests/uvcore/flatten/grid_systems.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr int kGuard = 3;  // elements past the fill that must keep their old bytes

template <class T>
bool sameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Fills `count` elements of an array whose bytes all start as 0x5A and checks every element:
// the value's exact bytes inside the fill, the old bytes after it.
template <class T, class Fill>
void checkFill(Fill fill, int count, T value, const char* what) {
    std::vector<T> a(static_cast<std::size_t>(count > 0 ? count : 0) + kGuard);
    std::memset(a.data(), 0x5A, a.size() * sizeof(T));
    T untouched;
    std::memset(&untouched, 0x5A, sizeof(T));
    fill(a.data(), count, value);
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool inside = static_cast<int>(i) < count;
        EXPECT_TRUE(sameBytes(a[i], inside ? value : untouched)) << what << ", count " << count << ", element " << i;
    }
}

TEST(SuperluFills, WriteTheValueExactlyOverTheCountAsked) {
    const int counts[] = {-1, 0, 1, 7, 8000};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int n : counts) {
        for (double v : {0.0, -0.0, 1.5, -2.25e-300, nan}) checkFill<double>(dfill, n, v, "dfill");
        for (doublecomplex v : {doublecomplex{0.0, 0.0}, doublecomplex{-0.0, 0.0}, doublecomplex{0.0, -0.0},
                                doublecomplex{1.0, 0.0}, doublecomplex{0.0, 3.5}})
            checkFill<doublecomplex>(zfill, n, v, "zfill");
        for (int v : {0, -1, 1, 255, -256, INT_MIN, INT_MAX}) checkFill<int>(ifill, n, v, "ifill");
    }
}

// In a module loaded on its own, SuperLU looks its calls up in the module's scope: the fills must
// be exported there, or SuperLU keeps its own.
TEST(SuperluFills, SolvingModulesExportThem) {
    int checked = 0;
    for (const char* name : {"unfolder", "seamtool"}) {
        const std::string path = std::string(MESHTOOLS_MODULE_DIR) + "/" + name + ".so";
        if (::access(path.c_str(), R_OK) != 0) continue;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        std::vector<const char*> symbols = {"dfill", "zfill", "ifill"};
        if (MESHTOOLS_SUPERLU_WORK_SETUP) symbols.insert(symbols.end(), {"dLUWorkInit", "zLUWorkInit"});
        for (const char* symbol : symbols) {
            void* address = ::dlsym(handle, symbol);
            Dl_info info{};
            ASSERT_TRUE(address != nullptr && ::dladdr(address, &info) != 0 && info.dli_fname != nullptr)
                << name << " " << symbol;
            const std::string library = info.dli_fname, tail = std::string("/") + name + ".so";
            EXPECT_TRUE(library.size() >= tail.size() &&
                        library.compare(library.size() - tail.size(), tail.size(), tail) == 0)
                << symbol << " of " << name << " comes from " << library;
        }
        ::dlclose(handle);
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no module that solves is built";
}

// Not in SuperLU's headers.
extern "C" int dLUWorkInit(int m, int n, int panel_size, int** iworkptr, double** dworkptr, GlobalLU_t* Glu);
extern "C" int zLUWorkInit(int m, int n, int panel_size, int** iworkptr, doublecomplex** dworkptr, GlobalLU_t* Glu);

template <class Value>
using WorkInit = int (*)(int, int, int, int**, Value**, GlobalLU_t*);

// The set-up leaves to SetIWork the ints it sets to -1 and zeroes all the others; after SetIWork the
// int array must be SuperLU's own, int for int, and both blocks of the sizes SuperLU's own asks for
// (the sanitizers' usable size is the size asked for). The int array is given a block of the chart's
// cache that still holds another call's bytes, so that every int left unwritten shows.
template <class Value>
void checkWorkSetUp(WorkInit<Value> ours, const char* symbol) {
    const auto own = reinterpret_cast<WorkInit<Value>>(::dlsym(RTLD_NEXT, symbol));
    ASSERT_NE(own, nullptr) << symbol;
    struct Case { int m, n, panel; };
    for (const Case& c : {Case{2000, 2000, 20}, Case{1700, 2500, 20}, Case{3000, 1000, 7}, Case{3000, 3000, 1}}) {
        GlobalLU_t glu{};
        glu.MemModel = SYSTEM;
        int* ownInts = nullptr;
        Value* ownValues = nullptr;
        ASSERT_EQ(own(c.m, c.n, c.panel, &ownInts, &ownValues, &glu), 0);
        const std::size_t intCount = (2 * std::size_t(c.panel) + 6) * std::size_t(c.m) + std::size_t(c.n);
        ASSERT_GE(::malloc_usable_size(ownInts) / sizeof(int), intCount) << symbol;

        uvcore::SuperluBlockCache cache;
        int* ints = nullptr;
        Value* values = nullptr;
        {
            const uvcore::SuperluBlockCache::Use use(cache);
            void* dirty = superlu_malloc(intCount * sizeof(int));
            ASSERT_NE(dirty, nullptr);
            std::memset(dirty, 0x5A, intCount * sizeof(int));
            superlu_free(dirty);
            ASSERT_EQ(ours(c.m, c.n, c.panel, &ints, &values, &glu), 0);
            EXPECT_EQ(static_cast<void*>(ints), dirty) << "the dirty block was not taken again";
        }
        int *segrep, *parent, *xplore, *repfnz, *panelLsub, *xprune, *marker;
        SetIWork(c.m, c.n, c.panel, ownInts, &segrep, &parent, &xplore, &repfnz, &panelLsub, &xprune, &marker);
        SetIWork(c.m, c.n, c.panel, ints, &segrep, &parent, &xplore, &repfnz, &panelLsub, &xprune, &marker);
        std::size_t differing = 0, first = intCount;
        for (std::size_t i = 0; i < intCount; ++i)
            if (ints[i] != ownInts[i]) {
                ++differing;
                first = std::min(first, i);
            }
        EXPECT_EQ(differing, 0u) << symbol << " m " << c.m << " n " << c.n << " panel " << c.panel
                                 << ", first differing int " << first;
        EXPECT_EQ(::malloc_usable_size(ints), ::malloc_usable_size(ownInts)) << symbol << " int array size";
        EXPECT_EQ(::malloc_usable_size(values), ::malloc_usable_size(ownValues)) << symbol << " dense area size";
        superlu_free(ints);
        superlu_free(values);
        superlu_free(ownInts);
        superlu_free(ownValues);
    }
}

TEST(SuperluWorkSetUp, GivesSuperlusOwnArraysOnceSetIWorkHasRun) {
    if (!MESHTOOLS_SUPERLU_WORK_SETUP) GTEST_SKIP() << "SuperLU's own work-array set-up runs on this release";
    checkWorkSetUp<double>(dLUWorkInit, "dLUWorkInit");
    checkWorkSetUp<doublecomplex>(zLUWorkInit, "zLUWorkInit");
}

// Work in the caller's own memory goes to SuperLU's own set-up: the same solution, bit for bit, as
// with the system's memory, and nothing of the system's left behind (LeakSanitizer checks at exit).
// Real and complex: each set-up must hand on to its own kind.
template <class Value>
void checkCallersMemory(bool complex) {
    const grid_systems::Grid grid = grid_systems::makeGrid(24, 7, 1);
    std::vector<Value> solutions[2];
    for (int userMemory = 0; userMemory < 2; ++userMemory) {
        uvcore::CompColMatrixHolder a;
        grid_systems::fillMatrix(a, grid, complex);
        std::vector<Value> b(grid.n), x(grid.n);
        for (int k = 0; k < grid.n; ++k) {
            if constexpr (std::is_same_v<Value, double>) b[k] = grid.rhs[k].r;
            else b[k] = grid.rhs[k];
        }
        uvcore::MatrixStoreHolder bStore, xStore;
        if constexpr (std::is_same_v<Value, double>) {
            bStore.wrapReal(b.data(), grid.n, 1);
            xStore.wrapReal(x.data(), grid.n, 1);
        } else {
            bStore.wrapComplex(b.data(), grid.n, 1);
            xStore.wrapComplex(x.data(), grid.n, 1);
        }
        uvcore::SolverOptions options;
        options.options.Equil = NO;  // no scale arrays
        uvcore::SolverPermutations permutations(grid.n);
        uvcore::SolverStatHolder stat;
        stat.init();
        std::vector<double> work(userMemory ? (std::size_t{16} << 20) / sizeof(double) : 0);
        SuperMatrix lower{}, upper{};
        GlobalLU_t glu{};
        mem_usage_t memory{};
        char equed = 'N';
        double growth = 0, rcond = 0, ferr = 0, berr = 0;
        int info = 0;
        if constexpr (std::is_same_v<Value, double>)
            dgssvx(options.get(), a.get(), permutations.column.data(), permutations.row.data(),
                   permutations.eliminationTree.data(), &equed, nullptr, nullptr, &lower, &upper,
                   userMemory ? work.data() : nullptr, int(work.size() * sizeof(double)), bStore.get(), xStore.get(),
                   &growth, &rcond, &ferr, &berr, &glu, &memory, stat.get(), &info);
        else
            zgssvx(options.get(), a.get(), permutations.column.data(), permutations.row.data(),
                   permutations.eliminationTree.data(), &equed, nullptr, nullptr, &lower, &upper,
                   userMemory ? work.data() : nullptr, int(work.size() * sizeof(double)), bStore.get(), xStore.get(),
                   &growth, &rcond, &ferr, &berr, &glu, &memory, stat.get(), &info);
        ASSERT_EQ(info, 0) << "complex " << complex << ", user memory " << userMemory;
        if (userMemory) {
            Destroy_SuperMatrix_Store(&lower);
            Destroy_SuperMatrix_Store(&upper);
        } else {
            Destroy_SuperNode_Matrix(&lower);
            Destroy_CompCol_Matrix(&upper);
        }
        solutions[userMemory] = x;
    }
    ASSERT_EQ(solutions[0].size(), solutions[1].size());
    EXPECT_EQ(std::memcmp(solutions[0].data(), solutions[1].data(), solutions[0].size() * sizeof(Value)), 0)
        << "complex " << complex;
}

TEST(SuperluWorkSetUp, WorkInTheCallersMemoryIsSuperlusOwn) {
    if (!MESHTOOLS_SUPERLU_WORK_SETUP) GTEST_SKIP() << "SuperLU's own work-array set-up runs on this release";
    checkCallersMemory<double>(false);
    checkCallersMemory<doublecomplex>(true);
}

}  // namespace
