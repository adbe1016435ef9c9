// Linux stand-ins for the clock that seeds the generator and the debugger output.
#include "mathlib/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace mathlib {

std::uint32_t platformSeedClock() {
    if (const char* text = std::getenv("MESHTOOLS_SEED")) {
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text, &end, 10);
        if (end != text && errno == 0) return std::uint32_t(static_cast<unsigned long long>(v));
    }
    return std::uint32_t(static_cast<unsigned long long>(std::time(nullptr)));
}

void platformDebuggerOutput(const char* text) {
    if (!std::getenv("MESHTOOLS_DEBUG_TRACE")) return;
    std::fputs(text, stderr);
}

}  // namespace mathlib
