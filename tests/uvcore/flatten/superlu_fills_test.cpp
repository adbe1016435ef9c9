// SuperLU's work-array fills, which this library defines in place of SuperLU's own: the same
// values, bit for bit, over exactly the elements asked for, and the solving modules export them
// so that SuperLU binds to them there.
#include "uvcore/flatten/superlu_handles.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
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
        for (const char* symbol : {"dfill", "zfill", "ifill"}) {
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

}  // namespace
