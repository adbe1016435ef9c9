#include "mathlib/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace mathlib {

unsigned threadCount() {
  if (const char* text = std::getenv("MESHTOOLS_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n > 0) return unsigned(std::min<long>(n, 256));
  }
  // Read once: the library reads a file for it, and the seam proposal asks once per part.
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

void runIndependentTasks(size_t count, unsigned threads, const std::function<void(size_t)>& task) {
  std::vector<std::exception_ptr> errors(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < count; i = next++) {
      try {
        task(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> helpers;
  const size_t wanted = std::min<size_t>(threads > 0 ? threads - 1 : 0, count > 0 ? count - 1 : 0);
  helpers.reserve(wanted);
  try {
    for (size_t k = 0; k < wanted; ++k) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // fewer threads: the caller's thread does the rest
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

}  // namespace mathlib
