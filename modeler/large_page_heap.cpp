#include "modeler/large_page_heap.h"

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#if defined(__linux__)
#include <unistd.h>
#endif

namespace modeler {

namespace {

constexpr char kTunable[] = "glibc.malloc.hugetlb";

// True when the colon-separated list of name=value entries names the tunable.
bool namesTunable(const char* list) {
  const size_t length = std::strlen(kTunable);
  for (const char* entry = list;; ++entry) {
    if (std::strncmp(entry, kTunable, length) == 0 && entry[length] == '=') return true;
    entry = std::strchr(entry, ':');
    if (entry == nullptr) return false;
  }
}

}  // namespace

std::string tunablesWithLargePageHeap(const char* current) {
  if (current == nullptr || *current == '\0') return std::string(kTunable) + "=1";
  if (namesTunable(current)) return std::string();
  return std::string(current) + ":" + kTunable + "=1";
}

void restartWithLargePageHeap(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
  const std::string tunables = tunablesWithLargePageHeap(std::getenv("GLIBC_TUNABLES"));
  if (tunables.empty() || argv == nullptr || argv[0] == nullptr) return;
  if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  // The restarted program finds the tunable set and goes on; when the restart fails the variable
  // stays set, which only means this process is not asked again.
  ::execv("/proc/self/exe", argv);
#else
  (void)argv;
#endif
}

void restartWithLargePageHeapFor(const std::string& inputPath, char** argv) {
  struct stat status;
  if (::stat(inputPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  if (static_cast<long long>(status.st_size) >= kLargePageHeapFromBytes) restartWithLargePageHeap(argv);
}

}  // namespace modeler
