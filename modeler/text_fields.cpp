/*
 * Text helpers for the scene file readers: splitting a line into words with everything from '#' on
 * dropped, parsing whole strings as numbers, integers, switch words and item choices, and printing
 * a double in its shortest round-trip form. The std::string forms parse through strtod and
 * strtoll. The TextView forms read words straight out of a BlockLineReader block and hand anything
 * but the plain decimal cases to the string forms, so both give the same values and messages. A
 * view from next() stays valid only until the following next(), which may move or replace the
 * block.
 */
#include "modeler/text_fields.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace modeler {

bool splitWords(const std::string& line, std::vector<std::string>* words) {
  size_t count = 0;
  // Only the text before the first '#' is split; with no '#', find gives npos and the whole line
  // counts. For example, "a  b # c" gives ["a", "b"].
  const size_t end = line.find('#');
  const size_t length = end == std::string::npos ? line.size() : end;
  size_t i = 0;
  while (i < length) {
    while (i < length && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i == length) break;
    const size_t start = i;
    while (i < length && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // Existing strings are reassigned rather than rebuilt, so their capacity carries over between
    // lines; leftover words from a longer earlier line are dropped by the resize below.
    if (count < words->size()) (*words)[count].assign(line, start, i - start);
    else words->emplace_back(line, start, i - start);
    ++count;
  }
  words->resize(count);
  return count > 0;
}

bool parseNumber(const std::string& text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // strtod skips leading blanks, so " 1.5" passes, but "1.5x" leaves *end on 'x' and fails; *value
  // is written even when false is returned.
  return !text.empty() && *end == 0;
}

bool parseInteger32(const std::string& text, int32_t* value) {
  char* end = nullptr;
  errno = 0;
  long long number = std::strtoll(text.c_str(), &end, 10);
  // Leading white space is refused here because strtoll would skip it. The range test rejects
  // values such as "3000000000" that fit a long long but not an int32.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != 0 || errno == ERANGE ||
      number < INT32_MIN || number > INT32_MAX)
    return false;
  *value = int32_t(number);
  return true;
}

bool parseSwitchWord(const std::string& text, int32_t* value) {
  if (text == "1" || text == "on" || text == "true" || text == "yes") *value = 1;
  else if (text == "0" || text == "off" || text == "false" || text == "no") *value = 0;
  else return false;
  return true;
}

// A match on text comes before the index reading, so an item whose text is "2" is chosen by text
// even when an index 2 exists.
bool parseItemChoice(const std::vector<std::string>& items, const std::string& text, int32_t* index) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text) {
      *index = int32_t(i);
      return true;
    }
  int32_t number = 0;
  // An index must lie in 0..size-1: with three items, "3" and "-1" both fail.
  if (!parseInteger32(text, &number) || number < 0 || size_t(number) >= items.size()) return false;
  *index = number;
  return true;
}

std::string shortestNumberText(double value) {
  char text[40];
  // Precision rises from 6 significant digits until the text reads back as the same double; 17
  // digits always round-trip a double. For example, 0.1 stops at 6 digits as "0.1". NaN and
  // infinities stop on the first pass, since NaN never compares equal.
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value || !std::isfinite(value)) break;
  }
  return text;
}

bool parseStoredNumber(const std::string& text, double* value, std::string* what) {
  if (!parseNumber(text, value)) *what = "\"" + text + "\" is not a number";
  else if (!std::isfinite(*value)) *what = "\"" + text + "\" is not a finite number";
  else if (std::isinf(static_cast<float>(*value))) *what = "\"" + text + "\" is beyond the float range";
  else return true;
  return false;
}

bool BlockLineReader::next(TextView* line) {
  for (;;) {
    if (begin_ < end_) {
      const char* start = block_.get() + begin_;
      if (const void* newline = std::memchr(start, '\n', end_ - begin_)) {
        line->text = start;
        line->length = size_t(static_cast<const char*>(newline) - start);
        // The '\n' is skipped as well, so it belongs to no line.
        begin_ += line->length + 1;
        return true;
      }
      if (atEnd_) {   // the last line has no '\n'
        line->text = start;
        line->length = end_ - begin_;
        begin_ = end_;
        return true;
      }
    }
    // Reached only when the unread bytes hold no complete line.
    if (atEnd_) return false;
    // Keep the started line at the front and fill the rest; a line longer than the block grows it.
    const size_t kept = end_ - begin_;
    // The partial line moves to the front so that the read can append to it.
    if (kept > 0 && begin_ > 0) std::memmove(block_.get(), block_.get() + begin_, kept);
    begin_ = 0;
    end_ = kept;
    // The block is allocated on the first call (1 MiB) and doubles only when a single partial line
    // fills it. For example, a 3 MiB line grows the block from 1 to 2 to 4 MiB.
    if (size_ == 0 || end_ == size_) {
      const size_t size = size_ == 0 ? size_t(1) << 20 : 2 * size_;
      std::unique_ptr<char[]> grown(new char[size]);
      if (kept > 0) std::memcpy(grown.get(), block_.get(), kept);
      block_ = std::move(grown);
      size_ = size;
    }
    // errno is cleared so that the value saved on a read error comes from this read.
    errno = 0;
    const size_t got = std::fread(block_.get() + end_, 1, size_ - end_, file_);
    end_ += got;
    // Only a read of zero bytes ends the file; the loop then hands out the remaining bytes as the
    // last line.
    if (got == 0) {
      atEnd_ = true;
      failed_ = std::ferror(file_) != 0;
      if (failed_) {   // what is left may be cut anywhere: no line of it is handed out
        errorNumber_ = errno;
        begin_ = end_;
        return false;
      }
    }
  }
}

bool splitWords(const TextView& line, std::vector<TextView>* words) {
  words->clear();
  const char* p = line.text;
  // memchr is skipped for an empty line, because a default TextView has a null text.
  const void* comment = line.length > 0 ? std::memchr(p, '#', line.length) : nullptr;
  const char* const end = comment != nullptr ? static_cast<const char*>(comment) : p + line.length;
  while (p < end) {
    while (p < end && isBlank(*p)) ++p;
    if (p == end) break;
    const char* start = p;
    while (p < end && !isBlank(*p)) ++p;
    // Unlike the string form, the words are views into the line's own memory rather than copies.
    words->push_back({start, size_t(p - start)});
  }
  return !words->empty();
}

bool parseStoredNumber(const TextView& text, double* value, std::string* what) {
  const char* end = text.text + text.length;
  const auto parsed = std::from_chars(text.text, end, *value, std::chars_format::general);
  // Other forms strtod takes ("+1", hex, out of range) go the long way, with the same messages.
  if (text.length == 0 || parsed.ec != std::errc() || parsed.ptr != end) return parseStoredNumber(text.str(), value, what);
  // "inf" and "1e39" are reparsed by the string form only to build its message; that form returns
  // false for them too.
  if (!std::isfinite(*value) || std::isinf(static_cast<float>(*value))) return parseStoredNumber(text.str(), value, what);
  return true;
}

bool parseCount(const TextView& text, long long* value) {
  // 18 digits cannot overflow a long long, whose maximum is about 9.2e18, so a plain run of digits
  // is summed directly.
  if (text.length > 0 && text.length <= 18) {
    long long number = 0;
    size_t i = 0;
    for (; i < text.length && text.text[i] >= '0' && text.text[i] <= '9'; ++i) number = number * 10 + (text.text[i] - '0');
    if (i == text.length) {
      *value = number;
      return true;
    }
  }
  // Signs, long numbers and anything else as strtoll reads the whole text.
  const std::string copy = text.str();
  char* stop = nullptr;
  *value = std::strtoll(copy.c_str(), &stop, 10);
  // A negative count such as "-3" parses but fails this test; *value is still written.
  return !copy.empty() && *stop == 0 && *value >= 0;
}

std::string fileStem(const std::string& path) {
  // With no '/', find_last_of gives npos and npos + 1 wraps to 0, so the whole path is kept.
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.rfind('.');
  // A dot in first place, as in ".hidden", is part of the name; "a.tar.gz" gives "a.tar".
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace modeler
