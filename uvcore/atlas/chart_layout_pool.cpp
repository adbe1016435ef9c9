#include "uvcore/atlas/chart_layout_pool.h"

#include <system_error>

namespace atlas {

ChartLayoutPool::ChartLayoutPool(uvcore::PatchList& charts, const ChartSettings& settings,
                                 const std::vector<std::uint32_t>& streams, unsigned threads)
    : charts_(charts), settings_(settings), streams_(streams), work_(charts.size()), errors_(charts.size()),
      done_(charts.size(), 0) {
  const size_t helpers = std::min<size_t>(threads > 0 ? threads - 1 : 0, charts.size() > 0 ? charts.size() - 1 : 0);
  for (size_t k = 0; k < helpers; ++k) {
    try {
      threads_.emplace_back([this] { workerLoop(); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the caller's thread does the rest
    }
  }
}

ChartLayoutPool::~ChartLayoutPool() { stop(); }

bool ChartLayoutPool::layOutNext() {
  if (stopping_.load()) return false;
  const size_t i = next_.fetch_add(1);
  if (i >= charts_.size()) return false;
  try {
    layoutChart(charts_[i], settings_, streams_[i], work_[i]);
  } catch (...) {
    errors_[i] = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_[i] = 1;
  }
  finished_.notify_all();
  return true;
}

void ChartLayoutPool::workerLoop() {
  while (layOutNext()) {
  }
}

ChartLayoutWork& ChartLayoutPool::wait(size_t i) {
  // Charts are claimed in order: while chart i is not claimed yet, this thread lays out the next one.
  while (next_.load() <= i && layOutNext()) {
  }
  if (next_.load() <= i) return work_[i];  // stopped before the chart started: it stays failed
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return done_[i] != 0; });
  if (errors_[i]) std::rethrow_exception(errors_[i]);
  return work_[i];
}

void ChartLayoutPool::release(size_t i) { work_[i] = ChartLayoutWork(); }

void ChartLayoutPool::stop() {
  stopping_.store(true);
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace atlas
