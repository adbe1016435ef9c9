#pragma once
// Command argument strings: the split of a command's argument text into tokens and the reader that
// hands them out front to back as strings or numbers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostwrap {

// Appends the tokens of `text` to `tokens` (not cleared first). Tokens are separated by blanks (' '
// only); a group in double quotes or angle brackets is one token with its blanks kept; "" and <> give
// an empty token; a lone '>' emits the token in progress, empty or not; a token still open inside
// quotes or brackets when the text ends is dropped. A null text appends nothing.
void tokenizeArguments(std::vector<std::string>& tokens, const char* text);

// Reads tokens front to back. Every successful pop removes the front token; leftover tokens are
// simply never read.
class ArgumentList {
public:
  explicit ArgumentList(const std::vector<std::string>& tokens);

  // False when no token is left; otherwise the front token, removed.
  bool popString(std::string& out);
  // As above into a buffer of `size` bytes: cut to size - 1 characters and zero-terminated.
  bool popString(char* buffer, std::size_t size);

  // False when no token is left. Otherwise a number is read from the start of the front token
  // (after white space: optional sign, decimal digits, and for the floating forms an optional
  // fraction and exponent), the token is removed, and true is returned whether or not a number
  // was found: a token that does not start with a number leaves the target unchanged. Integers
  // saturate at the int32 range; floating values beyond the target's range saturate at its largest
  // finite value. "nan", "inf" and hexadecimal forms are not numbers here.
  bool popValue(float& out);
  bool popValue(std::int32_t& out);
  bool popValue(double& out);

  // Tokens not read yet.
  std::size_t remaining() const { return tokens_.size() - next_; }

private:
  const std::string* front() const { return next_ < tokens_.size() ? &tokens_[next_] : nullptr; }

  std::vector<std::string> tokens_;
  std::size_t next_ = 0;
};

// Number grammar of popValue, exposed for tests. Each returns false (and leaves `out` alone) when
// `text` does not begin, after white space, with a number of that form. `end`, when given, receives
// the position just after the number read (unchanged when there is none).
bool parseLeadingInt32(const std::string& text, std::int32_t& out);
bool parseLeadingDouble(const std::string& text, double& out, std::size_t* end = nullptr);
bool parseLeadingFloat(const std::string& text, float& out, std::size_t* end = nullptr);

}  // namespace hostwrap
