// The module's random generator (32-bit LCG, 15-bit draws) and the debug trace.
#include "mathlib/random.h"

#include <cstdarg>
#include <string>

#include "mathlib/platform.h"
#include "mathlib/strings.h"

namespace mathlib {

namespace {
std::uint32_t gState = 1;
int gTraceOn = 1;
constexpr double kDrawScale = 1.0 / 32768.0;  // 2^-15: draws are 15 bits wide

// The stream of the calling thread while a RandomStreamScope lives (trivially destructible, so a
// thread or an unloaded module leaves nothing behind).
thread_local std::uint32_t* tStream = nullptr;

// Advances the calling thread's stream while a RandomStreamScope is active, otherwise the module
// state. Returns bits 16 to 30 of the new state, a value in 0..32767.
int draw() {
    std::uint32_t& state = tStream != nullptr ? *tStream : gState;
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 32767u);
}
// The largest value is 32767/32768, so drawUnit never reaches 1.
double drawUnit() { return draw() * kDrawScale; }
}  // namespace

double random01() { return drawUnit(); }
double random01Closed() { return 1.0 - drawUnit(); }

// The second draw only picks the sign, so zero can come out with either sign.
double randomSigned() {
    const double u = drawUnit();
    const double sign = drawUnit();
    return sign < 0.5 ? -u : u;
}

double randomBetween(double a, double b) {
    const double lo = a < b ? a : b, hi = a < b ? b : a;
    return drawUnit() * (hi - lo) + lo;
}

// Truncates, so for positive n the result is 0 to n − 1: n = 10 with draw 32767 gives int(9.9997)
// = 9.
int randomInt(int n) { return int(drawUnit() * n); }

int randomIntSigned(int n) {
    double u = drawUnit();
    if (drawUnit() < 0.5) u = -u;
    return int(n * u);
}

void seedRandom() {
    const std::uint32_t seed = platformSeedClock();
    gState = seed;
    for (int i = 0; i < 2000; ++i) draw();
}

// Both functions read or set the module state only, never a thread's stream.
std::uint32_t randomState() { return gState; }
void setRandomState(std::uint32_t state) { gState = state; }

// Saves the thread's current stream and restores it in the destructor. Scopes must therefore end
// in reverse order of creation, as stack objects do.
RandomStreamScope::RandomStreamScope(std::uint32_t& state) : previous_(tStream) { tStream = &state; }
RandomStreamScope::~RandomStreamScope() { tStream = previous_; }

// Puts seed in the high 32 bits and key in the low 32, adds a constant, then alternates xor-shifts
// and multiplies. The high half is folded into the low 32 bits that are returned.
std::uint32_t randomStreamState(std::uint32_t seed, std::uint32_t key) {
    std::uint64_t z = (std::uint64_t(seed) << 32 | key) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return std::uint32_t(z ^ (z >> 32));
}

void debugTrace(const char* format, ...) {
    // The switch is checked before formatting, so a disabled trace does no formatting work.
    if (!gTraceOn) return;
    va_list args;
    va_start(args, format);
    const std::string text = formatStringV(format, args);
    va_end(args);
    platformDebuggerOutput(text.c_str());
}

void enableDebugTrace() { gTraceOn = 1; }
void disableDebugTrace() { gTraceOn = 0; }
bool isDebugTraceEnabled() { return gTraceOn != 0; }

}  // namespace mathlib
