#include "host/platform.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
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

namespace {

// Calls act(begin, bytes) on the whole `unit`-sized pages inside [data, data + bytes), if any.
template <typename Act>
void onWholePages(const void* data, size_t bytes, uintptr_t unit, Act act) {
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + unit - 1) & ~(unit - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(unit - 1);
  if (data != nullptr && end > begin) act(reinterpret_cast<void*>(begin), size_t(end - begin));
}

}  // namespace

void adviseLargePages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  onWholePages(data, bytes, uintptr_t(1) << 21, [](void* begin, size_t n) { ::madvise(begin, n, MADV_HUGEPAGE); });
#else
  (void)data;
  (void)bytes;
#endif
}

void releasePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
  // The system's own page size, not 4 KiB: madvise wants a page-aligned start and rounds the length
  // up to a whole page, so a smaller unit could give back the start of the next allocation.
  static const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0 || (page & (page - 1)) != 0) return;  // unknown: keep everything
  onWholePages(data, bytes, uintptr_t(page), [](void* begin, size_t n) { ::madvise(begin, n, MADV_DONTNEED); });
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace platform
}  // namespace host
