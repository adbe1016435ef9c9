/*
 * Tests hostwrap's argument parsing: tokenizeArguments splits command text on spaces, with double
 * quotes and angle brackets grouping text, and ArgumentList pops those tokens front to back as
 * strings or numbers. The number tables show that a pop consumes its token even when no number is
 * read, reads a leading number and ignores what follows, clamps out-of-range values at the type's
 * limits, and leaves the target unchanged when no number is found.
 */
#include "hostwrap/argument_list.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

namespace {

using hostwrap::ArgumentList;
using hostwrap::tokenizeArguments;
using Tokens = std::vector<std::string>;

struct TokenCase {
  const char* text;
  Tokens expected;
};

class TokenizeTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenizeTest, SplitsAsCommandsExpect) {
  Tokens tokens;
  tokenizeArguments(tokens, GetParam().text);
  EXPECT_EQ(tokens, GetParam().expected) << "text: [" << GetParam().text << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TokenizeTest,
    ::testing::Values(
        TokenCase{"", {}},
        TokenCase{"   ", {}},
        TokenCase{"a  b", {"a", "b"}},
        TokenCase{"a\tb", {"a\tb"}},
        TokenCase{"\"\"", {""}},
        TokenCase{"<>", {""}},
        TokenCase{">", {""}},
        TokenCase{"a >", {"a", ""}},
        TokenCase{"a \"b c", {"a"}},            // unclosed quote: the open token is dropped
        TokenCase{"a <b c", {"a"}},             // unclosed bracket likewise
        TokenCase{"<a\"b>", {"a\"b"}},          // a quote inside brackets is kept
        TokenCase{"\"a<b>c\"", {"a<b>c"}},      // brackets inside quotes are kept
        TokenCase{"<a<b>", {"ab"}},             // a second '<' inside brackets is dropped
        TokenCase{"ab\"c d\"", {"abc d"}},      // a mark stuck to letters continues the token
        TokenCase{"\"UV Texture\" 0.5 3", {"UV Texture", "0.5", "3"}},
        TokenCase{"x \"\" y", {"x", "", "y"}},
        TokenCase{"<my map> <> 1", {"my map", "", "1"}}));

TEST(Tokenize, AppendsWithoutClearing) {
  Tokens tokens{"keep"};
  tokenizeArguments(tokens, "a b");
  EXPECT_EQ(tokens, (Tokens{"keep", "a", "b"}));
  // A null text adds no token and leaves the earlier ones in place.
  tokenizeArguments(tokens, nullptr);
  EXPECT_EQ(tokens.size(), 3u);
}

struct IntCase {
  const char* token;
  bool found;
  std::int32_t value;
};

TEST(ArgumentNumbers, Int32Table) {
  // Digits are read up to the first other character with no rounding, so "3.9" gives 3 and "0x10"
  // gives 0; values past the int32 range clamp to its limits instead of wrapping, e.g.
  // "2147483648" gives INT32_MAX; the words nan and inf give no number.
  const IntCase cases[] = {
      {"42", true, 42},          {"  -7", true, -7},       {"+5", true, 5},
      {"3x", true, 3},           {"3.9", true, 3},         {"x3", false, 0},
      {"", false, 0},            {"-", false, 0},          {"2147483647", true, INT32_MAX},
      {"2147483648", true, INT32_MAX},                     {"-2147483648", true, INT32_MIN},
      {"-99999999999999999999", true, INT32_MIN},          {"0x10", true, 0},
      {"nan", false, 0},         {"inf", false, 0},
  };
  for (const IntCase& c : cases) {
    // The value -12345 shows whether a read that found no number left the target alone.
    std::int32_t value = -12345;
    ArgumentList list({c.token});
    EXPECT_TRUE(list.popValue(value)) << c.token;
    EXPECT_EQ(list.remaining(), 0u) << "a pop consumes the token even without a number: " << c.token;
    EXPECT_EQ(value, c.found ? c.value : -12345) << c.token;
  }
}

struct DoubleCase {
  const char* token;
  bool found;
  double value;
};

TEST(ArgumentNumbers, DoubleTable) {
  // An exponent marker without digits is dropped ("1e" gives 1), "0x1p3" stops after its leading
  // 0, values too large saturate at DBL_MAX with their sign, and the nan and infinity words give
  // no number.
  const DoubleCase cases[] = {
      {"0.5", true, 0.5},      {" -1.25e2", true, -125.0}, {".5", true, 0.5},
      {"5.", true, 5.0},       {"1e", true, 1.0},          {"2E-1x", true, 0.2},
      {"1e999", true, DBL_MAX}, {"-1e999", true, -DBL_MAX}, {"nan", false, 0},
      {"inf", false, 0},       {"-infinity", false, 0},    {"0x1p3", true, 0.0},
      {".", false, 0},         {"e5", false, 0},
  };
  for (const DoubleCase& c : cases) {
    double value = 77.0;
    ArgumentList list({c.token});
    EXPECT_TRUE(list.popValue(value)) << c.token;
    EXPECT_EQ(value, c.found ? c.value : 77.0) << c.token;
  }
}

TEST(ArgumentNumbers, FloatIsReadWithOneRoundingAndSaturatesAtItsOwnRange) {
  struct Case {
    const char* token;
    float value;
  };
  // 1.0000000596046448 lies just above the float halfway point 1 + 2^-24; through a double it
  // would land on that halfway point and round to even, down to 1.
  const Case cases[] = {{"1e300", FLT_MAX},    {"-4e38", -FLT_MAX},    {"0.25", 0.25f},
                        {"x", 9.0f},           {"3.4028235e38", FLT_MAX},
                        {"1.0000000596046448", 1.00000012f}};
  // The float read clamps at FLT_MAX even for tokens well inside double range, such as 1e300, and
  // "x" leaves the 9 in place.
  for (const Case& c : cases) {
    float value = 9.0f;
    ArgumentList list({c.token});
    EXPECT_TRUE(list.popValue(value)) << c.token;
    EXPECT_EQ(value, c.value) << c.token;
    // Each list holds one token, so a second pop finds nothing and answers false.
    EXPECT_FALSE(list.popValue(value)) << "no token left";
  }
}

TEST(ArgumentList, StringsFrontToBackAndBufferCut) {
  ArgumentList list({"first", "a-rather-long-token", ""});
  std::string s;
  EXPECT_TRUE(list.popString(s));
  EXPECT_EQ(s, "first");
  char buffer[8];
  // The buffer form keeps at most its size less one characters plus a terminator: 8 bytes keep
  // "a-rathe".
  EXPECT_TRUE(list.popString(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "a-rathe");
  // An empty token still pops as a success; only running out of tokens answers false.
  EXPECT_TRUE(list.popString(s));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(list.popString(s));
  EXPECT_FALSE(list.popString(buffer, sizeof buffer));
}

}  // namespace
