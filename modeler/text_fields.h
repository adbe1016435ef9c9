// Small text helpers shared by the scene file readers. Internal to modeler_core.
#pragma once

#include <cstdint>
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

// The file name of `path` without its folder and extension ("meshes/cow.off" -> "cow").
std::string fileStem(const std::string& path);

}  // namespace modeler
