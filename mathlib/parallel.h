// The project's thread count and a small runner for independent tasks, shared by the subsystems
// that split work across threads (charts of an atlas, sweeps of one large chart).
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace mathlib {

// Threads for independent work: MESHTOOLS_THREADS when it is a positive number (at most 256),
// else every core.
unsigned threadCount();

// Runs task(0) ... task(count - 1) on up to `threads` threads, the caller's included, and returns
// when all are done. Tasks must not depend on each other or on the order they run in. When tasks
// throw, the exception of the lowest index passes once all have ended. A thread that cannot be
// started (no resources, no memory) leaves its share to the threads already running.
void runIndependentTasks(size_t count, unsigned threads, const std::function<void(size_t)>& task);

// Starts up to `wanted` threads running `body`, appended to `threads`; returns how many started.
// The first failure to start one, of any kind, ends the starting and is swallowed: the threads
// started so far run on (the caller joins them) and the caller's own thread must do the rest.
size_t startThreads(std::vector<std::thread>& threads, size_t wanted, const std::function<void()>& body);

// For tests: called before each thread that startThreads starts, with how many that call has
// started so far; what it throws stands for that thread failing to start. nullptr for none.
// Returns the previous one.
using ThreadStartProbe = void (*)(size_t started);
ThreadStartProbe setThreadStartProbe(ThreadStartProbe probe);

}  // namespace mathlib
