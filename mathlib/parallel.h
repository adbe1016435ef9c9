// The project's thread count and a small runner for independent tasks, shared by the subsystems
// that split work across threads (charts of an atlas, sweeps of one large chart).
#pragma once

#include <cstddef>
#include <functional>

namespace mathlib {

// Threads for independent work: MESHTOOLS_THREADS when it is a positive number (at most 256),
// else every core.
unsigned threadCount();

// Runs task(0) ... task(count - 1) on up to `threads` threads, the caller's included, and returns
// when all are done. Tasks must not depend on each other or on the order they run in. When tasks
// throw, the exception of the lowest index passes once all have ended.
void runIndependentTasks(size_t count, unsigned threads, const std::function<void(size_t)>& task);

}  // namespace mathlib
