/*
 * Decides, by calling stat on the path, whether a file that a module would open through a host
 * value is a regular file. A single path from a file control gets one check; an argument text is
 * first split into words, and each word is checked as a path. Each function returns an empty
 * string when it finds no problem, so a caller can test the result with empty().
 */
#include "modeler/file_checks.h"

#include <sys/stat.h>

#include <vector>

namespace modeler {

namespace {

// A pipe, a device or a socket: opening it may block, reading it may never end.
bool isSpecialFile(const std::string& path) {
  struct stat status;
  // A path stat cannot read (missing, or no access) does not count as special, so it is not
  // refused here.
  return ::stat(path.c_str(), &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) ||
                                                S_ISBLK(status.st_mode) || S_ISSOCK(status.st_mode));
}

}  // namespace

std::string fileControlProblem(const std::string& path, bool toRead) {
  struct stat status;
  // An empty path, one that names nothing yet (stat fails), and a regular file all pass; only
  // something that exists and is of another kind goes on.
  if (path.empty() || ::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return std::string();
  // A folder passes when the file is to be written, because opening it for writing fails at once;
  // to be read, it is refused along with pipes, devices and sockets.
  if (!toRead && S_ISDIR(status.st_mode)) return std::string();
  return "\"" + path + "\" is not a regular file";
}

std::string argumentFileProblem(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  char closing = 0;   // '"' or '>' while inside a quoted or bracketed word
  bool open = false;
  // The blank appended to the text flushes the last word: for `x "a b" <c>` the loop pushes "x",
  // "a b" and "c".
  for (char c : text + ' ') {
    // A closing quote or '>' always ends the word, so `""` pushes an empty word, which the check
    // below skips.
    if (closing != 0 && c == closing) {
      words.push_back(word), word.clear(), open = false, closing = 0;
    } else if (closing == 0 && (c == '"' || c == '<')) {
      closing = c == '"' ? '"' : '>';
      open = true;
    } else if (closing == 0 && c == ' ') {
      if (open) words.push_back(word), word.clear(), open = false;
    } else {
      word += c, open = true;
    }
  }
  // Only the first special word is reported; words after it are not checked.
  for (const std::string& name : words)
    if (!name.empty() && isSpecialFile(name))
      return "the argument \"" + name + "\" names a pipe, a device or a socket, which a command must not open";
  return std::string();
}

}  // namespace modeler
