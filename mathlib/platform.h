#pragma once
// The two operating-system services the math library needs, behind one small hook so that
// tests and users can make runs repeatable and read the trace.
//
// Clock (seeds the random generator): when the environment variable MESHTOOLS_SEED is set to an
// integer, that value is the seed (the stand-in tool's --seed N sets it); otherwise the current
// calendar time in seconds since 1970. Modules carry their own copy of this library, so the
// environment variable is the only channel that reaches all of them.
//
// Debugger output (the debug trace): on Linux there is no debugger channel; the text goes to
// standard error when the environment variable MESHTOOLS_DEBUG_TRACE is set (to anything),
// and is discarded otherwise.
#include <cstdint>

namespace mathlib {

// Seconds for seeding (low 32 bits), or the value of MESHTOOLS_SEED.
std::uint32_t platformSeedClock();
// Passes one trace text to the debugger output.
void platformDebuggerOutput(const char* text);

}  // namespace mathlib
