#include "host/platform.h"

#include <cstdio>
#include <cstdlib>

namespace host {
namespace platform {

int messageBox(const char* text, const char* caption, unsigned /*style*/) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
  return 1;
}

void debugOutput(const char* text) {
  if (text == nullptr) return;
  std::fputs(text, stderr);
}

const char* environmentValue(const char* name) { return std::getenv(name); }

const char* userProfileFolder() {
  if (const char* profile = std::getenv("USERPROFILE")) return profile;
  return std::getenv("HOME");
}

char pathSeparator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

}  // namespace platform
}  // namespace host
