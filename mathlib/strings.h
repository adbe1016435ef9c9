#pragma once
// Byte-string helpers: bounded printf formatting, path pieces (separators '/' and '\\'), tokens.
#include <cstdarg>
#include <string>
#include <vector>

namespace mathlib {

// printf into at most 511 characters.
std::string formatString(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// formatString with the arguments already gathered (at most 511 characters).
std::string formatStringV(const char* format, va_list args);
// "{0x%08x,0x%08x}" of the first two words.
std::string hexWordPair(const unsigned* words);
// A null pointer gives the empty string.
std::string toString(const char* text);
// a-z to A-Z; other bytes unchanged.
std::string toUpper(const std::string& text);
std::string stripTrailingSeparators(const std::string& path);
// Text after the last separator (all of it when there is none).
std::string fileNamePart(const std::string& path);
// Text up to and including the last separator ("" when there is none).
std::string directoryPart(const std::string& path);
// From the last '.' of the file-name part on, '.' included ("" when none).
std::string extensionOf(const std::string& path);
std::string removeExtension(const std::string& path);
// File-name part without its extension.
std::string baseName(const std::string& path);
// directory (trailing separators removed) + "/" + name.
std::string joinPath(const std::string& directory, const std::string& name);
// The file name of path placed in directory.
std::string joinPathFileName(const std::string& path, const std::string& directory);
// path without its extension + "." + extension (given without '.').
std::string replaceExtension(const std::string& path, const std::string& extension);
// path + "." + extension when path has no extension, else path.
std::string addDefaultExtension(const std::string& path, const std::string& extension);
std::string stripTrailingCR(const std::string& text);
// Consumes and returns the next token of text (delimiters: any byte of delimiters); "" at the end.
std::string nextToken(std::string& text, const std::string& delimiters);
// Every occurrence replaced left to right; the replacement is never searched again.
std::string replaceAll(const std::string& text, const std::string& pattern, const std::string& replacement);
// Lower-cases a drive letter, turns '\\' into '/', merges "//" in one pass.
std::string normalizePath(const std::string& path);
// Appends every token of text to list.
void split(std::vector<std::string>& list, const std::string& text, const std::string& delimiters);

}  // namespace mathlib
