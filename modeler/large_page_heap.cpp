#include "modeler/large_page_heap.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#if defined(__linux__)
#include <sys/auxv.h>
#include <unistd.h>
#endif

namespace modeler {

namespace {

constexpr char kTunable[] = "glibc.malloc.hugetlb";
// Set for the restarted program alone, so that nothing restarts twice: glibc drops the tunable
// itself in secure mode (setuid, file capabilities), and a program that looked only at the tunable
// would then restart for ever.
constexpr char kRestarted[] = "MESHTOOLS_LARGE_PAGE_HEAP";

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
  if (argv == nullptr || argv[0] == nullptr || std::getenv(kRestarted) != nullptr) return;
  // Secure mode drops the tunable anyway. Under valgrind /proc/self/exe is valgrind's own tool,
  // which cannot be started directly.
  if (::getauxval(AT_SECURE) != 0) return;
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr) return;
  const std::string tunables = tunablesWithLargePageHeap(std::getenv("GLIBC_TUNABLES"));
  if (tunables.empty()) return;
  // The new variables go to the restarted program only: when the restart fails, this program
  // carries on with its environment as it was.
  std::string tunablesEntry = "GLIBC_TUNABLES=" + tunables;
  std::string restartedEntry = std::string(kRestarted) + "=1";
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "GLIBC_TUNABLES=", 15) != 0) environment.push_back(*entry);
  environment.push_back(tunablesEntry.data());
  environment.push_back(restartedEntry.data());
  environment.push_back(nullptr);
  ::execve("/proc/self/exe", argv, environment.data());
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
