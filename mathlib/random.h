#pragma once
// The library's random generator (a 32-bit linear congruential generator with 15-bit draws,
// state 1 until seeded) and the printf-style debug trace.
//
// Repeatable runs: seedRandom() takes its seed from the platform clock (mathlib/platform.h),
// which uses the environment variable MESHTOOLS_SEED when it is set.
#include <cstdint>

namespace mathlib {

// One draw g in [0, 32767] gives u = g / 32768.
double random01();                         // u in [0, 1)
double random01Closed();                   // 1 - u in (0, 1]
double randomSigned();                     // two draws: u, negated when the second u < 0.5
double randomBetween(double a, double b);  // u (hi - lo) + lo, bounds in either order
int randomInt(int n);                      // trunc(u n)
int randomIntSigned(int n);                // two draws: trunc(n · ±u)
// Seeds with the platform clock (seconds, low 32 bits) and discards 2000 draws of this generator
// (the module's own: the C library's generator is shared by every module of the process).
void seedRandom();
// The generator state, for tests and for repeatable runs.
std::uint32_t randomState();
void setRandomState(std::uint32_t state);

// Independent streams for work that runs on several threads: while a RandomStreamScope lives, the
// draws of the calling thread (and only that thread) advance `state` instead of the module's
// generator. Scopes nest; each restores the thread's previous stream when it ends. The scope
// keeps a plain pointer per thread (nothing to destroy when a thread or the module goes away).
class RandomStreamScope {
public:
    explicit RandomStreamScope(std::uint32_t& state);
    ~RandomStreamScope();
    RandomStreamScope(const RandomStreamScope&) = delete;
    RandomStreamScope& operator=(const RandomStreamScope&) = delete;

private:
    std::uint32_t* previous_;
};

// The generator state that starts stream `key` of `seed`: a 64-bit mix of both, so that nearby
// keys give unrelated streams. Depends on its two arguments only.
std::uint32_t randomStreamState(std::uint32_t seed, std::uint32_t key);

// When the trace switch is on (it is from the start), formats into at most 511 characters and
// passes the text to the platform's debugger output; no line end or prefix is added.
void debugTrace(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void enableDebugTrace();
void disableDebugTrace();
bool isDebugTraceEnabled();

}  // namespace mathlib
