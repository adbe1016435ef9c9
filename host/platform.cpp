#include "host/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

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

void adviseLargePages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLargePage = uintptr_t(1) << 21;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLargePage - 1);
  if (data != nullptr && end > begin) ::madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace platform
}  // namespace host
