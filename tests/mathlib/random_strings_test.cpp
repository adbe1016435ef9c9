// The generator's draw sequence and draw counts, seeding through the platform clock, the debug
// trace, and the string and path utilities.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "mathlib/geometry.h"
#include "mathlib/random.h"
#include "mathlib/strings.h"
#include "test_support.h"

using namespace mathlib;
using mathlib_test::captureStderr;

namespace {

// Replays the generator's state update draws times, so a test can predict randomState() without
// calling the generator. The draw itself is bits 16 to 30 of each new state.
std::uint32_t advance(std::uint32_t state, int draws) {
    for (int i = 0; i < draws; ++i) state = state * 214013u + 2531011u;
    return state;
}

}  // namespace

TEST(RandomTest, FirstDrawsFromInitialState) {
    // From state 1 the first three 15-bit draws are 41, 18467 and 6334. random01 divides each draw
    // by 32768, so its result lies in [0, 1).
    setRandomState(1);
    EXPECT_EQ(random01(), 41.0 / 32768.0);
    EXPECT_EQ(random01(), 18467.0 / 32768.0);
    EXPECT_EQ(random01(), 6334.0 / 32768.0);
    setRandomState(1);
    // With a bound of 32768, randomInt returns the draw 41 itself.
    EXPECT_EQ(randomInt(32768), 41);
    setRandomState(1);
    // random01Closed returns 1 minus the draw fraction, which puts it in (0, 1] instead.
    EXPECT_EQ(random01Closed(), 1.0 - 41.0 / 32768.0);
}

// Each function must consume a fixed number of draws, or seeded runs would drift apart; the state
// after one call must equal advance by that count.
TEST(RandomTest, DrawsConsumedPerFunction) {
    struct Case {
        const char* name;
        std::function<void()> call;
        int draws;
    };
    const Case cases[] = {
        {"random01", [] { random01(); }, 1},
        {"random01Closed", [] { random01Closed(); }, 1},
        {"randomSigned", [] { randomSigned(); }, 2},
        {"randomBetween", [] { randomBetween(2, 5); }, 1},
        {"randomInt", [] { randomInt(10); }, 1},
        {"randomIntSigned", [] { randomIntSigned(10); }, 2},
        {"randomRotation", [] { randomRotation(); }, 4},
    };
    for (const Case& c : cases) {
        // Reseeding before each case keeps the counts independent of one another.
        setRandomState(12345);
        c.call();
        EXPECT_EQ(randomState(), advance(12345, c.draws)) << c.name;
    }
}

TEST(RandomTest, RangesAndSymmetricBounds) {
    setRandomState(77);
    for (int i = 0; i < 2000; ++i) {
        const double u = random01();
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
        const double c = random01Closed();
        EXPECT_GT(c, 0.0);
        EXPECT_LE(c, 1.0);
        // The symmetric range is open at both ends: the bound 5 gives values from -4 to 4.
        const int k = randomIntSigned(5);
        EXPECT_GT(k, -5);
        EXPECT_LT(k, 5);
        // Bounds of 1 and of 0 both give 0 every time.
        EXPECT_EQ(randomInt(1), 0);
        EXPECT_EQ(randomInt(0), 0);
    }
    setRandomState(5);
    const double a = randomBetween(2, 5);
    setRandomState(5);
    // randomBetween is symmetric in its bounds: swapped bounds from the same state give the same
    // value, and equal bounds return that bound itself.
    EXPECT_EQ(randomBetween(5, 2), a);
    EXPECT_EQ(randomBetween(3, 3), 3.0);
    // A draw of 0 gives exactly 1 from the closed form: find a state whose next draw is 0.
    std::uint32_t s = 0;
    while (((advance(s, 1) >> 16) & 32767u) != 0) ++s;
    // From this state the next draw is 0, so the closed form computes 1 - 0/32768, which is
    // exactly 1.
    setRandomState(s);
    EXPECT_EQ(random01Closed(), 1.0);
}

TEST(RandomTest, SeedFromEnvironmentIsRepeatable) {
    // With MESHTOOLS_SEED set, seedRandom uses it as the state and then discards 2000 draws, so
    // reseeding repeats the same sequence.
    setenv("MESHTOOLS_SEED", "4242", 1);
    seedRandom();
    EXPECT_EQ(randomState(), advance(4242, 2000));
    const double first = random01();
    seedRandom();
    EXPECT_EQ(random01(), first);
    // Without it, the seed is the calendar time in seconds (the second may tick meanwhile).
    unsetenv("MESHTOOLS_SEED");
    const std::uint32_t before = std::uint32_t(std::time(nullptr));
    seedRandom();
    const std::uint32_t after = std::uint32_t(std::time(nullptr));
    // Either bracketing second is accepted, each followed by the same 2000 discarded draws.
    EXPECT_TRUE(randomState() == advance(before, 2000) || randomState() == advance(after, 2000));
}

TEST(RandomTest, StreamScopeDrawsFromItsOwnStateOnItsOwnThread) {
    // Draws inside a scope advance only the scope's state, exactly as the module's generator would
    // from the same state; the module's generator and other threads are untouched, and the
    // previous stream comes back when a nested scope ends.
    mathlib::setRandomState(12345u);
    const double expectedFirst = mathlib::random01();
    const double expectedSecond = mathlib::random01();
    mathlib::setRandomState(999u);
    // Each scope updates the variable it was given in place, which is how the test sees inner
    // change.
    std::uint32_t stream = 12345u, inner = 777u;
    double first = 0.0, second = 0.0;
    {
        // Inside this scope, draws on this thread come from stream, so first equals the module's
        // first draw from 12345.
        mathlib::RandomStreamScope scope(stream);
        first = mathlib::random01();
        // A scope affects only the thread that opened it, so the other thread draws from the
        // module's state, not from stream.
        std::thread other([] { mathlib::random01(); });  // draws from the module's generator
        other.join();
        {
            // After the nested scope ends, draws return to stream, so second matches the module's
            // second draw from 12345.
            mathlib::RandomStreamScope nested(inner);
            mathlib::random01();
        }
        second = mathlib::random01();
    }
    EXPECT_EQ(first, expectedFirst);
    EXPECT_EQ(second, expectedSecond);
    EXPECT_NE(inner, 777u);
    mathlib::setRandomState(999u);
    mathlib::random01();
    const std::uint32_t afterOneDraw = mathlib::randomState();
    mathlib::setRandomState(999u);
    // A draw on another thread with no scope advances the shared module state by exactly one step,
    // the same as a draw on this thread.
    std::thread([] { mathlib::random01(); }).join();
    EXPECT_EQ(mathlib::randomState(), afterOneDraw);
    // Streams of one seed differ by key, and depend on seed and key only.
    EXPECT_NE(mathlib::randomStreamState(1, 0), mathlib::randomStreamState(1, 1));
    EXPECT_NE(mathlib::randomStreamState(1, 0), mathlib::randomStreamState(2, 0));
    EXPECT_EQ(mathlib::randomStreamState(5, 9), mathlib::randomStreamState(5, 9));
}

TEST(TraceTest, SwitchCutAndOutput) {
    // The trace writes only while MESHTOOLS_DEBUG_TRACE is set and the switch is enabled. Its
    // formatted text is cut to 511 characters, so a 600-character input loses the rest, with no
    // marker added.
    setenv("MESHTOOLS_DEBUG_TRACE", "1", 1);
    EXPECT_TRUE(isDebugTraceEnabled());
    EXPECT_EQ(captureStderr([] { debugTrace("i error %d %d\n", 3, 4); }), "i error 3 4\n");
    const std::string longText(600, 'x');
    EXPECT_EQ(captureStderr([&] { debugTrace("%s", longText.c_str()); }), std::string(511, 'x'));
    // Disabling silences the trace even while the variable is set; re-enabling after unsetting the
    // variable stays silent too.
    disableDebugTrace();
    EXPECT_EQ(captureStderr([] { debugTrace("%d\n", 1); }), "");
    enableDebugTrace();
    unsetenv("MESHTOOLS_DEBUG_TRACE");
    EXPECT_EQ(captureStderr([] { debugTrace("hidden\n"); }), "");
}

TEST(StringTest, PathAndTextCases) {
    struct Case {
        const char* name;
        std::string got;
        std::string expected;
    };
    // Both slash and backslash count as separators. The extension runs from the last dot after the
    // last separator, so a dot only in a directory gives none, and a dotfile's whole name is its
    // extension.
    const std::string bs = "\\";
    // normalizePath turns backslashes into slashes and lower-cases a drive letter but not a digit.
    // A doubled separator becomes one while a tripled one becomes two. toUpper leaves the
    // non-ASCII byte unchanged, and formatString cuts at 511 characters like the trace.
    const Case cases[] = {
        {"toUpper", toUpper("abZ9\xe4"), "ABZ9\xe4"},
        {"strip a/b//", stripTrailingSeparators("a/b//"), "a/b"},
        {"strip backslash", stripTrailingSeparators(bs), ""},
        {"strip empty", stripTrailingSeparators(""), ""},
        {"fileNamePart", fileNamePart("a/b" + bs + "c.txt"), "c.txt"},
        {"fileNamePart none", fileNamePart("c.txt"), "c.txt"},
        {"directoryPart", directoryPart("a/b" + bs + "c.txt"), "a/b" + bs},
        {"directoryPart none", directoryPart("c.txt"), ""},
        {"extension tar.gz", extensionOf("a/b.tar.gz"), ".gz"},
        {"extension in directory", extensionOf("docs.old/readme"), ""},
        {"extension a.b/c", extensionOf("a.b/c"), ""},
        {"extension dotfile", extensionOf("d/.bashrc"), ".bashrc"},
        {"removeExtension", removeExtension("a/b.txt"), "a/b"},
        {"removeExtension dotfile", removeExtension("d/.bashrc"), "d/"},
        {"baseName", baseName("x/y/name.tar.gz"), "name.tar"},
        {"joinPath", joinPath("dir//", "f.txt"), "dir/f.txt"},
        {"joinPathFileName", joinPathFileName("a/b/f.txt", "c" + bs), "c/f.txt"},
        {"replaceExtension", replaceExtension("a/b.txt", "obj"), "a/b.obj"},
        {"addDefaultExtension none", addDefaultExtension("a/b", "off"), "a/b.off"},
        {"addDefaultExtension kept", addDefaultExtension("a/b.obj", "off"), "a/b.obj"},
        {"stripTrailingCR", stripTrailingCR("line\r\r"), "line"},
        {"stripTrailingCR empty", stripTrailingCR(""), ""},
        {"replaceAll", replaceAll("aXbXX", "X", "XY"), "aXYbXYXY"},
        {"replaceAll empty pattern", replaceAll("abc", "", "z"), "abc"},
        {"normalizePath", normalizePath("C:" + bs + "dir" + bs + bs + "file"), "c:/dir/file"},
        {"normalizePath triple", normalizePath("a///b"), "a//b"},
        {"normalizePath no drive", normalizePath("1:x"), "1:x"},
        {"toString null", toString(nullptr), ""},
        {"toString", toString("abc"), "abc"},
        {"formatString", formatString("SELECTVMAP TXUV \"%s\"", "UV Texture"), "SELECTVMAP TXUV \"UV Texture\""},
        {"formatString cut", formatString("%s", std::string(700, 'y').c_str()), std::string(511, 'y')},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
    const unsigned words[] = {0xdeadbeefu, 0x12u};
    // Each word is written as 0x plus eight zero-padded hex digits.
    EXPECT_EQ(hexWordPair(words), "{0xdeadbeef,0x00000012}");
}

TEST(StringTest, TokensAndSplit) {
    std::string text = ",,a,,b";
    // nextToken skips leading delimiters, returns the token, and leaves text starting after the
    // delimiter that ended it; on empty text it returns empty.
    EXPECT_EQ(nextToken(text, ","), "a");
    EXPECT_EQ(text, "b");
    EXPECT_EQ(nextToken(text, ","), "b");
    EXPECT_EQ(text, "");
    EXPECT_EQ(nextToken(text, ","), "");
    std::vector<std::string> list = {"keep"};
    // split appends to the list, keeping its entries, and yields no empty tokens for runs of
    // delimiters.
    split(list, "  one two\tthree  ", " \t");
    EXPECT_EQ(list, (std::vector<std::string>{"keep", "one", "two", "three"}));
}
