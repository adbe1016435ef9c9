#include "hostwrap/argument_list.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace hostwrap {

void tokenizeArguments(std::vector<std::string>& tokens, const char* text) {
  if (text == nullptr) return;
  bool inQuotes = false;
  bool inBrackets = false;
  bool open = false;
  std::string buffer;
  auto emit = [&] {
    tokens.push_back(buffer);
    buffer.clear();
    open = false;
  };
  // The terminating zero is looked at too, and treated like a blank.
  for (const char* p = text;; ++p) {
    const char c = *p;
    if (c == ' ' || c == '\0') {
      if (open) {
        if (inQuotes || inBrackets) {
          if (c == ' ') buffer.push_back(c);
        } else {
          emit();
        }
      }
      if (c == '\0') break;
    } else if (c == '"') {
      if (inBrackets) {
        buffer.push_back(c);
      } else if (inQuotes) {
        emit();
        inQuotes = false;
      } else {
        inQuotes = true;
        open = true;
      }
    } else if (c == '<') {
      if (inQuotes) {
        buffer.push_back(c);
      } else {
        inBrackets = true;
        open = true;
      }
    } else if (c == '>') {
      if (inQuotes) {
        buffer.push_back(c);
      } else {
        emit();
        inBrackets = false;
      }
    } else {
      buffer.push_back(c);
      open = true;
    }
  }
  // A token left open inside quotes or brackets at the end of the text is dropped.
}

ArgumentList::ArgumentList(const std::vector<std::string>& tokens) : tokens_(tokens) {}

bool ArgumentList::popString(std::string& out) {
  const std::string* token = front();
  if (!token) return false;
  out = *token;
  ++next_;
  return true;
}

bool ArgumentList::popString(char* buffer, std::size_t size) {
  const std::string* token = front();
  if (!token) return false;
  if (buffer != nullptr && size > 0) {
    const std::size_t n = std::min(token->size(), size - 1);
    std::memcpy(buffer, token->data(), n);
    buffer[n] = '\0';
  }
  ++next_;
  return true;
}

bool ArgumentList::popValue(std::int32_t& out) {
  const std::string* token = front();
  if (!token) return false;
  parseLeadingInt32(*token, out);
  ++next_;
  return true;
}

bool ArgumentList::popValue(double& out) {
  const std::string* token = front();
  if (!token) return false;
  parseLeadingDouble(*token, out);
  ++next_;
  return true;
}

bool ArgumentList::popValue(float& out) {
  const std::string* token = front();
  if (!token) return false;
  parseLeadingFloat(*token, out);
  ++next_;
  return true;
}

namespace {

std::size_t skipSpace(const std::string& text, std::size_t i) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool parseLeadingInt32(const std::string& text, std::int32_t& out) {
  std::size_t i = skipSpace(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !isDigit(text[i])) return false;
  // Accumulate in 64 bits and saturate, so an overlong number cannot overflow.
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                      : std::numeric_limits<std::int32_t>::max();
  std::int64_t magnitude = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) magnitude = limit;
  }
  out = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

namespace {

// The decimal number at the start of `text` (after white space), or the empty text when there is
// none: optional sign, digits with an optional fraction, and an exponent only when it has digits
// ("1e" reads as 1). No nan, inf or hex form passes. `end` receives the position after it.
std::string leadingDecimal(const std::string& text, std::size_t& end) {
  const std::size_t start = skipSpace(text, 0);
  std::size_t i = start;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::string();
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && isDigit(text[j])) {
      while (j < text.size() && isDigit(text[j])) ++j;
      i = j;
    }
  }
  end = i;
  return text.substr(start, i - start);
}

}  // namespace

bool parseLeadingDouble(const std::string& text, double& out, std::size_t* end) {
  std::size_t after = 0;
  const std::string number = leadingDecimal(text, after);
  if (number.empty()) return false;
  const double value = std::strtod(number.c_str(), nullptr);
  out = std::isinf(value) ? std::copysign(DBL_MAX, value) : value;
  if (end != nullptr) *end = after;
  return true;
}

bool parseLeadingFloat(const std::string& text, float& out, std::size_t* end) {
  std::size_t after = 0;
  const std::string number = leadingDecimal(text, after);
  if (number.empty()) return false;
  // Straight from the decimal text to float32: one rounding (through a double it could be two).
  const float value = std::strtof(number.c_str(), nullptr);
  out = std::isinf(value) ? std::copysign(FLT_MAX, value) : value;
  if (end != nullptr) *end = after;
  return true;
}

}  // namespace hostwrap
