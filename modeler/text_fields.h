// Small text helpers shared by the scene file readers. Internal to modeler_core.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace modeler {

// Splits `line` at white space into `words`, dropping everything from a '#' on; reuses the storage
// of `words` so a reader allocates nothing per line once warm. Returns whether any word is left.
bool splitWords(const std::string& line, std::vector<std::string>* words);

// Parses the whole of `text` as a floating number (the forms strtod takes); false when it is empty
// or anything is left over. The value may be infinite or NaN: callers check.
bool parseNumber(const std::string& text, double* value);

// Parses the whole of `text` as a decimal int32 (optional sign); false when anything is left over
// or the number is outside the int32 range.
bool parseInteger32(const std::string& text, int32_t* value);

// Reads a switch word: "on", "true", "yes", "1" -> 1; "off", "false", "no", "0" -> 0.
bool parseSwitchWord(const std::string& text, int32_t* value);

// Chooses a list item by its text, else by its 0-based index; false when neither fits.
bool parseItemChoice(const std::vector<std::string>& items, const std::string& text, int32_t* index);

// The shortest decimal text that reads back as the same double ("0.1", not "0.10000000000000001").
std::string shortestNumberText(double value);

// Parses a coordinate or map value: a number that is finite and within the float range in which the
// host keeps positions and map values. False with *what ("\"1e39\" is beyond the float range").
bool parseStoredNumber(const std::string& text, double* value, std::string* what);

// White space as isspace takes it in the C locale, without a call per character.
inline bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A word of a line read by BlockLineReader: a view into its block, valid until the next line.
struct TextView {
  const char* text = nullptr;
  size_t length = 0;
  std::string str() const { return std::string(text, length); }
};

// Reads a file's lines in large blocks, so that a reader allocates nothing per line: a line is
// handed out as a view (without its '\n'; a last line without one is a line too, as std::getline
// reads them), valid until the next call. A read error ends the lines as the end of the file does,
// without handing out the line it cut short; failed() tells them apart.
class BlockLineReader {
 public:
  explicit BlockLineReader(std::FILE* file) : file_(file) {}
  // The next line; false at the end of the file or at a read error.
  bool next(TextView* line);
  bool failed() const { return failed_; }
  int errorNumber() const { return errorNumber_; }   // the read's errno when failed()

 private:
  std::FILE* file_;
  // Left unset: a read touches only the pages it fills, not the whole block (a small file touched
  // a megabyte of zeroes).
  std::unique_ptr<char[]> block_;
  size_t size_ = 0;              // of block_
  size_t begin_ = 0, end_ = 0;   // the unread bytes of block_
  bool atEnd_ = false, failed_ = false;
  int errorNumber_ = 0;
};

// splitWords for a line of BlockLineReader: the words as views into the line, up to a '#'.
bool splitWords(const TextView& line, std::vector<TextView>* words);

// parseStoredNumber of a word; the common decimal forms are read without a copy.
bool parseStoredNumber(const TextView& text, double* value, std::string* what);

// A count as strtoll reads the whole of the text, not negative; false otherwise.
bool parseCount(const TextView& text, long long* value);

// The file name of `path` without its folder and extension ("meshes/cow.off" -> "cow").
std::string fileStem(const std::string& path);

}  // namespace modeler
