// The pool of OpenBLAS's work buffers: calls from several threads at once take buffers of their
// own without OpenBLAS's lock, and give the same bits as the same solves one after another.
#include "uvcore/flatten/blas_buffers.h"
#include "uvcore/flatten/sparse_solve.h"

#include "mathlib/parallel.h"

#include "tests/uvcore/flatten/grid_systems.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(BlasBufferPool, RunsOnOpenBlasZeroThreeOnly) {
    struct Case {
        const char* config;
        bool pooled;
    };
    for (const Case& c : {Case{"OpenBLAS 0.3.21 NO_LAPACKE DYNAMIC_ARCH NO_AFFINITY Haswell MAX_THREADS=64", true},
                          Case{"OpenBLAS 0.3.28 DYNAMIC_ARCH", true}, Case{"OpenBLAS 0.4.0", false},
                          Case{"OpenBLAS 1.0", false}, Case{"OpenBLAS 0.30", false}, Case{"0.3.21", false},
                          Case{"", false}, Case{nullptr, false}}) {
        EXPECT_EQ(uvcore::blasBufferPoolSupports(c.config), c.pooled) << (c.config ? c.config : "null");
    }
}

// OpenBLAS sizes its pool of workers from the processor count it reads when it loads, before any
// of our code runs; with one processor counted it starts none (the workers would only be stopped
// again: every call runs on its caller's thread). A started worker asks for its work buffer as it
// starts, which the pool hands straight through; so does OpenBLAS's count of its pool. Checked in
// this process, which loaded OpenBLAS with the flattening library, and in a solving module loaded
// on its own.
TEST(BlasBufferPool, OpenBlasLoadsWithoutWorkerThreads) {
    EXPECT_EQ(uvcore::blasBufferPoolStatistics().passedThrough, 0u) << "OpenBLAS workers asked for buffers";
    using Count = int (*)();
    const auto procs = reinterpret_cast<Count>(::dlsym(RTLD_DEFAULT, "openblas_get_num_procs"));
    ASSERT_NE(procs, nullptr) << "the build links OpenBLAS (CMakeLists.txt)";
    EXPECT_EQ(procs(), 1);
    int checked = 0;
    for (const char* name : {"unfolder", "seamtool"}) {
        const std::string path = std::string(MESHTOOLS_MODULE_DIR) + "/" + name + ".so";
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) continue;
        void* own = ::dlsym(handle, "get_num_procs");
        Dl_info info{};
        ASSERT_TRUE(own != nullptr && ::dladdr(own, &info) != 0 && info.dli_fname != nullptr) << name;
        EXPECT_NE(std::string(info.dli_fname).find(std::string("/") + name + ".so"), std::string::npos)
            << name << " takes get_num_procs from " << info.dli_fname;
        ::dlclose(handle);
        ++checked;
    }
    if (checked == 0) GTEST_SKIP() << "no module that solves is built";
}

// The real system of a grid, solved with nrhs right-hand sides.
std::vector<double> solve(const grid_systems::Grid& s, int nrhs) {
    uvcore::CompColMatrixHolder a;
    grid_systems::fillMatrix(a, s, false);
    std::vector<double> x;
    for (int k = 0; k < s.n * nrhs; ++k) x.push_back(s.rhs[k].r);
    EXPECT_EQ(uvcore::solveRealSimple(a, x.data(), nrhs, uvcore::kInteriorSolveMessages), 0);
    return x;
}

TEST(BlasBufferPool, ThreadsSolvingAtOnceGiveTheBitsOfOneThreadAndShareFewBuffers) {
    constexpr int kNrhs = 3;
    constexpr unsigned kThreads = 8;
    std::vector<grid_systems::Grid> systems;
    for (int k = 0; k < 24; ++k) systems.push_back(grid_systems::makeGrid(12 + k, 1000 + k, kNrhs));
    std::vector<std::vector<double>> alone;
    for (const grid_systems::Grid& s : systems) alone.push_back(solve(s, kNrhs));

    const uvcore::BlasBufferPoolStatistics before = uvcore::blasBufferPoolStatistics();
    ASSERT_TRUE(before.active) << "the build links an OpenBLAS 0.3 (CMakeLists.txt)";
    for (int round = 0; round < 4; ++round) {
        std::vector<std::vector<double>> together(systems.size());
        mathlib::runIndependentTasks(systems.size(), kThreads,
                                     [&](size_t k) { together[k] = solve(systems[k], kNrhs); });
        for (size_t k = 0; k < systems.size(); ++k) {
            ASSERT_EQ(together[k].size(), alone[k].size());
            EXPECT_EQ(std::memcmp(together[k].data(), alone[k].data(), alone[k].size() * sizeof(double)), 0)
                << "system " << k << ", round " << round;
        }
    }
    const uvcore::BlasBufferPoolStatistics after = uvcore::blasBufferPoolStatistics();
    // Every call was served by the pool; new threads of each round took over the buffers of the
    // threads before them: at most one buffer per thread solving at once.
    EXPECT_EQ(after.passedThrough, before.passedThrough);
    EXPECT_GT(after.claims, before.claims + 4 * systems.size() * 10);
    EXPECT_LE(after.buffersHeld, kThreads);
}

}  // namespace
