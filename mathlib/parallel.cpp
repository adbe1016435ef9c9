#include "mathlib/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>

namespace mathlib {

namespace {

std::atomic<ThreadStartProbe> g_threadStartProbe{nullptr};

}  // namespace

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

ThreadStartProbe setThreadStartProbe(ThreadStartProbe probe) { return g_threadStartProbe.exchange(probe); }

size_t startThreads(std::vector<std::thread>& threads, size_t wanted, const std::function<void()>& body) {
  size_t started = 0;
  try {
    threads.reserve(threads.size() + wanted);
    for (; started < wanted; ++started) {
      if (const ThreadStartProbe probe = g_threadStartProbe.load()) probe(started);
      threads.emplace_back(body);
    }
  } catch (...) {
    // Not only std::system_error: the thread's state is allocated too. Whatever failed, the
    // threads already running must be joined, never destroyed while joinable.
  }
  return started;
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
  startThreads(helpers, wanted, work);  // fewer threads: the caller's thread does the rest
  work();
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

}  // namespace mathlib
