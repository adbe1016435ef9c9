#include "uvcore/atlas/chart_layout_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>

namespace atlas {

unsigned atlasThreadCount() {
  if (const char* text = std::getenv("MESHTOOLS_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (end != text && *end == '\0' && n > 0) return unsigned(std::min<long>(n, 256));
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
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

ChartLayoutPool::ChartLayoutPool(uvcore::PatchList& charts, const ChartSettings& settings,
                                 const std::vector<std::uint32_t>& streams, unsigned threads)
    : charts_(charts), settings_(settings), streams_(streams), work_(charts.size()), errors_(charts.size()),
      done_(charts.size(), 0), polygonsBefore_(charts.size() + 1, 0) {
  for (size_t i = 0; i < charts.size(); ++i) polygonsBefore_[i + 1] = polygonsBefore_[i] + charts[i].polygons.size();
  const size_t helpers = std::min<size_t>(threads > 0 ? threads - 1 : 0, charts.size() > 0 ? charts.size() - 1 : 0);
  window_ = std::max<size_t>(2, 2 * (helpers + 1));
  threads_.reserve(helpers);
  try {
    for (size_t k = 0; k < helpers; ++k) threads_.emplace_back([this] { workerLoop(); });
  } catch (const std::system_error&) {
    // fewer threads: the caller's thread does the rest
  } catch (...) {
    stop();  // no running thread may outlive a pool that was never made
    throw;
  }
}

ChartLayoutPool::~ChartLayoutPool() { stop(); }

bool ChartLayoutPool::layOutNext(bool waitForRoom) {
  size_t first, end;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Room by count, or by polygons: a few large charts or many small ones ahead.
    const auto hasRoom = [&](size_t k) {
      return k < released_ + window_ || polygonsBefore_[k + 1] - polygonsBefore_[released_] <= kPolygonsAhead;
    };
    if (waitForRoom) room_.wait(lock, [&] { return stopping_ || next_ >= charts_.size() || hasRoom(next_); });
    if (stopping_ || next_ >= charts_.size() || !hasRoom(next_)) return false;
    // A run of consecutive small charts in one claim: laying out a one-triangle chart costs less
    // than handing it over between threads.
    first = next_;
    end = first + 1;
    while (end < charts_.size() && polygonsBefore_[end + 1] - polygonsBefore_[first] <= kPolygonsPerClaim &&
           hasRoom(end))
      ++end;
    next_ = end;
    ++claims_;
  }
  for (size_t i = first; i < end; ++i) {
    try {
      layoutChart(charts_[i], settings_, streams_[i], work_[i]);
    } catch (...) {
      errors_[i] = std::current_exception();
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = first; i < end; ++i) done_[i] = 1;
  }
  finished_.notify_all();
  return true;
}

void ChartLayoutPool::workerLoop() {
  while (layOutNext(true)) {
  }
}

ChartLayoutWork& ChartLayoutPool::wait(size_t i) {
  // Charts are claimed in order: while chart i is not claimed yet, this thread lays out the next one
  // (chart i always lies inside the window, as every chart before it was released).
  const auto claimed = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_ > i;
  };
  while (!claimed() && layOutNext(false)) {
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (next_ <= i) return work_[i];  // stopped before the chart started: it stays failed
  finished_.wait(lock, [&] { return done_[i] != 0; });
  if (errors_[i]) std::rethrow_exception(errors_[i]);
  return work_[i];
}

void ChartLayoutPool::release(size_t i) {
  work_[i] = ChartLayoutWork();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++released_;
  }
  room_.notify_all();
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
