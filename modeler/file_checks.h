// The files a module will open through what the host hands it (a file control's value, a panel text,
// its argument text) must be regular files: a pipe blocks the module for ever, a device never ends.
// Internal to modeler_core.
#pragma once

#include <string>

namespace modeler {

// Empty when `path` names nothing yet or a regular file; else "\"path\" is not a regular file". A pipe,
// a device or a socket is refused; a folder too when the file is only read (`toRead`): a file to write
// that is a folder fails to open at once, and the module says so.
std::string fileControlProblem(const std::string& path, bool toRead);

// Empty when no word of a command's argument text (split at blanks, "..." and <...> kept whole, as
// the modules split it) names a pipe, a device or a socket; else what is wrong with the first that does.
std::string argumentFileProblem(const std::string& text);

}  // namespace modeler
