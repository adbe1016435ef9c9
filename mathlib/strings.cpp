// String and path helpers.
#include "mathlib/strings.h"

#include <cstdarg>
#include <cstdio>

namespace mathlib {

namespace {
// Forward and back slashes both count as separators, so paths in either style split the same way.
bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string::size_type lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// Position of the extension's '.' in path, or npos.
std::string::size_type extensionStart(const std::string& path) {
    const auto sep = lastSeparator(path);
    const auto nameStart = sep == std::string::npos ? 0 : sep + 1;
    const auto dot = path.rfind('.');
    // A dot before the start of the name belongs to a directory, so 'dir.d/file' has no extension.
    // 'a/b.tar.gz' gives the last dot, and '.profile' counts its leading dot.
    if (dot == std::string::npos || dot < nameStart) return std::string::npos;
    return dot;
}
}  // namespace

std::string formatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatStringV(format, args);
    va_end(args);
    return text;
}

std::string formatStringV(const char* format, va_list args) {
    char text[512] = "";  // stays empty should the format fail
    // Output longer than 511 characters is cut to fit, and the buffer stays zero-terminated.
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}

// Reads exactly two words. A text such as '{0x0000000a,0x000000ff}' is 23 characters, which fits
// the 32-byte buffer.
std::string hexWordPair(const unsigned* words) {
    char text[32];
    std::snprintf(text, sizeof text, "{0x%08x,0x%08x}", words[0], words[1]);
    return text;
}

std::string toString(const char* text) { return text ? std::string(text) : std::string(); }

// Only ASCII a to z change; every other byte passes through.
std::string toUpper(const std::string& text) {
    std::string r(text);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

// 'a//' becomes 'a' and '/' becomes empty.
std::string stripTrailingSeparators(const std::string& path) {
    auto end = path.size();
    while (end > 0 && isSeparator(path[end - 1])) --end;
    return path.substr(0, end);
}

std::string fileNamePart(const std::string& path) {
    const auto sep = lastSeparator(path);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Keeps the separator, so 'a/b.c' gives 'a/' and directoryPart plus fileNamePart rebuilds the
// path. A path without a separator gives an empty string.
std::string directoryPart(const std::string& path) {
    const auto sep = lastSeparator(path);
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string extensionOf(const std::string& path) {
    const auto dot = extensionStart(path);
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string removeExtension(const std::string& path) {
    const auto dot = extensionStart(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string baseName(const std::string& path) { return removeExtension(fileNamePart(path)); }

// Exactly one '/' joins the parts, whatever separators the directory ends with. An empty directory
// gives '/name'.
std::string joinPath(const std::string& directory, const std::string& name) {
    return stripTrailingSeparators(directory) + "/" + name;
}

std::string joinPathFileName(const std::string& path, const std::string& directory) {
    return joinPath(directory, fileNamePart(path));
}

// extension is given without its dot: 'a/b.txt' with 'obj' gives 'a/b.obj'.
std::string replaceExtension(const std::string& path, const std::string& extension) {
    return removeExtension(path) + "." + extension;
}

std::string addDefaultExtension(const std::string& path, const std::string& extension) {
    return extensionStart(path) == std::string::npos ? path + "." + extension : path;
}

std::string stripTrailingCR(const std::string& text) {
    auto end = text.size();
    while (end > 0 && text[end - 1] == '\r') --end;
    return text.substr(0, end);
}

// Drops leading delimiters, returns the text up to the next delimiter, and erases that token and
// the delimiters after it, so text starts at the next token. With delimiters ' ,', '  a, b'
// returns 'a' and leaves 'b'. Text holding only delimiters is cleared and an empty token is
// returned.
std::string nextToken(std::string& text, const std::string& delimiters) {
    const auto start = text.find_first_not_of(delimiters);
    if (start == std::string::npos) {
        text.clear();
        return std::string();
    }
    text.erase(0, start);
    const auto stop = text.find_first_of(delimiters);
    if (stop == std::string::npos) {
        std::string token;
        token.swap(text);
        return token;
    }
    std::string token = text.substr(0, stop);
    const auto rest = text.find_first_not_of(delimiters, stop + 1);
    text.erase(0, rest == std::string::npos ? text.size() : rest);
    return token;
}

std::string replaceAll(const std::string& text, const std::string& pattern, const std::string& replacement) {
    // An empty pattern would match at every position without advancing, so the text is returned
    // unchanged.
    if (pattern.empty()) return text;
    std::string r;
    r.reserve(text.size());
    std::string::size_type from = 0;
    // Matches are found left to right without overlap: 'aaa' with 'aa' replaced by 'b' gives 'ba'.
    for (;;) {
        const auto at = text.find(pattern, from);
        if (at == std::string::npos) break;
        r.append(text, from, at - from);
        r += replacement;
        from = at + pattern.size();
    }
    r.append(text, from, std::string::npos);
    return r;
}

std::string normalizePath(const std::string& path) {
    std::string r(path);
    // Lower-cases a leading drive letter, so 'C:' becomes 'c:'.
    if (r.size() >= 2 && r[1] == ':' && ((r[0] >= 'A' && r[0] <= 'Z') || (r[0] >= 'a' && r[0] <= 'z')))
        r[0] = char(r[0] >= 'A' && r[0] <= 'Z' ? r[0] - 'A' + 'a' : r[0]);
    r = replaceAll(r, "\\", "/");
    // One pass turns each non-overlapping pair of slashes into one, so four slashes in a row
    // become two.
    return replaceAll(r, "//", "/");
}

// Appends to list without clearing it. Stops at the first empty token, which nextToken returns
// only when no token is left.
void split(std::vector<std::string>& list, const std::string& text, const std::string& delimiters) {
    std::string rest(text);
    for (;;) {
        std::string token = nextToken(rest, delimiters);
        if (token.empty()) break;
        list.push_back(std::move(token));
    }
}

}  // namespace mathlib
