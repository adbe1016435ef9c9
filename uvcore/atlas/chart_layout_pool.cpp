#include "uvcore/atlas/chart_layout_pool.h"

#include <algorithm>

namespace atlas {

void runTasksWithinBudget(size_t count, unsigned threads, const std::vector<size_t>& costs, size_t budget,
                          const std::function<void(size_t)>& task) {
  std::vector<std::exception_ptr> errors(count);
  std::mutex mutex;
  std::condition_variable ended;  // a task ended: the next may fit
  size_t next = 0, running = 0, inUse = 0;
  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (next < count) {
      if (running > 0 && inUse + costs[next] > budget) {
        ended.wait(lock);
        continue;
      }
      const size_t i = next++;
      ++running;
      inUse += costs[i];
      lock.unlock();
      try {
        task(i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
      lock.lock();
      --running;
      inUse -= costs[i];
      ended.notify_all();
    }
  };
  // Each of the runner's tasks is a worker claiming the real ones.
  const size_t workers = std::min<size_t>(std::max(threads, 1u), count);
  runIndependentTasks(workers, unsigned(workers), [&](size_t) { work(); });
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

ChartLayoutPool::ChartLayoutPool(uvcore::PatchList& charts, const ChartSettings& settings,
                                 const std::vector<std::uint32_t>& streams, unsigned threads)
    : charts_(charts), settings_(settings), streams_(streams), work_(charts.size()), errors_(charts.size()),
      done_(charts.size(), 0), polygonsBefore_(charts.size() + 1, 0) {
  for (size_t i = 0; i < charts.size(); ++i) polygonsBefore_[i + 1] = polygonsBefore_[i] + charts[i].polygons.size();
  const size_t helpers = std::min<size_t>(threads > 0 ? threads - 1 : 0, charts.size() > 0 ? charts.size() - 1 : 0);
  window_ = std::max<size_t>(2, 2 * (helpers + 1));
  // Fewer threads when some cannot be started: the caller's thread does the rest in wait().
  mathlib::startThreads(threads_, helpers, [this] { workerLoop(); });
}

ChartLayoutPool::~ChartLayoutPool() { stop(); }

size_t ChartLayoutPool::sizeEnd(size_t first) const {
  const auto limit = std::upper_bound(polygonsBefore_.begin() + std::ptrdiff_t(first) + 1, polygonsBefore_.end(),
                                      polygonsBefore_[first] + kPolygonsPerClaim);
  return std::max(first + 1, size_t(limit - polygonsBefore_.begin()) - 1);
}

size_t ChartLayoutPool::claimEnd(size_t first) const {
  const size_t limit = sizeEnd(first);
  size_t end = first + 1;
  while (end < limit && hasRoom(end)) ++end;
  return end;
}

bool ChartLayoutPool::fullClaimOpen() const {
  if (stopping_ || next_ >= charts_.size()) return true;  // nothing to wait for
  // Room shrinks with the index: the whole claim has room when its last chart has.
  return hasRoom(sizeEnd(next_) - 1);
}

bool ChartLayoutPool::layOutNext(bool waitForRoom) {
  size_t first, end;
  bool wakeAnother = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (waitForRoom && !fullClaimOpen()) {
      ++idleWorkers_;
      do {
        room_.wait(lock);
        ++wakeups_;
      } while (!fullClaimOpen());
      --idleWorkers_;
    }
    if (stopping_ || next_ >= charts_.size() || !hasRoom(next_)) return false;
    // A run of consecutive small charts in one claim: laying out a one-triangle chart costs less
    // than handing it over between threads.
    first = next_;
    end = claimEnd(first);
    next_ = end;
    ++claims_;
    // One wake-up at a time: whoever claims passes the turn on while full claims remain.
    wakeAnother = idleWorkers_ > 0 && fullClaimOpen();
  }
  if (wakeAnother) room_.notify_one();
  for (size_t i = first; i < end; ++i) {
    try {
      layoutChart(charts_[i], settings_, streams_[i], work_[i]);
    } catch (...) {
      errors_[i] = std::current_exception();
    }
  }
  // The claim is handed back whole: one lock and at most one wake-up per claim.
  bool awaited;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = first; i < end; ++i) done_[i] = 1;
    awaited = awaited_ >= first && awaited_ < end;
  }
  if (awaited) finished_.notify_all();
  return true;
}

void ChartLayoutPool::workerLoop() {
  while (layOutNext(true)) {
  }
}

ChartLayoutWork& ChartLayoutPool::wait(size_t i) {
  // While chart i is not done and there is room, this thread lays out the next charts itself rather
  // than sleep: chart i always lies inside the window (every chart before it was released), so it
  // is claimed at the latest by this thread; once it is claimed, sleeping would leave a core idle
  // and take a wake-up per chart whenever the workers are barely ahead.
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_[i] && !stopping_ && next_ < charts_.size() && hasRoom(next_)) {
    lock.unlock();
    layOutNext(false);
    lock.lock();
  }
  if (next_ <= i) return work_[i];  // stopped before the chart started: it stays failed
  awaited_ = i;
  finished_.wait(lock, [&] { return done_[i] != 0; });
  awaited_ = kNone;
  if (errors_[i]) std::rethrow_exception(errors_[i]);
  return work_[i];
}

void ChartLayoutPool::release(size_t i) {
  work_[i] = ChartLayoutWork();
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++released_;
    wake = idleWorkers_ > 0 && fullClaimOpen();
  }
  if (wake) room_.notify_one();
}

void ChartLayoutPool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace atlas
