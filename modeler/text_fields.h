// Small text helpers shared by the scene file readers. Internal to modeler_core.
#pragma once

#include <string>
#include <vector>

namespace modeler {

// Splits `line` at white space into `words`, dropping everything from a '#' on; reuses the storage
// of `words` so a reader allocates nothing per line once warm. Returns whether any word is left.
bool splitWords(const std::string& line, std::vector<std::string>* words);

// Parses the whole of `text` as a floating number (the forms strtod takes); false when it is empty
// or anything is left over. The value may be infinite or NaN: callers check.
bool parseNumber(const std::string& text, double* value);

// The file name of `path` without its folder and extension ("meshes/cow.off" -> "cow").
std::string fileStem(const std::string& path);

}  // namespace modeler
